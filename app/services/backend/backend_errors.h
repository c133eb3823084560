#pragma once

#include "core/sefta_export.h"

#include "core/sefta_error.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

// A refused or failed request to the REST service (tables and procedures). Carries what PostgREST
// reports: the PostgreSQL error code ("23505" for a unique violation, "42501" for a refused
// access, "PGRST…" for the REST layer's own errors), message, details and hint, with the HTTP
// status. A request that never got an answer (no connection, time-out) has status 0 and
// isNetworkError() true.
class SEFTA_APP_EXPORT BackendError : public SeftaError
{
public:
    // What the user reads when no answer came: the transport's own text ("Connection refused", a time-out) is kept
    // in details, for the logs, never shown.
    static inline const QString unreachableMessage = QStringLiteral("تعذر الاتصال بالخادم. تحقق من الاتصال بالشبكة ثم أعد المحاولة");
    BackendError(int httpStatus, QString code, QString message, QString details = {}, QString hint = {});
    static BackendError network(const QString &message);
    // From an error answer of the REST service.
    static BackendError fromReply(int httpStatus, const QByteArray &body);

    int httpStatus() const { return m_status; }
    const QString &code() const { return m_code; }
    const QString &details() const { return m_details; }
    const QString &hint() const { return m_hint; }
    bool isNetworkError() const { return m_status == 0; }

private:
    int m_status;
    QString m_code;
    QString m_details;
    QString m_hint;
};

// A refused or failed call of the authentication service, with its own error text (the text the
// hosted service gives, such as "Invalid login credentials") and error code when it sends one.
// A call that never reached the service is an AuthError too, with status 0.
class SEFTA_APP_EXPORT AuthError : public SeftaError
{
public:
    AuthError(int httpStatus, QString code, QString message);
    static AuthError fromReply(int httpStatus, const QByteArray &body);

    int httpStatus() const { return m_status; }
    const QString &code() const { return m_code; }
    bool isNetworkError() const { return m_status == 0; }
    // A refusal for too many attempts: the seconds the service asks to wait (its Retry-After), 0 when it gave none.
    int retryAfterSeconds() const { return m_retryAfter; }
    void setRetryAfterSeconds(int seconds) { m_retryAfter = seconds; }

private:
    int m_status;
    QString m_code;
    int m_retryAfter = 0;
};

// A server function that answered with a status outside 200-299 (status and the answer's body as
// details) or that could not be reached (status 0).
class SEFTA_APP_EXPORT FunctionError : public SeftaError
{
public:
    FunctionError(int httpStatus, QString message, QByteArray body);

    int httpStatus() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    bool isNetworkError() const { return m_status == 0; }

private:
    int m_status;
    QByteArray m_body;
};
