// School templates: which entry is read, the reference checks, the per-version cache, legacy chunks, and the
// background (the first page at 144 dpi, or the built-in picture).
#include "pdf_test_support.h"

#include "core/sefta_error.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_fonts.h"

#include <QApplication>
#include <QJsonArray>
#include <QtTest>

using namespace PdfTestSupport;

namespace {

// Stands in for the remote store: tests fill the three hashes, hand its address to the service,
// and afterwards read the logs to see what was asked for and in which order.
class FakeSource : public SchoolPdfTemplateSource
{
public:
    QHash<QString, QJsonObject> schools;
    QHash<QString, QByteArray> objects;          // "bucket/path" -> bytes
    QHash<QString, QJsonObject> chunks;
    // Holds object paths without the bucket. Failed attempts are in here too, because download()
    // logs before it looks the object up.
    QStringList downloads;
    QStringList chunkReads;
    int schoolReads = 0;

    // QHash::value() yields an empty object for an unknown id, so a missing school document
    // arrives as an empty one and not as an error.
    QCoro::Task<QJsonObject> readSchool(QString schoolId) override
    {
        ++schoolReads;
        co_return schools.value(schoolId);
    }
    QCoro::Task<QByteArray> download(QString bucket, QString objectPath) override
    {
        // Logged ahead of the lookup, so a test that expects an empty list also catches a request
        // that would have thrown.
        downloads.append(objectPath);
        const QString key = bucket + QLatin1Char('/') + objectPath;
        if (!objects.contains(key))
            throw SeftaError::state(QStringLiteral("Object not found"));
        co_return objects.value(key);
    }
    // Returns nullopt for an absent document, which keeps it apart from a document that exists but
    // holds unusable bytes. incompleteChunksFail() exercises both.
    QCoro::Task<std::optional<QJsonObject>> readChunk(QString documentId) override
    {
        chunkReads.append(documentId);
        if (!chunks.contains(documentId))
            co_return std::nullopt;
        co_return chunks.value(documentId);
    }
};

// Builds a bucket-style template entry. The version is a QJsonValue because the tests pass
// numbers, strings and null.
QJsonObject bucketEntry(const QString &path, const QJsonValue &version, const QString &bucket = SchoolPdfTemplateService::bucket)
{
    return {{QStringLiteral("storage"), QStringLiteral("supabaseStorage")},
            {QStringLiteral("bucket"), bucket},
            {QStringLiteral("objectPath"), path},
            {QStringLiteral("version"), version},
            {QStringLiteral("fileName"), QStringLiteral("قالب.pdf")}};
}

// Gives the JSON form in which legacy chunks hold their bytes: one number from 0 to 255 for each
// byte.
QJsonArray asNumbers(const QByteArray &bytes)
{
    QJsonArray list;
    // Plain char may be signed, so without the quint8 cast a byte such as 0x89 could be stored as
    // -119 instead of 137.
    for (char c : bytes)
        list.append(int(quint8(c)));
    return list;
}

// Runs the task to its end and turns a SeftaError into its message. An empty string means the load
// finished, with or without a template; other exception types pass through to the test.
QString failureOf(QCoro::Task<std::optional<QByteArray>> &&task)
{
    try {
        wait(std::move(task));
    } catch (const SeftaError &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and each data row, so a row never
// sees the documents, logs or cached bytes of the one before.
class TestSchoolPdfTemplates : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void entryKeys_data();
    void entryKeys();
    void schoolsWithoutTemplatesGetTheBuiltinBackground_data();
    void schoolsWithoutTemplatesGetTheBuiltinBackground();
    void referenceChecks_data();
    void referenceChecks();
    void flatDottedKeyIsAccepted();
    void oneVersionPerSchoolAndTypeIsCached();
    void legacyChunksAreJoinedInOrder();
    void incompleteChunksFail_data();
    void incompleteChunksFail();
    void backgroundIsTheFirstPageAt144Dpi();
    void backgroundOfATemplateWithoutPagesIsTheBuiltinOne();
    void vectorBackgroundForTheLayoutHelper();
    void withoutASourceLoadsFail();

private:
    FakeSource m_source;
};

// The order matters little here, but all three steps are needed: the service is used through
// static calls, so its state outlives a single test.
void TestSchoolPdfTemplates::init()
{
    // Assigning a new object empties the hashes and resets the logs and the counter, while the
    // address given to the service stays the same.
    m_source = FakeSource();
    // Several tests load school s1, type report, version 1 with different bytes. They share the
    // key "s1|report|1", so a leftover entry would answer with the template of an earlier test.
    SchoolPdfTemplateService::clearCaches();
    SchoolPdfTemplateService::setSource(&m_source);
}

// Also runs after a failed check, so the service is not left pointing at the member of this test
// object.
void TestSchoolPdfTemplates::cleanup()
{
    SchoolPdfTemplateService::setSource(nullptr);
}

void TestSchoolPdfTemplates::entryKeys_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("key");
    QTest::newRow("report") << QStringLiteral("report") << QStringLiteral("reportTemplate");
    QTest::newRow("receipt") << QStringLiteral("receipt") << QStringLiteral("receiptTemplate");
    QTest::newRow("A5 portrait") << QStringLiteral("receiptA5Portrait") << QStringLiteral("receiptA5PortraitTemplate");
    QTest::newRow("A5 landscape") << QStringLiteral("receiptA5Landscape") << QStringLiteral("receiptA5LandscapeTemplate");
    // A type outside the four known ones falls back to the report entry. referenceChecks_data()
    // shows what this means for the path check.
    QTest::newRow("other") << QStringLiteral("letter") << QStringLiteral("reportTemplate");
}

void TestSchoolPdfTemplates::entryKeys()
{
    QFETCH(QString, type);
    QFETCH(QString, key);
    QCOMPARE(SchoolPdfTemplateService::entryKey(type), key);
}

// Each row is a different way of having no usable template. All of them must count as "no
// template" and not as an error.
void TestSchoolPdfTemplates::schoolsWithoutTemplatesGetTheBuiltinBackground_data()
{
    QTest::addColumn<QString>("schoolId");
    QTest::addColumn<QJsonObject>("school");
    // Two spaces, not an empty string: the id counts as empty only after trimming.
    QTest::newRow("empty school id") << QStringLiteral("  ") << QJsonObject();
    // An empty object is what the fake returns for an unknown id anyway, so inserting one is equal
    // to having no document.
    QTest::newRow("missing document") << QStringLiteral("s9") << QJsonObject();
    QTest::newRow("no pdfTemplates") << QStringLiteral("s1") << QJsonObject{{QStringLiteral("name"), QStringLiteral("النور")}};
    QTest::newRow("empty entry") << QStringLiteral("s1")
                                 << QJsonObject{{QStringLiteral("pdfTemplates"), QJsonObject{{QStringLiteral("reportTemplate"), QJsonObject()}}}};
    QTest::newRow("entry not a map") << QStringLiteral("s1")
                                     << QJsonObject{{QStringLiteral("pdfTemplates"), QJsonObject{{QStringLiteral("reportTemplate"), 5}}}};
    // Path and bucket are both valid here, so the null version alone makes the entry count as
    // absent.
    QTest::newRow("no version") << QStringLiteral("s1")
                                << QJsonObject{{QStringLiteral("pdfTemplates"),
                                                QJsonObject{{QStringLiteral("reportTemplate"), bucketEntry(QStringLiteral("s1/report/1_a.pdf"), QJsonValue())}}}};
    // Has a version but neither a storage reference nor a chunk count, so there is nothing to read
    // the bytes from.
    QTest::newRow("neither bucket nor chunks") << QStringLiteral("s1")
                                               << QJsonObject{{QStringLiteral("pdfTemplates"),
                                                               QJsonObject{{QStringLiteral("reportTemplate"), QJsonObject{{QStringLiteral("version"), 3}}}}}};
}

void TestSchoolPdfTemplates::schoolsWithoutTemplatesGetTheBuiltinBackground()
{
    QFETCH(QString, schoolId);
    QFETCH(QJsonObject, school);
    m_source.schools.insert(schoolId, school);
    const QByteArray builtin = SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset);
    // The rows fill in reportTemplate at most, so for the other three types the entry is missing
    // altogether.
    for (const QString &type : {QStringLiteral("report"), QStringLiteral("receipt"), QStringLiteral("receiptA5Portrait"),
                               QStringLiteral("receiptA5Landscape")}) {
        // The two loaders report the same situation differently: loadPdf() gives nullopt, while
        // loadBackgroundPng() gives the built-in picture byte for byte.
        QVERIFY(!wait(SchoolPdfTemplateService::loadPdf(schoolId, type)).has_value());
        QCOMPARE(wait(SchoolPdfTemplateService::loadBackgroundPng(schoolId, type)), builtin);
    }
    QVERIFY(m_source.downloads.isEmpty());
    // Covers all eight loads of the loop: a blank id must be settled without asking the source for
    // a document.
    if (schoolId.trimmed().isEmpty())
        QCOMPARE(m_source.schoolReads, 0);
}

