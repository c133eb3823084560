// The PDF output: file names and titles, the preview page with print and download, the print-dialog road without a
// navigator, and saved copies under the documents folder.
#include "pdf_test_support.h"
#include "core/coro_copy.h"

#include "pages/pdf/pdf_routes.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_pdf_app_navigator.h"
#include "core/sefta_error.h"
#include "services/pdf/sefta_pdf_archive.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "platform/sefta_pdf_platform.h"
#include "core/clock.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QDir>
#include <QPrinter>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QToolButton>
#include <QtTest>

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

using namespace PdfTestSupport;

namespace {

// Hands out whatever path the test has set. An empty path plays the system that cannot name a
// documents folder, which the failure tests use.
class FakeFolder : public SeftaDocumentsFolder
{
public:
    QString path;
    QString documentsPath() override { return path; }
};

// Notes each path before it answers, so a failed opening is recorded too, and starts no real
// viewer.
class FakeOpener : public SeftaFileOpener
{
public:
    QStringList opened;
    bool succeed = true;
    bool openWithDefaultApplication(const QString &path) override
    {
        opened.append(path);
        return succeed;
    }
};

// Stands in for the print dialog: it keeps what it was asked to print and finishes at once with
// the prepared answer, true for printed and false for cancelled. The arguments are taken by value,
// so they live in the coroutine's own frame and do not depend on the caller's.
class FakePrinter : public SeftaPdfPrinter
{
public:
    struct Job
    {
        QByteArray bytes;
        QString name;
        SeftaPdfPageFormat format;
    };
    QList<Job> jobs;
    bool answer = true;
    QCoro::Task<bool> print(QByteArray bytes, QString jobName, SeftaPdfPageFormat format) override
    {
        jobs.append({bytes, jobName, format});
        co_return answer;
    }
};

// One paragraph, hence one page; the preview test counts on that. Different texts give different
// files, which the test of repeated saves needs.
QByteArray smallPdf(const QString &text = QStringLiteral("معاينة"))
{
    SeftaPdfDocument doc;
    doc.addParagraph(text);
    return doc.toPdf();
}

} // namespace

class TestPdfOutput : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void normalizedFileName_data();
    void normalizedFileName();
    void cleanName_data();
    void cleanName();
    void displayFileNameReadsAsWrittenInRightToLeftText_data();
    void displayFileNameReadsAsWrittenInRightToLeftText();

    void saveWritesUnderTheDocumentsFolderAndOpensTheFile();
    void secondSaveInTheSameSecondKeepsTheFirst();
    void saveFailures_data();
    void saveFailures();

    void previewWithoutNavigatorGoesToThePrintDialog_data();
    void previewWithoutNavigatorGoesToThePrintDialog();
    void layoutPdfShowsThePreviewUntilItIsClosed();
    void layoutFailureReachesTheCaller();
    void previewPageDownloadAndPrint();
    void previewPageDownloadFailureIsShown();
    void printingRendersEveryPage();

private:
    // Replaced in init(), so each run starts in an empty folder. The old QTemporaryDir deletes its
    // folder from disk when the pointer lets go of it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The fakes and the clock are members because only their addresses are handed over; they have
    // to live as long as they are installed.
    FakeFolder m_folder;
    FakeOpener m_opener;
    FakePrinter m_printer;
    ManualClock m_clock;
    const Clock *m_previousClock = nullptr;
};

// QtTest calls this before each test and again before each row of a data-driven one, so what one
// row changes does not reach the next.
void TestPdfOutput::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_folder.path = m_dir->path();
    // Resets the list of opened paths and also sets succeed back to true, which the viewer failure
    // test turns off.
    m_opener = {};
    m_printer.jobs.clear();
    m_printer.answer = true;
    SeftaPdfPlatform::setDocumentsFolder(&m_folder);
    SeftaPdfPlatform::setFileOpener(&m_opener);
    SeftaPdfPlatform::setPrinter(&m_printer);
    // Without a navigator the preview goes to the printer. Tests that want the preview page
    // install a navigator of their own.
    SeftaPdfPlatform::setNavigator(nullptr);
    // The clock counts microseconds, hence the factor 1000 on Qt's milliseconds. The added 250000
    // puts it a quarter of a second past 08:05:02, and the file names must still read
    // 20250131_080502. The clock stays there until it is set again, so saves within one test share
    // the same stamp.
    m_clock.set(QDateTime(QDate(2025, 1, 31), QTime(8, 5, 2)).toMSecsSinceEpoch() * 1000 + 250000);
    // The clock that was in place is kept so that cleanup() can put it back.
    m_previousClock = Clock::setInstance(&m_clock);
}

