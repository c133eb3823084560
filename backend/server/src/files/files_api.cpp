// The school-file service and the media service.
//
// School files: PUT /upload?name=&schoolId=&kind=, GET /file?key=, POST /sign {"key"}; a signed link
// is GET /files/v1/download?token=. The application resolves "/upload", "/file" and "/sign" against
// the service's base address as absolute paths (a path part of the base address is dropped), so these
// three are served both under /files/v1 and at the server's root.
// Media: PUT /media/v1/upload (the photo as the body), DELETE /media/v1/delete?key=, and the public
// address GET /media/v1/object/<key>.
//
// This file only carries the calls: every one is answered by the database procedure
// public.sefta_file_call_v1 (backend/sql/definitions/32_files/file_calls.sql), run as the caller, which a
// hosted project's Edge Functions call too. The procedure's answer says what to do with bytes (store the
// body under a key it hands out, serve the bytes under a key, remove them); the bytes live in this
// server's blob stores, under keys of the stores' own form, never under a name from a request.

#include "files_api.h"

#include "core/backend_server.h"
#include "storage/blob_store.h"

#include <QDir>
#include <QJsonDocument>

#include <cstdio>

namespace sefta {

namespace {

using http::Request;
using http::Response;
using storage::BlobStore;

constexpr qint64 kMaxSchoolFile = 26214400;   // 25 MiB, the procedure's limit (413 from the headers beyond it)
constexpr qint64 kMaxMedia = 20 * 1024 * 1024;

// What a call answers when the database cannot be asked at all; every other answer is the procedure's.
Response unavailable()
{
    return Response::json(503, QJsonObject{{QStringLiteral("ok"), false},
                                           {QStringLiteral("error"), QStringLiteral("الخدمة غير متاحة الآن، أعد المحاولة بعد قليل")}});
}

// A text of the request as the database can hold it: a NUL (which no database text holds) becomes U+0001, a
// control character like any other, so the procedure refuses it as it refuses those.
QString held(QString text)
{
    return text.replace(QChar(0), QChar(1));
}

Response answerOf(const QJsonObject &answer)
{
    const QJsonValue body = answer.value(QStringLiteral("body"));
    return Response::json(answer.value(QStringLiteral("status")).toInt(500),
                          body.isObject() ? QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact) : QByteArray("null"));
}

class FileServices {
public:
    FileServices(ApiContext ctx, const QString &dataDir)
        : m_ctx(std::move(ctx)),
          m_files(QDir(dataDir).filePath(QStringLiteral("storage/school-files"))),
          m_media(QDir(dataDir).filePath(QStringLiteral("storage/media")))
    {
    }

    Response schoolFiles(const Request &req) const
    {
        QString path = req.path;
        if (path.startsWith(QLatin1String("/files/v1/")))
            path = path.mid(9);
        return carry(QStringLiteral("files"), path, m_ctx.publicUrl + QStringLiteral("/files/v1"), m_files, req);
    }

    Response media(const Request &req) const
    {
        return carry(QStringLiteral("media"), req.path.mid(9), m_ctx.publicUrl + QStringLiteral("/media/v1"), m_media, req);
    }

private:
    // The signed-in caller of a bearer token of this project; nothing for a missing, invalid, expired or
    // non-user token (the anonymous and service keys included), which the procedure hears of as refused.
    std::optional<pg::RequestIdentity> caller(const Request &req) const
    {
        const QByteArray token = req.bearerToken();
        if (token.isEmpty())
            return std::nullopt;
        const auto claims = m_ctx.jwt->verify(token);
        if (!claims || claims->value(QStringLiteral("role")).toString() != QStringLiteral("authenticated")
            || claims->value(QStringLiteral("sub")).toString().isEmpty())
            return std::nullopt;
        pg::RequestIdentity who;
        who.role = "authenticated";
        who.claims = *claims;
        return who;
    }

    // One step of the call, as the caller (or anonymously, with the token named refused, when the caller has
    // none or its session has ended).
    QJsonObject ask(const QString &service, const char *step, QJsonObject request, const std::optional<pg::RequestIdentity> &who) const
    {
        const auto run = [&](const pg::RequestIdentity &as) {
            auto lease = m_ctx.pool->acquire();
            const QByteArray text = pg::runAs(*lease, as, [&](pg::PgConnection &c) {
                return c.exec("SELECT public.sefta_file_call_v1($1, $2, $3::jsonb)::text",
                              {service.toUtf8(), QByteArray(step), QJsonDocument(request).toJson(QJsonDocument::Compact)})
                    .value(0, 0);
            });
            return QJsonDocument::fromJson(text).object();
        };
        if (who) {
            try {
                return run(*who);
            } catch (const http::AnswerNow &) {
                // The token's session has ended: the procedure answers as for any refused token.
                request.insert(QStringLiteral("tokenRefused"), true);
            }
        }
        pg::RequestIdentity nobody;
        nobody.claims = QJsonObject{{QStringLiteral("role"), QStringLiteral("anon")}};
        return run(nobody);
    }

