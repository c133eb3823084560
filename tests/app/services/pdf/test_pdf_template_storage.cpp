// Uploading, replacing and removing school templates through the storage service and the template procedure of the
// local backend, the recovery when a step fails, and the template loader reading what was stored: the school record
// through the document store, the object through storage, once per version.
#include "sefta_test_users.h"
#include "app_test_support.h"
#include "pdf_test_support.h"

#include "services/documents/sefta_document_store.h"
#include "services/pdf/pdf_template_storage_service.h"
#include "services/pdf/school_pdf_template_service.h"
#include "core/sefta_error.h"

#include <QtTest>

using namespace sefta::test;
using PdfTestSupport::failureOf;

namespace {

// The checks below query storage by this name. If it differed from the bucket the service writes
// to, the existence checks would fail, while comparisons of counts would see 0 on both sides and
// still pass.
const QString kBucket = QStringLiteral("school-pdf-templates-v1");

// The marker makes each upload's bytes distinct, so a later load shows which upload it returned:
// "first" gives "%PDF-1.4", a line "% first" and "%%EOF". The result begins with the five bytes
// "%PDF-" that an upload must have; it has no pages or objects.
QByteArray pdfBytes(const QByteArray &marker) { return QByteArray("%PDF-1.4\n% ") + marker + "\n%%EOF\n"; }

// Reads the stored record directly as superuser, so the check depends neither on the signed-in
// user's rights nor on the document store under test. A school with no row gives an empty object,
// just like one whose data is empty.
QJsonObject schoolData(const QString &school)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {("schools/" + school).toUtf8()});
    return r.rows() ? QJsonDocument::fromJson(r.text(0, 0).toUtf8()).object() : QJsonObject();
}

// The key is the template's name with "Template" added, so "receipt" is looked up as
// "receiptTemplate". A level missing from the record turns into an empty object instead of an
// error, which is why the tests can use isEmpty() to show that an entry is gone.
QJsonObject entryOf(const QString &school, const QString &key)
{
    return schoolData(school).value(QStringLiteral("pdfTemplates")).toObject().value(key).toObject();
}

// Asks the storage table for the exact name, whoever is signed in, so a false result means the row
// is absent and not that access was refused.
bool objectExists(const QString &path)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT 1 FROM storage.objects WHERE bucket_id = $1 AND name = $2", {kBucket.toUtf8(), path.toUtf8()}).rows() == 1;
}

// starts_with takes the prefix literally, so the underscore in a school id is no wildcard, as it
// would be with LIKE. Callers end the prefix with a slash: "/receipt/" does not count objects
// under "/receiptA5Portrait/".
int objectsUnder(const QString &prefix)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT count(*) FROM storage.objects WHERE bucket_id = $1 AND starts_with(name, $2)", {kBucket.toUtf8(), prefix.toUtf8()})
        .text(0, 0)
        .toInt();
}

// The record starts with a name and no "pdfTemplates", so the first upload has nothing to replace.
// The path must have the form "schools/" plus the id, because schoolData looks it up by that same
// string.
void putSchool(const QString &school)
{
    auto db = Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'schools', $2, $3::jsonb)",
             {("schools/" + school).toUtf8(), school.toUtf8(), compact({{QStringLiteral("name"), QStringLiteral("مدرسة الاختبار")}})});
}

// The real backend with single steps made to fail.
class FaultyBackend : public PdfTemplateBackend
{
public:
    SeftaPdfTemplateBackend real;
    bool failAfterRegistering = false;    // the procedure runs, but its answer is lost
    bool failBeforeRegistering = false;   // the procedure fails without doing anything
    // The row lookup then answers with no value instead of throwing, so the service cannot learn
    // whether its object was registered.
    bool rowUnreadable = false;
    bool removalFails = false;
    // Paths whose removal was passed on to the real backend. A removal refused through
    // removalFails is not listed.
    QStringList removed;

    // Has no failure switch: in every faulty case the new object is already in the bucket when a
    // later step fails, and that is the situation the recovery has to handle.
    QCoro::Task<> uploadObject(QString bucket, QString path, QByteArray bytes) override { co_await real.uploadObject(bucket, path, bytes); }
    QCoro::Task<QJsonValue> setTemplate(QJsonObject params) override
    {
        // Throwing before the real call leaves the school record as it was. The switches are read
        // on each call, so a test can do one good upload and then turn a failure on.
        if (failBeforeRegistering)
            throw SeftaError::state(QStringLiteral("انقطع الاتصال قبل التسجيل"));
        // The real procedure has to finish before the switch is looked at: the record then already
        // names the new object when the caller gets the error.
        QJsonValue result = co_await real.setTemplate(params);
        if (failAfterRegistering)
            throw SeftaError::state(QStringLiteral("انقطع الاتصال بعد التسجيل"));
        co_return result;
    }
    QCoro::Task<std::optional<QJsonObject>> readSchoolRow(QString schoolId) override
    {
        if (rowUnreadable)
            co_return std::nullopt;
        co_return co_await real.readSchoolRow(schoolId);
    }
    QCoro::Task<> removeObject(QString bucket, QString path) override
    {
        if (removalFails)
            throw SeftaError::state(QStringLiteral("تعذر الحذف"));
        removed << path;
        co_await real.removeObject(bucket, path);
    }
};


} // namespace