// Also runs after a failed test. It takes back the pointers to the fakes, and to a navigator that
// lived only inside the test function.
void TestPdfOutput::cleanup()
{
    SeftaPdfPlatform::setDocumentsFolder(nullptr);
    SeftaPdfPlatform::setFileOpener(nullptr);
    SeftaPdfPlatform::setPrinter(nullptr);
    SeftaPdfPlatform::setNavigator(nullptr);
    Clock::setInstance(m_previousClock);
}

// The title column belongs to the normalized name, not to the raw one.
void TestPdfOutput::normalizedFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QString>("title");
    QTest::newRow("empty") << QString() << QStringLiteral("Sefta_Report.pdf") << QStringLiteral("Sefta Report");
    QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("Sefta_Report.pdf") << QStringLiteral("Sefta Report");
    QTest::newRow("arabic") << QStringLiteral("كشف_درجات_الطلاب.pdf") << QStringLiteral("كشف_درجات_الطلاب.pdf")
                            << QStringLiteral("كشف درجات الطلاب");
    // Blanks around the name go, and the ending is recognised in either case but kept as written,
    // so no second .pdf is added.
    QTest::newRow("upper-case ending") << QStringLiteral(" Report.PDF ") << QStringLiteral("Report.PDF")
                                       << QStringLiteral("Report");
    // The name is shorter than the ending itself, a case that a comparison of the last four
    // characters has to survive.
    QTest::newRow("short") << QStringLiteral("ab") << QStringLiteral("ab.pdf") << QStringLiteral("ab");
    // A bare ending counts as a name that already has one: the fallback name is not used, and the
    // title comes out empty.
    QTest::newRow("only the ending") << QStringLiteral(".pdf") << QStringLiteral(".pdf") << QString();
    // Slashes stay, since this name is for showing and for the print job. Only cleanName() below,
    // which makes names for the disk, replaces them.
    QTest::newRow("slashes") << QStringLiteral("تقرير_فصل طالب_2025/01/31") << QStringLiteral("تقرير_فصل طالب_2025/01/31.pdf")
                             << QStringLiteral("تقرير فصل طالب 2025/01/31");
}

void TestPdfOutput::normalizedFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, normalized);
    QFETCH(QString, title);
    QCOMPARE(SeftaPdfOutput::normalizedFileName(name), normalized);
    QCOMPARE(SeftaPdfOutput::normalizedFileName(normalized), normalized);   // a second time changes nothing
    QCOMPARE(SeftaPdfOutput::displayTitle(normalized), title);
}

void TestPdfOutput::cleanName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("clean");
    QTest::newRow("empty") << QString() << QStringLiteral("Sefta_Report");
    // Each of the nine reserved characters becomes one underscore, so ten letters come back with
    // nine underscores between them.
    QTest::newRow("reserved characters") << QStringLiteral("a<b>c:d\"e/f\\g|h?i*j") << QStringLiteral("a_b_c_d_e_f_g_h_i_j");
    QTest::newRow("date with slashes") << QStringLiteral("تقرير_فصل طالب_2025/01/31.pdf")
                                       << QStringLiteral("تقرير_فصل طالب_2025_01_31");
    // Dots at the end are dropped. Here that leaves nothing, so the fallback name steps in.
    QTest::newRow("only dots") << QStringLiteral("....") << QStringLiteral("Sefta_Report");
    // The dots at the end are dropped before the ending is, not after: here .pdf goes last and the
    // dot in front of it stays, while in the next row there is no ending and all three dots go.
    QTest::newRow("dot before the ending") << QStringLiteral("report..pdf") << QStringLiteral("report.");
    QTest::newRow("trailing dots") << QStringLiteral("report...") << QStringLiteral("report");
    // Only one ending is removed, the inner one is part of the name.
    QTest::newRow("ending twice") << QStringLiteral("a.pdf.pdf") << QStringLiteral("a.pdf");
    QTest::newRow("upper-case ending") << QStringLiteral("  Report.PDF  ") << QStringLiteral("Report");
    // The dots may stay because the slashes do not: what is left is one file name and no longer a
    // path through parent folders.
    QTest::newRow("climbing out") << QStringLiteral("../../etc/x") << QStringLiteral(".._.._etc_x");
}