// The test stores every entry under school s1 and the key reportTemplate, so a path is acceptable
// only for that school and the requested type.
void TestSchoolPdfTemplates::referenceChecks_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QJsonObject>("entry");
    QTest::addColumn<QString>("failure");
    const QString invalid = QStringLiteral("مرجع قالب PDF غير صالح");
    QTest::newRow("good") << QStringLiteral("report") << bucketEntry(QStringLiteral("s1/report/1700_ab.pdf"), 1) << QString();
    QTest::newRow("another school") << QStringLiteral("report") << bucketEntry(QStringLiteral("s2/report/1700_ab.pdf"), 1) << invalid;
    // "s10/report/" also starts with "s1", so comparing the bare id as a prefix would let this
    // path in. The slash after the id has to be part of the comparison.
    QTest::newRow("school id as a prefix") << QStringLiteral("report") << bucketEntry(QStringLiteral("s10/report/1_a.pdf"), 1) << invalid;
    QTest::newRow("another type") << QStringLiteral("report") << bucketEntry(QStringLiteral("s1/receipt/1_a.pdf"), 1) << invalid;
    // The path is fine for s1 and report; only the bucket differs.
    QTest::newRow("another bucket") << QStringLiteral("report")
                                    << bucketEntry(QStringLiteral("s1/report/1_a.pdf"), 1, QStringLiteral("public")) << invalid;
    // The text starts with "s1/report/", so a prefix check alone would pass it. Resolved, the two
    // ".." steps cancel "s1/report" and leave "s2/report/x.pdf", a file of another school.
    QTest::newRow("climbing out") << QStringLiteral("report") << bucketEntry(QStringLiteral("s1/report/../../s2/report/x.pdf"), 1)
                                  << invalid;
    // Another type text reads the report entry but checks the path against its own text.
    QTest::newRow("unknown type") << QStringLiteral("letter") << bucketEntry(QStringLiteral("s1/report/1700_ab.pdf"), 1) << invalid;
    // Removes the key itself, since bucketEntry() would otherwise leave an empty string in its
    // place.
    QJsonObject noPath = bucketEntry(QString(), 1);
    noPath.remove(QStringLiteral("objectPath"));
    QTest::newRow("no path") << QStringLiteral("report") << noPath << invalid;
}