// Qt Test runs these slots in the order they are declared, and they share one school whose record
// and objects carry over from test to test. Tests therefore compare counts with one taken
// beforehand, or first upload what they are going to replace. The receipt test expects exactly 0
// objects at its end, so no earlier test may leave any under that template.
class TestPdfTemplateStorage : public QObject
{
    Q_OBJECT

    LocalUser admin, manager, student;
    QString school;

    void signInAs(const LocalUser &u) { apptest::signIn(apptest::DbUser{u.uid, u.email, u.token}); }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        admin = makeLocalUser(QStringLiteral("tps.admin"), profileOf(QStringLiteral("superAdmin"), {}));
        // The suffix keeps this run's record and objects apart from those of other runs on the
        // same backend. The id must be set before the manager and the student are made, since
        // their profiles contain it.
        school = QStringLiteral("tps_") + uniqueSuffix();
        manager = makeLocalUser(QStringLiteral("tps.manager"), profileOf(QStringLiteral("manager"), {school}));
        student = makeLocalUser(QStringLiteral("tps.student"), profileOf(QStringLiteral("student"), {school}));
        putSchool(school);
    }
    // Runs before each test and each data row. Tests end signed in as different users and leave
    // bytes in the loader's cache, which would change the request counts of the next one.
    void init()
    {
        signInAs(admin);
        // Tests pass the address of a FaultyBackend that is a local variable, so the pointer must
        // be dropped before the next test uses the service.
        PdfTemplateStorageService::setBackend(nullptr);
        SchoolPdfTemplateService::setSource(nullptr);
        SchoolPdfTemplateService::clearCaches();
    }

    void objectPathForm()
    {
        const QString path = PdfTemplateStorageService::newObjectPath(QStringLiteral("s1"), QStringLiteral("receiptA5Portrait"));
        const QRegularExpression form(QStringLiteral("^s1/receiptA5Portrait/(\\d{16,})_([0-9a-f]{1,8})\\.pdf$"));
        const QRegularExpressionMatch m = form.match(path);
        QVERIFY2(m.hasMatch(), qPrintable(path));
        // The hexadecimal part carries no padding: "a3f" and a lone "0" pass, "0a3f" does not.
        QVERIFY(!m.captured(2).startsWith(QLatin1Char('0')) || m.captured(2) == QLatin1String("0"));
    }

    void notAPdfIsRefusedBeforeAnythingIsStored_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // One byte short of the accepted start "%PDF-"; fiveBytesPassTheContentTest covers the
        // other side of this limit.
        QTest::newRow("four bytes") << QByteArray("%PDF");
        QTest::newRow("other start") << QByteArray("PK\x03\x04 not a pdf");
        QTest::newRow("empty") << QByteArray();
    }
    void notAPdfIsRefusedBeforeAnythingIsStored()
    {
        QFETCH(QByteArray, bytes);
        // Created after init has signed in, so the count of 0 below speaks for the upload alone:
        // the bytes are judged before any request is sent.
        apptest::RequestLog log;
        QCOMPARE(failureOf(PdfTemplateStorageService::upload(bytes, QStringLiteral("a.pdf"), school, QStringLiteral("report"))),
                 PdfTemplateStorageService::notPdfMessage);
        QCOMPARE(log.count(), 0);
    }

    // Upload, replace, load (with the cache), remove.
    void uploadReplaceLoadAndRemove()
    {
        const QByteArray first = pdfBytes("first");
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(first, QStringLiteral("الأول.pdf"), school, QStringLiteral("receipt"))),
                 std::optional<QString>());
        const QJsonObject e1 = entryOf(school, QStringLiteral("receiptTemplate"));
        const QString path1 = e1.value(QStringLiteral("objectPath")).toString();
        QVERIFY(path1.startsWith(school + QStringLiteral("/receipt/")));
        QCOMPARE(e1.value(QStringLiteral("fileName")).toString(), QStringLiteral("الأول.pdf"));
        QVERIFY(objectExists(path1));

        // A manager of the school loads it: the school record, then the object; a second load of the same version
        // only reads the record.
        signInAs(manager);
        {
            apptest::RequestLog log;
            QCOMPARE(apptest::await(SchoolPdfTemplateService::loadPdf(school, QStringLiteral("receipt"))), std::optional<QByteArray>(first));
            QCOMPARE(log.count(), 2);
            log.clear();
            QCOMPARE(apptest::await(SchoolPdfTemplateService::loadPdf(school, QStringLiteral("receipt"))), std::optional<QByteArray>(first));
            QCOMPARE(log.count(), 1);
            QVERIFY(!log.urls.first().path().contains(QLatin1String("/storage/")));
        }
        // The cache key joins school, template name and version with bars. Comparing the whole
        // list also shows that nothing else is cached.
        const QString key1 = school + QStringLiteral("|receipt|") + e1.value(QStringLiteral("version")).toString();
        QCOMPARE(SchoolPdfTemplateService::cachedKeys(), QStringList{key1});

        // Replacing: the new object is registered, the old one leaves the bucket, the next load fetches the new
        // version and drops the old bytes.
        signInAs(admin);
        const QByteArray second = pdfBytes("second");
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(second, QStringLiteral("الثاني.pdf"), school, QStringLiteral("receipt"))),
                 std::optional<QString>());
        const QJsonObject e2 = entryOf(school, QStringLiteral("receiptTemplate"));
        // The loader finds its cached bytes by version. With an unchanged version, the next load
        // would return the first file's bytes.
        QVERIFY(e2.value(QStringLiteral("version")) != e1.value(QStringLiteral("version")));
        QVERIFY(!objectExists(path1));
        QVERIFY(objectExists(e2.value(QStringLiteral("objectPath")).toString()));
        signInAs(manager);
        QCOMPARE(apptest::await(SchoolPdfTemplateService::loadPdf(school, QStringLiteral("receipt"))), std::optional<QByteArray>(second));
        QCOMPARE(SchoolPdfTemplateService::cachedKeys(),
                 QStringList{school + QStringLiteral("|receipt|") + e2.value(QStringLiteral("version")).toString()});

        // A student is a member of the school but may not read its stationery.
        signInAs(student);
        // The manager's bytes are still cached here. Without clearing them, the student's load
        // might be answered from memory and would not test the right to read the object.
        SchoolPdfTemplateService::clearCaches();
        QVERIFY(!failureOf(SchoolPdfTemplateService::loadPdf(school, QStringLiteral("receipt"))).isEmpty());

        // Removal: the entry and the object go; loads find nothing; a second removal still succeeds.
        signInAs(admin);
        QCOMPARE(apptest::await(PdfTemplateStorageService::delete_(school, QStringLiteral("receipt"))), std::optional<QString>());
        QVERIFY(entryOf(school, QStringLiteral("receiptTemplate")).isEmpty());
        // Counts by prefix, so it covers the objects of both uploads and not just the latest path.
        QCOMPARE(objectsUnder(school + QStringLiteral("/receipt/")), 0);
        // A school without the template is an empty result and not an error.
        QCOMPARE(apptest::await(SchoolPdfTemplateService::loadPdf(school, QStringLiteral("receipt"))), std::optional<QByteArray>());
        QCOMPARE(apptest::await(PdfTemplateStorageService::delete_(school, QStringLiteral("receipt"))), std::optional<QString>());
    }

    void fiveBytesPassTheContentTest()
    {
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(QByteArray("%PDF-"), QStringLiteral("tiny.pdf"), school,
                                                                  QStringLiteral("receiptA5Landscape"))),
                 std::optional<QString>());
        QCOMPARE(entryOf(school, QStringLiteral("receiptA5LandscapeTemplate")).value(QStringLiteral("sizeBytes")).toInt(), 5);
    }

    void onlyTheAdministratorUploads()
    {
        signInAs(manager);
        // The manager belongs to this very school, so the refusals come from the role and not from
        // membership. The count taken first lets the test hold whatever is already stored under
        // "report".
        const int before = objectsUnder(school + QStringLiteral("/report/"));
        QVERIFY(!failureOf(PdfTemplateStorageService::upload(pdfBytes("m"), QStringLiteral("m.pdf"), school, QStringLiteral("report"))).isEmpty());
        QVERIFY(!failureOf(PdfTemplateStorageService::delete_(school, QStringLiteral("report"))).isEmpty());
        QCOMPARE(objectsUnder(school + QStringLiteral("/report/")), before);
    }

    // The procedure's answer is lost but the school's row shows the new object: success without a warning, and the
    // replaced object stays (its path was in the lost answer).
    void lostAnswerAfterRegistration()
    {
        FaultyBackend faulty;
        PdfTemplateStorageService::setBackend(&faulty);
        // Done with all switches off, so that there is a registered object for the second upload
        // to replace.
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(pdfBytes("a"), QStringLiteral("a.pdf"), school, QStringLiteral("report"))),
                 std::optional<QString>());
        const QString oldPath = entryOf(school, QStringLiteral("reportTemplate")).value(QStringLiteral("objectPath")).toString();
        faulty.failAfterRegistering = true;
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(pdfBytes("b"), QStringLiteral("b.pdf"), school, QStringLiteral("report"))),
                 std::optional<QString>());
        const QString newPath = entryOf(school, QStringLiteral("reportTemplate")).value(QStringLiteral("objectPath")).toString();
        // Without this check, both existence checks below could pass on one and the same object.
        QVERIFY(newPath != oldPath);
        QVERIFY(objectExists(newPath));
        QVERIFY(objectExists(oldPath));
    }

    void failedRegistrationRemovesTheNewObject()
    {
        FaultyBackend faulty;
        PdfTemplateStorageService::setBackend(&faulty);
        const int before = objectsUnder(school + QStringLiteral("/receiptA5Portrait/"));
        faulty.failBeforeRegistering = true;
        // The caller gets the error of the failed registration itself, even though the service
        // goes on to look up the row and remove the object before reporting it.
        QCOMPARE(failureOf(PdfTemplateStorageService::upload(pdfBytes("c"), QStringLiteral("c.pdf"), school, QStringLiteral("receiptA5Portrait"))),
                 QStringLiteral("انقطع الاتصال قبل التسجيل"));
        QCOMPARE(faulty.removed.size(), 1);
        QCOMPARE(objectsUnder(school + QStringLiteral("/receiptA5Portrait/")), before);
        // When the row cannot be found, the object stays.
        faulty.rowUnreadable = true;
        // Registration still fails here, and now the row cannot show whether the new object is in
        // use. Removing it could leave a record pointing at a missing file, so the count rises by
        // one and the list of removals stays at one.
        QVERIFY(!failureOf(PdfTemplateStorageService::upload(pdfBytes("d"), QStringLiteral("d.pdf"), school, QStringLiteral("receiptA5Portrait"))).isEmpty());
        QCOMPARE(objectsUnder(school + QStringLiteral("/receiptA5Portrait/")), before + 1);
        QCOMPARE(faulty.removed.size(), 1);
    }

    void leftoverObjectsGiveWarnings()
    {
        FaultyBackend faulty;
        PdfTemplateStorageService::setBackend(&faulty);
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(pdfBytes("e"), QStringLiteral("e.pdf"), school, QStringLiteral("report"))),
                 std::optional<QString>());
        faulty.removalFails = true;
        // A failed clean-up does not undo the upload: the call returns a warning text where a
        // clean success returns no value, and it does not throw.
        QCOMPARE(apptest::await(PdfTemplateStorageService::upload(pdfBytes("f"), QStringLiteral("f.pdf"), school, QStringLiteral("report"))),
                 std::optional<QString>(PdfTemplateStorageService::previousLeftWarning));
        QCOMPARE(apptest::await(PdfTemplateStorageService::delete_(school, QStringLiteral("report"))),
                 std::optional<QString>(PdfTemplateStorageService::removedLeftWarning));
        // The entry is gone although its object could not be removed, so the school no longer
        // shows a template.
        QVERIFY(entryOf(school, QStringLiteral("reportTemplate")).isEmpty());
    }

    // The procedure's write of the school record reaches a live list of the schools (the template page's).
    void theSchoolListSeesTheChange()
    {
        QObject context;
        QString seenFile;
        int deliveries = 0;
        auto stream = SeftaDocumentStore::streamCollection(QStringLiteral("schools"));
        // Each delivery brings a list of rows, from which only this test's school is picked. The
        // callback writes to local variables by reference, so it must not run after the test has
        // returned.
        auto sub = stream.listen(&context, [&](const QList<QJsonObject> &rows) {
            ++deliveries;
            for (const QJsonObject &row : rows)
                if (row.value(QStringLiteral("_documentId")).toString() == school)
                    seenFile = row.value(QStringLiteral("pdfTemplates")).toObject().value(QStringLiteral("reportTemplate")).toObject()
                                   .value(QStringLiteral("fileName")).toString();
        });
        // The first delivery has to arrive before the upload. Otherwise the new name could come
        // with the initial list, and the test would not show that a change reaches a listener.
        QVERIFY(apptest::waitUntil([&] { return deliveries > 0; }));
        apptest::await(PdfTemplateStorageService::upload(pdfBytes("live"), QStringLiteral("حي.pdf"), school, QStringLiteral("report")));
        // No other test uploads under this file name, so a match cannot come from an entry left by
        // an earlier one.
        QVERIFY(apptest::waitUntil([&] { return seenFile == QStringLiteral("حي.pdf"); }, 15000));
    }
};

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_MAIN(TestPdfTemplateStorage)
#include "test_pdf_template_storage.moc"
