// The template procedure on the server, called as real users of every role: only the system administrator may
// register or remove a template; the type, the object path (this school, this type, an object that exists) and
// the file data are checked; the school record is written, the flat legacy key goes with it, and nobody writes the
// template entries around the procedure.
#include "sefta_test_users.h"

#include <QtTest>

using namespace sefta::test;

namespace {

// Sends real HTTP requests to the storage and to the template procedure, each with the headers of
// one caller, and then looks at the school record itself. The record is seeded and read over a
// superuser database connection, so these checks do not depend on what the caller may see. Most
// refusal checks follow one path: read the record, send the request, check the status, read the
// record again and compare. The users and the main school are made once and shared by the tests,
// so a test has to leave no template entry behind in that school.
const QString kBucket = QStringLiteral("school-pdf-templates-v1");

QString at(const QString &rest) { return Backend::shared().endpoint + rest; }

// Uploads with x-upsert false, so a path that is already taken is refused and not overwritten.
// Each upload therefore needs a new path.
HttpReply storeObject(const Caller &who, const QString &path, const QByteArray &bytes)
{
    return request("POST", at(QStringLiteral("/storage/v1/object/") + kBucket + QLatin1Char('/') + path),
                   who.headers({{"Content-Type", "application/pdf"}, {"x-upsert", "false"}}), bytes);
}

// Calls the procedure through the REST interface. All five parameters are sent each time, because
// the function is matched by its argument names; a removal passes JSON null for the path, name and
// size and does not leave them out.
HttpReply setTemplate(const Caller &who, const QString &school, const QString &type, const QJsonValue &path,
                      const QJsonValue &name, const QJsonValue &size)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), school}, {QStringLiteral("p_type"), type},
                             {QStringLiteral("p_object_path"), path}, {QStringLiteral("p_file_name"), name},
                             {QStringLiteral("p_size_bytes"), size}};
    return request("POST", at(QStringLiteral("/rest/v1/rpc/sefta_set_pdf_template_v1")),
                   who.headers({{"Content-Type", "application/json"}}), compact(params));
}

// Returns the data column of the school, or an empty object when there is no such row. Two reads
// can be compared directly to show that a refused request changed nothing.
QJsonObject schoolData(const QString &school)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {("schools/" + school).toUtf8()});
    return r.rows() ? QJsonDocument::fromJson(r.text(0, 0).toUtf8()).object() : QJsonObject();
}

// Inserts the school or replaces its whole data, so keys missing from the given object are gone
// afterwards. For the id "x" the row has the path "schools/x" in the collection "schools".
void putSchool(const QString &school, const QJsonObject &data)
{
    auto db = Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'schools', $2, $3::jsonb) "
             "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {("schools/" + school).toUtf8(), school.toUtf8(), compact(data)});
}

// 316 bytes: 9 for the header line, 300 of filler and 7 for the ending. It has no PDF objects
// inside; these tests are about its path and its stored size.
const QByteArray kPdf = QByteArray("%PDF-1.4\n") + QByteArray(300, 't') + "\n%%EOF\n";

} // namespace

class TestPdfTemplateProcedure : public QObject
{
    Q_OBJECT

    QString school, otherSchool;
    LocalUser admin, manager, teacher, investor, inquiry, student, otherManager;