void TestPdfOutput::cleanName()
{
    QFETCH(QString, name);
    QFETCH(QString, clean);
    QCOMPARE(SeftaPdfArchive::cleanName(name), clean);
}

void TestPdfOutput::displayFileNameReadsAsWrittenInRightToLeftText_data()
{
    // latinRun: the part that must read left to right as one piece, to the left of lastArabicWord; empty when the
    // name has no such run.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("latinRun");
    QTest::addColumn<QString>("lastArabicWord");
    QTest::newRow("digits and extension") << QStringLiteral("ترويسة النور 2026.pdf") << QStringLiteral("2026.pdf") << QStringLiteral("النور");
    QTest::newRow("version and extension") << QStringLiteral("قالب v2.pdf") << QStringLiteral("v2.pdf") << QStringLiteral("قالب");
    QTest::newRow("underscores and a date") << QStringLiteral("تقرير_فصل_2025-01-31.pdf") << QStringLiteral("2025-01-31.pdf") << QStringLiteral("فصل");
    // The run is only the letters of the ending. The dot between the Arabic word and the ending
    // has no direction of its own, so the row makes no claim about its place.
    QTest::newRow("Arabic name") << QStringLiteral("وصل.pdf") << QStringLiteral("pdf") << QStringLiteral("وصل");
    // No Arabic word in the name, so the last comparison in the test is skipped.
    QTest::newRow("Latin name") << QStringLiteral("report 2026.pdf") << QStringLiteral("report 2026.pdf") << QString();
}

void TestPdfOutput::displayFileNameReadsAsWrittenInRightToLeftText()
{
    QFETCH(QString, name);
    QFETCH(QString, latinRun);
    QFETCH(QString, lastArabicWord);
    const QString prefix = QStringLiteral("الملف: ");
    const QString shown = prefix + SeftaPdfOutput::displayFileName(name);
    // Only isolation marks are added, every one of them closed.
    QString visible = shown;
    // U+2066 to U+2069 are the Unicode isolates: three that open and one, U+2069, that closes.
    // Other invisible marks are not removed here, so adding one would make the comparison below
    // fail.
    visible.removeIf([](QChar c) { return c.unicode() >= 0x2066 && c.unicode() <= 0x2069; });
    QCOMPARE(visible, prefix + name);
    const auto count = [&](char16_t c) { return shown.count(QChar(c)); };
    // As many closing marks as opening ones, otherwise the isolation would reach into text that
    // follows the name.
    QCOMPARE(count(0x2069), count(0x2066) + count(0x2067) + count(0x2068));

    // Laid out in a right-to-left line: the name sits to the left of the prefix, its Latin run goes left to right
    // and stands to the left of the name's last Arabic word.
    QTextLayout layout(shown, SeftaPdfFonts::font(12));
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough to hold the whole text on one line, so all the positions compared below belong
    // to the same line.
    line.setLineWidth(2000);
    layout.endLayout();
    // Positions inside the runs only: a cursor on the edge between two directions has two places.
    const qsizetype run = shown.indexOf(latinRun);
    QVERIFY(run > 0);
    // For 2026.pdf starting at r, the last character is r + 7 and the loop compares the cursor
    // places from r + 1 up to r + 7. Each must lie to the right of the one before it.
    const int lastInRun = int(run + latinRun.size() - 1);
    for (int i = int(run) + 1; i < lastInRun; ++i)
        QVERIFY2(line.cursorToX(i) < line.cursorToX(i + 1), qPrintable(QString::number(i)));
    // The last place has the largest x of those checked, so if it is left of the prefix the others
    // are too.
    QVERIFY(line.cursorToX(lastInRun) < line.cursorToX(2)); // inside "الملف"
    if (!lastArabicWord.isEmpty()) {
        // Searched from the end, so that the name's last occurrence is taken. The + 1 steps inside
        // the word, away from its edge.
        const qsizetype word = shown.lastIndexOf(lastArabicWord);
        QVERIFY(line.cursorToX(lastInRun) < line.cursorToX(int(word + 1)));
    }
}

