/*
 * Asks the server whether an invitation is due for a school and checks the answer: ask sends the
 * id, and dueOf turns the reply into a link and text, or nothing.
 */
#include "services/student_home/instagram_prompt.h"

#include "services/backend/backend_client.h"

#include <QJsonObject>

std::optional<InstagramPrompt::Due> InstagramPrompt::dueOf(const QJsonValue &reply)
{
    if (!reply.isObject())
        return std::nullopt;
    const QJsonObject o = reply.toObject();
    const QJsonValue link = o.value(QStringLiteral("instagramUrl"));
    const QUrl url(link.isString() ? link.toString() : QString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !hosts.contains(url.host().toLower()))
        return std::nullopt;
    const QJsonValue text = o.value(QStringLiteral("instagramText"));
    // The default text stands in only for an absent key; an instagramText that is null or not a
    // string gives empty text.
    return Due{url, o.contains(QStringLiteral("instagramText")) ? (text.isString() ? text.toString() : QString()) : defaultText};
}

QCoro::Task<std::optional<InstagramPrompt::Due>> InstagramPrompt::ask(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(procedure, params);
    co_return dueOf(reply);
}
