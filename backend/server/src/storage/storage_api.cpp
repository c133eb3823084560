// The storage service at /storage/v1, speaking the hosted storage API as its JavaScript client calls it.
//
// Object metadata lives in storage.buckets / storage.objects; every object operation runs as the caller
// (runAs), so the row-level security policies on storage.objects decide who may read, write and remove
// what. The bytes live in a BlobStore under a generated key kept in storage.objects.version; the object's
// name never becomes a file path. Reads by public address and by signed link need no caller: the first
// only for public buckets, the second only with a link token signed by this project.

#include "storage_api.h"

#include "blob_store.h"
#include "core/backend_server.h"
#include "storage_util.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QUrl>

namespace sefta {

namespace {

using http::Request;
using http::Response;
using storage::BlobStore;

// Ten years of 365 days, 315360000 seconds. readExpiresIn() refuses anything longer.
constexpr qint64 kMaxSignedSeconds = 10LL * 365 * 24 * 3600;
constexpr int kMaxListLimit = 1000;
// Also bounds the number of paths signMany() takes in one request.
constexpr int kMaxRemove = 1000;

// The body repeats the status as a string, so 404 appears there as "404".
Response storageError(int status, const QString &error, const QString &message)
{
    return Response::json(status, QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                                              {QStringLiteral("error"), error},
                                              {QStringLiteral("message"), message}});
}

Response objectNotFound() { return storageError(404, QStringLiteral("not_found"), QStringLiteral("Object not found")); }
Response bucketNotFound() { return storageError(404, QStringLiteral("Bucket not found"), QStringLiteral("Bucket not found")); }
Response invalidKey(const QString &name)
{
    return storageError(400, QStringLiteral("InvalidKey"), QStringLiteral("Invalid key: ") + name);
}
Response invalidRequest(const QString &message) { return storageError(400, QStringLiteral("InvalidRequest"), message); }

// Maps SQLSTATE codes to storage answers: 42501 is a refused privilege or policy, 23505 a
// duplicate key, 23503 a broken foreign key and class 22 bad data. For an object write, 23503
// means that the bucket does not exist; deleteBucket() needs the opposite reading and handles the
// code itself. Any other error gets a fixed text without the database's message.
Response fromPgError(const pg::PgError &e)
{
    if (e.sqlState == "42501")
        return storageError(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
    if (e.sqlState == "23505")
        return storageError(409, QStringLiteral("Duplicate"), QStringLiteral("The resource already exists"));
    if (e.sqlState == "23503")
        return bucketNotFound();
    if (e.sqlState.startsWith("22"))
        return invalidRequest(e.message);
    return storageError(500, QStringLiteral("internal"), QStringLiteral("Internal storage error"));
}

// Thrown inside a runAs() callback to leave it without a result. withConnection() turns it into
// the 404 answer.
struct NotFound {};

struct BucketInfo {
    bool isPublic = false;
    // No value means the bucket sets no limit of its own.
    std::optional<qint64> sizeLimit;
    QList<QString> allowedMime;
};

// Runs directly on the connection and not through runAs(), so the bucket's settings are read with
// the server's own rights, whoever the caller is. upload() and publicRead() rely on this.
std::optional<BucketInfo> findBucket(pg::PgConnection &conn, const QString &id)
{
    const pg::PgResult r = conn.exec("SELECT public, file_size_limit, coalesce(array_to_json(allowed_mime_types), '[]')::text "
                                     "FROM storage.buckets WHERE id = $1",
                                     {id.toUtf8()});
    if (r.rows() == 0)
        return std::nullopt;
    BucketInfo b;
    b.isPublic = r.value(0, 0) == "t";
    if (!r.isNull(0, 1))
        b.sizeLimit = r.value(0, 1).toLongLong();
    // The array arrives as JSON text, with [] in place of NULL, so no PostgreSQL array syntax has
    // to be parsed. No restriction and an empty list therefore look alike here.
    for (const QJsonValue &v : QJsonDocument::fromJson(r.value(0, 2)).array())
        b.allowedMime << v.toString();
    return b;
}

// Malformed JSON, or JSON that is not an object, gives an empty object. Callers then see missing
// keys and no parse error.
QJsonObject parseJsonObject(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }

QByteArray httpDate(const QString &iso)
{
    // Turns 2024-05-01T10:00:00.000Z into "Wed, 01 May 2024 10:00:00 GMT". The C locale keeps day
    // and month names English whatever the system's language. Text that is not a date gives an
    // empty result, and the header is then left out.
    const QDateTime t = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!t.isValid())
        return {};
    return QLocale::c().toString(t.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

// The bucket and the object name of "<bucket>/<name>"; the name is empty when there is none.
std::pair<QString, QString> splitBucket(const QString &rest)
{
    // Only the first slash separates: "photos/a/b.png" gives "photos" and "a/b.png".
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return {rest, QString()};
    return {rest.left(slash), rest.mid(slash + 1)};
}

// Read from a row named b: the bucket's type through the row's JSON, because the storage schema of a hosted-like
// database may have no type column (every bucket there is a standard one).
const char *kBucketJson =
    "json_build_object('id', b.id, 'name', b.name, 'owner', coalesce(b.owner::text, ''), 'public', b.public, "
    "'type', coalesce(to_jsonb(b) ->> 'type', 'STANDARD'), 'file_size_limit', b.file_size_limit, "
    "'allowed_mime_types', b.allowed_mime_types, 'created_at', b.created_at, 'updated_at', b.updated_at)";

// The columns are unqualified because this text is used in the RETURNING of a DELETE, where there
// is no row named b.
const char *kObjectJson =
    "json_build_object('bucket_id', bucket_id, 'name', name, 'owner', owner, 'id', id, 'updated_at', updated_at, "
    "'created_at', created_at, 'last_accessed_at', last_accessed_at, 'metadata', metadata)";

// Routes each request to one method and holds what they share, the context and the blob store. A
// method checks its input first, then works inside withConnection(), and goes through pg::runAs()
// wherever the caller's rights must apply. Rows and files change in a fixed order: a new file is
// written before its row, and an old file is removed only after its row is gone or points
// elsewhere.
class StorageService {
public:
    StorageService(ApiContext ctx, const QString &dataDir)
        : m_ctx(std::move(ctx)), m_blobs(QDir(dataDir).filePath(QStringLiteral("storage/objects")))
    {
    }

    Response handle(const Request &req) const
    {
        static const QString base = QStringLiteral("/storage/v1");
        const QString rel = req.path.mid(base.size());
        const QByteArray &m = req.method;
        const bool read = m == "GET" || m == "HEAD";

        // Reads that need no caller.
        if (rel.startsWith(QLatin1String("/object/public/")) && read) {
            auto [bucket, name] = splitBucket(rel.mid(15));
            return publicRead(req, bucket, name);
        }
        if (rel.startsWith(QLatin1String("/object/sign/")) && read) {
            auto [bucket, name] = splitBucket(rel.mid(13));
            return signedRead(req, bucket, name);
        }

        auto identity = identify(m_ctx, req);
        // Identification answers a refusal in another shape, so its status and message are kept
        // and wrapped in the storage error format that clients of this API read.
        if (auto *refusal = std::get_if<Response>(&identity)) {
            const QString message = parseJsonObject(refusal->body).value(QStringLiteral("message")).toString();
            return storageError(refusal->status, QStringLiteral("Unauthorized"), message);
        }
        const pg::RequestIdentity who = std::get<pg::RequestIdentity>(identity);

        if (rel == QLatin1String("/bucket") || rel == QLatin1String("/bucket/")) {
            if (m == "GET")
                return listBuckets(who);
            if (m == "POST")
                return createBucket(req, who);
        } else if (rel.startsWith(QLatin1String("/bucket/"))) {
            const QString rest = rel.mid(8);
            // Must be tested before the plain bucket routes, where "photos/empty" would be taken
            // as a bucket id. chopped(6) removes "/empty".
            if (rest.endsWith(QLatin1String("/empty")) && m == "POST")
                return emptyBucket(who, rest.chopped(6));
            if (m == "GET")
                return getBucket(who, rest);
            if (m == "PUT")
                return updateBucket(req, who, rest);
            if (m == "DELETE")
                return deleteBucket(who, rest);
        } else if (rel.startsWith(QLatin1String("/object/"))) {
            // The fixed words are tried before the general bucket and name form at the end. A
            // request that matches a word but not its method falls through, so the word is then
            // read as a bucket name.
            const QString rest = rel.mid(8);
            if (rest.startsWith(QLatin1String("authenticated/")) && read) {
                auto [bucket, name] = splitBucket(rest.mid(14));
                return download(req, who, bucket, name);
            }
            if (rest.startsWith(QLatin1String("sign/")) && m == "POST") {
                auto [bucket, name] = splitBucket(rest.mid(5));
                // A path with only a bucket signs the list of names in the body; one with an
                // object name signs that object.
                return name.isEmpty() ? signMany(req, who, bucket) : sign(req, who, bucket, name);
            }
            if (rest.startsWith(QLatin1String("list/")) && m == "POST")
                return list(req, who, rest.mid(5));
            if (rest.startsWith(QLatin1String("info/")) && m == "GET") {
                QString target = rest.mid(5);
                // Both prefixes lead to the same lookup, which runs as the caller even for
                // "public/".
                for (const QString &prefix : {QStringLiteral("authenticated/"), QStringLiteral("public/")})
                    if (target.startsWith(prefix))
                        target = target.mid(prefix.size());
                auto [bucket, name] = splitBucket(target);
                return info(who, bucket, name);
            }
            if (rest == QLatin1String("move") && m == "POST")
                return moveOrCopy(req, who, false);
            if (rest == QLatin1String("copy") && m == "POST")
                return moveOrCopy(req, who, true);
            auto [bucket, name] = splitBucket(rest);
            // Without an object name only DELETE has a meaning here: it removes the names listed
            // in the body. Other methods end in the route error below.
            if (name.isEmpty()) {
                if (m == "DELETE")
                    return removeMany(req, who, bucket);
            } else {
                if (m == "POST" || m == "PUT")
                    return upload(req, who, bucket, name, m == "PUT");
                if (read)
                    return download(req, who, bucket, name);
                if (m == "DELETE")
                    return removeOne(who, bucket, name);
            }
        }
        return storageError(404, QStringLiteral("not_found"), QStringLiteral("Route not found"));
    }

private:
    // ----- buckets ---------------------------------------------------------------------------------

    Response listBuckets(const pg::RequestIdentity &who) const
    {
        // The buckets are aggregated into one JSON text in the database and passed on unparsed.
        // coalesce() is needed because json_agg over no rows gives NULL, where the client expects
        // [].
        return withConnection([&](pg::PgConnection &conn) {
            const QByteArray body = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec(QByteArray("SELECT coalesce(json_agg(") + kBucketJson + " ORDER BY b.name), '[]')::text FROM storage.buckets b")
                    .value(0, 0);
            });
            return Response::json(200, body);
        });
    }

    Response getBucket(const pg::RequestIdentity &who, const QString &id) const
    {
        return withConnection([&](pg::PgConnection &conn) {
            const pg::PgResult r = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec(QByteArray("SELECT ") + kBucketJson + "::text FROM storage.buckets b WHERE b.id = $1", {id.toUtf8()});
            });
            // A bucket that the caller's policies hide gives no row either, so it is answered like
            // one that does not exist.
            if (r.rows() == 0)
                return bucketNotFound();
            return Response::json(200, r.value(0, 0));
        });
    }

    // The bucket settings of a create or update body: present keys only.
    struct BucketFields {
        std::optional<bool> isPublic;
        // Tells an absent key from an explicit null: absent leaves the stored limit alone, while
        // null clears it. hasMime does the same for the media types.
        bool hasLimit = false;
        pg::Param limit;
        bool hasMime = false;
        pg::Param mime;   // JSON array text, or null
    };

    static std::variant<BucketFields, Response> readBucketFields(const QJsonObject &body)
    {
        BucketFields f;
        if (body.contains(QStringLiteral("public"))) {
            const QJsonValue v = body.value(QStringLiteral("public"));
            if (!v.isBool())
                return invalidRequest(QStringLiteral("public must be true or false"));
            f.isPublic = v.toBool();
        }
        if (body.contains(QStringLiteral("file_size_limit"))) {
            f.hasLimit = true;
            const QJsonValue v = body.value(QStringLiteral("file_size_limit"));
            // Accepts a whole number of bytes or a size text that parseSizeLimit() understands.
            // 1.5 fails the whole-number test and is refused, and null matches no branch, leaving
            // the parameter NULL.
            if (v.isDouble() && v.toDouble() >= 0 && v.toDouble() == double(qint64(v.toDouble())))
                f.limit = QByteArray::number(qint64(v.toDouble()));
            else if (v.isString() && storage::parseSizeLimit(v.toString()))
                f.limit = QByteArray::number(*storage::parseSizeLimit(v.toString()));
            else if (!v.isNull())
                return invalidRequest(QStringLiteral("file_size_limit is not a size"));
        }
        if (body.contains(QStringLiteral("allowed_mime_types"))) {
            f.hasMime = true;
            const QJsonValue v = body.value(QStringLiteral("allowed_mime_types"));
            if (v.isArray()) {
                for (const QJsonValue &e : v.toArray())
                    if (!e.isString() || e.toString().isEmpty() || e.toString().size() > 255)
                        return invalidRequest(QStringLiteral("allowed_mime_types must be a list of media types"));
                // The list travels as one JSON parameter and is unpacked into an array by
                // jsonb_array_elements_text() in the statements.
                f.mime = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
            } else if (!v.isNull()) {
                return invalidRequest(QStringLiteral("allowed_mime_types must be a list of media types"));
            }
        }
        return f;
    }

    Response createBucket(const Request &req, const pg::RequestIdentity &who) const
    {
        const QJsonObject body = parseJsonObject(req.body);
        // The id may come as "id" or, when that is missing or empty, as "name". The insert stores
        // the one value in both columns.
        QString id = body.value(QStringLiteral("id")).toString();
        if (id.isEmpty())
            id = body.value(QStringLiteral("name")).toString();
        if (!storage::isValidBucketId(id))
            return invalidRequest(QStringLiteral("Bucket name invalid"));
        auto fields = readBucketFields(body);
        if (auto *refusal = std::get_if<Response>(&fields))
            return *refusal;
        const BucketFields &f = std::get<BucketFields>(fields);
        return withConnection([&](pg::PgConnection &conn) {
            pg::runAs(conn, who, [&](pg::PgConnection &c) {
                // Without a "public" key the bucket is private. A NULL $4 must stay NULL, and the
                // CASE sees to that, because ARRAY() over no rows would give an empty array.
                c.exec("INSERT INTO storage.buckets (id, name, owner, owner_id, public, file_size_limit, allowed_mime_types) "
                       "VALUES ($1, $1, auth.uid(), auth.uid()::text, $2::boolean, $3::bigint, "
                       "        CASE WHEN $4::jsonb IS NULL THEN NULL ELSE ARRAY(SELECT jsonb_array_elements_text($4::jsonb)) END)",
                       {id.toUtf8(), QByteArray(f.isPublic.value_or(false) ? "true" : "false"), f.limit, f.mime});
            });
            return Response::json(200, QJsonObject{{QStringLiteral("name"), id}});
        });
    }

    Response updateBucket(const Request &req, const pg::RequestIdentity &who, const QString &id) const
    {
        auto fields = readBucketFields(parseJsonObject(req.body));
        if (auto *refusal = std::get_if<Response>(&fields))
            return *refusal;
        const BucketFields &f = std::get<BucketFields>(fields);
        return withConnection([&](pg::PgConnection &conn) {
            const qint64 n = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                // A missing "public" is sent as NULL, and coalesce() keeps the old value. That
                // trick cannot serve the limit and the media types, where NULL is a value of its
                // own, so $3 and $5 say whether the key was present. A body of {"public":true}
                // sends both as false and leaves these columns alone.
                return c
                    .exec("UPDATE storage.buckets SET public = coalesce($2::boolean, public), "
                          "  file_size_limit = CASE WHEN $3::boolean THEN $4::bigint ELSE file_size_limit END, "
                          "  allowed_mime_types = CASE WHEN NOT $5::boolean THEN allowed_mime_types WHEN $6::jsonb IS NULL THEN NULL "
                          "                            ELSE ARRAY(SELECT jsonb_array_elements_text($6::jsonb)) END, "
                          "  updated_at = now() WHERE id = $1",
                          {id.toUtf8(), f.isPublic ? pg::Param(*f.isPublic ? "true" : "false") : pg::Param(),
                           QByteArray(f.hasLimit ? "true" : "false"), f.limit, QByteArray(f.hasMime ? "true" : "false"), f.mime})
                    .affectedRows();
            });
            // No row changed means the bucket does not exist or the caller may not update it; the
            // two are not told apart.
            if (n == 0)
                return bucketNotFound();
            return Response::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully updated")}});
        });
    }

    Response emptyBucket(const pg::RequestIdentity &who, const QString &id) const
    {
        return withConnection([&](pg::PgConnection &conn) {
            // The keys are collected in the transaction, but the files go only after runAs() has
            // returned. If the delete throws, no file has been touched and every remaining row
            // still has its bytes.
            QStringList keys;
            const bool found = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                // Looked up as the caller, to tell a missing or hidden bucket from one that is
                // merely empty, for which the DELETE would return no rows either.
                if (c.exec("SELECT 1 FROM storage.buckets WHERE id = $1", {id.toUtf8()}).rows() == 0)
                    return false;
                // Row policies limit this to the objects the caller may delete. The others keep
                // their rows, and since their keys are not returned, their files too.
                const pg::PgResult r = c.exec("DELETE FROM storage.objects WHERE bucket_id = $1 RETURNING version", {id.toUtf8()});
                for (int i = 0; i < r.rows(); ++i)
                    keys << r.text(i, 0);
                return true;
            });
            if (!found)
                return bucketNotFound();
            for (const QString &k : keys)
                m_blobs.remove(k);
            return Response::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully emptied")}});
        });
    }

    Response deleteBucket(const pg::RequestIdentity &who, const QString &id) const
    {
        try {
            // Passing false makes withConnection() rethrow database errors. Here a foreign key
            // error means that objects still refer to the bucket, while fromPgError() would report
            // it as a missing bucket.
            return withConnection([&](pg::PgConnection &conn) {
                const qint64 n = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                    return c.exec("DELETE FROM storage.buckets WHERE id = $1", {id.toUtf8()}).affectedRows();
                });
                if (n == 0)
                    return bucketNotFound();
                return Response::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
            }, false);
        } catch (const pg::PgError &e) {
            if (e.sqlState == "23503")
                return storageError(409, QStringLiteral("InvalidRequest"), QStringLiteral("The bucket you tried to delete is not empty"));
            return fromPgError(e);
        }
    }

    // ----- objects ---------------------------------------------------------------------------------

    Response upload(const Request &req, const pg::RequestIdentity &who, const QString &bucket, const QString &name, bool replace) const
    {
        // Refused before a connection is taken. The later checks run from cheap to costly, and
        // nothing is written to disk until all of them have passed.
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        return withConnection([&](pg::PgConnection &conn) {
            const auto b = findBucket(conn, bucket);
            if (!b)
                return bucketNotFound();
            const auto up = storage::readUploadBody(req.header("content-type"), req.header("cache-control"), req.header("x-metadata"), req.body);
            if (!up)
                return invalidRequest(QStringLiteral("The upload body is malformed"));
            // The size tested is that of the extracted object bytes, not of the whole request
            // body, which may carry form data around them.
            if (b->sizeLimit && up->bytes.size() > *b->sizeLimit)
                return storageError(413, QStringLiteral("Payload too large"), QStringLiteral("The object exceeded the maximum allowed size"));
            // The type stored and served back is the type alone (never the rest of the header), and for a
            // bucket of images the type the bytes are, as the media service does: a text/html riding
            // along in the header never reaches a reader.
            QString mediaType = storage::mediaTypeOf(up->contentType);
            // A blank content type becomes application/octet-stream. One that was given but could
            // not be read leaves mediaType empty, which the test further down refuses.
            if (mediaType.isEmpty())
                mediaType = up->contentType.trimmed().isEmpty() ? QStringLiteral("application/octet-stream") : QString();
            // True only when the bucket has a list and every entry begins with image/. A list of
            // image/png and application/pdf gives false, and the declared type is then kept.
            bool imagesOnly = !b->allowedMime.isEmpty();
            for (const QString &a : b->allowedMime)
                imagesOnly = imagesOnly && a.trimmed().toLower().startsWith(QLatin1String("image/"));
            if (imagesOnly && !mediaType.isEmpty()) {
                const QString sniffed = QString::fromLatin1(storage::sniffImage(up->bytes).first);
                if (sniffed.isEmpty())
                    return storageError(415, QStringLiteral("invalid_mime_type"), QStringLiteral("the object is not an image"));
                mediaType = sniffed;
            }
            // For an image bucket this tests the detected type: a PNG sent as image/jpeg to a
            // bucket that allows only image/jpeg is refused as image/png.
            if (mediaType.isEmpty() || !storage::mimeAllowed(mediaType, b->allowedMime))
                return storageError(415, QStringLiteral("invalid_mime_type"),
                                    QStringLiteral("mime type %1 is not supported").arg(mediaType.isEmpty() ? up->contentType.left(100) : mediaType));
            const bool upsert = replace || req.header("x-upsert").trimmed().toLower() == "true";

            // The file is written first, under a new key, so that a committed row has its bytes in
            // place. An overwrite does not touch the old file either, which stays until the row
            // points to the new one.
            const auto key = m_blobs.put(up->bytes);
            if (!key)
                return storageError(500, QStringLiteral("internal"), QStringLiteral("The object could not be stored"));
            const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
            // These key names are a contract: serveObject() reads mimetype, cacheControl, eTag and
            // lastModified back, and info() reads size, mimetype, cacheControl and eTag. The eTag
            // is the MD5 of the bytes, stored with the quotes an HTTP entity tag needs.
            const QJsonObject metadata{
                {QStringLiteral("eTag"), QStringLiteral("\"%1\"").arg(QString::fromLatin1(QCryptographicHash::hash(up->bytes, QCryptographicHash::Md5).toHex()))},
                {QStringLiteral("size"), double(up->bytes.size())},
                {QStringLiteral("mimetype"), mediaType},
                {QStringLiteral("cacheControl"), up->cacheControl},
                {QStringLiteral("lastModified"), now},
                {QStringLiteral("contentLength"), double(up->bytes.size())},
                {QStringLiteral("httpStatusCode"), 200}};
            const pg::Params params{bucket.toUtf8(), name.toUtf8(), key->toUtf8(), QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                                    up->userMetadata.isEmpty() ? pg::Param() : pg::Param(up->userMetadata)};
            // Key of the file being replaced, filled inside the transaction and used after it.
            QString previous;
            QString id;
            try {
                id = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                    if (upsert) {
                        // Locks an existing row until the transaction ends, so the version read
                        // here is the one the write below replaces. Only two parameters are passed
                        // because PostgreSQL expects exactly as many as the statement names.
                        const pg::PgResult old = c.exec("SELECT version FROM storage.objects WHERE bucket_id = $1 AND name = $2 FOR UPDATE",
                                                        {params[0], params[1]});
                        if (old.rows() == 1)
                            previous = old.text(0, 0);
                    }
                    // PUT changes an existing object only and is a 404 without one. POST inserts,
                    // and an existing name is then a conflict unless x-upsert is true.
                    if (replace) {
                        const pg::PgResult r = c.exec("UPDATE storage.objects SET version = $3, metadata = $4::jsonb, user_metadata = $5::jsonb, "
                                                      "  owner = auth.uid(), owner_id = auth.uid()::text, updated_at = now(), last_accessed_at = now() "
                                                      "WHERE bucket_id = $1 AND name = $2 RETURNING id::text",
                                                      params);
                        if (r.rows() == 0)
                            throw NotFound{};
                        return r.text(0, 0);
                    }
                    // owner comes from auth.uid() inside the caller's session and never from the
                    // request.
                    QByteArray sql = "INSERT INTO storage.objects (bucket_id, name, owner, owner_id, version, metadata, user_metadata) "
                                     "VALUES ($1, $2, auth.uid(), auth.uid()::text, $3, $4::jsonb, $5::jsonb)";
                    if (upsert)
                        sql += " ON CONFLICT (bucket_id, name) DO UPDATE SET version = EXCLUDED.version, metadata = EXCLUDED.metadata, "
                               "user_metadata = EXCLUDED.user_metadata, owner = EXCLUDED.owner, owner_id = EXCLUDED.owner_id, "
                               "updated_at = now(), last_accessed_at = now()";
                    sql += " RETURNING id::text";
                    return c.exec(sql, params).text(0, 0);
                });
            } catch (...) {
                // The transaction failed, so no row names the new file, and nothing would ever
                // find or remove it. The exception goes on to withConnection(), which chooses the
                // answer.
                m_blobs.remove(*key);
                throw;
            }
            // Only now, with the row pointing to the new key, can the old file go. previous is
            // empty when there was no earlier object.
            if (!previous.isEmpty() && previous != *key)
                m_blobs.remove(previous);
            return Response::json(200, QJsonObject{{QStringLiteral("Key"), bucket + QLatin1Char('/') + name}, {QStringLiteral("Id"), id}});
        });
    }

    Response serveObject(const Request &req, const QString &name, const QString &key, const QJsonObject &meta) const
    {
        const auto bytes = m_blobs.get(key);
        // A row whose file cannot be read is answered like a missing object.
        if (!bytes)
            return objectNotFound();
        Response r;
        r.status = 200;
        r.body = *bytes;
        // The stored values pass through safeHeaderValue() before they become headers. An empty
        // result leaves the header out, except for the type, which falls back to
        // application/octet-stream.
        QByteArray type = storage::safeHeaderValue(meta.value(QStringLiteral("mimetype")).toString());
        r.setHeader("Content-Type", type.isEmpty() ? QByteArray("application/octet-stream") : type);
        const QByteArray cache = storage::safeHeaderValue(meta.value(QStringLiteral("cacheControl")).toString());
        if (!cache.isEmpty())
            r.setHeader("Cache-Control", cache);
        const QByteArray etag = storage::safeHeaderValue(meta.value(QStringLiteral("eTag")).toString());
        if (!etag.isEmpty())
            r.setHeader("ETag", etag);
        const QByteArray modified = httpDate(meta.value(QStringLiteral("lastModified")).toString());
        if (!modified.isEmpty())
            r.setHeader("Last-Modified", modified);
        // Tells browsers to keep to the type sent here and not guess another from the bytes.
        r.setHeader("X-Content-Type-Options", "nosniff");
        // A bare ?download saves under the last part of the object name, so "a/b/my file.png" is
        // offered as "my file.png"; ?download=x.png sets the name. The filename* form takes
        // percent-encoded UTF-8, which carries spaces and non-ASCII letters.
        if (req.hasQuery(QStringLiteral("download"))) {
            QString file = req.queryValue(QStringLiteral("download"));
            if (file.isEmpty())
                file = name.section(QLatin1Char('/'), -1);
            r.setHeader("Content-Disposition", "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(file));
        }
        return r;
    }

    Response download(const Request &req, const pg::RequestIdentity &who, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        return withConnection([&](pg::PgConnection &conn) {
            // The row policies decide here: an object the caller may not read gives no row and is
            // answered as not found.
            const pg::PgResult r = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT version, metadata::text FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                              {bucket.toUtf8(), name.toUtf8()});
            });
            if (r.rows() == 0)
                return objectNotFound();
            return serveObject(req, name, r.text(0, 0), parseJsonObject(r.value(0, 1)));
        });
    }

    // Reads with the server's own rights, after the caller-free check of the route (public bucket or link token).
    Response readDirect(const Request &req, const QString &bucket, const QString &name) const
    {
        return withConnection([&](pg::PgConnection &conn) {
            // Not wrapped in runAs(), so no row policy for a caller applies. It may be called only
            // once the request has been shown to be entitled to this very object, as signedRead()
            // does.
            const pg::PgResult r = conn.exec("SELECT version, metadata::text FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                                             {bucket.toUtf8(), name.toUtf8()});
            if (r.rows() == 0)
                return objectNotFound();
            return serveObject(req, name, r.text(0, 0), parseJsonObject(r.value(0, 1)));
        });
    }

    Response publicRead(const Request &req, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        return withConnection([&](pg::PgConnection &conn) {
            const auto b = findBucket(conn, bucket);
            // An unknown bucket, a private one and a missing object all get the same answer. The
            // flag is read on every request, so making a bucket private takes effect on the next
            // read.
            if (!b || !b->isPublic)
                return objectNotFound();
            const pg::PgResult r = conn.exec("SELECT version, metadata::text FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                                             {bucket.toUtf8(), name.toUtf8()});
            if (r.rows() == 0)
                return objectNotFound();
            return serveObject(req, name, r.text(0, 0), parseJsonObject(r.value(0, 1)));
        });
    }

    Response signedRead(const Request &req, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        // The token comes from the query string because a link is opened without headers of its
        // own. It is checked in two steps: the signature and expiry first, then that it was issued
        // for this address.
        const QByteArray token = req.queryValue(QStringLiteral("token")).toLatin1();
        if (token.isEmpty())
            return storageError(400, QStringLiteral("InvalidJWT"), QStringLiteral("Missing token"));
        Jwt::Failure why = Jwt::Failure::None;
        const auto claims = m_ctx.jwt->verify(token, &why);
        if (!claims)
            return storageError(400, QStringLiteral("InvalidJWT"),
                                why == Jwt::Failure::Expired ? QStringLiteral("jwt expired") : QStringLiteral("invalid signature"));
        // A link token carries the object's address and no role: access tokens and API keys are no links.
        if (claims->contains(QStringLiteral("role")) || claims->value(QStringLiteral("url")).toString() != bucket + QLatin1Char('/') + name)
            return storageError(400, QStringLiteral("InvalidSignature"), QStringLiteral("The signature does not match this object"));
        // The caller's rights were tested when sign() or signMany() issued the link and are not
        // tested again here.
        return readDirect(req, bucket, name);
    }

    static std::optional<qint64> readExpiresIn(const QJsonObject &body)
    {
        const QJsonValue v = body.value(QStringLiteral("expiresIn"));
        // Starts below the allowed range, so a missing value or one of another type is refused.
        double seconds = -1;
        if (v.isDouble())
            seconds = v.toDouble();
        else if (v.isString())
            seconds = v.toString().toDouble();
        // Written as a negation so that NaN, which fails every comparison, is refused too. Text
        // that is no number converts to 0 and fails here as well. "3600" passes, and 90.7 is cut
        // to 90.
        if (!(seconds >= 1) || seconds > double(kMaxSignedSeconds))
            return std::nullopt;
        return qint64(seconds);
    }

    QString signedUrl(const QString &bucket, const QString &name, qint64 seconds) const
    {
        // One reading of the clock serves both claims: issued at 1000000 for 3600 seconds, the
        // link expires at 1003600.
        const qint64 now = nowSeconds();
        // The url claim must be built exactly as signedRead() compares it, bucket, slash and name.
        // No role claim may be added, since signedRead() refuses tokens that have one.
        const QByteArray token = m_ctx.jwt->sign({{QStringLiteral("url"), bucket + QLatin1Char('/') + name},
                                                  {QStringLiteral("iat"), double(now)},
                                                  {QStringLiteral("exp"), double(now + seconds)}});
        // Relative to the /storage/v1 base, which the client puts in front.
        return QStringLiteral("/object/sign/") + bucket + QLatin1Char('/') + name + QStringLiteral("?token=") + QString::fromLatin1(token);
    }

    Response sign(const Request &req, const pg::RequestIdentity &who, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        const auto seconds = readExpiresIn(parseJsonObject(req.body));
        if (!seconds)
            return invalidRequest(QStringLiteral("expiresIn must be a number of seconds"));
        return withConnection([&](pg::PgConnection &conn) {
            // Looks the object up as the caller, so nobody gets a link to an object that their own
            // policies hide.
            const int rows = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2", {bucket.toUtf8(), name.toUtf8()}).rows();
            });
            if (rows == 0)
                return objectNotFound();
            return Response::json(200, QJsonObject{{QStringLiteral("signedURL"), signedUrl(bucket, name, *seconds)}});
        });
    }

    Response signMany(const Request &req, const pg::RequestIdentity &who, const QString &bucket) const
    {
        const QJsonObject body = parseJsonObject(req.body);
        const auto seconds = readExpiresIn(body);
        if (!seconds)
            return invalidRequest(QStringLiteral("expiresIn must be a number of seconds"));
        const QJsonArray paths = body.value(QStringLiteral("paths")).toArray();
        if (paths.isEmpty() || paths.size() > kMaxRemove)
            return invalidRequest(QStringLiteral("paths must be a list of object names"));
        // One entry that is not a string refuses the whole request, whereas a name that is unknown
        // or hidden gets an error of its own in the answer.
        QStringList names;
        for (const QJsonValue &p : paths) {
            if (!p.isString())
                return invalidRequest(QStringLiteral("paths must be a list of object names"));
            names << p.toString();
        }
        return withConnection([&](pg::PgConnection &conn) {
            // One query finds the names the caller may see. The list travels as a single JSON
            // parameter, so the statement is the same for any number of names.
            const QByteArray found = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec("SELECT coalesce(json_agg(name), '[]')::text FROM storage.objects "
                              "WHERE bucket_id = $1 AND name = ANY (ARRAY(SELECT jsonb_array_elements_text($2::jsonb)))",
                              {bucket.toUtf8(), QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact)})
                    .value(0, 0);
            });
            QSet<QString> visible;
            for (const QJsonValue &v : QJsonDocument::fromJson(found).array())
                visible.insert(v.toString());
            QJsonArray out;
            // Walks the names as requested, not as found, so the answer keeps their order and a
            // repeated name gets an entry each time. Each entry has either a link or an error, and
            // the other is null.
            for (const QString &n : names) {
                const bool ok = visible.contains(n) && storage::isValidObjectName(n);
                out.append(QJsonObject{{QStringLiteral("path"), n},
                                       {QStringLiteral("error"), ok ? QJsonValue(QJsonValue::Null) : QJsonValue(QStringLiteral("Either the object does not exist or you do not have access to it"))},
                                       {QStringLiteral("signedURL"), ok ? QJsonValue(signedUrl(bucket, n, *seconds)) : QJsonValue(QJsonValue::Null)}});
            }
            return Response::json(200, QJsonDocument(out).toJson(QJsonDocument::Compact));
        });
    }

    Response list(const Request &req, const pg::RequestIdentity &who, const QString &bucket) const
    {
        const QJsonObject body = parseJsonObject(req.body);
        QString prefix = body.value(QStringLiteral("prefix")).toString();
        // Brings the folder to one form: "/a/b" and "a/b/" both become "a/b/", and an empty prefix
        // stays empty and means the top level. Without the closing slash, "a/b" would also match
        // "a/bc.png".
        while (prefix.startsWith(QLatin1Char('/')))
            prefix = prefix.mid(1);
        if (!prefix.isEmpty() && !prefix.endsWith(QLatin1Char('/')))
            prefix += QLatin1Char('/');
        // A missing key takes the default, while a value that is no integer becomes -1 and is
        // refused below.
        const int limit = body.contains(QStringLiteral("limit")) ? body.value(QStringLiteral("limit")).toInt(-1) : 100;
        const int offset = body.contains(QStringLiteral("offset")) ? body.value(QStringLiteral("offset")).toInt(-1) : 0;
        if (limit < 1 || limit > kMaxListLimit || offset < 0)
            return invalidRequest(QStringLiteral("limit must lie between 1 and %1 and offset must not be negative").arg(kMaxListLimit));
        const QJsonObject sortBy = body.value(QStringLiteral("sortBy")).toObject();
        const QString column = sortBy.value(QStringLiteral("column")).toString(QStringLiteral("name"));
        const QString order = sortBy.value(QStringLiteral("order")).toString(QStringLiteral("asc")).toLower();
        static const QStringList columns = {QStringLiteral("name"), QStringLiteral("created_at"), QStringLiteral("updated_at"),
                                            QStringLiteral("last_accessed_at")};
        if (!columns.contains(column) || (order != QLatin1String("asc") && order != QLatin1String("desc")))
            return invalidRequest(QStringLiteral("sortBy names an unknown column or order"));
        const QString search = body.value(QStringLiteral("search")).toString();
        // Only words from the fixed lists above go into the statement.
        const QByteArray dir = order == QLatin1String("asc") ? "ASC" : "DESC";
        // Sorting by a time puts folders first, because their times are NULL, and the name settles
        // ties. The C collation compares bytes, so the order does not depend on the database's
        // locale.
        const QByteArray orderBy = column == QLatin1String("name")
            ? "name COLLATE \"C\" " + dir
            : column.toLatin1() + ' ' + dir + " NULLS FIRST, name COLLATE \"C\" ASC";
        // Builds one folder level from flat names. For the prefix "a/", the objects a/x.png,
        // a/b/1.png and a/b/2.png leave x.png, b/1.png and b/2.png; DISTINCT folds the last two
        // into one folder b with a null id, beside the file x.png. Paging comes after that, so a
        // folder counts as one entry. left() compares the prefix literally, where LIKE would treat
        // % and _ as wildcards. The order is repeated inside json_agg, since an aggregate does not
        // promise to keep its input's order.
        const QByteArray sql =
            "WITH o AS ("
            "  SELECT name, id, updated_at, created_at, last_accessed_at, metadata, substr(name, char_length($2) + 1) AS rest"
            "    FROM storage.objects WHERE bucket_id = $1 AND left(name, char_length($2)) = $2"
            "), entries AS ("
            "  SELECT DISTINCT split_part(rest, '/', 1) AS name, NULL::uuid AS id, NULL::timestamptz AS updated_at,"
            "         NULL::timestamptz AS created_at, NULL::timestamptz AS last_accessed_at, NULL::jsonb AS metadata"
            "    FROM o WHERE strpos(rest, '/') > 0"
            "  UNION ALL"
            "  SELECT rest, id, updated_at, created_at, last_accessed_at, metadata FROM o WHERE strpos(rest, '/') = 0"
            "), page AS ("
            "  SELECT * FROM entries WHERE $3 = '' OR lower(left(name, char_length($3))) = lower($3)"
            "   ORDER BY " + orderBy + " LIMIT $4 OFFSET $5"
            ")"
            "SELECT coalesce(json_agg(json_build_object('name', name, 'id', id, 'updated_at', updated_at, 'created_at', created_at,"
            "  'last_accessed_at', last_accessed_at, 'metadata', metadata) ORDER BY " + orderBy + "), '[]')::text FROM page";
        return withConnection([&](pg::PgConnection &conn) {
            // As the query runs as the caller, a folder appears only if it holds at least one
            // object the caller may see.
            const QByteArray result = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec(sql, {bucket.toUtf8(), prefix.toUtf8(), search.toUtf8(), QByteArray::number(limit), QByteArray::number(offset)})
                    .value(0, 0);
            });
            return Response::json(200, result);
        });
    }

    Response removeMany(const Request &req, const pg::RequestIdentity &who, const QString &bucket) const
    {
        // Despite the key's name these are whole object names: the statement compares with
        // equality, so "photos/" does not remove what lies below it.
        const QJsonValue prefixes = parseJsonObject(req.body).value(QStringLiteral("prefixes"));
        if (!prefixes.isArray() || prefixes.toArray().isEmpty() || prefixes.toArray().size() > kMaxRemove)
            return invalidRequest(QStringLiteral("prefixes must be a list of object names"));
        for (const QJsonValue &p : prefixes.toArray())
            if (!p.isString())
                return invalidRequest(QStringLiteral("prefixes must be a list of object names"));
        return withConnection([&](pg::PgConnection &conn) {
            const pg::PgResult r = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                // version comes first for the file removal below and is kept out of the answer,
                // which holds only the JSON of the second column. Names that match nothing, or
                // that the caller may not delete, are left out of the answer without an error.
                return c.exec(QByteArray("DELETE FROM storage.objects WHERE bucket_id = $1 "
                                         "AND name = ANY (ARRAY(SELECT jsonb_array_elements_text($2::jsonb))) RETURNING version, ") + kObjectJson + "::text",
                              {bucket.toUtf8(), QJsonDocument(prefixes.toArray()).toJson(QJsonDocument::Compact)});
            });
            QJsonArray out;
            for (int i = 0; i < r.rows(); ++i) {
                // runAs() has returned by now, so the rows are gone before their files are.
                m_blobs.remove(r.text(i, 0));
                out.append(parseJsonObject(r.value(i, 1)));
            }
            return Response::json(200, QJsonDocument(out).toJson(QJsonDocument::Compact));
        });
    }

    Response removeOne(const pg::RequestIdentity &who, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        return withConnection([&](pg::PgConnection &conn) {
            const pg::PgResult r = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                return c.exec("DELETE FROM storage.objects WHERE bucket_id = $1 AND name = $2 RETURNING version",
                              {bucket.toUtf8(), name.toUtf8()});
            });
            // Without a row there is no key and nothing to remove from disk. A missing object and
            // one the caller may not delete look the same.
            if (r.rows() == 0)
                return objectNotFound();
            m_blobs.remove(r.text(0, 0));
            return Response::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully deleted")}});
        });
    }

    Response info(const pg::RequestIdentity &who, const QString &bucket, const QString &name) const
    {
        if (!storage::isValidObjectName(name))
            return invalidKey(name);
        return withConnection([&](pg::PgConnection &conn) {
            const pg::PgResult r = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                // The 'metadata' answered here is what the uploader attached, from user_metadata.
                // The size, type, cache setting and eTag come out of the metadata that upload()
                // wrote.
                return c.exec("SELECT json_build_object('id', id, 'name', name, 'bucket_id', bucket_id, "
                              "  'size', (metadata->>'size')::bigint, 'content_type', metadata->>'mimetype', "
                              "  'cache_control', metadata->>'cacheControl', 'etag', metadata->>'eTag', 'metadata', user_metadata, "
                              "  'last_modified', updated_at, 'created_at', created_at)::text "
                              "FROM storage.objects WHERE bucket_id = $1 AND name = $2",
                              {bucket.toUtf8(), name.toUtf8()});
            });
            if (r.rows() == 0)
                return objectNotFound();
            return Response::json(200, r.value(0, 0));
        });
    }

    Response moveOrCopy(const Request &req, const pg::RequestIdentity &who, bool copy) const
    {
        const QJsonObject body = parseJsonObject(req.body);
        const QString bucket = body.value(QStringLiteral("bucketId")).toString();
        const QString from = body.value(QStringLiteral("sourceKey")).toString();
        const QString to = body.value(QStringLiteral("destinationKey")).toString();
        QString toBucket = body.value(QStringLiteral("destinationBucket")).toString();
        // Without a destination bucket the object stays in its own.
        if (toBucket.isEmpty())
            toBucket = bucket;
        if (!storage::isValidObjectName(from))
            return invalidKey(from);
        if (!storage::isValidObjectName(to))
            return invalidKey(to);
        return withConnection([&](pg::PgConnection &conn) {
            if (!copy) {
                const qint64 n = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                    // A move only renames the row. version keeps its value, so the file stays
                    // where it is, however large it is. A name already taken raises a database
                    // error, which fromPgError() answers.
                    return c.exec("UPDATE storage.objects SET bucket_id = $3, name = $4, updated_at = now() "
                                  "WHERE bucket_id = $1 AND name = $2",
                                  {bucket.toUtf8(), from.toUtf8(), toBucket.toUtf8(), to.toUtf8()})
                        .affectedRows();
                });
                if (n == 0)
                    return objectNotFound();
                return Response::json(200, QJsonObject{{QStringLiteral("message"), QStringLiteral("Successfully moved")}});
            }
            // Declared outside the callback so that the catch below can find the file. It stays
            // empty until the copy has been written.
            QString newKey;
            try {
                const QString id = pg::runAs(conn, who, [&](pg::PgConnection &c) {
                    const pg::PgResult src = c.exec("SELECT version, metadata::text, user_metadata::text FROM storage.objects "
                                                    "WHERE bucket_id = $1 AND name = $2",
                                                    {bucket.toUtf8(), from.toUtf8()});
                    if (src.rows() == 0)
                        throw NotFound{};
                    // A copy needs a file of its own. If two rows shared a key, removing one
                    // object would delete the bytes of the other.
                    const auto bytes = m_blobs.get(src.text(0, 0));
                    if (!bytes)
                        throw NotFound{};
                    const auto key = m_blobs.put(*bytes);
                    if (!key)
                        throw std::runtime_error("the copy could not be stored");
                    newKey = *key;
                    // The copy keeps the source's type, size, cache setting and eTag, as the bytes
                    // are the same, and gets a new modification time.
                    QJsonObject meta = parseJsonObject(src.value(0, 1));
                    meta.insert(QStringLiteral("lastModified"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs));
                    // A plain INSERT without ON CONFLICT, so a copy never overwrites an existing
                    // object. The new row belongs to the caller, not to the owner of the source.
                    return c
                        .exec("INSERT INTO storage.objects (bucket_id, name, owner, owner_id, version, metadata, user_metadata) "
                              "VALUES ($1, $2, auth.uid(), auth.uid()::text, $3, $4::jsonb, $5::jsonb) RETURNING id::text",
                              {toBucket.toUtf8(), to.toUtf8(), newKey.toUtf8(), QJsonDocument(meta).toJson(QJsonDocument::Compact),
                               src.isNull(0, 2) ? pg::Param() : pg::Param(src.value(0, 2))})
                        .text(0, 0);
                });
                return Response::json(200, QJsonObject{{QStringLiteral("Key"), toBucket + QLatin1Char('/') + to}, {QStringLiteral("Id"), id}});
            } catch (...) {
                // If the insert fails after the bytes were written, the new file has no row and is
                // removed. The source is not touched.
                if (!newKey.isEmpty())
                    m_blobs.remove(newKey);
                throw;
            }
        });
    }

    // Runs fn with a pooled connection; database errors and NotFound become storage answers.
    template <typename Fn>
    Response withConnection(Fn &&fn, bool translate = true) const
    {
        try {
            // The lease is held until fn returns, including any file access fn does. It is taken
            // inside the try, so a PgError raised on the way to a connection is translated too.
            auto lease = m_ctx.pool->acquire();
            return fn(*lease);
        } catch (const NotFound &) {
            return objectNotFound();
        } catch (const pg::PgError &e) {
            // The switch affects database errors only; NotFound is answered as a 404 either way.
            if (!translate)
                throw;
            return fromPgError(e);
        }
    }

    ApiContext m_ctx;
    BlobStore m_blobs;
};

} // namespace