void TestPdfOutput::saveWritesUnderTheDocumentsFolderAndOpensTheFile()
{
    const QByteArray bytes = smallPdf();
    const QString path = wait(SeftaPdfArchive::save(bytes, QStringLiteral("تقرير_فصل طالب_2025/01/31.pdf")));
    // The path is made of the documents folder, the program's own subfolder, the cleaned name and
    // the clock's stamp. The three parts of the date keep their digits while the slashes become
    // underscores. Native separators are used on both sides, so the test also holds where they are
    // backslashes.
    const QString expected = QDir::toNativeSeparators(
        m_dir->path() + QStringLiteral("/Sefta PDF/تقرير_فصل طالب_2025_01_31_20250131_080502.pdf"));
    QCOMPARE(path, expected);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
    QCOMPARE(m_opener.opened.size(), 1);
    QCOMPARE(QDir::toNativeSeparators(m_opener.opened.first()), expected);

    // A name of blanks only falls back to the standard name and still gets the stamp.
    const QString fallback = wait(SeftaPdfArchive::save(bytes, QStringLiteral("  ")));
    QVERIFY(fallback.endsWith(QStringLiteral("Sefta_Report_20250131_080502.pdf")));
}

void TestPdfOutput::secondSaveInTheSameSecondKeepsTheFirst()
{
    // The two files differ, so an overwritten first file would show when the contents are read
    // back.
    const QByteArray first = smallPdf(QStringLiteral("الأول"));
    const QByteArray second = smallPdf(QStringLiteral("الثاني"));
    const QString a = wait(SeftaPdfArchive::save(first, QStringLiteral("سجل.pdf")));
    const QString b = wait(SeftaPdfArchive::save(second, QStringLiteral("سجل.pdf")));
    // With or without the ending the cleaned name is the same, so this save meets the two files
    // before it and gets _3.
    const QString c = wait(SeftaPdfArchive::save(second, QStringLiteral("سجل")));
    QVERIFY(a.endsWith(QStringLiteral("سجل_20250131_080502.pdf")));
    QVERIFY(b.endsWith(QStringLiteral("سجل_20250131_080502_2.pdf")));
    QVERIFY(c.endsWith(QStringLiteral("سجل_20250131_080502_3.pdf")));
    QFile fa(a), fb(b);
    QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    QCOMPARE(fa.readAll(), first);
    QCOMPARE(fb.readAll(), second);
}

void TestPdfOutput::saveFailures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::newRow("no documents folder") << QStringLiteral("unknown");
    QTest::newRow("folder cannot be made") << QStringLiteral("blocked");
    QTest::newRow("viewer does not start") << QStringLiteral("viewer");
}

void TestPdfOutput::saveFailures()
{
    QFETCH(QString, situation);
    QString expected;
    if (situation == QLatin1String("unknown")) {
        // The folder is asked for at the time of saving, so clearing the path now, after init(),
        // is enough.
        m_folder.path.clear();
        expected = QStringLiteral("تعذر تحديد مجلد المستندات");
    } else if (situation == QLatin1String("blocked")) {
        // A plain file already has the folder's name, so the folder cannot be created, whatever
        // rights the user running the test has.
        QFile blocker(m_dir->filePath(QStringLiteral("Sefta PDF")));   // a file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // Only the start of the message, which is why the test looks for this text within it and
        // does not compare the whole.
        expected = QStringLiteral("تعذر إنشاء المجلد ");
    } else {
        // Here the saving itself works and only the viewer fails. That is still reported as an
        // error, but the file must be kept, as checked at the end.
        m_opener.succeed = false;
        expected = QStringLiteral("لكن تعذر فتحه في عارض PDF");
    }
    try {
        wait(SeftaPdfArchive::save(smallPdf(), QStringLiteral("ملف")));
        QFAIL("the save succeeded");
    } catch (const SeftaError &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
    if (situation == QLatin1String("viewer"))   // the file stays on disk
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("Sefta PDF/ملف_20250131_080502.pdf"))));
}

void TestPdfOutput::previewWithoutNavigatorGoesToThePrintDialog_data()
{
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("stackShown");
    QTest::newRow("printed, no navigator") << true << false;
    QTest::newRow("cancelled, no navigator") << false << false;
}

