// The school-file service and the media service: their wire format, the caller's token on every call,
// the school scope, names and keys that try to be paths, and the size limits.

#include "sefta_test_users.h"

#include "pg/pg_connection.h"

#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

using namespace sefta::test;

namespace {

// The path is appended as it stands, so it has to begin with a slash.
QString at(const QString &path) { return Backend::shared().endpoint + path; }

// Puts the Authorization header first and the additional headers after it, in the form request()
// takes.
QList<QPair<QByteArray, QByteArray>> bearer(const QByteArray &token, const QList<QPair<QByteArray, QByteArray>> &extra = {})
{
    QList<QPair<QByteArray, QByteArray>> h{{"Authorization", "Bearer " + token}};
    return h + extra;
}

// Values are percent-encoded before they go in, because QUrlQuery reads a percent sign as the
// start of an escape and leaves a plus as it is. An ampersand in a name becomes %26 and does not
// end the parameter. base is empty for /upload, or a prefix such as /files/v1 for
// /files/v1/upload.
QString uploadUrl(const QString &name, const QString &schoolId, const QString &kind, const QString &base = {})
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("name"), QString::fromLatin1(QUrl::toPercentEncoding(name)));
    q.addQueryItem(QStringLiteral("schoolId"), QString::fromLatin1(QUrl::toPercentEncoding(schoolId)));
    q.addQueryItem(QStringLiteral("kind"), QString::fromLatin1(QUrl::toPercentEncoding(kind)));
    return at(base + QStringLiteral("/upload?") + q.query(QUrl::FullyEncoded));
}

// Declares the content type by the name's ending in any letter case, so "x.PDF" goes as
// application/pdf and "big.bin" as application/octet-stream. sizeLimits expects the latter type
// back on reading.
HttpReply uploadFile(const QByteArray &token, const QByteArray &bytes, const QString &name, const QString &schoolId,
                     const QString &kind = QStringLiteral("lesson"), const QString &base = {})
{
    const QByteArray type = name.toLower().endsWith(QLatin1String(".pdf")) ? "application/pdf" : "application/octet-stream";
    return request("PUT", uploadUrl(name, schoolId, kind, base), bearer(token, {{"Content-Type", type}}), bytes, 90000);
}

// Encodes the key, so that one like "../../x" reaches the service as the value of key and cannot
// change the path of the request.
HttpReply readFile(const QByteArray &token, const QString &key)
{
    return request("GET", at(QStringLiteral("/file?key=") + QString::fromLatin1(QUrl::toPercentEncoding(key))), bearer(token));
}

// Asks for a link to the file. The key travels in a JSON body and needs no URL encoding here.
HttpReply signFile(const QByteArray &token, const QString &key)
{
    return request("POST", at(QStringLiteral("/sign")), bearer(token, {{"Content-Type", "application/json"}}),
                   compact({{QStringLiteral("key"), key}}));
}

// The eight signature bytes and 100 filler bytes, 108 in all. It is no picture that could be
// decoded, so the tests that expect it to be accepted depend on the service judging by the leading
// bytes.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, '\x01');
const QByteArray kGif = QByteArray("GIF89a") + QByteArray(50, '\x02');

// The declared type is a parameter because mediaContent sends content under a type that does not
// fit it.
HttpReply uploadImage(const QByteArray &token, const QByteArray &bytes, const QByteArray &type = "image/png")
{
    return request("PUT", at(QStringLiteral("/media/v1/upload")), bearer(token, {{"Content-Type", type}}), bytes);
}

// A photo of the given size: the PNG signature, then filler bytes.
QByteArray photoOf(int bytes) { return QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(bytes - 8, '\x03'); }

// Calls a database function with the service key in place of a user's token. The deployment
// settings need this: storageQuotaSettings expects even an administrator's own token to be
// refused.
HttpReply serviceRpc(const QString &name, const QJsonObject &params)
{
    const Backend &b = Backend::shared();
    return request("POST", b.endpoint + QStringLiteral("/rest/v1/rpc/") + name,
                   Caller{b.serviceKey, b.serviceKey}.headers({{"Content-Type", "application/json"}}), compact(params));
}

// The two storage quotas set small for one test, and taken away again (back to their defaults) at its end.
struct SmallQuotas
{
    // A failed QCOMPARE returns from the function it stands in, which here is the constructor. The
    // failure is recorded, but the test that made the object goes on, and the second quota is then
    // not set.
    SmallQuotas(int accountMb, int schoolMb)
    {
        QCOMPARE(serviceRpc(QStringLiteral("sefta_set_deployment_setting_v1"),
                            {{"p_key", "storage_quota_account_mb"}, {"p_value", QString::number(accountMb)}}).status, 200);
        QCOMPARE(serviceRpc(QStringLiteral("sefta_set_deployment_setting_v1"),
                            {{"p_key", "storage_quota_school_mb"}, {"p_value", QString::number(schoolMb)}}).status, 200);
    }
    // Runs when the test is left early too, since the check macros return from it, so later tests
    // do not inherit the small limits. The object must be a named local: a temporary would undo
    // the settings before the first upload. storageQuotaSettings counts on finding no such rows.
    ~SmallQuotas()
    {
        Backend::shared().superuser()->exec(
            "DELETE FROM sefta_private.deployment_settings WHERE key IN ('storage_quota_account_mb', 'storage_quota_school_mb')");
    }
};