    // Uploads kPdf as the administrator and returns its path in the form school/type/suffix.pdf.
    // The new suffix keeps repeated calls apart. A failed upload is only logged, so when a later
    // call is refused unexpectedly, look for this warning first.
    QString stored(const QString &type, const QString &forSchool = {})
    {
        const QString path = (forSchool.isEmpty() ? school : forSchool) + QLatin1Char('/') + type + QLatin1Char('/') + uniqueSuffix() + QStringLiteral(".pdf");
        const HttpReply r = storeObject(admin.caller(), path, kPdf);
        if (r.status != 200)
            qWarning() << r.status << r.body;
        return path;
    }

private slots:
    // Runs once, before the tests. The schools come first because the profiles below name their
    // ids.
    void initTestCase()
    {
        // The suffix keeps this run apart from schools that other runs left in the same database.
        school = QStringLiteral("tplS_") + uniqueSuffix();
        otherSchool = QStringLiteral("tplO_") + uniqueSuffix();
        putSchool(school, {{QStringLiteral("name"), QStringLiteral("مدرسة القوالب")}});
        putSchool(otherSchool, {{QStringLiteral("name"), QStringLiteral("مدرسة أخرى")}});
        // The administrator's profile lists no school, so the right to change this school's
        // templates comes from the role.
        admin = makeLocalUser(QStringLiteral("tpl.admin"), profileOf(QStringLiteral("superAdmin"), {}));
        manager = makeLocalUser(QStringLiteral("tpl.manager"), profileOf(QStringLiteral("manager"), {school}));
        teacher = makeLocalUser(QStringLiteral("tpl.teacher"), profileOf(QStringLiteral("teacher"), {school}));
        investor = makeLocalUser(QStringLiteral("tpl.investor"), profileOf(QStringLiteral("investor"), {school}));
        inquiry = makeLocalUser(QStringLiteral("tpl.inquiry"), profileOf(QStringLiteral("inquiry"), {school}));
        student = makeLocalUser(QStringLiteral("tpl.student"), profileOf(QStringLiteral("student"), {school}));
        // Has the same role as manager but belongs to the other school, so comparing the two shows
        // the effect of membership alone.
        otherManager = makeLocalUser(QStringLiteral("tpl.otherManager"), profileOf(QStringLiteral("manager"), {otherSchool}));
    }

    void onlyTheSystemAdministratorMayCall_data()
    {
        QTest::addColumn<QString>("who");
        QTest::newRow("manager") << QStringLiteral("manager");
        QTest::newRow("teacher") << QStringLiteral("teacher");
        QTest::newRow("investor") << QStringLiteral("investor");
        QTest::newRow("inquiry") << QStringLiteral("inquiry");
        QTest::newRow("student") << QStringLiteral("student");
        // The row holds a key into the users map of the test. An unknown key there gives a
        // default-constructed user, so a new row needs its entry in that map too.
        QTest::newRow("other school's manager") << QStringLiteral("otherManager");
        QTest::newRow("anonymous") << QStringLiteral("anon");
    }
    void onlyTheSystemAdministratorMayCall()
    {
        QFETCH(QString, who);
        const QHash<QString, LocalUser> users{{QStringLiteral("manager"), manager}, {QStringLiteral("teacher"), teacher},
                                              {QStringLiteral("investor"), investor}, {QStringLiteral("inquiry"), inquiry},
                                              {QStringLiteral("student"), student}, {QStringLiteral("otherManager"), otherManager}};
        // A default Caller stands for a request without a signed-in user.
        const Caller caller = who == QLatin1String("anon") ? Caller{} : users.value(who).caller();
        // The object really exists and lies under the right school and type, so nothing about the
        // path can be the cause of the refusal.
        const QString path = stored(QStringLiteral("report"));
        const QJsonObject before = schoolData(school);
        const HttpReply registration = setTemplate(caller, school, QStringLiteral("report"), path, QStringLiteral("x.pdf"), kPdf.size());
        // Either status counts as a refusal, since the same check serves the anonymous caller and
        // signed-in users.
        QVERIFY2(registration.status == 401 || registration.status == 403, registration.body.constData());
        // Removal is tried apart from registration, because it takes the null arguments and so
        // another way through the procedure.
        const HttpReply removal = setTemplate(caller, school, QStringLiteral("report"), QJsonValue::Null, QJsonValue::Null, QJsonValue::Null);
        QVERIFY2(removal.status == 401 || removal.status == 403, removal.body.constData());
        QCOMPARE(schoolData(school), before);
        // Nor may they write the template entries directly.
        const QJsonObject forged{{QStringLiteral("pdfTemplates"),
                                  QJsonObject{{QStringLiteral("reportTemplate"),
                                               QJsonObject{{QStringLiteral("storage"), QStringLiteral("supabaseStorage")},
                                                           {QStringLiteral("objectPath"), path}, {QStringLiteral("version"), 1}}}}}};
        // The status is not checked here: an update whose row is hidden from the caller can answer
        // with success and change no rows. Only the comparison of the record tells whether
        // anything was written.
        request("PATCH", at(QStringLiteral("/rest/v1/sefta_documents?path=eq.schools/") + school),
                caller.headers({{"Content-Type", "application/json"}}), compact({{QStringLiteral("data"), forged}}));
        QCOMPARE(schoolData(school), before);
    }

