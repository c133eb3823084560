#include "services/backend/backend_errors.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toInteger());
    return {};
}

} // namespace

BackendError::BackendError(int httpStatus, QString code, QString message, QString details, QString hint)
    : SeftaError(Kind::Backend, std::move(message)), m_status(httpStatus), m_code(std::move(code)), m_details(std::move(details)),
      m_hint(std::move(hint))
{
}

BackendError BackendError::network(const QString &message)
{
    return BackendError(0, {}, unreachableMessage, message);
}

BackendError BackendError::fromReply(int httpStatus, const QByteArray &body)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QString message = textOf(o.value(QStringLiteral("message")));
    if (message.isEmpty())
        message = o.isEmpty() ? QString::fromUtf8(body.left(500)) : QString();
    if (message.isEmpty())
        message = QStringLiteral("HTTP %1").arg(httpStatus);
    const QString code = textOf(o.value(QStringLiteral("code")));
    // The server's row cap: the page shows the message, so it says in Arabic what happened and what to do.
    if (code == QLatin1String("SEFTA_MAX_ROWS"))
        message = QStringLiteral("عدد الصفوف المطلوبة أكبر من الحد الذي يرسله الخادم في إجابة واحدة. اطلب صفوفًا أقل أو ضيّق البحث.");
    return BackendError(httpStatus, code, message, textOf(o.value(QStringLiteral("details"))),
                        textOf(o.value(QStringLiteral("hint"))));
}

AuthError::AuthError(int httpStatus, QString code, QString message)
    : SeftaError(Kind::Auth, std::move(message)), m_status(httpStatus), m_code(std::move(code))
{
}

AuthError AuthError::fromReply(int httpStatus, const QByteArray &body)
{
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    // The service has used several shapes over time: {msg, error_code}, {message}, {error, error_description}.
    QString message;
    for (const char *key : {"msg", "message", "error_description", "error"}) {
        message = textOf(o.value(QLatin1String(key)));
        if (!message.isEmpty())
            break;
    }
    if (message.isEmpty())
        message = o.isEmpty() && !body.isEmpty() ? QString::fromUtf8(body.left(500)) : QStringLiteral("HTTP %1").arg(httpStatus);
    QString code = textOf(o.value(QStringLiteral("error_code")));
    if (code.isEmpty() && o.value(QStringLiteral("code")).isString())
        code = o.value(QStringLiteral("code")).toString();
    if (code.isEmpty() && o.value(QStringLiteral("error")).isString() && o.contains(QStringLiteral("error_description")))
        code = o.value(QStringLiteral("error")).toString();
    return AuthError(httpStatus, code, message);
}

FunctionError::FunctionError(int httpStatus, QString message, QByteArray body)
    : SeftaError(Kind::Function, std::move(message)), m_status(httpStatus), m_body(std::move(body))
{
}
