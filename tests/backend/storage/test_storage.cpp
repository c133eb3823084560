// The storage service: uploads, downloads, signed links, listing, removal and public reads as users of
// different roles, the project's bucket rules, bucket administration and refused object names.

#include "sefta_test_users.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <QtTest>

using namespace sefta::test;

namespace {

const QString kTemplates = QStringLiteral("school-pdf-templates-v1");
const QString kNotices = QStringLiteral("school-notice-images");
const QString kUpdates = QStringLiteral("sefta-updates");

// Appends rest directly after /storage/v1, so rest must begin with a slash. The signedURL values
// returned by the service have that form and are passed in unchanged.
QString storageUrl(const QString &rest) { return Backend::shared().endpoint + QStringLiteral("/storage/v1") + rest; }

// Keeps "/" as a separator and percent-encodes the other reserved characters, so a folder path
// stays a path in the URL. The encoded result is plain ASCII, which makes fromLatin1 lossless.
QString encodeName(const QString &name) { return QString::fromLatin1(QUrl::toPercentEncoding(name, "/")); }

// An empty kind gives /object/bucket/name. Any other kind becomes an extra segment in front of the
// bucket, for example /object/public/bucket/name. Only the name is encoded; the bucket is inserted
// as it stands.
QString objectUrl(const QString &bucket, const QString &name, const QString &kind = {})
{
    return storageUrl(QStringLiteral("/object/") + (kind.isEmpty() ? QString() : kind + QLatin1Char('/')) + bucket + QLatin1Char('/')
                      + encodeName(name));
}

// Sends x-upsert with each upload, as "false" unless the caller asks otherwise, so by default a
// second upload to the same name is expected to fail with 409. The max-age=3600 sent here is the
// value templateReadRules expects back when it downloads the object.
HttpReply upload(const Caller &who, const QString &bucket, const QString &name, const QByteArray &bytes,
                 const QByteArray &type = "application/pdf", bool upsert = false)
{
    return request("POST", objectUrl(bucket, name),
                   who.headers({{"Content-Type", type}, {"x-upsert", upsert ? "true" : "false"}, {"cache-control", "max-age=3600"}}), bytes);
}

// With an empty kind this uses the plain object address, and "authenticated" selects the longer
// form. The caller's headers go along in both cases, so tests of the public address call request()
// directly without headers instead.
HttpReply download(const Caller &who, const QString &bucket, const QString &name, const QString &kind = {})
{
    return request("GET", objectUrl(bucket, name, kind), who.headers());
}

// Covers the POST calls that carry JSON, such as signing, listing, moving and creating buckets.
// Like storageUrl, it needs rest to start with a slash. PUT and DELETE calls with a body are built
// with request() and compact() where they are needed.
HttpReply postJson(const Caller &who, const QString &rest, const QJsonObject &body)
{
    return request("POST", storageUrl(rest), who.headers({{"Content-Type", "application/json"}}), compact(body));
}

// Builds school/type/number_a1b2c3.pdf, the three-segment shape the template rules accept. The
// number is milliseconds times 1000 plus a counter that is not reset: at 1700000000000 ms the
// first call gives 1700000000000001 and a second call in the same millisecond ends in 002. Names
// therefore stay distinct within a run, which matters because uploads do not overwrite by default.
QString pdfName(const QString &school, const QString &type)
{
    static int n = 0;
    return school + QLatin1Char('/') + type + QLatin1Char('/') + QString::number(QDateTime::currentMSecsSinceEpoch() * 1000 + (++n))
        + QStringLiteral("_a1b2c3.pdf");
}

// Finds the file behind an object from the version column of its row: a version starting with "3f"
// lies in storage/objects/3f/ under its full version as file name. Returns an empty string when
// there is no row, so a test that checks that a file has gone must fetch the path while the object
// still exists.
QString blobPath(const QString &bucket, const QString &name)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT version FROM storage.objects WHERE bucket_id = $1 AND name = $2", {bucket.toUtf8(), name.toUtf8()});
    if (r.rows() == 0)
        return {};
    const QString key = r.text(0, 0);
    return Backend::shared().dataDir + QStringLiteral("/storage/objects/") + key.left(2) + QLatin1Char('/') + key;
}

} // namespace

// Qt Test calls initTestCase first and then the other slots in order of declaration; a slot with a
// _data partner runs once per row of that partner. All of them work on one shared backend with the
// users made at the start. Uploaded objects mostly stay behind, so a new test should take fresh
// names from pdfName or uniqueSuffix rather than rely on an empty bucket.
class StorageTest : public QObject {
    Q_OBJECT

