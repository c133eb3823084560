// Upload preparation: the signature and size limits with their messages, the lossless rewrite in a worker thread,
// signed files left as they are, and untrusted files (damaged, encrypted, deeply nested) handled safely.
#include "pdf_test_support.h"

#include "core/sefta_error.h"
#include "services/pdf/school_pdf_upload.h"
#include "services/pdf/sefta_pdf_document.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QThread>
#include <QtTest>

// The qpdf headers read this macro, so it has to be defined before the first of them. At 4 they no
// longer provide PointerHolder, and buffers are held in std::shared_ptr, as below.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <atomic>

using namespace PdfTestSupport;

namespace {

// Writes one filled blue square per line, 27 to 29 bytes each, with x running from 0 to 499 and
// starting again. Such repetitive text deflates very well, and the line count sets the file size.
QByteArray repeatedContent(int times)
{
    QByteArray content;
    for (int i = 0; i < times; ++i)
        content += "0 0 1 rg " + QByteArray::number(i % 500) + " 10 100 100 re f\n";
    return content;
}

// A page whose content stream is stored uncompressed, with an image stream that already has a filter.
QByteArray compressiblePdf(const QByteArray &content, const QByteArray &extraDictEntry = {})
{
    // Not real JPEG data. The page content never draws Im1, so rendering does not depend on
    // decoding it.
    const QByteArray image("FAKE-JPEG-DATA-THAT-MUST-STAY-AS-IT-IS");
    // The references such as "4 0 R" rely on the order of this list: catalog 1, page tree 2, page
    // 3, content 4, image 5.
    return rawPdf({"<< /Type /Catalog /Pages 2 0 R >>",
                   "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                   "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /XObject << /Im1 5 0 R >> >> " +
                       extraDictEntry + " >>",
                   "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
                   "<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 "
                   "/Filter /DCTDecode /Length " + QByteArray::number(image.size()) + " >>\nstream\n" + image + "\nendstream"});
}

// Adds a signature dictionary to the page. The signature itself is not valid; the file only needs
// to contain "/ByteRange".
QByteArray signedPdf(int contentRepeats)
{
    return compressiblePdf(repeatedContent(contentRepeats),
                           "/Sig << /Type /Sig /ByteRange [0 100 200 300] /Contents <00> >>");
}

// Keeps the bytes beside the QPDF object, which reads from that memory on demand and does not take
// a copy.
struct Loaded
{
    QPDF pdf;
    QByteArray bytes;
};

std::unique_ptr<Loaded> load(const QByteArray &bytes)
{
    auto l = std::make_unique<Loaded>();
    // Must come before the next line, which passes a pointer into this member. The heap object
    // then keeps both at a fixed address.
    l->bytes = bytes;
    l->pdf.processMemoryFile("check", l->bytes.constData(), size_t(l->bytes.size()));
    return l;
}

// Marks the message with the kind of error, so a comparison checks both. Format errors carry text
// meant for the user; unreadableFilesAreRefused() shows how the others are replaced.
QString failureOf(QCoro::Task<QByteArray> &&task)
{
    try {
        wait(std::move(task));
    } catch (const SeftaError &e) {
        return (e.isFormat() ? QStringLiteral("format: ") : QStringLiteral("other: ")) + e.message();
    }
    return QString();
}

} // namespace

// Tests that count runs, choose the result size or look at the thread pass their own optimiser as
// the third argument. The others use the default one.
class TestSchoolPdfUpload : public QObject
{
    Q_OBJECT

private slots:
    void notAPdfIsRefusedWithoutAWorker_data();
    void notAPdfIsRefusedWithoutAWorker();
    void sizeLimits_data();
    void sizeLimits();
    void uncompressedStreamsAreDeflatedLosslessly();
    void signedFilesComeBackUnchanged();
    void largeSignedFileIsRefused();
    void alreadyCompressedFileIsNotMadeLarger();
    void unreadableFilesAreRefused_data();
    void unreadableFilesAreRefused();
    void deeplyNestedFileIsWalkedWithoutRecursion();
    void runsInAWorkerAndReportsProgressOnTheUiThread();
    void twoPreparationsRunIndependently();
};

void TestSchoolPdfUpload::notAPdfIsRefusedWithoutAWorker_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    // One byte short of the five-byte signature "%PDF-".
    QTest::newRow("four bytes") << QByteArray("%PDF");
    QTest::newRow("other signature") << QByteArray("%PDX-1.7 lots of bytes");
    QTest::newRow("text") << QByteArray("hello, this is not a pdf");
}