void TestSchoolPdfTemplates::referenceChecks()
{
    QFETCH(QString, type);
    QFETCH(QJsonObject, entry);
    QFETCH(QString, failure);
    m_source.schools.insert(QStringLiteral("s1"),
                           {{QStringLiteral("pdfTemplates"), QJsonObject{{QStringLiteral("reportTemplate"), entry}}}});
    const QByteArray tpl = makeTemplate();
    // This is the only stored object. A wrong path that slipped past the check would end in
    // "Object not found", which differs from the expected message.
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1700_ab.pdf"), tpl);
    // failureOf() returns an empty string on success, so one comparison serves the good row and
    // the refused ones.
    QCOMPARE(failureOf(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), type)), failure);
    if (failure.isEmpty()) {
        QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), type)), tpl);
    } else {
        QVERIFY(m_source.downloads.isEmpty());   // nothing is fetched for a reference that does not belong
    }
}

// The entry sits under a single top-level key whose name contains a dot, beside an empty
// pdfTemplates map. An empty map must therefore not end the search.
void TestSchoolPdfTemplates::flatDottedKeyIsAccepted()
{
    const QByteArray tpl = makeTemplate();
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/receipt/5_f.pdf"), tpl);
    m_source.schools.insert(QStringLiteral("s1"), {{QStringLiteral("pdfTemplates"), QJsonObject()},
                                                  {QStringLiteral("pdfTemplates.receiptTemplate"),
                                                   bucketEntry(QStringLiteral("s1/receipt/5_f.pdf"), QStringLiteral("v5"))}});
    QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("receipt"))), tpl);
}