    QString schoolA, schoolB;
    LocalUser admin, managerA, teacherA, monitorA, studentA, managerB;
    // Left default-constructed, it is the caller without a user. This is not the same as sending
    // no headers: anon is expected to get 404 for a private template, while a bare request to that
    // bucket gets 401 in callerIsVerified.
    Caller anon;
    // 2016 bytes: a 9-byte header, 2000 filler bytes and a 7-byte trailer. The listing test
    // compares the reported size with this length, and the download tests compare the whole
    // content.
    const QByteArray pdf = QByteArray("%PDF-1.4\n") + QByteArray(2000, 'x') + "\n%%EOF\n";

private slots:
    void initTestCase()
    {
        // The school ids must be set before the profiles below are built from them. Qt Test also
        // runs the _data slots after initTestCase, so their rows can use schoolA.
        schoolA = QStringLiteral("stA_") + uniqueSuffix();
        schoolB = QStringLiteral("stB_") + uniqueSuffix();
        // The administrator's profile names no school, so what it may do in schoolA cannot come
        // from membership.
        admin = makeLocalUser(QStringLiteral("st.admin"), profileOf(QStringLiteral("superAdmin"), {}));
        managerA = makeLocalUser(QStringLiteral("st.managerA"), profileOf(QStringLiteral("manager"), {schoolA}));
        teacherA = makeLocalUser(QStringLiteral("st.teacherA"), profileOf(QStringLiteral("teacher"), {schoolA}));
        monitorA = makeLocalUser(QStringLiteral("st.monitorA"), profileOf(QStringLiteral("monitor"), {schoolA}));
        studentA = makeLocalUser(QStringLiteral("st.studentA"), profileOf(QStringLiteral("student"), {schoolA}));
        managerB = makeLocalUser(QStringLiteral("st.managerB"), profileOf(QStringLiteral("manager"), {schoolB}));
    }

