#pragma once

#include "core/sefta_export.h"
#include "services/backend/backend_client.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The one way the program asks the server to deliver a push notification (the server function
// `send-notification`). A push always follows the business write it announces and never undoes or fails it: a
// sender awaits `send` after its own writes, and `send` never raises; a failure is one log line made of the
// sender's fixed prefix ("Payment notification error: ", …) and the error. Recipients are authentication ids.
class SEFTA_APP_EXPORT SeftaPushSender
{
public:
    // The ids as they are sent: trimmed, blanks dropped, duplicates removed with the first occurrence keeping its
    // place.
    static QStringList recipients(const QStringList &ids);

    // The request body for these (already cleaned) recipients: `external_id` (the one recipient) or `external_ids`
    // (several), `title`, `message`, `data`.
    static QJsonObject requestBody(const QStringList &recipients, const QString &title, const QString &message,
                                   const QJsonObject &data);

    // The event id of a push about one subject: type + "_" + microseconds since the epoch + "_" + subject; without
    // a subject (a broadcast), type + "_" + microseconds.
    static QString eventId(const QString &type, const QString &subject = {});

    // Sends the push to the cleaned recipients and answers whether the server accepted it. No recipient left: no
    // call, false. Any failure (refused, unreachable, not signed in) is logged as logPrefix + the error and
    // answered false; it is never raised. `client`: the shared backend client when none is given.
    static QCoro::Task<bool> send(QStringList recipientIds, QString title, QString message, QJsonObject data,
                                  QString logPrefix, SeftaBackendClient *client = nullptr);

    // The system broadcast to every user: the one sender that reports a failure to its user, so it raises the
    // function's error (FunctionError, also for a status outside 200–299) instead of logging it.
    static QCoro::Task<FunctionResponse> broadcast(QString title, QString message, QJsonObject data,
                                                   SeftaBackendClient *client = nullptr);
};