    // Follows one template through its life: registered, replaced, removed, and removed once more.
    // Each answer must be the entry that was in place before the call, or null if there was none.
    // The first step counts on the shared school having no receipt entry yet.
    void registersReplacesAndRemoves()
    {
        const QString first = stored(QStringLiteral("receipt"));
        // The spaces around the name are deliberate; the stored fileName below must come without
        // them.
        HttpReply r = setTemplate(admin.caller(), school, QStringLiteral("receipt"), first, QStringLiteral(" وصل.pdf "), kPdf.size());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("null"));   // nothing was replaced
        // The key in the map is the type with "Template" added: "receipt" is stored as
        // receiptTemplate.
        QJsonObject entry = schoolData(school).value(QStringLiteral("pdfTemplates")).toObject().value(QStringLiteral("receiptTemplate")).toObject();
        QCOMPARE(entry.value(QStringLiteral("storage")).toString(), QStringLiteral("supabaseStorage"));
        QCOMPARE(entry.value(QStringLiteral("bucket")).toString(), kBucket);
        QCOMPARE(entry.value(QStringLiteral("objectPath")).toString(), first);
        QCOMPARE(entry.value(QStringLiteral("fileName")).toString(), QStringLiteral("وصل.pdf"));
        QCOMPARE(entry.value(QStringLiteral("sizeBytes")).toInt(), int(kPdf.size()));
        // toString() gives an empty string for a number, so the check below also demands that the
        // version is stored as text.
        const QString firstVersion = entry.value(QStringLiteral("version")).toString();
        QVERIFY(!firstVersion.isEmpty());
        // The procedure must add its entry to the record and leave the other fields alone.
        QCOMPARE(schoolData(school).value(QStringLiteral("name")).toString(), QStringLiteral("مدرسة القوالب"));

        const QString second = stored(QStringLiteral("receipt"));
        r = setTemplate(admin.caller(), school, QStringLiteral("receipt"), second, QStringLiteral("ثاني.pdf"), kPdf.size());
        QCOMPARE(r.status, 200);
        // The answer names the old object, which is what a client needs to remove it from the
        // storage afterwards.
        QCOMPARE(r.object().value(QStringLiteral("objectPath")).toString(), first);
        entry = schoolData(school).value(QStringLiteral("pdfTemplates")).toObject().value(QStringLiteral("receiptTemplate")).toObject();
        QCOMPARE(entry.value(QStringLiteral("objectPath")).toString(), second);
        // A replacement must bring a new version, so readers can tell the two templates apart.
        QVERIFY(entry.value(QStringLiteral("version")).toString() != firstVersion);