void TestPdfOutput::previewWithoutNavigatorGoesToThePrintDialog()
{
    QFETCH(bool, answer);
    m_printer.answer = answer;
    const QByteArray bytes = smallPdf();
    // The dialog's answer comes back unchanged as the result, in both rows. The name loses its
    // outer blanks and gains the ending, and its slash stays because a job name is not a path.
    QCOMPARE(wait(SeftaPdfOutput::previewBytes(bytes, QStringLiteral(" سجل/2025 "), QStringLiteral("سجل"))), answer);
    QCOMPARE(m_printer.jobs.size(), 1);
    QCOMPARE(m_printer.jobs.first().name, QStringLiteral("سجل/2025.pdf"));
    QCOMPARE(m_printer.jobs.first().bytes, bytes);
    QCOMPARE(m_printer.jobs.first().format, SeftaPdfOutput::standardFormat());

    // A navigator that is not on screen counts as none.
    SeftaAppNavigator hidden;
    hidden.resetTo(new QWidget);
    SeftaPdfAppNavigator navigator(&hidden);
    SeftaPdfPlatform::setNavigator(&navigator);
    QCOMPARE(wait(SeftaPdfOutput::previewBytes(bytes, QStringLiteral("x"), QStringLiteral("x"))), answer);
    QCOMPARE(m_printer.jobs.size(), 2);
}

void TestPdfOutput::layoutPdfShowsThePreviewUntilItIsClosed()
{
    // The preview opens through its route on the program's navigator.
    seftaRegisterPdfRoutes();
    SeftaAppNavigator stack;
    // No animation between pages, so that the test does not depend on its timing.
    stack.setTransitionsEnabled(false);
    auto *home = new QWidget;
    stack.resetTo(home);
    stack.resize(800, 900);
    // Needed, because a navigator that is not on screen would send the bytes to the printer.
    stack.show();
    SeftaPdfAppNavigator navigator(&stack);
    SeftaPdfPlatform::setNavigator(&navigator);

    const QByteArray bytes = smallPdf();
    int calls = 0;
    SeftaPdfPageFormat given;
    bool done = false;
    bool result = false;
    // The coroutine reaches its captures through this lambda object, so the lambda has a name and
    // stays alive until the task is finished.
    auto body = [&]() -> QCoro::Task<> {
        // A named operation: g++ 12 destroys a lambda written inside a co_await expression twice.
        SeftaPdfOutput::LayoutOperation layout = [&](SeftaPdfPageFormat format) -> QCoro::Task<QByteArray> {
            ++calls;
            given = format;
            co_return seftaCopy(bytes);
        };
        // Stays suspended while the preview is open; done is set only after it has been closed.
        result = co_await SeftaPdfOutput::layoutPdf(QStringLiteral("كشف_درجات_الطلاب"), std::move(layout));
        done = true;
    };
    // The call runs the body up to its first suspension and returns with the task pending. The
    // rest needs the event loop, which until() keeps running.
    QCoro::Task<> task = body();
    QVERIFY(until([&] { return qobject_cast<SeftaPdfPreviewPage *>(stack.currentPage()) != nullptr; }));
    auto *page = qobject_cast<SeftaPdfPreviewPage *>(stack.currentPage());
    // The layout is asked for once, and the page then shows those same bytes without laying them
    // out again.
    QCOMPARE(calls, 1);
    QCOMPARE(given, SeftaPdfOutput::standardFormat());
    QCOMPARE(page->bytes(), bytes);
    QCOMPARE(page->fileName(), QStringLiteral("كشف_درجات_الطلاب.pdf"));
    QCOMPARE(page->title(), QStringLiteral("كشف درجات الطلاب"));
    QCOMPARE(page->pageCount(), 1);
    QCOMPARE(page->printButton()->toolTip(), QStringLiteral("طباعة"));
    QCOMPARE(page->downloadButton()->toolTip(), QStringLiteral("تحميل PDF"));
    QVERIFY(page->printButton()->isEnabled() && page->downloadButton()->isEnabled());
    // Gives the event loop time to finish the call by mistake; it must still be waiting, because
    // the page is open.
    QTest::qWait(50);
    QVERIFY(!done);

    page->close();   // the back button
    QVERIFY(until([&] { return done; }));
    // Closing the preview counts as success even though nothing was printed, as the empty job list
    // below shows.
    QVERIFY(result);
    QCOMPARE(stack.currentPage(), home);
    QCOMPARE(m_printer.jobs.size(), 0);
}