// Follows the cache through a first load, a repeated load, a second type and a version change,
// using the download log and the cached keys as evidence.
void TestSchoolPdfTemplates::oneVersionPerSchoolAndTypeIsCached()
{
    // The two templates differ in colour, so their bytes differ and the comparisons can tell which
    // version was returned.
    const QByteArray v1 = makeTemplate(QSizeF(595.2756, 841.8898), QColor(200, 0, 0));
    const QByteArray v2 = makeTemplate(QSizeF(595.2756, 841.8898), QColor(0, 200, 0));
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1_a.pdf"), v1);
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/2_b.pdf"), v2);
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/receipt/3_c.pdf"), v1);
    // Replaces the whole school document, yet the receipt entry keeps version 9, so a later change
    // concerns the report alone.
    auto setVersion = [this](const QString &path, const QJsonValue &version) {
        m_source.schools.insert(QStringLiteral("s1"),
                               {{QStringLiteral("pdfTemplates"),
                                 QJsonObject{{QStringLiteral("reportTemplate"), bucketEntry(path, version)},
                                             {QStringLiteral("receiptTemplate"), bucketEntry(QStringLiteral("s1/receipt/3_c.pdf"), 9)}}}});
    };
    setVersion(QStringLiteral("s1/report/1_a.pdf"), 1);
    QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))), v1);
    QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))), v1);
    // Two loads, one download: the second answer came from the cache.
    QCOMPARE(m_source.downloads.size(), 1);
    wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("receipt")));
    // Keys have the form school|type|version. The report was loaded first but is listed second, so
    // the expected list is in alphabetical order and not in load order.
    QCOMPARE(SchoolPdfTemplateService::cachedKeys(),
             QStringList({QStringLiteral("s1|receipt|9"), QStringLiteral("s1|report|1")}));

    // A new upload changes the version: the next load fetches the new object and drops the old bytes.
    setVersion(QStringLiteral("s1/report/2_b.pdf"), QStringLiteral("2025-01-31T10:00:00.000Z"));
    QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))), v2);
    // One download each for 1_a, 3_c and 2_b. The receipt was not fetched again.
    QCOMPARE(m_source.downloads.size(), 3);
    // Still two keys: the new report version took the place of the old one, and the receipt entry
    // was left alone.
    QCOMPARE(SchoolPdfTemplateService::cachedKeys(),
             QStringList({QStringLiteral("s1|receipt|9"), QStringLiteral("s1|report|2025-01-31T10:00:00.000Z")}));
}