    Response carry(const QString &service, const QString &path, const QString &base, const BlobStore &store, const Request &req) const
    {
        QJsonObject query;
        for (const auto &[name, value] : req.query)
            if (!query.contains(held(name)))
                query.insert(held(name), held(value));
        QJsonObject request{{QStringLiteral("method"), held(QString::fromLatin1(req.method))},
                            {QStringLiteral("path"), held(path)},
                            {QStringLiteral("query"), query},
                            {QStringLiteral("base"), base}};
        if (req.method == "POST")
            request.insert(QStringLiteral("body"), held(QString::fromUtf8(req.body)));
        // The HTTP layer has read the body by now (within the route's limit) for a caller with a user token.
        if (!req.body.isEmpty() || req.method == "PUT")
            request.insert(QStringLiteral("size"), double(req.body.size()));
        const auto who = caller(req);
        try {
            QJsonObject answer = ask(service, "begin", request, who);
            if (const QJsonObject storing = answer.value(QStringLiteral("store")).toObject(); !storing.isEmpty()) {
                const QString blobKey = storing.value(QStringLiteral("blobKey")).toString();
                if (!store.put(blobKey, req.body))
                    return answerOf(storing.value(QStringLiteral("failed")).toObject());
                request.insert(QStringLiteral("size"), double(req.body.size()));
                request.insert(QStringLiteral("head"), QString::fromLatin1(req.body.left(16).toHex()));
                request.insert(QStringLiteral("blobKey"), blobKey);
                try {
                    answer = ask(service, "stored", request, who);
                } catch (...) {
                    store.remove(blobKey);
                    throw;
                }
                if (answer.value(QStringLiteral("status")).toInt() != 200)
                    store.remove(blobKey);
                return answerOf(answer);
            }
            if (const QJsonObject serve = answer.value(QStringLiteral("serve")).toObject(); !serve.isEmpty()) {
                const auto bytes = store.get(serve.value(QStringLiteral("blobKey")).toString());
                if (!bytes)
                    return answerOf(serve.value(QStringLiteral("missing")).toObject());
                Response r;
                r.status = answer.value(QStringLiteral("status")).toInt(200);
                r.body = *bytes;
                const QJsonObject headers = answer.value(QStringLiteral("headers")).toObject();
                for (auto it = headers.begin(); it != headers.end(); ++it)
                    r.setHeader(it.key().toLatin1(), it.value().toString().toUtf8());
                return r;
            }
            if (answer.value(QStringLiteral("remove")).isString())
                store.remove(answer.value(QStringLiteral("remove")).toString());
            return answerOf(answer);
        } catch (const pg::PgError &e) {
            std::fprintf(stderr, "%s service call failed: %s\n", qPrintable(service), e.sqlState.constData());
            return unavailable();
        }
    }

    ApiContext m_ctx;
    BlobStore m_files;
    BlobStore m_media;
};

Response fileError(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("error"), message}});
}

Response mediaError(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}});
}

} // namespace

std::shared_ptr<void> registerFileServices(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    auto service = std::make_shared<FileServices>(ctx, settings.dataDir);
    std::weak_ptr<FileServices> weak = service;
    auto files = [weak](const http::Request &req) {
        auto s = weak.lock();
        return s ? s->schoolFiles(req) : fileError(503, QStringLiteral("الخدمة متوقفة"));
    };
    // Every call but signed links and public reads carries a signed-in user's token; the others are
    // refused from their headers (by the handler, with the body unread).
    http::RouteOptions fileOptions;
    fileOptions.maxBodyBytes = kMaxSchoolFile;
    fileOptions.tooLarge = fileError(413, QStringLiteral("حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت"));
    fileOptions.admit = [ctx](const http::Request &req) {
        return req.path == QLatin1String("/files/v1/download") || hasUserToken(ctx, req);
    };
    server.addRoute(QStringLiteral("/files/v1"), files, fileOptions);
    // The application resolves the three request paths against the base address as absolute paths.
    server.addRoute(QStringLiteral("/upload"), files, fileOptions);
    server.addRoute(QStringLiteral("/file"), files, fileOptions);
    server.addRoute(QStringLiteral("/sign"), files, fileOptions);
    http::RouteOptions mediaOptions;
    mediaOptions.maxBodyBytes = kMaxMedia;
    mediaOptions.tooLarge = mediaError(413, QStringLiteral("حجم الصورة يتجاوز 20 ميغابايت"));
    mediaOptions.admit = [ctx](const http::Request &req) {
        return req.path.startsWith(QLatin1String("/media/v1/object/")) || hasUserToken(ctx, req);
    };
    server.addRoute(QStringLiteral("/media/v1"), [weak](const http::Request &req) {
        auto s = weak.lock();
        return s ? s->media(req) : mediaError(503, QStringLiteral("الخدمة متوقفة"));
    }, mediaOptions);
    return service;
}

} // namespace sefta