// Photos sent at once, each on a connection of its own; the statuses in the order sent.
QList<int> uploadsAtOnce(const QByteArray &token, const QList<QByteArray> &photos)
{
    // Declared before the replies and alive until the function ends, because destroying the
    // manager would end the requests that belong to it.
    QNetworkAccessManager nam;
    QList<QNetworkReply *> replies;
    for (const QByteArray &bytes : photos) {
        QNetworkRequest req{QUrl(at(QStringLiteral("/media/v1/upload")))};
        for (const auto &h : bearer(token, {{"Content-Type", "image/png"}}))
            req.setRawHeader(h.first, h.second);
        // Over HTTP/2 the uploads could share one connection. With it turned off,
        // QNetworkAccessManager opens several connections to a host, up to six, which is the
        // number of photos the caller sends.
        req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        replies << nam.sendCustomRequest(req, "PUT", bytes);
    }
    QList<int> out;
    for (QNetworkReply *reply : replies) {
        // A later reply may have finished while the loop waited for an earlier one. Its finished
        // signal has then gone by, and waiting for it would last until the timer fires.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            // Ends the wait after 60 seconds if the service does not answer. The timer is tied to
            // the loop and goes away with it.
            QTimer::singleShot(60000, &loop, &QEventLoop::quit);
            loop.exec();
        }
        // A reply without a status gives 0, which a caller counting 200s and 413s notices as a
        // missing answer.
        out << reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
    }
    return out;
}

} // namespace

// The accounts are made once and shared by the tests, which run in the order declared. What they
// upload stays stored unless a test deletes it, so the quota tests, which depend on how much an
// account holds, make accounts and schools of their own.
class FileServicesTest : public QObject {
    Q_OBJECT

    QString schoolA, schoolB;
    LocalUser admin, managerA, teacherA, studentA, teacherB, managerB;
    // 9 bytes of header, 4096 of filler and 7 at the end: 4112 bytes with the marks of a PDF at
    // both ends. Reads are compared with it byte for byte.
    const QByteArray pdf = QByteArray("%PDF-1.7\n") + QByteArray(4096, 'p') + "\n%%EOF\n";

private slots:
    void initTestCase()
    {
        // New school ids for each run keep files left by an earlier run in the same database out
        // of these schools.
        schoolA = QStringLiteral("fsA_") + uniqueSuffix();
        schoolB = QStringLiteral("fsB_") + uniqueSuffix();
        // Has an empty school list, so what the administrator may do in school A comes from the
        // role.
        admin = makeLocalUser(QStringLiteral("fs.admin"), profileOf(QStringLiteral("superAdmin"), {}));
        managerA = makeLocalUser(QStringLiteral("fs.managerA"), profileOf(QStringLiteral("manager"), {schoolA}));
        teacherA = makeLocalUser(QStringLiteral("fs.teacherA"), profileOf(QStringLiteral("teacher"), {schoolA}));
        studentA = makeLocalUser(QStringLiteral("fs.studentA"), profileOf(QStringLiteral("student"), {schoolA}));
        teacherB = makeLocalUser(QStringLiteral("fs.teacherB"), profileOf(QStringLiteral("teacher"), {schoolB}));
        managerB = makeLocalUser(QStringLiteral("fs.managerB"), profileOf(QStringLiteral("manager"), {schoolB}));
    }

    // The same routes are reachable at the root and under a prefix, and the round trip must work
    // through both.
    void schoolFileRoundTrip_data()
    {
        QTest::addColumn<QString>("base");
        QTest::newRow("root paths") << QString();
        QTest::newRow("service base path") << QStringLiteral("/files/v1");
    }

    // Follows one file through upload, reading, signing and opening the link. base is used for the
    // upload, the first read and the signing, while readFile stays on the root paths. In the
    // second row a file stored under the prefix is therefore also read without it.
    void schoolFileRoundTrip()
    {
        QFETCH(QString, base);
        // Arabic text, an ampersand, a question mark and a capital ending in one name. It has to
        // come back unchanged, and the file must still be served as a PDF.
        const QString name = QStringLiteral("خطة الدرس & ملاحظات؟.PDF");
        HttpReply r = uploadFile(teacherA.token, pdf, name, schoolA, QStringLiteral("lesson"), base);
        QVERIFY2(r.status == 200, r.body.constData());
        const QJsonObject reply = r.object();
        const QString key = reply.value(QStringLiteral("key")).toString();
        QVERIFY(!key.isEmpty());
        QCOMPARE(reply.value(QStringLiteral("name")).toString(), name);
        QCOMPARE(reply.value(QStringLiteral("schoolId")).toString(), schoolA);
        QCOMPARE(reply.value(QStringLiteral("kind")).toString(), QStringLiteral("lesson"));
        QCOMPARE(reply.value(QStringLiteral("size")).toInt(), pdf.size());

        // The key goes into the address unencoded, which works because it is plain hexadecimal;
        // namesAndKeysAreNoPaths checks that form.
        r = request("GET", at(base + QStringLiteral("/file?key=") + key), bearer(teacherA.token));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, pdf);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/pdf"));
        // Students of the school read their lessons' files too.
        QCOMPARE(readFile(studentA.token, key).body, pdf);
        QCOMPARE(readFile(admin.token, key).status, 200);