// Chunk ids are built from school, type, version and a three-digit index counted from 000. The
// joined bytes must equal the original template.
void TestSchoolPdfTemplates::legacyChunksAreJoinedInOrder()
{
    const QByteArray tpl = makeTemplate();
    // Integer division, so the last piece takes the remainder: a size of 1000 would split into
    // 333, 333 and 334 bytes.
    const qsizetype third = tpl.size() / 3;
    // A chunk count of 3.9 must be cut down to 3. Rounding it to 4 would ask for a fourth chunk
    // that is not stored, and the load would fail.
    m_source.schools.insert(QStringLiteral("s1"),
                           {{QStringLiteral("_documentId"), QStringLiteral("s1")},
                            {QStringLiteral("pdfTemplates"),
                             QJsonObject{{QStringLiteral("reportTemplate"),
                                          QJsonObject{{QStringLiteral("version"), 7}, {QStringLiteral("chunkCount"), 3.9}}}}}});
    m_source.chunks.insert(QStringLiteral("s1_report_7_000"), {{QStringLiteral("bytes"), asNumbers(tpl.left(third))}});
    m_source.chunks.insert(QStringLiteral("s1_report_7_001"), {{QStringLiteral("bytes"), asNumbers(tpl.mid(third, third))}});
    m_source.chunks.insert(QStringLiteral("s1_report_7_002"), {{QStringLiteral("bytes"), asNumbers(tpl.mid(2 * third))}});
    QCOMPARE(*wait(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))), tpl);
    // Compares the exact list, so an extra read, a missing read or a different order fails even if
    // the joined bytes are right.
    QCOMPARE(m_source.chunkReads,
             QStringList({QStringLiteral("s1_report_7_000"), QStringLiteral("s1_report_7_001"), QStringLiteral("s1_report_7_002")}));
}

// Both rows spoil the middle chunk only; the first and last are well formed.
void TestSchoolPdfTemplates::incompleteChunksFail_data()
{
    QTest::addColumn<bool>("missing");
    QTest::newRow("a chunk missing") << true;
    QTest::newRow("a chunk without bytes") << false;
}

void TestSchoolPdfTemplates::incompleteChunksFail()
{
    QFETCH(bool, missing);
    m_source.schools.insert(QStringLiteral("s1"),
                           {{QStringLiteral("pdfTemplates"),
                             QJsonObject{{QStringLiteral("reportTemplate"),
                                          QJsonObject{{QStringLiteral("version"), 7}, {QStringLiteral("chunkCount"), 3}}}}}});
    m_source.chunks.insert(QStringLiteral("s1_report_7_000"), {{QStringLiteral("bytes"), asNumbers("%PDF-")}});
    // The document exists here, but its bytes field is a string instead of a list, so finding the
    // document is not enough.
    if (!missing)
        m_source.chunks.insert(QStringLiteral("s1_report_7_001"), {{QStringLiteral("bytes"), QStringLiteral("not a list")}});
    m_source.chunks.insert(QStringLiteral("s1_report_7_002"), {{QStringLiteral("bytes"), asNumbers("x")}});
    // Both cases give the same message, and no partly joined bytes are returned.
    QCOMPARE(failureOf(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))),
             QStringLiteral("قالب PDF المرتبط بالمدرسة غير مكتمل"));
}

