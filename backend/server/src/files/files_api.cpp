// The school-file service and the media service.
//
// School files: PUT /upload?name=&schoolId=&kind=, GET /file?key=, POST /sign {"key"}; a signed link
// is GET /files/v1/download?token=. The application resolves "/upload", "/file" and "/sign" against
// the service's base address as absolute paths (a path part of the base address is dropped), so these
// three are served both under /files/v1 and at the server's root.
// Media: PUT /media/v1/upload (the photo as the body), DELETE /media/v1/delete?key=, and the public
// address GET /media/v1/object/<key>.
//
// Every call but the link and public reads carries the caller's access token; who may do what is
// decided by the sefta_private functions, run as the caller. Names, school ids and keys are data,
// never file paths: the bytes live in blob stores under generated keys.

#include "files_api.h"

#include "core/backend_server.h"
#include "storage/blob_store.h"
#include "storage/storage_util.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

namespace sefta {

namespace {

using http::Request;
using http::Response;
using storage::BlobStore;

constexpr qint64 kMaxSchoolFile = 26214400;   // 25 MiB
constexpr qint64 kMaxMedia = 20 * 1024 * 1024;
constexpr qint64 kLinkSeconds = 15 * 60;

const QStringList kKinds = {QStringLiteral("lesson"), QStringLiteral("plan"), QStringLiteral("resultTemplate")};

// School-file answers carry {error}; media answers {ok: false, error}.
Response fileError(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("error"), message}});
}

Response mediaError(int status, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), message}});
}