std::shared_ptr<void> registerStorageApi(http::Server &server, const ApiContext &ctx, const BackendSettings &settings)
{
    // The returned pointer is the service's only lasting owner, since the route keeps just a weak
    // one. The caller must hold it for as long as storage requests are to be served.
    auto service = std::make_shared<StorageService>(ctx, settings.dataDir);
    std::weak_ptr<StorageService> weak = service;
    // Reads by public address or signed link need no key; everything else does.
    http::RouteOptions options;
    // Decides on method and path alone. The two prefixes must match those that handle() serves
    // before identifying the caller. Passing here grants nothing yet: publicRead() still tests the
    // bucket, and signedRead() the token.
    options.admit = [ctx](const http::Request &req) {
        const bool read = req.method == "GET" || req.method == "HEAD";
        if (read && (req.path.startsWith(QLatin1String("/storage/v1/object/public/")) || req.path.startsWith(QLatin1String("/storage/v1/object/sign/"))))
            return true;
        return hasProjectKey(ctx, req);
    };
    // No storage rule admits the anonymous role: an anonymous upload is refused before it is read, as the rules
    // would refuse it afterwards. The small bodies of a list, a link or a removal (which the rules answer with
    // nothing found) are read as before.
    options.anonymousMaxBodyBytes = 64 * 1024;
    // The same status and text that fromPgError() gives for a policy refusal, so a client sees no
    // difference between the two.
    options.anonymousRefusal = storageError(403, QStringLiteral("Unauthorized"), QStringLiteral("new row violates row-level security policy"));
    server.addRoute(QStringLiteral("/storage/v1"), [weak](const http::Request &req) {
        // lock() keeps the service alive until this request has finished, even if its owner lets
        // go meanwhile. Requests that come after that get a 503.
        auto s = weak.lock();
        if (!s)
            return storageError(503, QStringLiteral("unavailable"), QStringLiteral("The server is stopping"));
        return s->handle(req);
    }, options);
    return service;
}

} // namespace sefta