    void templateUploadAndNoOverwrite()
    {
        const QString name = pdfName(schoolA, QStringLiteral("report"));
        HttpReply r = upload(admin.caller(), kTemplates, name, pdf);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("Key")).toString(), kTemplates + QLatin1Char('/') + name);
        // The reply must carry an Id as well as the Key; its value is chosen by the service, so
        // only its presence is checked.
        QVERIFY(!r.object().value(QStringLiteral("Id")).toString().isEmpty());
        // No x-upsert: an upload to an existing path fails instead of replacing it.
        r = upload(admin.caller(), kTemplates, name, "%PDF-other");
        QCOMPARE(r.status, 409);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("The resource already exists"));
        // The JSON body repeats the status as a string, unlike the numeric HTTP status compared
        // above.
        QCOMPARE(r.object().value(QStringLiteral("statusCode")).toString(), QStringLiteral("409"));
        // The status alone would not show that the first content survived the refused upload, so
        // the bytes are read back.
        QCOMPARE(download(admin.caller(), kTemplates, name).body, pdf);
    }

    void templateWriteRules_data()
    {
        // A bare string literal in a row is stored as a QString, which suits the who and name
        // columns. The type column needs an explicit QByteArray, because Qt Test requires each
        // value to match its column's type.
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("status");
        // The name is one the administrator could write, so the refusal here comes from the role.
        // The next two rows work the same way.
        QTest::newRow("teacher") << "teacherA" << pdfName(schoolA, QStringLiteral("report")) << QByteArray("application/pdf") << 403;
        QTest::newRow("manager of the school") << "managerA" << pdfName(schoolA, QStringLiteral("receipt")) << QByteArray("application/pdf") << 403;
        QTest::newRow("anonymous") << "anon" << pdfName(schoolA, QStringLiteral("report")) << QByteArray("application/pdf") << 403;
        // From here the caller is the administrator and the name or type varies: "letter" is not
        // an accepted folder, even for the role that may write templates.
        QTest::newRow("admin, unknown type") << "admin" << pdfName(schoolA, QStringLiteral("letter")) << QByteArray("application/pdf") << 403;
        // Four segments where pdfName produces three: the folder is an accepted one, but the extra
        // level is refused.
        QTest::newRow("admin, too deep") << "admin" << schoolA + QStringLiteral("/report/x/y.pdf") << QByteArray("application/pdf") << 403;
        // Path and role are both acceptable, so the declared type decides, and the answer is 415
        // rather than the 403 of the row rules.
        QTest::newRow("admin, not a pdf type") << "admin" << pdfName(schoolA, QStringLiteral("report")) << QByteArray("text/plain") << 415;
        // The one row that must succeed. It shows that the accepted folders include this longer
        // type name and makes the row count below expect 1.
        QTest::newRow("admin, A5 landscape") << "admin" << pdfName(schoolA, QStringLiteral("receiptA5Landscape")) << QByteArray("application/pdf") << 200;
    }

    void templateWriteRules()
    {
        QFETCH(QString, who);
        QFETCH(QString, name);
        QFETCH(QByteArray, type);
        QFETCH(int, status);
        // Names that match no branch fall through to anon, so a row with a new role needs a branch
        // here.
        const Caller c = who == QLatin1String("admin") ? admin.caller()
                       : who == QLatin1String("teacherA") ? teacherA.caller()
                       : who == QLatin1String("managerA") ? managerA.caller() : anon;
        const HttpReply r = upload(c, kTemplates, name, pdf, type);
        QVERIFY2(r.status == status, r.body.constData());
        // Only a refusal by the row rules carries this message; the 415 row is checked by its
        // status alone.
        if (status == 403)
            QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("new row violates row-level security policy"));
        // The superuser connection is not subject to row-level security, so a count of 0 means
        // that no row was stored, not merely that it is hidden from the caller.
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM storage.objects WHERE bucket_id = $1 AND name = $2", {kTemplates.toUtf8(), name.toUtf8()}).text(0, 0),
                 status == 200 ? QStringLiteral("1") : QStringLiteral("0"));
    }

    void templateReadRules_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        QTest::newRow("admin") << "admin" << 200;
        QTest::newRow("manager of the school") << "managerA" << 200;
        QTest::newRow("teacher of the school") << "teacherA" << 200;
        // Callers who may not read get 404, the same answer as for a missing object, so the reply
        // does not reveal that the template exists.
        QTest::newRow("student of the school") << "studentA" << 404;
        QTest::newRow("manager of another school") << "managerB" << 404;
        QTest::newRow("anonymous") << "anon" << 404;
    }

    void templateReadRules()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        // This slot runs once per row, and the static name lets the first row upload the object
        // and the later rows read the same one. Without it each row would store another template.
        static QString name;
        if (name.isEmpty()) {
            name = pdfName(schoolA, QStringLiteral("receipt"));
            QCOMPARE(upload(admin.caller(), kTemplates, name, pdf).status, 200);
        }
        // value() returns a default-constructed Caller for an unknown key, which is the same as
        // anon, so each role used in a row must be listed here.
        const QHash<QString, Caller> callers{{QStringLiteral("admin"), admin.caller()},       {QStringLiteral("managerA"), managerA.caller()},
                                             {QStringLiteral("teacherA"), teacherA.caller()}, {QStringLiteral("studentA"), studentA.caller()},
                                             {QStringLiteral("managerB"), managerB.caller()}, {QStringLiteral("anon"), anon}};
        // The plain address and the "authenticated" one must apply the same rule, so both are
        // tried for each role.
        for (const QString &kind : {QString(), QStringLiteral("authenticated")}) {
            const HttpReply r = download(callers.value(who), kTemplates, name, kind);
            QVERIFY2(r.status == status, r.body.constData());
            if (status == 200) {
                QCOMPARE(r.body, pdf);
                QCOMPARE(r.header("Content-Type"), QByteArray("application/pdf"));
                // This is the header upload() sent with the object, stored and served again on
                // download.
                QCOMPARE(r.header("Cache-Control"), QByteArray("max-age=3600"));
            } else {
                QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("Object not found"));
            }
        }
        // The same rule decides who may sign a link to it.
        const HttpReply s = postJson(callers.value(who), QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + encodeName(name),
                                     {{QStringLiteral("expiresIn"), 60}});
        // The expected status is the one for downloading: a role that gets 404 for the object also
        // gets 404 when it asks for a link.
        QCOMPARE(s.status, status);
        // A public address does not open a private bucket.
        QCOMPARE(request("GET", objectUrl(kTemplates, name, QStringLiteral("public"))).status, 404);
    }

    void signedLinks()
    {
        const QString name = pdfName(schoolA, QStringLiteral("report"));
        QCOMPARE(upload(admin.caller(), kTemplates, name, pdf).status, 200);
        // A manager signs a link to an object the administrator uploaded: read access is enough,
        // ownership is not needed.
        const HttpReply s = postJson(managerA.caller(), QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + encodeName(name),
                                     {{QStringLiteral("expiresIn"), 120}});
        QVERIFY2(s.status == 200, s.body.constData());
        // The returned path is relative to /storage/v1, so it goes through storageUrl before it
        // can be requested.
        const QString signedPath = s.object().value(QStringLiteral("signedURL")).toString();
        QVERIFY(signedPath.startsWith(QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name + QStringLiteral("?token=")));
        // The link opens without any key or token.
        HttpReply r = request("GET", storageUrl(signedPath));
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.body, pdf);

        const QString token = signedPath.section(QStringLiteral("?token="), 1);
        const QString otherName = pdfName(schoolA, QStringLiteral("receipt"));
        // The second object really exists, so refusing the first object's token for it cannot be
        // explained by a missing file.
        QCOMPARE(upload(admin.caller(), kTemplates, otherName, "%PDF-other").status, 200);
        const Backend &b = Backend::shared();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // Names the right object, but its lifetime is over: with now at 1000 it was issued at 900
        // and ended at 990.
        const QByteArray expired = b.mintToken({{QStringLiteral("url"), kTemplates + QLatin1Char('/') + name},
                                                {QStringLiteral("iat"), double(now - 100)}, {QStringLiteral("exp"), double(now - 10)}});
        QString tampered = token;
        // Changes the last character but one. The final character of unpadded base64url can hold
        // unused bits, so altering it might decode to the same bytes. Replacing "A" with "B" and
        // anything else with "A" guarantees that the text differs.
        tampered[tampered.size() - 2] = tampered[tampered.size() - 2] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        const QStringList refused = {
            // the token of one object does not open another
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + otherName + QStringLiteral("?token=") + token,
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name + QStringLiteral("?token=") + tampered,
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name + QStringLiteral("?token=") + QString::fromLatin1(expired),
            // an access token or the anonymous key is no link
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name + QStringLiteral("?token=") + QString::fromLatin1(managerA.token),
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name + QStringLiteral("?token=") + QString::fromLatin1(b.anonKey),
            QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + name,
        };
        for (const QString &path : refused) {
            r = request("GET", storageUrl(path));
            // Each bad link gets 400, whether its token is foreign, altered, expired, of another
            // kind or absent. The path is part of the failure message because one loop covers all
            // the cases.
            QVERIFY2(r.status == 400, qPrintable(path + QLatin1Char(' ') + QString::fromUtf8(r.body)));
            QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        }
        // Bad expiry values.
        for (const QJsonValue &v : {QJsonValue(0), QJsonValue(-5), QJsonValue(QStringLiteral("soon")), QJsonValue()}) {
            // The same caller and object got a link with 120 above, so 0, -5, a word and null are
            // refused for the value itself.
            r = postJson(managerA.caller(), QStringLiteral("/object/sign/") + kTemplates + QLatin1Char('/') + encodeName(name),
                         {{QStringLiteral("expiresIn"), v}});
            QCOMPARE(r.status, 400);
        }
        // Several at once: visible objects get a link, others an error.
        r = postJson(managerB.caller(), QStringLiteral("/object/sign/") + kTemplates,
                     {{QStringLiteral("expiresIn"), 60}, {QStringLiteral("paths"), QJsonArray{name}}});
        // The batch form answers 200 even when no path could be signed; success or failure is
        // reported per entry.
        QCOMPARE(r.status, 200);
        // isNull() is true only for a JSON null and false for a missing key, so the entry must be
        // there and carry signedURL explicitly as null.
        QVERIFY(r.array().at(0).toObject().value(QStringLiteral("signedURL")).isNull());
        r = postJson(managerA.caller(), QStringLiteral("/object/sign/") + kTemplates,
                     {{QStringLiteral("expiresIn"), 60}, {QStringLiteral("paths"), QJsonArray{name, otherName}}});
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 2);
        // Entries come back in the order of the request, so index 1 belongs to otherName, and its
        // distinct content proves that the link opens that object.
        QCOMPARE(request("GET", storageUrl(r.array().at(1).toObject().value(QStringLiteral("signedURL")).toString())).body, QByteArray("%PDF-other"));
    }

    void listing()
    {
        // A school of its own keeps the counts below exact; schoolA collects templates from the
        // other tests.
        const QString school = QStringLiteral("stL_") + uniqueSuffix();
        LocalUser manager = makeLocalUser(QStringLiteral("st.managerL"), profileOf(QStringLiteral("manager"), {school}));
        const QStringList names = {school + QStringLiteral("/report/1_a.pdf"), school + QStringLiteral("/report/2_b.pdf"),
                                   school + QStringLiteral("/receipt/3_c.pdf")};
        for (const QString &n : names)
            QCOMPARE(upload(admin.caller(), kTemplates, n, pdf).status, 200);

        HttpReply r = postJson(manager.caller(), QStringLiteral("/object/list/") + kTemplates, {{QStringLiteral("prefix"), school}});
        QVERIFY2(r.status == 200, r.body.constData());
        QJsonArray entries = r.array();
        // Three objects appear as two entries, because a listing shows one level and folds deeper
        // names into their folder. Without sortBy they come in ascending name order, so "receipt"
        // precedes "report".
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("receipt"));
        // A folder has no row of its own, so its id is an explicit null; the file entries below
        // must have an id.
        QVERIFY(entries.at(0).toObject().value(QStringLiteral("id")).isNull());
        QCOMPARE(entries.at(1).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("report"));

        r = postJson(manager.caller(), QStringLiteral("/object/list/") + kTemplates,
                     {{QStringLiteral("prefix"), school + QStringLiteral("/report/")},
                      {QStringLiteral("sortBy"), QJsonObject{{QStringLiteral("column"), QStringLiteral("name")}, {QStringLiteral("order"), QStringLiteral("desc")}}}});
        entries = r.array();
        QCOMPARE(entries.size(), 2);
        // Descending order puts 2_b.pdf before 1_a.pdf. The prefix ends in a slash here and has
        // none in the later calls; both forms list the folder's contents.
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("2_b.pdf"));
        QVERIFY(!entries.at(0).toObject().value(QStringLiteral("id")).toString().isEmpty());
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("metadata")).toObject().value(QStringLiteral("size")).toInt(), pdf.size());
        QCOMPARE(entries.at(0).toObject().value(QStringLiteral("metadata")).toObject().value(QStringLiteral("mimetype")).toString(),
                 QStringLiteral("application/pdf"));

        r = postJson(manager.caller(), QStringLiteral("/object/list/") + kTemplates,
                     {{QStringLiteral("prefix"), school + QStringLiteral("/report")}, {QStringLiteral("limit"), 1}, {QStringLiteral("offset"), 1}});
        // The folder holds 1_a.pdf and 2_b.pdf: offset 1 skips the first and limit 1 would stop
        // after the second, leaving 2_b.pdf.
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array().at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("2_b.pdf"));
        r = postJson(manager.caller(), QStringLiteral("/object/list/") + kTemplates,
                     {{QStringLiteral("prefix"), school + QStringLiteral("/report")}, {QStringLiteral("search"), QStringLiteral("1_")}});
        QCOMPARE(r.array().size(), 1);

        // What the rules hide is not listed.
        for (const Caller &c : {managerB.caller(), studentA.caller(), anon}) {
            r = postJson(c, QStringLiteral("/object/list/") + kTemplates, {{QStringLiteral("prefix"), school}});
            // Hidden objects give a successful but empty list rather than an error.
            QCOMPARE(r.status, 200);
            QCOMPARE(r.array().size(), 0);
        }
        // Unknown sort columns never reach the statement.
        r = postJson(manager.caller(), QStringLiteral("/object/list/") + kTemplates,
                     {{QStringLiteral("sortBy"), QJsonObject{{QStringLiteral("column"), QStringLiteral("name; drop table x")}}}});
        QCOMPARE(r.status, 400);
    }

    void removal()
    {
        const QString name = pdfName(schoolA, QStringLiteral("report"));
        QCOMPARE(upload(admin.caller(), kTemplates, name, pdf).status, 200);
        // The path is taken now because blobPath looks it up through the object's row, which is
        // gone after the removal.
        const QString file = blobPath(kTemplates, name);
        QVERIFY(QFile::exists(file));
        // Despite the key "prefixes", the entry is the full name of one object. The same body
        // serves the refused and the successful calls.
        const QByteArray body = compact({{QStringLiteral("prefixes"), QJsonArray{name}}});
        // Nobody but the administrator removes templates; a refused removal removes nothing.
        for (const Caller &c : {managerA.caller(), teacherA.caller(), anon}) {
            const HttpReply r = request("DELETE", storageUrl(QStringLiteral("/object/") + kTemplates), c.headers({{"Content-Type", "application/json"}}), body);
            // A removal the caller has no right to still answers 200; the empty array of removed
            // objects is what shows that nothing happened.
            QCOMPARE(r.status, 200);
            QCOMPARE(r.array().size(), 0);
        }
        QCOMPARE(download(managerA.caller(), kTemplates, name).status, 200);
        const HttpReply r = request("DELETE", storageUrl(QStringLiteral("/object/") + kTemplates), admin.caller().headers({{"Content-Type", "application/json"}}), body);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array().at(0).toObject().value(QStringLiteral("name")).toString(), name);
        QCOMPARE(download(admin.caller(), kTemplates, name).status, 404);
        // Removal must delete the stored bytes as well as the row, otherwise files would pile up
        // on disk with nothing pointing to them.
        QVERIFY(!QFile::exists(file));
    }

    void publicBucket()
    {
        const QString name = QStringLiteral("windows/Sefta_Setup_9.%1.exe").arg(uniqueSuffix());
        const QByteArray type = "application/vnd.microsoft.portable-executable";
        // Upsert is already on for the first upload, which shows that it also creates an object
        // that does not exist yet.
        HttpReply r = upload(admin.caller(), kUpdates, name, "MZ-first", type, true);
        QVERIFY2(r.status == 200, r.body.constData());
        // Must be read before the second upload: replacing the object moves it to another file,
        // and blobPath would then return only the new path.
        const QString firstFile = blobPath(kUpdates, name);
        // Publishing the same version again replaces the object (and its old bytes).
        r = upload(admin.caller(), kUpdates, name, "MZ-second", type, true);
        QVERIFY2(r.status == 200, r.body.constData());
        QVERIFY(!QFile::exists(firstFile));
        QVERIFY(QFile::exists(blobPath(kUpdates, name)));
        // Read by its public address, with no key at all.
        r = request("GET", objectUrl(kUpdates, name, QStringLiteral("public")));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("MZ-second"));
        QCOMPARE(r.header("Content-Type"), type);
        QCOMPARE(request("GET", objectUrl(kUpdates, name + QStringLiteral(".missing"), QStringLiteral("public"))).status, 404);
        // Only the administrator writes it.
        for (const Caller &c : {managerA.caller(), studentA.caller(), anon}) {
            // Both ways of writing are tried: a new name here, and below an overwrite of the
            // existing object with upsert on.
            QCOMPARE(upload(c, kUpdates, QStringLiteral("windows/evil.exe"), "MZ", type).status, 403);
            QCOMPARE(upload(c, kUpdates, name, "MZ-evil", type, true).status, 403);
        }
        // Confirms that the refused overwrites left the published bytes unchanged.
        QCOMPARE(request("GET", objectUrl(kUpdates, name, QStringLiteral("public"))).body, QByteArray("MZ-second"));
    }

    void noticeImages()
    {
        const QString name = schoolA + QStringLiteral("/notices/") + uniqueSuffix() + QStringLiteral(".png");
        // The 8-byte PNG signature followed by 64 zero bytes. It is no complete image, but the
        // signature is enough for the upload to be accepted as image/png.
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0');
        // The three refused uploads use the same name as the accepted one after them. Without
        // upsert, the monitor's upload would get 409 if any of them had stored something.
        QCOMPARE(upload(teacherA.caller(), kNotices, name, png, "image/png").status, 403);
        QCOMPARE(upload(managerB.caller(), kNotices, name, png, "image/png").status, 403);
        QCOMPARE(upload(studentA.caller(), kNotices, name, png, "image/png").status, 403);
        HttpReply r = upload(monitorA.caller(), kNotices, name, png, "image/png");
        QVERIFY2(r.status == 200, r.body.constData());
        // The manager may write notice images, as the type test below relies on, so this 415 is
        // about the PDF type and not the role.
        QCOMPARE(upload(managerA.caller(), kNotices, schoolA + QStringLiteral("/notices/x.pdf"), pdf, "application/pdf").status, 415);
        QCOMPARE(download(managerA.caller(), kNotices, name).body, png);
        QCOMPARE(download(teacherA.caller(), kNotices, name).status, 200);
        // A student sees a notice image only through a notice it may read; no such notice here.
        QCOMPARE(download(studentA.caller(), kNotices, name).status, 404);
        QCOMPARE(download(managerB.caller(), kNotices, name).status, 404);
        QCOMPARE(request("GET", objectUrl(kNotices, name, QStringLiteral("public"))).status, 404);
    }

    void noticeImageTypeIsTheBytesType_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("declared");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("served");
        const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, '\0');
        const QByteArray jpeg = QByteArray("\xff\xd8\xff\xe0", 4) + QByteArray(64, '\0');
        const QByteArray html = "<html><script>alert(1)</script></html>";
        // The bytes are a real PNG signature, yet a declared type that lists a second type after a
        // comma is refused as a whole.
        QTest::newRow("html riding along the type") << png << QByteArray("image/png, text/html") << 415 << QByteArray();
        // Everything after the first semicolon is cut off, so the object is served as plain
        // image/png and the odd parameters never reach a reader.
        QTest::newRow("parameters dropped") << png << QByteArray("image/png; charset=\"x\"; q=<b>") << 200 << QByteArray("image/png");
        // When two image types disagree, the content wins: the upload is accepted and served as
        // image/jpeg.
        QTest::newRow("declared png, bytes jpeg") << jpeg << QByteArray("image/png") << 200 << QByteArray("image/jpeg");
        // A permitted declared type does not help when the bytes are not an image. The served
        // column is empty in the refused rows because the test returns before reading it.
        QTest::newRow("html declared as an image") << html << QByteArray("image/png") << 415 << QByteArray();
        QTest::newRow("html declared as html") << html << QByteArray("text/html") << 415 << QByteArray();
    }

    void noticeImageTypeIsTheBytesType()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, declared);
        QFETCH(int, status);
        QFETCH(QByteArray, served);
        // The .img ending names neither format, so the served type cannot have come from the file
        // name.
        const QString name = schoolA + QStringLiteral("/notices/") + uniqueSuffix() + QStringLiteral(".img");
        const HttpReply r = upload(managerA.caller(), kNotices, name, bytes, declared);
        QVERIFY2(r.status == status, r.body.constData());
        if (status != 200)
            return;
        const HttpReply d = download(managerA.caller(), kNotices, name);
        QCOMPARE(d.header("Content-Type"), served);
        // nosniff tells browsers to keep to the declared Content-Type instead of guessing another
        // from the content.
        QCOMPARE(d.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }

    void multipartUpload()
    {
        // The form the JavaScript client sends for a Blob: cacheControl, then the file part named "".
        const QByteArray boundary = "----formdata-sefta-1234";
        QByteArray body;
        // 600 differs from the 3600 that upload() sends, so the max-age=600 expected below can
        // only come from this form field.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n600\r\n";
        // The part's own Content-Type must become the object's type; the multipart type of the
        // request describes just the envelope.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\nContent-Type: application/pdf\r\n\r\n";
        // The line break before the closing boundary belongs to the delimiter and not to the file.
        // Storing it would make the body two bytes longer than pdf and fail the comparison below.
        body += pdf + "\r\n--" + boundary + "--\r\n";
        const QString name = pdfName(schoolA, QStringLiteral("report"));
        const HttpReply r = request("POST", objectUrl(kTemplates, name),
                                    admin.caller().headers({{"Content-Type", "multipart/form-data; boundary=" + boundary}}), body);
        QVERIFY2(r.status == 200, r.body.constData());
        const HttpReply d = download(managerA.caller(), kTemplates, name);
        QCOMPARE(d.body, pdf);
        QCOMPARE(d.header("Content-Type"), QByteArray("application/pdf"));
        QCOMPARE(d.header("Cache-Control"), QByteArray("max-age=600"));
    }

    void moveAndCopy()
    {
        const QString from = QStringLiteral("tmp/") + uniqueSuffix() + QStringLiteral(".bin");
        const QString to = QStringLiteral("tmp/") + uniqueSuffix() + QStringLiteral("-moved.bin");
        const QString copy = QStringLiteral("tmp/") + uniqueSuffix() + QStringLiteral("-copy.bin");
        QCOMPARE(upload(admin.caller(), kUpdates, from, "bytes", "application/octet-stream").status, 200);
        HttpReply r = postJson(managerA.caller(), QStringLiteral("/object/move"),
                               {{QStringLiteral("bucketId"), kUpdates}, {QStringLiteral("sourceKey"), from}, {QStringLiteral("destinationKey"), to}});
        // The object exists and anyone can read it by its public address, yet a manager who tries
        // to move it is told that it is not found. It stays in place, which the administrator's
        // move next depends on.
        QCOMPARE(r.status, 404);
        r = postJson(admin.caller(), QStringLiteral("/object/move"),
                     {{QStringLiteral("bucketId"), kUpdates}, {QStringLiteral("sourceKey"), from}, {QStringLiteral("destinationKey"), to}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(request("GET", objectUrl(kUpdates, to, QStringLiteral("public"))).body, QByteArray("bytes"));
        QCOMPARE(request("GET", objectUrl(kUpdates, from, QStringLiteral("public"))).status, 404);
        r = postJson(admin.caller(), QStringLiteral("/object/copy"),
                     {{QStringLiteral("bucketId"), kUpdates}, {QStringLiteral("sourceKey"), to}, {QStringLiteral("destinationKey"), copy}});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("Key")).toString(), kUpdates + QLatin1Char('/') + copy);
        QCOMPARE(request("GET", objectUrl(kUpdates, copy, QStringLiteral("public"))).body, QByteArray("bytes"));
        // A copy gets a file of its own, so replacing or removing one object leaves the other's
        // bytes alone.
        QVERIFY(blobPath(kUpdates, copy) != blobPath(kUpdates, to));
        // A student cannot copy into a bucket it may not write.
        r = postJson(studentA.caller(), QStringLiteral("/object/copy"),
                     {{QStringLiteral("bucketId"), kUpdates}, {QStringLiteral("sourceKey"), to}, {QStringLiteral("destinationKey"), copy + QStringLiteral("2")}});
        // Either status is accepted, so the test does not fix whether the source or the
        // destination is checked first.
        QVERIFY(r.status == 404 || r.status == 403);
    }

    void objectNamesAreChecked_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("parent segment") << QStringLiteral("../outside.bin");
        QTest::newRow("parent inside") << QStringLiteral("a/../../b.bin");
        QTest::newRow("dot segment") << QStringLiteral("a/./b.bin");
        QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
        QTest::newRow("empty segment") << QStringLiteral("a//b.bin");
        QTest::newRow("trailing slash") << QStringLiteral("a/b/");
        QTest::newRow("backslash") << QStringLiteral("a\\..\\b.bin");
        // The letter after \x01 must not be a hexadecimal digit: a "b" there would be read as part
        // of the escape and yield a different character.
        QTest::newRow("control character") << QStringLiteral("a\x01z.bin");
        QTest::newRow("newline") << QStringLiteral("a\nb.bin");
        // The zero character is added as a QChar between two strings, giving a three-character
        // name with NUL in the middle.
        QTest::newRow("nul") << QString(QStringLiteral("a")) + QChar(0) + QStringLiteral("b");
        QTest::newRow("too long") << QString(1100, QLatin1Char('n'));
        QTest::newRow("only dots") << QStringLiteral("..");
    }

    void objectNamesAreChecked()
    {
        QFETCH(QString, name);
        // Percent-encoded and sent verbatim, so that the server sees exactly these characters.
        const QByteArray encoded = QUrl::toPercentEncoding(name, "/.");
        // rawHttp takes the path as it is, so it is assembled by hand with its /storage/v1 prefix.
        // The "absolute" row yields a double slash after the bucket, and the backslash row is sent
        // with %5C.
        const QByteArray object = "/storage/v1/object/" + kUpdates.toUtf8() + '/' + encoded;
        const QByteArray sign = "/storage/v1/object/sign/" + kUpdates.toUtf8() + '/' + encoded;
        // The administrator may write to this bucket, so a 400 here is due to the name. The same
        // name is then tried on the other routes, since each of them has to refuse it on its own.
        HttpReply r = rawHttp("POST", object, admin.caller().headers({{"Content-Type", "application/octet-stream"}}), "x");
        QVERIFY2(r.status == 400, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("error")).toString(), QStringLiteral("InvalidKey"));
        r = rawHttp("PUT", object, admin.caller().headers({{"Content-Type", "application/octet-stream"}}), "x");
        QCOMPARE(r.status, 400);
        r = rawHttp("GET", object, admin.caller().headers());
        QCOMPARE(r.status, 400);
        r = rawHttp("GET", "/storage/v1/object/public/" + kUpdates.toUtf8() + '/' + encoded);
        QCOMPARE(r.status, 400);
        r = rawHttp("POST", sign, admin.caller().headers({{"Content-Type", "application/json"}}), "{\"expiresIn\":60}");
        QCOMPARE(r.status, 400);
        auto db = Backend::shared().superuser();
        // Counts across all buckets, so a name stored in the wrong place would be noticed too.
        QCOMPARE(db->exec("SELECT count(*) FROM storage.objects WHERE name = $1", {name.toUtf8()}).text(0, 0), QStringLiteral("0"));
    }

    void bucketAdministration()
    {
        const QString id = QStringLiteral("test-bucket-") + uniqueSuffix().replace(QLatin1Char('_'), QLatin1Char('-'));
        // The limit is given as text with a unit and comes back below as the number 1024.
        const QJsonObject create{{QStringLiteral("id"), id}, {QStringLiteral("name"), id}, {QStringLiteral("public"), false},
                                 {QStringLiteral("file_size_limit"), QStringLiteral("1KB")}};
        for (const Caller &c : {managerA.caller(), anon}) {
            const HttpReply r = postJson(c, QStringLiteral("/bucket"), create);
            QCOMPARE(r.status, 403);
        }
        HttpReply r = postJson(admin.caller(), QStringLiteral("/bucket"), create);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("name")).toString(), id);
        // Repeating the same request reports a conflict instead of changing the existing bucket.
        QCOMPARE(postJson(admin.caller(), QStringLiteral("/bucket"), create).status, 409);
        QCOMPARE(postJson(admin.caller(), QStringLiteral("/bucket"), {{QStringLiteral("name"), QStringLiteral("bad/name")}}).status, 400);

        r = request("GET", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("file_size_limit")).toInt(), 1024);
        QCOMPARE(r.object().value(QStringLiteral("public")).toBool(), false);
        QCOMPARE(request("GET", storageUrl(QStringLiteral("/bucket/") + id), managerA.caller().headers()).status, 404);
        r = request("GET", storageUrl(QStringLiteral("/bucket")), admin.caller().headers());
        bool listed = false;
        // Other buckets are in the list as well, so the loop looks for this id instead of
        // comparing positions or counts.
        for (const QJsonValue &v : r.array())
            listed = listed || v.toObject().value(QStringLiteral("id")).toString() == id;
        QVERIFY(listed);
        QCOMPARE(request("GET", storageUrl(QStringLiteral("/bucket")), managerA.caller().headers()).array().size(), 0);

        // The bucket's size limit holds (the service role bypasses the object rules, not the limit).
        const Caller service{Backend::shared().serviceKey, Backend::shared().serviceKey};
        // The limit is inclusive: 1025 bytes are refused with 413, while 1024 bytes, exactly 1KB,
        // are stored by the next call.
        QCOMPARE(upload(service, id, QStringLiteral("big.bin"), QByteArray(1025, 'b'), "application/octet-stream").status, 413);
        QCOMPARE(upload(service, id, QStringLiteral("small.bin"), QByteArray(1024, 'b'), "application/octet-stream").status, 200);

        r = request("PUT", storageUrl(QStringLiteral("/bucket/") + id), managerA.caller().headers({{"Content-Type", "application/json"}}),
                    compact({{QStringLiteral("public"), true}}));
        QCOMPARE(r.status, 404);
        r = request("PUT", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers({{"Content-Type", "application/json"}}),
                    compact({{QStringLiteral("public"), true}}));
        QCOMPARE(r.status, 200);
        // Read without headers, so it succeeds only because the bucket has just been made public;
        // the object itself was not touched.
        QCOMPARE(request("GET", objectUrl(id, QStringLiteral("small.bin"), QStringLiteral("public"))).status, 200);

        QCOMPARE(request("DELETE", storageUrl(QStringLiteral("/bucket/") + id), managerA.caller().headers()).status, 404);
        r = request("DELETE", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers());
        // small.bin is still inside, and a bucket with objects in it cannot be deleted.
        QCOMPARE(r.status, 409);
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("The bucket you tried to delete is not empty"));
        QCOMPARE(request("POST", storageUrl(QStringLiteral("/bucket/") + id + QStringLiteral("/empty")), managerA.caller().headers()).status, 404);
        // Emptying removes what the caller may remove: the administrator has no rule on this bucket's
        // objects, the service role bypasses the rules.
        QCOMPARE(request("POST", storageUrl(QStringLiteral("/bucket/") + id + QStringLiteral("/empty")), admin.caller().headers()).status, 200);
        // The conflict remains although emptying answered 200, because that call removed nothing.
        // Only after the service role empties the bucket does the deletion succeed.
        QCOMPARE(request("DELETE", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers()).status, 409);
        QCOMPARE(request("POST", storageUrl(QStringLiteral("/bucket/") + id + QStringLiteral("/empty")), service.headers()).status, 200);
        QCOMPARE(request("DELETE", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers()).status, 200);
        QCOMPARE(request("GET", storageUrl(QStringLiteral("/bucket/") + id), admin.caller().headers()).status, 404);
    }

    void callerIsVerified()
    {
        // Keeps the length of a real token and replaces its last three characters, so it still
        // looks like a token but no longer verifies.
        QByteArray forged = managerA.token;
        forged.chop(3);
        forged += "abc";
        const Caller c{forged, {}};
        // No object has this fresh name, so 401 rather than 404 shows that the token is checked
        // before the object is looked up.
        const HttpReply r = download(c, kTemplates, pdfName(schoolA, QStringLiteral("report")));
        QCOMPARE(r.status, 401);
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        // Without any headers the private address also answers 401, unlike the 404 that anon
        // receives.
        QCOMPARE(request("GET", objectUrl(kTemplates, QStringLiteral("x/report/y.pdf"))).status, 401);
    }
};

// The guiless main creates a QCoreApplication, so no display is needed. Because the Q_OBJECT class
// is declared in this source file, the generated moc code has to be included after it.
QTEST_GUILESS_MAIN(StorageTest)
#include "test_storage.moc"