        r = setTemplate(admin.caller(), school, QStringLiteral("receipt"), QJsonValue::Null, QJsonValue::Null, QJsonValue::Null);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("objectPath")).toString(), second);
        // The key itself must be gone; an entry left behind with a null value would fail here.
        QVERIFY(!schoolData(school).value(QStringLiteral("pdfTemplates")).toObject().contains(QStringLiteral("receiptTemplate")));
        // Removing again: nothing to replace.
        r = setTemplate(admin.caller(), school, QStringLiteral("receipt"), QJsonValue::Null, QJsonValue::Null, QJsonValue::Null);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body.trimmed(), QByteArray("null"));
    }

    // An entry under the flat dotted key is the one readers see when the map has none: it is answered as the
    // replaced entry and removed, so it cannot come back after a removal.
    void flatLegacyKeyIsReplacedAndDropped()
    {
        // A school of its own, so the old layout does not get into the record the other tests
        // share.
        const QString flatSchool = QStringLiteral("tplF_") + uniqueSuffix();
        const QJsonObject legacy{{QStringLiteral("storage"), QStringLiteral("supabaseStorage")},
                                 {QStringLiteral("objectPath"), flatSchool + QStringLiteral("/report/old.pdf")},
                                 {QStringLiteral("version"), 7}};
        // The dot is part of the key. This is a single top-level field, not a reportTemplate
        // inside a pdfTemplates map.
        putSchool(flatSchool, {{QStringLiteral("name"), QStringLiteral("قديمة")}, {QStringLiteral("pdfTemplates.reportTemplate"), legacy}});
        const HttpReply r = setTemplate(admin.caller(), flatSchool, QStringLiteral("report"), QJsonValue::Null, QJsonValue::Null, QJsonValue::Null);
        QCOMPARE(r.status, 200);
        // The old entry comes back unchanged, with its numeric version 7, though new entries carry
        // a text version.
        QCOMPARE(r.object(), legacy);
        QVERIFY(!schoolData(flatSchool).contains(QStringLiteral("pdfTemplates.reportTemplate")));
    }

    void invalidRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("schoolId");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("pathKind");   // "ok", "otherSchool", "otherType", "missing", "climb", "partial", "size"
        // An empty school id stands for the shared school. The "ok" path is stored under that
        // school and the type "report", whatever school and type the row asks for.
        QTest::newRow("unknown type") << QString() << QStringLiteral("letter") << QStringLiteral("ok");
        // Types are compared with their case: "Report" is not "report".
        QTest::newRow("type with other case") << QString() << QStringLiteral("Report") << QStringLiteral("ok");
        QTest::newRow("unknown school") << QStringLiteral("no-such-school") << QStringLiteral("report") << QStringLiteral("ok");
        QTest::newRow("path of another school") << QString() << QStringLiteral("report") << QStringLiteral("otherSchool");
        QTest::newRow("path of another type") << QString() << QStringLiteral("report") << QStringLiteral("otherType");
        QTest::newRow("object not stored") << QString() << QStringLiteral("report") << QStringLiteral("missing");
        QTest::newRow("path that climbs") << QString() << QStringLiteral("report") << QStringLiteral("climb");
        QTest::newRow("partial removal") << QString() << QStringLiteral("report") << QStringLiteral("partial");
        QTest::newRow("size not the stored one") << QString() << QStringLiteral("report") << QStringLiteral("size");
    }
    void invalidRequestsAreRefused()
    {
        QFETCH(QString, schoolId);
        QFETCH(QString, type);
        QFETCH(QString, pathKind);
        const QString target = schoolId.isEmpty() ? school : schoolId;
        // Defaults of a valid request. The branches below set the path, and two of them also
        // change the size.
        QJsonValue path, name = QStringLiteral("a.pdf"), size = int(kPdf.size());
        if (pathKind == QLatin1String("ok"))
            path = stored(QStringLiteral("report"));
        else if (pathKind == QLatin1String("otherSchool"))
            path = stored(QStringLiteral("report"), otherSchool);
        else if (pathKind == QLatin1String("otherType"))
            path = stored(QStringLiteral("receipt"));
        else if (pathKind == QLatin1String("missing"))
            path = school + QStringLiteral("/report/never-uploaded.pdf");
        else if (pathKind == QLatin1String("climb"))
            path = school + QStringLiteral("/report/../../") + otherSchool + QStringLiteral("/report/x.pdf");
        else if (pathKind == QLatin1String("partial")) {
            // The path and size are null while the name stays "a.pdf", so this is neither a full
            // removal nor a registration.
            path = QJsonValue::Null;
            size = QJsonValue::Null;
        } else if (pathKind == QLatin1String("size")) {
            path = stored(QStringLiteral("report"));
            // Claims 317 bytes for a stored object of 316, so the given size has to be compared
            // with the storage.
            size = int(kPdf.size()) + 1;
        }
        const QJsonObject before = schoolData(school);
        const HttpReply r = setTemplate(admin.caller(), target, type, path, name, size);
        // Only a 4xx answer counts: a server error would mean the input was not checked but made
        // the procedure fail.
        QVERIFY2(r.status >= 400 && r.status < 500, r.body.constData());
        QVERIFY(!r.object().value(QStringLiteral("message")).toString().isEmpty());
        QCOMPARE(schoolData(school), before);
    }

    // The system administrator passes every rule of the document table, but the template entries still change only
    // through the procedure (which checks what they point to).
    void directWritesOfTheEntriesAreRefusedEvenForTheAdministrator()
    {
        const QJsonObject before = schoolData(school);
        QJsonObject data = before;
        data.insert(QStringLiteral("pdfTemplates"),
                    QJsonObject{{QStringLiteral("reportTemplate"),
                                 QJsonObject{{QStringLiteral("storage"), QStringLiteral("supabaseStorage")},
                                             {QStringLiteral("objectPath"), otherSchool + QStringLiteral("/report/x.pdf")},
                                             {QStringLiteral("version"), 1}}}});
        HttpReply r = request("PATCH", at(QStringLiteral("/rest/v1/sefta_documents?path=eq.schools/") + school),
                              admin.caller().headers({{"Content-Type", "application/json"}}), compact({{QStringLiteral("data"), data}}));
        // The status can be checked here, unlike for the other roles: the administrator's update
        // does reach the row, as the last request of this test shows.
        QCOMPARE(r.status, 403);
        QJsonObject flat = before;
        // The old flat key has to be guarded as well, since readers still fall back to it.
        flat.insert(QStringLiteral("pdfTemplates.receiptTemplate"), QJsonObject{{QStringLiteral("version"), 1}});
        r = request("PATCH", at(QStringLiteral("/rest/v1/sefta_documents?path=eq.schools/") + school),
                    admin.caller().headers({{"Content-Type", "application/json"}}), compact({{QStringLiteral("data"), flat}}));
        QCOMPARE(r.status, 403);
        QCOMPARE(schoolData(school), before);
        // Other fields of the school stay the administrator's to change.
        QJsonObject renamed = before;
        // The same name as before, so only the phone really changes. The whole record is sent back
        // because the update replaces the data column; any key left out would be lost.
        renamed.insert(QStringLiteral("name"), QStringLiteral("مدرسة القوالب"));
        renamed.insert(QStringLiteral("phone"), QStringLiteral("0770"));
        r = request("PATCH", at(QStringLiteral("/rest/v1/sefta_documents?path=eq.schools/") + school),
                    admin.caller().headers({{"Content-Type", "application/json"}}), compact({{QStringLiteral("data"), renamed}}));
        // 204 is the REST interface's answer to an update that returns no rows.
        QCOMPARE(r.status, 204);
        QCOMPARE(schoolData(school).value(QStringLiteral("phone")).toString(), QStringLiteral("0770"));
    }

    // Members of a school read its record (the template entries among its fields); others do not.
    void membersReadTheirSchool()
    {
        auto readAs = [&](const LocalUser &u) {
            // Counts the row as the given user sees it. A record the user may not read is filtered
            // out, so the result is "0" and not an error.
            return queryAsUser(u.uid, "SELECT count(*) FROM public.sefta_documents WHERE path = $1", {("schools/" + school).toUtf8()}).text(0, 0);
        };
        QCOMPARE(readAs(manager), QStringLiteral("1"));
        QCOMPARE(readAs(investor), QStringLiteral("1"));
        QCOMPARE(readAs(otherManager), QStringLiteral("0"));
    }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestPdfTemplateProcedure)
#include "test_pdf_template_procedure.moc"