bool hasControlCharacters(const QString &s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

QString newOpaqueKey() { return BlobStore::newKey(); }

QByteArray contentDisposition(const QString &disposition, const QString &fileName)
{
    return disposition.toLatin1() + "; filename*=UTF-8''" + QUrl::toPercentEncoding(fileName);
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
        if (path.startsWith(QLatin1String("/files/v1")))
            path = path.mid(9);
        if (path == QLatin1String("/download") && (req.method == "GET" || req.method == "HEAD"))
            return linkRead(req);
        if (path != QLatin1String("/upload") && path != QLatin1String("/file") && path != QLatin1String("/sign"))
            return fileError(404, QStringLiteral("المسار غير موجود"));
        const auto who = caller(req);
        if (!who)
            return fileError(401, QStringLiteral("يجب تسجيل الدخول لاستخدام خدمة الملفات"));
        if (path == QLatin1String("/upload")) {
            if (req.method != "PUT")
                return fileError(405, QStringLiteral("طريقة الطلب غير مدعومة"));
            return upload(req, *who);
        }
        if (path == QLatin1String("/file")) {
            if (req.method != "GET" && req.method != "HEAD")
                return fileError(405, QStringLiteral("طريقة الطلب غير مدعومة"));
            return read(req, *who);
        }
        if (req.method != "POST")
            return fileError(405, QStringLiteral("طريقة الطلب غير مدعومة"));
        return sign(req, *who);
    }

    Response media(const Request &req) const
    {
        const QString path = req.path.mid(9);   // after "/media/v1"
        if (path.startsWith(QLatin1String("/object/")) && (req.method == "GET" || req.method == "HEAD"))
            return mediaRead(path.mid(8));
        if (path != QLatin1String("/upload") && path != QLatin1String("/delete"))
            return mediaError(404, QStringLiteral("المسار غير موجود"));
        const auto who = caller(req);
        if (!who)
            return mediaError(401, QStringLiteral("يجب تسجيل الدخول لاستخدام خدمة الصور"));
        if (path == QLatin1String("/upload")) {
            if (req.method != "PUT")
                return mediaError(405, QStringLiteral("طريقة الطلب غير مدعومة"));
            return mediaUpload(req, *who);
        }
        if (req.method != "DELETE")
            return mediaError(405, QStringLiteral("طريقة الطلب غير مدعومة"));
        return mediaDelete(req, *who);
    }

private:
    // The signed-in caller of a bearer token of this project; nothing for a missing, invalid, expired or
    // non-user token (the anonymous and service keys included).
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

    // ----- school files ----------------------------------------------------------------------------

    Response upload(const Request &req, const pg::RequestIdentity &who) const
    {
        const QString name = req.queryValue(QStringLiteral("name")).trimmed();
        const QString schoolId = req.queryValue(QStringLiteral("schoolId")).trimmed();
        const QString kind = req.queryValue(QStringLiteral("kind"));
        if (req.body.isEmpty() || req.body.size() > kMaxSchoolFile)
            return fileError(req.body.isEmpty() ? 400 : 413, QStringLiteral("حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت"));
        if (!kKinds.contains(kind))
            return fileError(400, QStringLiteral("نوع الملف غير معروف"));
        if (name.isEmpty() || name.size() > 255 || hasControlCharacters(name))
            return fileError(400, QStringLiteral("اسم الملف غير صالح"));
        if (schoolId.isEmpty() || schoolId.size() > 200 || hasControlCharacters(schoolId))
            return fileError(400, QStringLiteral("رقم المدرسة غير صالح"));
        // Served as a PDF only when it is one; anything else is served as plain bytes to download.
        const QString type = req.body.startsWith("%PDF-") ? QStringLiteral("application/pdf") : QStringLiteral("application/octet-stream");

        const auto blob = m_files.put(req.body);
        if (!blob)
            return fileError(500, QStringLiteral("تعذر حفظ الملف"));
        try {
            auto lease = m_ctx.pool->acquire();
            const QByteArray reply = pg::runAs(*lease, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT sefta_private.school_file_register($1, $2, $3, $4, $5, $6::bigint, $7)::text",
                              {newOpaqueKey().toUtf8(), schoolId.toUtf8(), kind.toUtf8(), name.toUtf8(), type.toUtf8(),
                               QByteArray::number(req.body.size()), blob->toUtf8()})
                    .value(0, 0);
            });
            return Response::json(200, reply);
        } catch (const pg::PgError &e) {
            m_files.remove(*blob);
            if (e.sqlState == "PT403")
                return fileError(403, QStringLiteral("لا تملك صلاحية رفع ملفات لهذه المدرسة"));
            if (e.sqlState == "53400")   // a storage quota reached: the database's Arabic message names it
                return fileError(413, e.message);
            return fileError(500, QStringLiteral("تعذر حفظ الملف"));
        } catch (...) {
            m_files.remove(*blob);
            throw;
        }
    }

    struct StoredFile {
        QString blobKey;
        QString name;
        QString contentType;
    };

    // The caller's file behind a key, or the refusal.
    std::variant<StoredFile, Response> lookup(const pg::RequestIdentity &who, const QString &key) const
    {
        if (key.isEmpty() || key.size() > 200)
            return fileError(404, QStringLiteral("الملف غير موجود"));
        try {
            auto lease = m_ctx.pool->acquire();
            const pg::PgResult r = pg::runAs(*lease, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT blob_key, name, content_type FROM sefta_private.school_file_lookup($1)", {key.toUtf8()});
            });
            if (r.rows() == 0)
                return fileError(404, QStringLiteral("الملف غير موجود"));
            return StoredFile{r.text(0, 0), r.text(0, 1), r.text(0, 2)};
        } catch (const pg::PgError &e) {
            if (e.sqlState == "PT403")
                return fileError(403, QStringLiteral("لا تملك صلاحية على ملفات هذه المدرسة"));
            return fileError(500, QStringLiteral("تعذر قراءة الملف"));
        }
    }

    Response serveFile(const StoredFile &f) const
    {
        const auto bytes = m_files.get(f.blobKey);
        if (!bytes)
            return fileError(404, QStringLiteral("الملف غير موجود"));
        Response r;
        r.status = 200;
        r.body = *bytes;
        const bool pdf = f.contentType == QLatin1String("application/pdf");
        r.setHeader("Content-Type", pdf ? "application/pdf" : "application/octet-stream");
        r.setHeader("Content-Disposition", contentDisposition(pdf ? QStringLiteral("inline") : QStringLiteral("attachment"), f.name));
        r.setHeader("X-Content-Type-Options", "nosniff");
        r.setHeader("Cache-Control", "private, no-store");
        return r;
    }

    Response read(const Request &req, const pg::RequestIdentity &who) const
    {
        auto file = lookup(who, req.queryValue(QStringLiteral("key")).trimmed());
        if (auto *refusal = std::get_if<Response>(&file))
            return *refusal;
        return serveFile(std::get<StoredFile>(file));
    }

    Response sign(const Request &req, const pg::RequestIdentity &who) const
    {
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        const QJsonValue key = body.value(QStringLiteral("key"));
        if (!key.isString())
            return fileError(400, QStringLiteral("مفتاح الملف مطلوب"));
        auto file = lookup(who, key.toString().trimmed());
        if (auto *refusal = std::get_if<Response>(&file))
            return *refusal;
        const qint64 now = nowSeconds();
        const QByteArray token = m_ctx.jwt->sign({{QStringLiteral("sfk"), key.toString().trimmed()},
                                                  {QStringLiteral("iat"), double(now)},
                                                  {QStringLiteral("exp"), double(now + kLinkSeconds)}});
        return Response::json(200, QJsonObject{{QStringLiteral("url"), m_ctx.publicUrl + QStringLiteral("/files/v1/download?token=") + QString::fromLatin1(token)},
                                               {QStringLiteral("expiresIn"), double(kLinkSeconds)}});
    }

    Response linkRead(const Request &req) const
    {
        const auto claims = m_ctx.jwt->verify(req.queryValue(QStringLiteral("token")).toLatin1());
        // A link token names a file and carries no role: access tokens and API keys are no links.
        if (!claims || claims->contains(QStringLiteral("role")) || !claims->value(QStringLiteral("sfk")).isString())
            return fileError(403, QStringLiteral("الرابط غير صالح أو انتهت صلاحيته"));
        auto lease = m_ctx.pool->acquire();
        const pg::PgResult r = lease->exec("SELECT blob_key, name, content_type FROM sefta_private.school_files WHERE key = $1",
                                           {claims->value(QStringLiteral("sfk")).toString().toUtf8()});
        if (r.rows() == 0)
            return fileError(404, QStringLiteral("الملف غير موجود"));
        return serveFile({r.text(0, 0), r.text(0, 1), r.text(0, 2)});
    }

    // ----- media -----------------------------------------------------------------------------------

    Response mediaUpload(const Request &req, const pg::RequestIdentity &who) const
    {
        if (req.body.isEmpty())
            return mediaError(400, QStringLiteral("الصورة فارغة"));
        if (req.body.size() > kMaxMedia)
            return mediaError(413, QStringLiteral("حجم الصورة يتجاوز 20 ميغابايت"));
        const auto [type, extension] = storage::sniffImage(req.body);
        if (type.isEmpty())
            return mediaError(415, QStringLiteral("الملف ليس صورة مدعومة"));
        const auto blob = m_media.put(req.body);
        if (!blob)
            return mediaError(500, QStringLiteral("تعذر حفظ الصورة"));
        const QString key = newOpaqueKey() + QLatin1Char('.') + extension;
        try {
            auto lease = m_ctx.pool->acquire();
            pg::runAs(*lease, who, [&](pg::PgConnection &c) {
                c.exec("SELECT sefta_private.media_register($1, $2, $3::bigint, $4)",
                       {key.toUtf8(), type, QByteArray::number(req.body.size()), blob->toUtf8()});
            });
        } catch (const pg::PgError &e) {
            m_media.remove(*blob);
            if (e.sqlState == "PT403")
                return mediaError(403, QStringLiteral("لا تملك صلاحية رفع الصور"));
            if (e.sqlState == "53400")   // a storage quota reached: the database's Arabic message names it
                return mediaError(413, e.message);
            return mediaError(500, QStringLiteral("تعذر حفظ الصورة"));
        } catch (...) {
            m_media.remove(*blob);
            throw;
        }
        return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}, {QStringLiteral("key"), key},
                                               {QStringLiteral("url"), m_ctx.publicUrl + QStringLiteral("/media/v1/object/") + key},
                                               {QStringLiteral("contentType"), QString::fromLatin1(type)},
                                               {QStringLiteral("size"), double(req.body.size())}});
    }

    Response mediaDelete(const Request &req, const pg::RequestIdentity &who) const
    {
        const QString key = req.queryValue(QStringLiteral("key")).trimmed();
        if (key.isEmpty())
            return mediaError(400, QStringLiteral("مفتاح الصورة مطلوب"));
        try {
            auto lease = m_ctx.pool->acquire();
            const pg::PgResult r = pg::runAs(*lease, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT sefta_private.media_delete($1)", {key.toUtf8()});
            });
            if (r.isNull(0, 0))
                return mediaError(404, QStringLiteral("الصورة غير موجودة"));
            m_media.remove(r.text(0, 0));
            return Response::json(200, QJsonObject{{QStringLiteral("ok"), true}});
        } catch (const pg::PgError &e) {
            if (e.sqlState == "PT403")
                return mediaError(403, QStringLiteral("لا تملك صلاحية حذف هذه الصورة"));
            return mediaError(500, QStringLiteral("تعذر حذف الصورة"));
        }
    }

    Response mediaRead(const QString &key) const
    {
        static const QRegularExpression form(QStringLiteral("^[0-9a-f]{32}\\.(png|jpg|webp|gif|bmp|tif)$"));
        if (!form.match(key).hasMatch())
            return mediaError(404, QStringLiteral("الصورة غير موجودة"));
        auto lease = m_ctx.pool->acquire();
        const pg::PgResult r = lease->exec("SELECT blob_key, content_type FROM sefta_private.media_objects WHERE key = $1", {key.toUtf8()});
        if (r.rows() == 0)
            return mediaError(404, QStringLiteral("الصورة غير موجودة"));
        const auto bytes = m_media.get(r.text(0, 0));
        if (!bytes)
            return mediaError(404, QStringLiteral("الصورة غير موجودة"));
        Response resp;
        resp.status = 200;
        resp.body = *bytes;
        resp.setHeader("Content-Type", r.value(0, 1));
        resp.setHeader("Cache-Control", "public, max-age=31536000, immutable");
        resp.setHeader("X-Content-Type-Options", "nosniff");
        return resp;
    }

    ApiContext m_ctx;
    BlobStore m_files;
    BlobStore m_media;
};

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