        // The manager signs a file that the teacher uploaded: belonging to the school is enough,
        // and one need not be the uploader.
        r = request("POST", at(base + QStringLiteral("/sign")), bearer(managerA.token, {{"Content-Type", "application/json"}}),
                    compact({{QStringLiteral("key"), key}}));
        QVERIFY2(r.status == 200, r.body.constData());
        const QString url = r.object().value(QStringLiteral("url")).toString();
        // The link is absolute, so it can be requested as it stands.
        QVERIFY(url.startsWith(Backend::shared().endpoint));
        // The link opens without credentials.
        r = request("GET", url);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, pdf);
    }

    // Each row is the complete value of the Authorization header, and an empty one means that no
    // header is sent. The two keys are genuine but stand for no user, so they must fail like a bad
    // token.
    void tokenOnEveryCall_data()
    {
        QTest::addColumn<QByteArray>("authorization");
        const Backend &b = Backend::shared();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Keeps the teacher's header and claims and spoils the end of the signature, so that
        // nothing but the signature check can reject it.
        QByteArray forged = teacherA.token;
        forged.chop(2);
        forged += "zz";
        QTest::newRow("no header") << QByteArray();
        QTest::newRow("bare Bearer") << QByteArray("Bearer ");
        QTest::newRow("anonymous key") << "Bearer " + b.anonKey;
        QTest::newRow("service key") << "Bearer " + b.serviceKey;
        QTest::newRow("forged") << "Bearer " + forged;
        // Properly signed and naming a real teacher, but five seconds past its end. A service that
        // tolerated that much clock difference would fail this row.
        QTest::newRow("expired") << "Bearer " + b.mintToken({{QStringLiteral("sub"), teacherA.uid}, {QStringLiteral("role"), QStringLiteral("authenticated")},
                                                             {QStringLiteral("exp"), double(now - 5)}});
    }

    // Sends the row's header to the five calls for files and photos and expects 401 from each.
    void tokenOnEveryCall()
    {
        QFETCH(QByteArray, authorization);
        // The file is uploaded with a good token first. The key used below therefore exists, and a
        // 401 for it is about the caller and not the key.
        const QString key = uploadFile(teacherA.token, pdf, QStringLiteral("a.pdf"), schoolA).object().value(QStringLiteral("key")).toString();
        QVERIFY(!key.isEmpty());
        QList<QPair<QByteArray, QByteArray>> h;
        if (!authorization.isEmpty())
            h.append({"Authorization", authorization});
        auto db = Backend::shared().superuser();
        // Counts the whole table before the refused upload and again after it, so a record stored
        // despite the 401 would show. This holds as long as nobody else uploads in between.
        const QString before = db->exec("SELECT count(*) FROM sefta_private.school_files").text(0, 0);
        HttpReply r = request("PUT", uploadUrl(QStringLiteral("b.pdf"), schoolA, QStringLiteral("lesson")), h + QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/pdf"}}, pdf);
        QCOMPARE(r.status, 401);
        QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(db->exec("SELECT count(*) FROM sefta_private.school_files").text(0, 0), before);
        QCOMPARE(request("GET", at(QStringLiteral("/file?key=") + key), h).status, 401);
        QCOMPARE(request("POST", at(QStringLiteral("/sign")), h + QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "application/json"}},
                         compact({{QStringLiteral("key"), key}})).status, 401);
        r = request("PUT", at(QStringLiteral("/media/v1/upload")), h + QList<QPair<QByteArray, QByteArray>>{{"Content-Type", "image/png"}}, kPng);
        QCOMPARE(r.status, 401);
        // The default of true makes a missing ok field fail the check; the reply has to say false
        // outright.
        QCOMPARE(r.object().value(QStringLiteral("ok")).toBool(true), false);
        // No photo has the key x. Getting 401 and not 404 shows that the token is checked before
        // the key is looked up.
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=x")), h).status, 401);
    }

    // Separates three answers: 200 for a permitted upload, 403 for a role or school that does not
    // fit, and 400 for a kind the service does not know, even from a teacher who may upload to the
    // school.
    void schoolScope_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("teacher, lesson") << "teacherA" << "lesson" << 200;
        QTest::newRow("teacher, plan") << "teacherA" << "plan" << 200;
        QTest::newRow("teacher, result template") << "teacherA" << "resultTemplate" << 403;
        QTest::newRow("manager, result template") << "managerA" << "resultTemplate" << 200;
        QTest::newRow("admin, any school") << "admin" << "resultTemplate" << 200;
        QTest::newRow("student, lesson") << "studentA" << "lesson" << 403;
        QTest::newRow("teacher of another school") << "teacherB" << "lesson" << 403;
        QTest::newRow("manager of another school") << "managerB" << "resultTemplate" << 403;
        QTest::newRow("unknown kind") << "teacherA" << "photo" << 400;
    }

    void schoolScope()
    {
        QFETCH(QString, who);
        QFETCH(QString, kind);
        QFETCH(int, status);
        // Translates the row's name into a token. A name missing here would send an empty token
        // and get 401, which no row expects, so a misspelling cannot go unnoticed.
        const QHash<QString, QByteArray> tokens{{QStringLiteral("teacherA"), teacherA.token}, {QStringLiteral("managerA"), managerA.token},
                                                {QStringLiteral("admin"), admin.token},       {QStringLiteral("studentA"), studentA.token},
                                                {QStringLiteral("teacherB"), teacherB.token}, {QStringLiteral("managerB"), managerB.token}};
        // Every upload here names school A.
        const HttpReply r = uploadFile(tokens.value(who), pdf, QStringLiteral("file.pdf"), schoolA, kind);
        QVERIFY2(r.status == status, r.body.constData());
        if (status != 200)
            QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
    }

    // A file of another school answers 403 and a key that does not exist answers 404, for reading
    // and for signing alike.
    void anotherSchoolsFiles()
    {
        const QString key = uploadFile(teacherA.token, pdf, QStringLiteral("a.pdf"), schoolA).object().value(QStringLiteral("key")).toString();
        QVERIFY(!key.isEmpty());
        for (const QByteArray &token : {teacherB.token, managerB.token}) {
            HttpReply r = readFile(token, key);
            QCOMPARE(r.status, 403);
            // The status alone would not show whether the content came along with the refusal.
            QVERIFY(r.body != pdf);
            QCOMPARE(signFile(token, key).status, 403);
        }
        QCOMPARE(readFile(teacherA.token, QStringLiteral("no-such-key")).status, 404);
        QCOMPARE(signFile(teacherA.token, QStringLiteral("no-such-key")).status, 404);
    }

    // Names and keys are checked from both sides: on upload the name must not influence where the
    // file is stored, and on reading the key must match a stored file exactly and not be resolved
    // as a path.
    void namesAndKeysAreNoPaths()
    {
        // A name full of path tricks is only a name: it comes back as the file's name and nowhere else.
        const QString name = QStringLiteral("../../secrets/jwt-secret.pdf");
        const HttpReply r = uploadFile(teacherA.token, pdf, name, schoolA);
        QVERIFY2(r.status == 200, r.body.constData());
        const QString key = r.object().value(QStringLiteral("key")).toString();
        // The key is 32 hexadecimal digits and so carries no part of the name.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(key).hasMatch());
        QCOMPARE(r.object().value(QStringLiteral("name")).toString(), name);
        const HttpReply d = readFile(teacherA.token, key);
        QCOMPARE(d.body, pdf);
        // The name goes out percent-encoded: dots stay and each slash becomes %2F, so the header
        // contains no path that a client could follow.
        QVERIFY(d.header("Content-Disposition").contains("..%2F..%2Fsecrets%2Fjwt-secret.pdf"));
        // Reads from the backend's data folder directly, so the test has to run on the same
        // machine with the right to open it.
        QFile secret(Backend::shared().dataDir + QStringLiteral("/secrets/jwt-secret"));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        QVERIFY(secret.readAll() != pdf);
        // Every stored file sits in the service's own folder under a generated name.
        QDirIterator it(Backend::shared().dataDir + QStringLiteral("/storage/school-files"), QDir::Files, QDirIterator::Subdirectories);
        // Covers whatever is in the folder, including files that other tests uploaded, and not
        // just the one above.
        while (it.hasNext()) {
            it.next();
            QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(it.fileName()).hasMatch(), qPrintable(it.filePath()));
        }

        // Keys that look like paths find nothing.
        for (const QString &k : {QStringLiteral("../../secrets/jwt-secret"), QStringLiteral("/etc/passwd"), key + QStringLiteral("/.."),
                                 QStringLiteral("..")}) {
            // Answers like an unknown key. That holds also for a real key followed by "/..", which
            // must not be tidied up into something that exists.
            QCOMPARE(readFile(teacherA.token, k).status, 404);
            QCOMPARE(signFile(teacherA.token, k).status, 404);
        }
        // Names with control characters and empty names are refused.
        QCOMPARE(uploadFile(teacherA.token, pdf, QStringLiteral("a\nb.pdf"), schoolA).status, 400);
        QCOMPARE(uploadFile(teacherA.token, pdf, QStringLiteral("  "), schoolA).status, 400);
        // A missing school is a malformed request and gives 400, unlike the unknown school below,
        // which gives 403.
        QCOMPARE(uploadFile(teacherA.token, pdf, QStringLiteral("x.pdf"), QString()).status, 400);
        // A school id that is a path is just a school the caller does not belong to.
        QCOMPARE(uploadFile(teacherA.token, pdf, QStringLiteral("x.pdf"), QStringLiteral("../") + schoolA).status, 403);
    }

    // Checks that a link works by its token alone, that a changed, foreign or missing token opens
    // nothing, and that each link expires for itself. The first link is kept to the end as the one
    // that must go on working.
    void linkTokens()
    {
        const QString key = uploadFile(teacherA.token, pdf, QStringLiteral("a.pdf"), schoolA).object().value(QStringLiteral("key")).toString();
        const QString url = signFile(teacherA.token, key).object().value(QStringLiteral("url")).toString();
        QCOMPARE(request("GET", url).status, 200);
        QString tampered = url;
        // The choice between A and B guarantees a real change: an A becomes B, and any other
        // character becomes A.
        tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QCOMPARE(request("GET", tampered).status, 403);
        // A token signed with the server's own secret is no link either (links are the database's, not tokens).
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Signed correctly and valid for another 600 seconds, so neither the signature nor the
        // time can be what gets it refused.
        const QByteArray minted = Backend::shared().mintToken({{QStringLiteral("sfk"), key}, {QStringLiteral("exp"), double(now + 600)}});
        QCOMPARE(request("GET", at(QStringLiteral("/files/v1/download?token=") + QString::fromLatin1(minted))).status, 403);
        QCOMPARE(request("GET", at(QStringLiteral("/files/v1/download?token=") + QString::fromLatin1(teacherA.token))).status, 403);
        QCOMPARE(request("GET", at(QStringLiteral("/files/v1/download"))).status, 403);
        // Links last 15 minutes; one past its end opens nothing.
        const QString second = signFile(teacherA.token, key).object().value(QStringLiteral("url")).toString();
        // 900 seconds are the 15 minutes. This call makes a third link for the file, besides the
        // first and the second.
        QCOMPARE(signFile(teacherA.token, key).object().value(QStringLiteral("expiresIn")).toInt(), 900);
        auto db = Backend::shared().superuser();
        // Asks the database for the time left on the file's newest link, so the test machine's
        // clock plays no part. A moment after signing this reads something like 00:14:59.9, hence
        // the two accepted beginnings.
        const QString ends = db->exec("SELECT max(expires_at - clock_timestamp())::text FROM sefta_private.school_file_links "
                                      "WHERE file_key = $1", {key.toUtf8()}).text(0, 0);
        QVERIFY2(ends.startsWith(QLatin1String("00:14:")) || ends.startsWith(QLatin1String("00:15:")), qPrintable(ends));
        const QString token = QUrlQuery(QUrl(second)).queryItemValue(QStringLiteral("token"));
        // Moves the second link's end one second into the past, which saves a wait of 15 minutes.
        // The row is found by the SHA-256 of the token, and the single affected row proves that
        // the link is stored under that hash.
        QCOMPARE(db->exec("UPDATE sefta_private.school_file_links SET expires_at = clock_timestamp() - interval '1 second' "
                          "WHERE token_hash = sha256(convert_to($1, 'UTF8'))", {token.toUtf8()}).affectedRows(), 1);
        QCOMPARE(request("GET", second).status, 403);
        // The first link belongs to the same file and is still open: ending one link does not end
        // the others.
        QCOMPARE(request("GET", url).status, 200);
        // Only the tokens' hashes are kept, never a token itself.
        QCOMPARE(db->exec("SELECT count(*) FROM sefta_private.school_file_links WHERE position(convert_to($1, 'UTF8') IN token_hash) > 0",
                          {token.toUtf8()}).text(0, 0), QStringLiteral("0"));
    }

    // The limit itself is still allowed: 25 x 1024 x 1024 is 26214400 bytes, and one more is
    // refused. An empty file is a bad request with 400, not one that is too large with 413.
    void sizeLimits_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("status");
        QTest::newRow("empty") << qint64(0) << 400;
        QTest::newRow("one byte") << qint64(1) << 200;
        QTest::newRow("exactly 25 MiB") << qint64(26214400) << 200;
        QTest::newRow("one byte more") << qint64(26214401) << 413;
    }

    void sizeLimits()
    {
        QFETCH(qint64, size);
        QFETCH(int, status);
        const HttpReply r = uploadFile(teacherA.token, QByteArray(size, 'x'), QStringLiteral("big.bin"), schoolA);
        // Only the first 300 bytes of the reply are printed if this fails.
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status != 200) {
            // An empty and an oversized file get the same sentence, since it names both ends of
            // the range; the status tells them apart.
            QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("حجم الملف يجب أن يكون بين 1 بايت و25 ميغابايت"));
        } else {
            const HttpReply d = readFile(teacherA.token, r.object().value(QStringLiteral("key")).toString());
            QCOMPARE(d.body.size(), size);
            // Not a PDF: handed out as bytes to save, not as something to render.
            QCOMPARE(d.header("Content-Type"), QByteArray("application/octet-stream"));
        }
    }

    // The paths exist and the token is good, so the method is what remains to be refused: 405, and
    // neither 404 nor 401.
    void wrongMethods()
    {
        QCOMPARE(request("GET", uploadUrl(QStringLiteral("a.pdf"), schoolA, QStringLiteral("lesson")), bearer(teacherA.token)).status, 405);
        QCOMPARE(request("GET", at(QStringLiteral("/sign")), bearer(teacherA.token)).status, 405);
        QCOMPARE(request("GET", at(QStringLiteral("/media/v1/upload")), bearer(teacherA.token)).status, 405);
    }

    // Follows a photo from upload to deletion. Unlike a school file it is read without a token or
    // a signed link, so after a deletion its public address has to stop working too.
    void mediaRoundTrip()
    {
        HttpReply r = uploadImage(teacherA.token, kPng);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("ok")).toBool(), true);
        const QString key = r.object().value(QStringLiteral("key")).toString();
        const QString url = r.object().value(QStringLiteral("url")).toString();
        QVERIFY(!key.isEmpty());
        QVERIFY(url.startsWith(Backend::shared().endpoint));
        // Read by its public address, without a token.
        r = request("GET", url);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, kPng);
        QCOMPARE(r.header("Content-Type"), QByteArray("image/png"));

        // Deleting: not by a teacher of another school; by the uploader; then gone (404 on a second try).
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + key), bearer(teacherB.token)).status, 403);
        // The student belongs to the uploader's school, so sharing the school does not by itself
        // give the right to delete.
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + key), bearer(studentA.token)).status, 403);
        // The two refused deletions must have left the photo in place.
        QCOMPARE(request("GET", url).status, 200);
        r = request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + key), bearer(teacherA.token));
        QCOMPARE(r.status, 200);
        QCOMPARE(request("GET", url).status, 404);
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + key), bearer(teacherA.token)).status, 404);

        // The school's manager may remove a teacher's photo.
        const QString other = uploadImage(teacherA.token, kPng).object().value(QStringLiteral("key")).toString();
        // Refused first, then allowed for the right manager. The 200 on the next line also shows
        // that this refusal did not remove the photo.
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + other), bearer(managerB.token)).status, 403);
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + other), bearer(managerA.token)).status, 200);
    }

    // The content decides, not the declared type: servedType is what the leading bytes say, and it
    // stays empty for uploads that are refused.
    void mediaContent_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("sentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("servedType");
        QTest::newRow("png") << kPng << QByteArray("image/png") << 200 << QByteArray("image/png");
        // The declared type is wrong but the content is a known image, so it is accepted and later
        // served as what it is.
        QTest::newRow("gif sent as jpeg") << kGif << QByteArray("image/jpeg") << 200 << QByteArray("image/gif");
        QTest::newRow("jpeg") << QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(30, 'j') << QByteArray("image/jpeg") << 200 << QByteArray("image/jpeg");
        // The length of 16 has to be given because the header contains zero bytes; without it the
        // QByteArray would end at the first of them, after five bytes. It is made up of RIFF, four
        // bytes of size, WEBP and "VP8 ".
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16) + QByteArray(20, 'w') << QByteArray("image/webp") << 200 << QByteArray("image/webp");
        // A permitted type on content that is no image: refused with 415 instead of being stored
        // under the declared type.
        QTest::newRow("html as png") << QByteArray("<html><script>alert(1)</script>") << QByteArray("image/png") << 415 << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray("image/png") << 400 << QByteArray();
        // 20971520 bytes of filler after the 108 of kPng. It begins as a valid PNG, so only its
        // size can get it refused.
        QTest::newRow("too large") << kPng + QByteArray(20 * 1024 * 1024, 'x') << QByteArray("image/png") << 413 << QByteArray();
    }

    void mediaContent()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, sentType);
        QFETCH(int, status);
        QFETCH(QByteArray, servedType);
        const HttpReply r = uploadImage(teacherA.token, bytes, sentType);
        QVERIFY2(r.status == status, r.body.constData());
        if (status != 200) {
            QCOMPARE(r.object().value(QStringLiteral("ok")).toBool(true), false);
            QVERIFY(!r.object().value(QStringLiteral("error")).toString().isEmpty());
            // A refused upload has no address, so there is nothing left to read.
            return;
        }
        const HttpReply d = request("GET", r.object().value(QStringLiteral("url")).toString());
        QCOMPARE(d.body, bytes);
        QCOMPARE(d.header("Content-Type"), servedType);
        // Tells browsers to keep to the declared type and not to guess another one from the
        // content.
        QCOMPARE(d.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }

    // Every staff role that may upload photos is held to its account's quota, school files and photos together,
    // with the Arabic refusal naming the limit; what was refused is not stored.
    void storageQuotaPerAccount_data()
    {
        QTest::addColumn<QString>("role");
        // The row name and the role are the same word, so a failure names the role.
        for (const char *role : {"teacher", "inquiry", "examCommittee", "monitor", "founder", "investor", "manager"})
            QTest::newRow(role) << QString::fromLatin1(role);
    }
    // With 1 MB, or 1048576 bytes, one photo of 614400 fits and a second would make 1228800. The
    // test fills the account, checks the refusal for a photo and for a school file, then deletes
    // the photo and sees that the room is free again.
    void storageQuotaPerAccount()
    {
        QFETCH(QString, role);
        // The school's limit is set far above what is sent here, so the account's limit is the one
        // that answers.
        const SmallQuotas quotas(1, 64);
        const QString school = QStringLiteral("fsQ_") + uniqueSuffix();
        const LocalUser who = makeLocalUser(QStringLiteral("fs.quota"), profileOf(role, {school}));
        const QByteArray photo = photoOf(600 * 1024);
        HttpReply r = uploadImage(who.token, photo);
        QVERIFY2(r.status == 200, r.body.constData());
        const QString first = r.object().value(QStringLiteral("key")).toString();
        r = uploadImage(who.token, photo);
        QCOMPARE(r.status, 413);
        QCOMPARE(r.object().value(QStringLiteral("ok")).toBool(true), false);
        const QString refusal = r.object().value(QStringLiteral("error")).toString();
        QVERIFY2(refusal.contains(QStringLiteral("بلغت مساحة التخزين المسموح بها لحسابك")), qPrintable(refusal));
        // The message gives the limit in kB: 1 MB is 1024 kB.
        QVERIFY2(refusal.contains(QStringLiteral("1024 kB")), qPrintable(refusal));
        // A school file counts for the same account (the staff who may upload school files).
        if (role != QLatin1String("examCommittee")) {
            // At 614409 bytes this file would fit an empty account. It is refused because the
            // stored photo counts towards the same limit.
            const HttpReply f = uploadFile(who.token, QByteArray("%PDF-1.7\n") + QByteArray(600 * 1024, 'q'), QStringLiteral("plan.pdf"), school,
                                           QStringLiteral("plan"));
            QCOMPARE(f.status, 413);
            QVERIFY(f.object().value(QStringLiteral("error")).toString().contains(QStringLiteral("لحسابك")));
        }
        auto db = Backend::shared().superuser();
        // Of the two photos sent, only the accepted one may have left a record.
        QCOMPARE(db->exec("SELECT count(*) FROM sefta_private.media_objects WHERE uploaded_by = $1::uuid", {who.uid.toUtf8()}).text(0, 0),
                 QStringLiteral("1"));
        // Deleting a photo gives its room back.
        QCOMPARE(request("DELETE", at(QStringLiteral("/media/v1/delete?key=") + first), bearer(who.token)).status, 200);
        r = uploadImage(who.token, photo);
        QVERIFY2(r.status == 200, r.body.constData());
    }

    // A school's quota covers its files and its staff's photos together, whoever uploads; the administrator is not
    // held to it; another school is not touched by it.
    void storageQuotaPerSchool()
    {
        // 1 MB for an account and 2 MB, or 2097152 bytes, for a school. One account could not fill
        // the school's share, so three accounts do it together.
        const SmallQuotas quotas(1, 2);
        const QString school = QStringLiteral("fsS_") + uniqueSuffix();
        const QString other = QStringLiteral("fsT_") + uniqueSuffix();
        // Stores a document for the school because the refusal is expected to quote the school's
        // name, which is read from there and not from the users' profiles.
        Backend::shared().superuser()->exec(
            "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'schools', $2, $3::jsonb)",
            {("schools/" + school).toUtf8(), school.toUtf8(), QByteArray("{\"name\": \"مدرسة الحد\"}")});
        const LocalUser t1 = makeLocalUser(QStringLiteral("fs.q1"), profileOf(QStringLiteral("teacher"), {school}));
        const LocalUser t2 = makeLocalUser(QStringLiteral("fs.q2"), profileOf(QStringLiteral("teacher"), {school}));
        const LocalUser m = makeLocalUser(QStringLiteral("fs.qm"), profileOf(QStringLiteral("manager"), {school}));
        const LocalUser elsewhere = makeLocalUser(QStringLiteral("fs.qo"), profileOf(QStringLiteral("teacher"), {other}));
        const QByteArray photo = photoOf(600 * 1024);
        QCOMPARE(uploadImage(t1.token, photo).status, 200);
        QCOMPARE(uploadFile(t2.token, QByteArray("%PDF-1.7\n") + QByteArray(600 * 1024, 'q'), QStringLiteral("lesson.pdf"), school).status, 200);
        QCOMPARE(uploadImage(m.token, photo).status, 200);   // 1.8 MB of 2
        // t2 holds 614409 bytes, and another 307200 make 921609, still within the account's
        // 1048576. The school holds 1843209 and would reach 2150409, more than 2097152, so the
        // school's limit has to be the one that refuses.
        const HttpReply refused = uploadImage(t2.token, photoOf(300 * 1024));
        QCOMPARE(refused.status, 413);
        const QString refusal = refused.object().value(QStringLiteral("error")).toString();
        QVERIFY2(refusal.contains(QStringLiteral("بلغت مساحة التخزين المسموح بها للمدرسة \"مدرسة الحد\"")), qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("2048 kB")), qPrintable(refusal));
        // The school is nearly full, yet the administrator's 614409 bytes are taken and bring it
        // to 2457618, above its quota.
        QCOMPARE(uploadFile(admin.token, QByteArray("%PDF-1.7\n") + QByteArray(600 * 1024, 'a'), QStringLiteral("admin.pdf"), school).status, 200);
        QCOMPARE(uploadImage(elsewhere.token, photo).status, 200);
        // The usage card's figures: the quotas as set, and the school that holds the most at least this one's.
        const QJsonObject usage = request("POST", at(QStringLiteral("/rest/v1/rpc/sefta_system_usage")),
                                          admin.caller().headers({{"Content-Type", "application/json"}}), "{}").object();
        // JSON numbers arrive as doubles and are turned into whole bytes for the comparison: 1 x
        // 1024 x 1024 is 1048576, and twice that is the school's figure below.
        QCOMPARE(qint64(usage.value(QStringLiteral("accountStorageQuotaBytes")).toDouble()), 1048576LL);
        QCOMPARE(qint64(usage.value(QStringLiteral("schoolStorageQuotaBytes")).toDouble()), 2097152LL);
        // Four uploads of at least 614400 bytes make 2457600, so the administrator's file has to
        // be included. The check asks for at least that much because another school in the same
        // database may hold more.
        QVERIFY(qint64(usage.value(QStringLiteral("largestSchoolStorageBytes")).toDouble()) >= 3 * 600 * 1024 + 600 * 1024);
        QVERIFY(qint64(usage.value(QStringLiteral("largestAccountStorageBytes")).toDouble()) >= 600 * 1024);
    }

    // Uploads sent at once by one account with room for one photo: exactly one is stored.
    void storageQuotaHoldsForUploadsAtOnce()
    {
        // Room for one photo of 614400 bytes but not for two, while the school's 64 MB would hold
        // the six. If uploads checked the room before others were recorded, several would pass, so
        // checking and storing have to act as one step for an account.
        const SmallQuotas quotas(1, 64);
        const LocalUser who = makeLocalUser(QStringLiteral("fs.qc"), profileOf(QStringLiteral("teacher"), {QStringLiteral("fsC_") + uniqueSuffix()}));
        const QList<int> statuses = uploadsAtOnce(who.token, QList<QByteArray>(6, photoOf(600 * 1024)));
        // With six photos, 1 and 5 leave no place for another status, so a timeout, counted as 0,
        // or a server error fails one of these two checks.
        QCOMPARE(statuses.count(200), 1);
        QCOMPARE(statuses.count(413), 5);
        // The database has to agree with the replies: one stored photo, and none left behind by
        // the refused ones.
        QCOMPARE(Backend::shared().superuser()->exec("SELECT count(*) FROM sefta_private.media_objects WHERE uploaded_by = $1::uuid",
                                                     {who.uid.toUtf8()}).text(0, 0), QStringLiteral("1"));
    }

    // The settings take whole megabytes only, from the service role only.
    void storageQuotaSettings()
    {
        // Zero, a negative number, a fraction and a word are among the values that have to be
        // refused with 400, even though the service role may change the setting.
        for (const char *bad : {"0", "-5", "1.5", "lots", ""})
            QCOMPARE(serviceRpc(QStringLiteral("sefta_set_deployment_setting_v1"),
                                {{"p_key", "storage_quota_account_mb"}, {"p_value", QString::fromLatin1(bad)}}).status, 400);
        // The value is a whole number and would be valid, so the refusal has to come from who is
        // asking.
        const HttpReply byAdmin = request("POST", at(QStringLiteral("/rest/v1/rpc/sefta_set_deployment_setting_v1")),
                                          admin.caller().headers({{"Content-Type", "application/json"}}),
                                          compact({{"p_key", "storage_quota_school_mb"}, {"p_value", "999999"}}));
        // Only asks for some error status, without fixing which one.
        QVERIFY(byAdmin.status >= 400);
        // No quota row may exist now: the refused calls must not have stored one, and the quota
        // tests before this removed theirs when they ended.
        QCOMPARE(Backend::shared().superuser()->exec(
                     "SELECT count(*) FROM sefta_private.deployment_settings WHERE key LIKE 'storage_quota_%'").text(0, 0),
                 QStringLiteral("0"));
    }

    // Who may upload photos, and which public addresses are served. The targets at the end contain
    // dots and encoded slashes that must reach the service exactly as written, so they go through
    // rawHttp and not through the helpers that build an address.
    void mediaUploaders()
    {
        // The student belongs to a school and has a valid token, so 403 here is about the role.
        QCOMPARE(uploadImage(studentA.token, kPng).status, 403);
        QCOMPARE(uploadImage(managerA.token, kPng).status, 200);
        QCOMPARE(uploadImage(admin.token, kPng).status, 200);
        // Public reads take only keys of the service's own form.
        for (const QByteArray &target : {QByteArray("/media/v1/object/../../health"), QByteArray("/media/v1/object/..%2F..%2Fsecrets%2Fjwt-secret"),
                                         QByteArray("/media/v1/object/")})
            QCOMPARE(rawHttp("GET", target).status, 404);
    }
};

// Runs without a GUI application. The moc include has to follow the class, since its Q_OBJECT
// declaration stands in this .cpp file.
QTEST_GUILESS_MAIN(FileServicesTest)
#include "test_file_services.moc"
