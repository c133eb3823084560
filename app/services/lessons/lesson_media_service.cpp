#include "services/lessons/lesson_media_service.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/backend/file_service_address.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

std::optional<LessonMediaService::Connection> &override_()
{
    static std::optional<LessonMediaService::Connection> c;
    return c;
}

LessonMediaService::Connection current()
{
    if (override_())
        return *override_();
    const SeftaFileServiceAddress a = SeftaFileServiceAddress::fromBackend(&SeftaConfig::mediaEndpoint);
    LessonMediaService::Connection c;
    c.baseAddress = a.baseAddress;
    c.transport = a.transport;
    c.session = a.session;
    return c;
}

bool isConfigured(const LessonMediaService::Connection &c)
{
    return SeftaFileServiceAddress::usable(c.baseAddress, c.transport, c.allowLoopbackHttp);
}

QUrl at(const LessonMediaService::Connection &c, const QString &tail)
{
    if (!isConfigured(c))
        throw SeftaError::state(LessonMediaService::notConfiguredMessage);
    QUrl url(c.baseAddress);
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    url.setPath(path + tail);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

QCoro::Task<HttpResult> send(LessonMediaService::Connection c, HttpCall call, bool authorized)
{
    if (authorized) {
        QString token;
        if (c.session)
            token = co_await c.session->auth().accessToken();
        call.headers.prepend({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token.toUtf8()});
    }
    call.deadlineMs = call.timeoutMs;
    HttpResult r = co_await c.transport->send(std::move(call));
    if (r.timedOut)
        throw SeftaError::state(LessonMediaService::timeoutMessage);
    if (r.status == 0)
        throw SeftaError::state(r.networkError.isEmpty() ? LessonMediaService::uploadFailedMessage : r.networkError);
    co_return r;
}

} // namespace

void LessonMediaService::setConnection(std::optional<Connection> connection) { override_() = std::move(connection); }

bool LessonMediaService::configured() { return isConfigured(current()); }

QString LessonMediaService::contentTypeFor(const QString &fileName)
{
    const QString name = fileName.toLower();
    if (name.endsWith(QLatin1String(".png")))
        return QStringLiteral("image/png");
    if (name.endsWith(QLatin1String(".webp")))
        return QStringLiteral("image/webp");
    return QStringLiteral("image/jpeg");
}

bool LessonMediaService::isServiceAddress(const QUrl &url)
{
    const Connection c = current();
    if (!isConfigured(c) || !url.isValid())
        return false;
    const QUrl base(c.baseAddress);
    return url.scheme() == base.scheme() && url.host().compare(base.host(), Qt::CaseInsensitive) == 0
        && url.port(url.scheme() == QLatin1String("https") ? 443 : 80) == base.port(base.scheme() == QLatin1String("https") ? 443 : 80);
}

QCoro::Task<LessonMediaUploadResult> LessonMediaService::upload(ChosenImage photo)
{
    if (photo.bytes.isEmpty())
        throw SeftaError::argument(emptyMessage);
    const HttpHeaders headers{{QByteArrayLiteral("Content-Type"), contentTypeFor(photo.fileName).toUtf8()}};
    const HttpResult r = co_await putUpload(std::move(photo.bytes), headers, current().timeoutMs);
    if (!r.ok()) {
        // A photo the service cannot take for its size (a storage quota reached) is refused in the service's words,
        // which name the limit; other refusals keep their status.
        const QJsonDocument refused = QJsonDocument::fromJson(r.body);
        const QString because = refused.isObject() ? refused.object().value(QStringLiteral("error")).toString() : QString();
        if (r.status == 413 && !because.trimmed().isEmpty())
            throw SeftaError::state(because);
        throw SeftaError::state(uploadFailedMessage + QStringLiteral(" (") + QString::number(r.status) + QLatin1Char(')'));
    }
    co_return uploadReply(r.body);
}

LessonMediaUploadResult LessonMediaService::uploadReply(const QByteArray &body)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // The parser's own text ("illegal value" …) is English and says nothing to the user.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qDebug().noquote() << "Lesson media reply not read: " + (error.error != QJsonParseError::NoError ? error.errorString()
                                                                                                       : QStringLiteral("not an object"));
        throw SeftaError::format(unreadableReplyMessage);
    }
    const QJsonObject reply = doc.object();
    const QString url = reply.value(QStringLiteral("url")).toString();
    if (reply.value(QStringLiteral("ok")) == QJsonValue(true) && !url.isEmpty())
        return LessonMediaUploadResult{reply.value(QStringLiteral("key")).toString(), url};
    const QString refusal = reply.value(QStringLiteral("error")).toString();
    throw SeftaError::state(refusal.isEmpty() ? uploadFailedMessage : refusal);
}

QCoro::Task<HttpResult> LessonMediaService::putUpload(QByteArray body, HttpHeaders headers, int timeoutMs)
{
    const Connection c = current();
    HttpCall call;
    call.method = "PUT";
    call.url = at(c, QStringLiteral("/upload"));
    call.headers = std::move(headers);
    call.body = std::move(body);
    call.timeoutMs = timeoutMs;
    co_return co_await send(c, std::move(call), true);
}

QCoro::Task<> LessonMediaService::delete_(QString key)
{
    key = key.trimmed();
    if (key.isEmpty())
        co_return;
    const Connection c = current();
    QUrl url = at(c, QStringLiteral("/delete"));
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(key)), QUrl::StrictMode);
    HttpCall call;
    call.method = "DELETE";
    call.url = url;
    call.timeoutMs = c.timeoutMs;
    const HttpResult r = co_await send(c, std::move(call), true);
    // A photo that is gone already is deleted; a refused method is a refusal like any other.
    if (r.ok() || r.status == 404)
        co_return;
    throw SeftaError::state(QStringLiteral("تعذر حذف ملف الصورة (") + QString::number(r.status) + QLatin1Char(')'));
}

QCoro::Task<QByteArray> LessonMediaService::fetch(QString url)
{
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!isServiceAddress(address))
        throw SeftaError::state(unavailableMessage);
    Connection c = current();
    HttpCall call;
    call.method = "GET";
    call.url = address;
    call.timeoutMs = fetchTimeoutMs;
    const HttpResult r = co_await send(c, std::move(call), false);
    if (r.status != 200)
        throw SeftaError::state(unavailableMessage);
    co_return QByteArray(r.body);
}