void TestPdfOutput::layoutFailureReachesTheCaller()
{
    try {
        // The co_return after the throw is never reached but is needed: it makes the lambda a
        // coroutine, so the error travels inside the task and is thrown again where the task is
        // awaited. Without it this would be an ordinary function that throws during the call.
        wait(SeftaPdfOutput::layoutPdf(QStringLiteral("x"), [](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> {
            throw SeftaError::state(QStringLiteral("قالب مفقود"));
            co_return QByteArray();
        }));
        QFAIL("no failure");
    } catch (const SeftaError &e) {
        QCOMPARE(e.message(), QStringLiteral("قالب مفقود"));
    }
    QCOMPARE(m_printer.jobs.size(), 0);
}

void TestPdfOutput::previewPageDownloadAndPrint()
{
    const QByteArray bytes = smallPdf();
    SeftaPdfPreviewPage page(bytes, QStringLiteral("سجل_2025/01/31.pdf"), QStringLiteral("سجل 2025/01/31"));
    // The page is a local variable here, so closing it must not delete it.
    page.setAttribute(Qt::WA_DeleteOnClose, false);
    page.resize(700, 900);
    page.show();
    wait(page.download());
    QCOMPARE(page.messageBar()->text(), QStringLiteral("تم حفظ ملف PDF"));
    QVERIFY(page.messageBar()->isVisible());
    QCOMPARE(m_opener.opened.size(), 1);
    // The saved file has underscores where the page's file name has slashes; the print job further
    // down keeps the slashes.
    QVERIFY(m_opener.opened.first().endsWith(QStringLiteral("سجل_2025_01_31_20250131_080502.pdf")));

    page.printButton()->click();
    // The click only starts the printing, so the test waits for the job to arrive before it looks
    // at it.
    QVERIFY(until([&] { return m_printer.jobs.size() == 1; }));
    QCOMPARE(m_printer.jobs.first().name, QStringLiteral("سجل_2025/01/31.pdf"));
    QCOMPARE(m_printer.jobs.first().bytes, bytes);
    QVERIFY(page.isVisible());   // the page stays after printing
}

void TestPdfOutput::previewPageDownloadFailureIsShown()
{
    m_folder.path.clear();
    SeftaPdfPreviewPage page(smallPdf(), QStringLiteral("a.pdf"), QStringLiteral("a"));
    page.setAttribute(Qt::WA_DeleteOnClose, false);
    page.show();
    // The failure does not leave download() as an exception; it ends in the page's message bar,
    // with the archive's own message after the introduction.
    wait(page.download());
    QCOMPARE(page.messageBar()->text(), QStringLiteral("تعذر تحميل PDF: تعذر تحديد مجلد المستندات"));

    // Closed before the save finishes: the outcome is dropped without touching the page.
    auto *closing = new SeftaPdfPreviewPage(smallPdf(), QStringLiteral("b.pdf"), QStringLiteral("b"));
    QCoro::Task<> pending = closing->download();
    delete closing;
    // The task must still come to its end although its page is gone. It is moved in because a
    // QCoro task cannot be copied.
    wait(std::move(pending));
}

void TestPdfOutput::printingRendersEveryPage()
{
    SeftaPdfDocument doc;
    doc.addParagraph(QStringLiteral("الأولى"));
    doc.addPageBreak();
    // The second page gets large text, because it is the one examined below. A printer loop that
    // repeated the first page or left later ones blank would be caught by the page count or by the
    // dark pixels.
    doc.addHeading(QStringLiteral("الثانية"), 28);
    doc.addPageBreak();
    doc.addParagraph(QStringLiteral("الثالثة"));
    const QByteArray bytes = doc.toPdf();
    const QString out = m_dir->filePath(QStringLiteral("printed.pdf"));
    QPrinter printer(QPrinter::ScreenResolution);
    // Printing into a PDF file needs no real printer and gives a result that can be read back.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    // Puts the origin at the corner of the paper and not of the printable area, so that page and
    // sheet coincide.
    printer.setFullPage(true);
    QVERIFY(seftaPrintPdfBytes(printer, bytes));
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray printed = file.readAll();
    QCOMPARE(pageCount(printed), 3);
    const QImage page = render(printed, 1, 100);
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += isDark(page.pixel(x, y));
    QVERIFY(dark > 20);   // the second page's text was printed
    // Data that is not a PDF is answered with false and not with an exception.
    QVERIFY(!seftaPrintPdfBytes(printer, QByteArray("not a pdf")));
}

// The pages and navigators above are widgets, so main() has to create the application object
// before the first of them is built.
QTEST_MAIN(TestPdfOutput)

#include "test_pdf_output.moc"
