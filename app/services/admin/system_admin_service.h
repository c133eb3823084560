#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>

// The two actions of the system administrator that act on the whole installation. Both are one step on the server,
// which refuses everybody whose own stored users record is not an active system administrator.
class SEFTA_APP_EXPORT SystemAdminService
{
public:
    using Progress = std::function<void(const QString &)>;

    // The collections the reset empties, in this order.
    static const QStringList &resetCollections();
    static inline const QString confirmationPhrase = QStringLiteral("تصفير النظام");

    // True when the typed confirmation, trimmed, is exactly the phrase.
    static bool confirmationAccepted(const QString &typed);

    // Empties the reset collections and every users record but the caller's own (and their sign-in accounts), and
    // rewrites the caller's record as the system administrator without schools: one transaction on the server, so a
    // failure leaves everything as it was. Reports its steps through progress. Returns the server's counts.
    static QCoro::Task<QJsonObject> resetSystem(Progress progress);

    // The administrator's own username (trimmed, lower-cased) and password (trimmed, at least 6 characters), changed
    // together on the server; the new username is the one that signs in from then on.
    static QCoro::Task<> updateAdminCredentials(QString username, QString password);
};