void TestSchoolPdfUpload::notAPdfIsRefusedWithoutAWorker()
{
    QFETCH(QByteArray, bytes);
    // Atomic because the optimiser is run on a worker thread while the test reads the counter on
    // its own thread.
    std::atomic<int> runs = 0;
    auto optimizer = [&runs](const QByteArray &in, const SchoolPdfUpload::Progress &) { ++runs; return in; };
    QCOMPARE(failureOf(SchoolPdfUpload::prepare(bytes, {}, optimizer)),
             QStringLiteral("format: ") + QStringLiteral("الملف ليس PDF صالحًا"));
    QCOMPARE(runs.load(), 0);
}

// Both limits are inclusive and count in units of 1024: 100 × 1024 × 1024 = 104857600 bytes for
// the input and 25 × 1024 × 1024 = 26214400 for the result.
void TestSchoolPdfUpload::sizeLimits_data()
{
    QTest::addColumn<qint64>("inputSize");
    QTest::addColumn<qint64>("resultSize");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("runs");
    const QString tooLarge = QStringLiteral("format: الملف كبير جدًا للمعالجة على الجهاز؛ اختر ملفًا أصغر من 100 ميغابايت");
    const QString stillTooLarge = QStringLiteral(
        "format: بقي الملف أكبر من حد خدمة الرفع بعد التحسين (25 ميغابايت). قسّمه إلى أكثر من ملف؛ لا يمكن تقليله أكثر دون تغيير محتواه أو جودة صوره.");
    // The signature alone is enough to reach the optimiser; the file's structure is not judged
    // before that.
    QTest::newRow("five bytes") << qint64(5) << qint64(5) << QString() << 1;
    QTest::newRow("input at the limit") << qint64(104857600) << qint64(1000) << QString() << 1;
    // Zero runs: an input that is too large is turned away before the optimiser starts.
    QTest::newRow("input one byte over") << qint64(104857601) << qint64(1000) << tooLarge << 0;
    // 30000000 bytes is above the result limit but below the input limit, so only the size after
    // optimising decides.
    QTest::newRow("result at the limit") << qint64(30000000) << qint64(26214400) << QString() << 1;
    QTest::newRow("result one byte over") << qint64(30000000) << qint64(26214401) << stillTooLarge << 1;
}

void TestSchoolPdfUpload::sizeLimits()
{
    QFETCH(qint64, inputSize);
    QFETCH(qint64, resultSize);
    QFETCH(QString, failure);
    QFETCH(int, runs);
    QByteArray input(inputSize, ' ');
    // Overwrites the first five spaces, so the size stays exactly inputSize.
    input.replace(0, 5, "%PDF-");
    std::atomic<int> seen = 0;
    auto optimizer = [&](const QByteArray &in, const SchoolPdfUpload::Progress &) {
        ++seen;
        // QCOMPARE leaves the function with a bare return, which does not fit a lambda that
        // returns bytes, so a wrong size is thrown instead.
        if (in.size() != inputSize)
            throw SeftaError::state(QStringLiteral("wrong input"));
        return QByteArray(resultSize, 'x');
    };
    QByteArray result;
    QString got;
    try {
        result = wait(SchoolPdfUpload::prepare(input, {}, optimizer));
    } catch (const SeftaError &e) {
        // The prefix is fixed here to match the expected texts; the line below checks that the
        // error really is a format error.
        got = QStringLiteral("format: ") + e.message();
        QVERIFY(e.isFormat());
    }
    QCOMPARE(got, failure);
    QCOMPARE(seen.load(), runs);
    if (failure.isEmpty())
        QCOMPARE(result.size(), resultSize);
}