// A PDF point is 1/72 inch, so 144 dpi means 2 pixels per point: 595 × 2 = 1190 and 842 × 2 =
// 1684.
void TestSchoolPdfTemplates::backgroundIsTheFirstPageAt144Dpi()
{
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1_a.pdf"), makeTemplate());
    m_source.schools.insert(QStringLiteral("s1"), {{QStringLiteral("pdfTemplates"),
                                                   QJsonObject{{QStringLiteral("reportTemplate"), bucketEntry(QStringLiteral("s1/report/1_a.pdf"), 1)}}}});
    const QByteArray png = wait(SchoolPdfTemplateService::loadBackgroundPng(QStringLiteral("s1"), QStringLiteral("report")));
    QVERIFY(png.startsWith("\x89PNG"));
    QImage image;
    QVERIFY(image.loadFromData(png, "PNG"));
    QCOMPARE(image.size(), QSize(1190, 1684));              // the template page is 595 × 842 pt
    // Pixel (600, 60) lies 300 pt from the left and 30 pt from the top, inside the coloured band.
    QCOMPARE(image.pixel(600, 60), qRgb(0, 90, 200));      // the band
    // qRgb() has an alpha of 255, so a transparent pixel would fail this comparison even if its
    // colour were white.
    QCOMPARE(image.pixel(600, 400), qRgb(255, 255, 255));  // paper, not transparency

    // Broken templates reach the producer as errors.
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1_a.pdf"), "%PDF-broken");
    // The path and version are unchanged, so without clearing, results cached for version 1 could
    // hide the broken bytes.
    SchoolPdfTemplateService::clearCaches();
    QVERIFY_THROWS_EXCEPTION(SeftaError, wait(SchoolPdfTemplateService::loadBackgroundPng(QStringLiteral("s1"), QStringLiteral("report"))));
}

// A well-formed file with no pages is not treated as broken: rasterizeFirstPage() returns empty
// bytes for it, and loadBackgroundPng() then falls back to the built-in picture.
void TestSchoolPdfTemplates::backgroundOfATemplateWithoutPagesIsTheBuiltinOne()
{
    const QByteArray empty = rawPdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    QVERIFY(SchoolPdfTemplateService::rasterizeFirstPage(empty).isEmpty());
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1_a.pdf"), empty);
    m_source.schools.insert(QStringLiteral("s1"), {{QStringLiteral("pdfTemplates"),
                                                   QJsonObject{{QStringLiteral("reportTemplate"), bucketEntry(QStringLiteral("s1/report/1_a.pdf"), 1)}}}});
    QCOMPARE(wait(SchoolPdfTemplateService::loadBackgroundPng(QStringLiteral("s1"), QStringLiteral("report"))),
             SeftaPdfFonts::assetBytes(SeftaPdfBackground::builtinAsset));
}

// loadBackground() hands over the template's own PDF bytes, not a picture of its first page. The
// receipt type has no entry in this school, so it comes back as an image background.
void TestSchoolPdfTemplates::vectorBackgroundForTheLayoutHelper()
{
    const QByteArray tpl = makeTemplate();
    m_source.objects.insert(SchoolPdfTemplateService::bucket + QStringLiteral("/s1/report/1_a.pdf"), tpl);
    m_source.schools.insert(QStringLiteral("s1"), {{QStringLiteral("pdfTemplates"),
                                                   QJsonObject{{QStringLiteral("reportTemplate"), bucketEntry(QStringLiteral("s1/report/1_a.pdf"), 1)}}}});
    const SeftaPdfBackground withTemplate = wait(SchoolPdfTemplateService::loadBackground(QStringLiteral("s1"), QStringLiteral("report")));
    QCOMPARE(withTemplate.kind(), SeftaPdfBackground::Kind::TemplatePdf);
    QCOMPARE(withTemplate.templateBytes(), tpl);
    const SeftaPdfBackground without = wait(SchoolPdfTemplateService::loadBackground(QStringLiteral("s1"), QStringLiteral("receipt")));
    QCOMPARE(without.kind(), SeftaPdfBackground::Kind::Image);
}

// Undoes what init() set up. The load must end in a SeftaError with the service's own message, not
// in nullopt, which would look like a school without a template.
void TestSchoolPdfTemplates::withoutASourceLoadsFail()
{
    SchoolPdfTemplateService::setSource(nullptr);
    QCOMPARE(failureOf(SchoolPdfTemplateService::loadPdf(QStringLiteral("s1"), QStringLiteral("report"))),
             SchoolPdfTemplateService::unavailableMessage);
}

// Defines main(), creates the application object and runs the slots. The moc file is included
// afterwards because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSchoolPdfTemplates)

#include "test_school_pdf_templates.moc"