void TestSchoolPdfUpload::uncompressedStreamsAreDeflatedLosslessly()
{
    const QByteArray content = repeatedContent(20000);
    const QByteArray input = compressiblePdf(content);
    const QByteArray output = wait(SchoolPdfUpload::prepare(input));
    // The content is about 575 KB of nearly identical lines, so a result above a fifth of the
    // input would mean the stream was not deflated.
    QVERIFY2(output.size() < input.size() / 5, qPrintable(QString::number(output.size())));

    auto before = load(input);
    auto after = load(output);
    QCOMPARE(QPDFPageDocumentHelper(after->pdf).getAllPages().size(), size_t(1));
    QPDFObjectHandle page = QPDFPageDocumentHelper(after->pdf).getAllPages().at(0).getObjectHandle();
    QPDFObjectHandle contents = page.getKey("/Contents");
    QCOMPARE(QString::fromStdString(contents.getDict().getKey("/Filter").getName()), QStringLiteral("/FlateDecode"));
    // Decodes the stream before comparing, since lossless means that the content after decoding is
    // the same, not the stored bytes.
    std::shared_ptr<Buffer> decoded = contents.getStreamData(qpdf_dl_generalized);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(decoded->getBuffer()), qsizetype(decoded->getSize())), content);
    // The image keeps its filter and its bytes.
    QPDFObjectHandle image = page.getKey("/Resources").getKey("/XObject").getKey("/Im1");
    QCOMPARE(QString::fromStdString(image.getDict().getKey("/Filter").getName()), QStringLiteral("/DCTDecode"));
    // Takes the stored bytes without applying the filter, which shows that the image data was
    // copied and not encoded again.
    std::shared_ptr<Buffer> raw = image.getRawStreamData();
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(raw->getBuffer()), qsizetype(raw->getSize())),
             QByteArray("FAKE-JPEG-DATA-THAT-MUST-STAY-AS-IT-IS"));
    // The page still looks the same.
    QCOMPARE(render(output, 0, 36), render(input, 0, 36));
}

void TestSchoolPdfUpload::signedFilesComeBackUnchanged()
{
    // The same amount of content shrinks to under a fifth in the test above, so identical output
    // here is due to the signature marker.
    const QByteArray input = signedPdf(20000);
    QCOMPARE(wait(SchoolPdfUpload::prepare(input)), input);
    // "/ByteRange" anywhere in the raw bytes counts, even in page text.
    const QByteArray text = compressiblePdf(repeatedContent(5000) + "BT (/ByteRange) Tj ET\n");
    QCOMPARE(wait(SchoolPdfUpload::prepare(text)), text);
}

void TestSchoolPdfUpload::largeSignedFileIsRefused()
{
    // 26214400 / 25 = 1048576 lines of at least 27 bytes each give no less than 28311552 bytes:
    // above the result limit, yet well below the input limit.
    const QByteArray input = signedPdf(26214400 / 25);   // ~26 MB of page content that would compress well
    QVERIFY(input.size() > SchoolPdfUpload::maxResultBytes);
    // A signed file is not rewritten, so its own size is held against the result limit, and the
    // refusal is the one for a file still too large.
    QCOMPARE(failureOf(SchoolPdfUpload::prepare(input)),
             QStringLiteral("format: بقي الملف أكبر من حد خدمة الرفع بعد التحسين (25 ميغابايت). قسّمه إلى أكثر من ملف؛ "
                            "لا يمكن تقليله أكثر دون تغيير محتواه أو جودة صوره."));
}

void TestSchoolPdfUpload::alreadyCompressedFileIsNotMadeLarger()
{
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("ملف مضغوط أصلاً"));
    const QByteArray input = doc.toPdf();
    const QByteArray output = wait(SchoolPdfUpload::prepare(input));
    QVERIFY(output.size() <= input.size());
    // Stricter than the line above: a rewrite of equal size but different bytes is not accepted,
    // so without a gain the original must come back.
    QVERIFY(output == input || output.size() < input.size());
}

void TestSchoolPdfUpload::unreadableFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    const QByteArray good = compressiblePdf(repeatedContent(100));
    QTest::newRow("damaged") << QByteArray("%PDF-1.4\nthis is not really a pdf\n") << SchoolPdfUpload::damagedMessage;
    QTest::newRow("password to open") << encrypted(good, "user", "owner") << SchoolPdfUpload::encryptedMessage;
    // With an empty user password the file opens without asking for one, but it is encrypted all
    // the same and gets the same refusal.
    QTest::newRow("owner password only") << encrypted(good, "", "owner") << SchoolPdfUpload::encryptedMessage;
}

void TestSchoolPdfUpload::unreadableFilesAreRefused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    try {
        wait(SchoolPdfUpload::prepare(bytes));
        QFAIL("an unreadable file was prepared");
    } catch (const SeftaError &e) {
        // Not a format error: the message holds the exact reason, and messageFor() swaps it for
        // one general text.
        QVERIFY(!e.isFormat());
        QCOMPARE(e.message(), reason);
        // What the uploading pages show for it.
        QCOMPARE(SchoolPdfUpload::messageFor(e), QStringLiteral("تعذر تجهيز PDF؛ تأكد أنه صالح وغير محمي بكلمة مرور"));
    }
    // A format error passes through messageFor() unchanged.
    QCOMPARE(SchoolPdfUpload::messageFor(SeftaError::format(SchoolPdfUpload::notPdfMessage)), SchoolPdfUpload::notPdfMessage);
}

void TestSchoolPdfUpload::deeplyNestedFileIsWalkedWithoutRecursion()
{
    // 200,000 dictionaries each referring to the next, then a page content worth compressing: a recursive walk
    // would run out of stack in a worker thread long before the end.
    const QByteArray input = deeplyNestedPdf(200000, repeatedContent(20000));
    const QByteArray output = wait(SchoolPdfUpload::prepare(input));
    QVERIFY(output.size() < input.size());
    auto after = load(output);
    QPDFObjectHandle link = QPDFPageDocumentHelper(after->pdf).getAllPages().at(0).getObjectHandle()
                                .getKey("/Resources").getKey("/Chain");
    // Walks the chain in a loop, so the check itself does not use stack for each level either.
    int depth = 0;
    while (link.isDictionary() && link.hasKey("/Next")) {
        link = link.getKey("/Next");
        ++depth;
    }
    // 200,000 dictionaries have 199,999 links between them. The last one carries /End instead of
    // /Next, which shows that the chain was not cut short.
    QCOMPARE(depth, 199999);
    QVERIFY(link.hasKey("/End"));
}

void TestSchoolPdfUpload::runsInAWorkerAndReportsProgressOnTheUiThread()
{
    QList<int> values;
    // Stays true only while every progress call arrives on the UI thread; one call from another
    // thread turns it false for good.
    bool offUiThread = true;
    QThread *ui = QThread::currentThread();
    std::atomic<QThread *> worker = nullptr;
    auto optimizer = [&](const QByteArray &in, const SchoolPdfUpload::Progress &progress) {
        worker = QThread::currentThread();
        for (int p = 10; p <= 90; p += 10) {
            progress(p);
            QThread::msleep(5);
        }
        // Called without a progress callback, so the optimiser adds no values of its own. The loop
        // stops at 90, and the final 100 therefore comes from prepare().
        return optimizeSchoolPdf(in);
    };
    auto progress = [&](int p) {
        offUiThread = offUiThread && QThread::currentThread() == ui;
        values.append(p);
    };
    wait(SchoolPdfUpload::prepare(compressiblePdf(repeatedContent(2000)), progress, optimizer));
    QVERIFY(worker.load() != nullptr && worker.load() != ui);
    QVERIFY(offUiThread);
    // Checked first because last() must not be called on an empty list.
    QVERIFY(!values.isEmpty());
    QCOMPARE(values.last(), 100);
    QVERIFY(std::is_sorted(values.begin(), values.end()));

    // The real optimiser reports its own progress too, here into the widget the uploading pages show.
    SchoolPdfPreparationProgress shown;
    auto toWidget = shown.progressCallback();
    // Without this, the 100 left over from the first run could satisfy the checks on the second.
    values.clear();
    wait(SchoolPdfUpload::prepare(compressiblePdf(repeatedContent(20000)), [&](int p) { progress(p); toWidget(p); }));
    QVERIFY(values.size() >= 2);
    QCOMPARE(values.last(), 100);
    QCOMPARE(shown.percent(), 100);
}

void TestSchoolPdfUpload::twoPreparationsRunIndependently()
{
    const QByteArray a = compressiblePdf(repeatedContent(30000));
    const QByteArray b = signedPdf(1000);
    QByteArray outA, outB;
    int done = 0;
    // The input is taken by value, so the coroutine keeps its own copy while suspended. The output
    // and the counter are references, and the lambda holds its captures, so all of them must
    // outlive both tasks.
    auto run = [&](QByteArray in, QByteArray &out) -> QCoro::Task<> {
        out = co_await SchoolPdfUpload::prepare(in);
        ++done;
    };
    // A QCoro task starts running when it is called, so both preparations are under way before the
    // loop below begins.
    QCoro::Task<> first = run(a, outA);
    QCoro::Task<> second = run(b, outB);
    // Waits at most about 5 seconds (500 × 10 ms). qWait() keeps the event loop running, which a
    // plain sleep would not do.
    for (int i = 0; i < 500 && done < 2; ++i)
        QTest::qWait(10);
    QCOMPARE(done, 2);
    // One input shrinks and the other, being signed, must come back unchanged, so results that
    // were swapped or mixed would fail one of these checks.
    QVERIFY(outA.size() < a.size());
    QCOMPARE(outB, b);
}

QTEST_MAIN(TestSchoolPdfUpload)

#include "test_school_pdf_upload.moc"
