// The official letter page: its checks and messages, the live preview, the background loaded once, and the letter
// itself (its text, where the signature goes, the template under it).
#include "pdf_test_support.h"

#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "core/sefta_error.h"
#include "services/pdf/school_pdf_template_service.h"
#include "platform/sefta_pdf_platform.h"
#include "widgets/pdf/official_letter_preview.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QtTest>

#include <QCoro/QCoroTimer>

using namespace PdfTestSupport;

namespace {

// Records the jobs instead of printing and reports success, so a test can tell whether an export
// reached the printer and under which name.
class FakePrinter : public SeftaPdfPrinter
{
public:
    // The job name comes first in the pair, the PDF bytes second.
    QList<QPair<QString, QByteArray>> jobs;
    // The arguments are taken by value so that the coroutine owns them for as long as it runs. The
    // page format is not recorded.
    QCoro::Task<bool> print(QByteArray bytes, QString jobName, SeftaPdfPageFormat) override
    {
        jobs.append({jobName, bytes});
        co_return true;
    }
};

// Gives the test template's first page as image bytes, the form that both the page's loader and
// letterPdf() take.
QByteArray templatePng()
{
    return SchoolPdfTemplateService::rasterizeFirstPage(makeTemplate(), 144);
}

// Goes through the edit fields, as typing would, so the live preview is updated as well.
void fill(ManagerOfficialReportPage &page, const QString &subject, const QString &message, const QString &manager)
{
    page.subjectEdit()->setText(subject);
    page.messageEdit()->setPlainText(message);
    page.managerEdit()->setText(manager);
}

} // namespace

// The tests reach the letter at three levels: the page with its loader and preview, the export
// through a navigator or the printer, and letterPdf() by itself. until() and wait() keep the event
// loop running while the page's coroutines finish.
class TestOfficialLetter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dateAndFileName();
    void incompleteInputsAreRefused_data();
    void incompleteInputsAreRefused();
    void previewFollowsTheInputs();
    void letterGoesToThePreviewAndBusyClearsAfterwards();
    void letterContent();
    void longMessageContinuesAndTheSignatureEndsTheLetter();
    void failedBackgroundFailsEveryExport();
    void exportWaitsForTheBackgroundStillLoading();

private:
    // Registered with the platform by pointer, so it is a member that outlives each test;
    // cleanup() takes the pointer back.
    FakePrinter m_printer;
};

// With no navigator set, an export goes to the printer, so an empty job list means that no letter
// came out.
void TestOfficialLetter::init()
{
    m_printer.jobs.clear();
    SeftaPdfPlatform::setPrinter(&m_printer);
    SeftaPdfPlatform::setNavigator(nullptr);
}

// Also drops a navigator that a test created on its own stack.
void TestOfficialLetter::cleanup()
{
    SeftaPdfPlatform::setPrinter(nullptr);
    SeftaPdfPlatform::setNavigator(nullptr);
}

void TestOfficialLetter::dateAndFileName()
{
    const QString date = ManagerOfficialReportPage::reportDate();
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{4}/[0-9]{2}/[0-9]{2}$")).match(date).hasMatch());
    QCOMPARE(date, QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    // The spaces around the subject are removed and the one inside it stays. The slashes of the
    // date are kept in the name.
    QCOMPARE(ManagerOfficialReportPage::fileName(QStringLiteral("  فصل طالب "), QStringLiteral("2025/01/31")),
             QStringLiteral("تقرير_فصل طالب_2025/01/31.pdf"));
}

// Spaces and line breaks alone count as empty. The rows with one bad field show that the other two
// cannot make up for it.
void TestOfficialLetter::incompleteInputsAreRefused_data()
{
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("manager");
    QTest::newRow("all empty") << QString() << QString() << QString();
    QTest::newRow("subject only spaces") << QStringLiteral("   ") << QStringLiteral("نص") << QStringLiteral("سعد");
    QTest::newRow("no message") << QStringLiteral("فصل") << QStringLiteral(" \n ") << QStringLiteral("سعد");
    QTest::newRow("no manager") << QStringLiteral("فصل") << QStringLiteral("نص") << QString();
}

void TestOfficialLetter::incompleteInputsAreRefused()
{
    QFETCH(QString, subject);
    QFETCH(QString, message);
    QFETCH(QString, manager);
    // Declared before the page, so it outlives the loader that refers to it.
    int loads = 0;
    ManagerOfficialReportPage page(QStringLiteral("s1"), [&](QString, QString) -> QCoro::Task<QByteArray> {
        ++loads;
        co_return templatePng();
    });
    fill(page, subject, message, manager);
    // Waits for the export to end, so the message and the busy state below are final.
    wait(page.exportPdf());
    QCOMPARE(page.messageBar()->text(), QStringLiteral("أكمل الموضوع ونص الرسالة واسم المدير"));
    QVERIFY(m_printer.jobs.isEmpty());
    QVERIFY(!page.isBusy());
    // The one load comes from opening the page; the refused export adds none.
    QCOMPARE(loads, 1);
}

void TestOfficialLetter::previewFollowsTheInputs()
{
    ManagerOfficialReportPage page(QStringLiteral("s1"), [](QString, QString) -> QCoro::Task<QByteArray> {
        co_return templatePng();
    });
    OfficialLetterPreview *preview = page.preview();
    // The preview keeps the A4 shape: 1000 * 297 / 210 is about 1414.
    QCOMPARE(preview->heightForWidth(1000), 1414);
    // The background loads asynchronously, so the result is not there right after construction.
    QVERIFY(until([&] { return !preview->isLoading(); }));
    QVERIFY(!preview->hasFailed());
    // Spaces count as empty: the placeholders show.
    fill(page, QStringLiteral("  "), QStringLiteral(" "), QStringLiteral("  "));
    QCOMPARE(preview->subjectLine(), QStringLiteral("م/ الموضوع"));
    QCOMPARE(preview->messageText(), QStringLiteral("نص الرسالة يظهر هنا"));
    QCOMPARE(preview->signatureText(), QStringLiteral("المدير\nاسم المدير"));
    QCOMPARE(preview->dateLine(), QStringLiteral("التاريخ: ") + ManagerOfficialReportPage::reportDate());
    // A single field is changed from here on, and its line has to follow without any further call.
    // The subject loses its outer spaces.
    page.subjectEdit()->setText(QStringLiteral(" فصل طالب "));
    QCOMPARE(preview->subjectLine(), QStringLiteral("م/ فصل طالب"));
    page.messageEdit()->setPlainText(QStringLiteral("نرجو الحضور"));
    QCOMPARE(preview->messageText(), QStringLiteral("نرجو الحضور"));
    page.managerEdit()->setText(QStringLiteral("سعد محمود"));
    QCOMPARE(preview->signatureText(), QStringLiteral("المدير\nسعد محمود"));
}

// Follows one export from the click to the closed preview, then repeats it to show that the page
// can be used again.
void TestOfficialLetter::letterGoesToThePreviewAndBusyClearsAfterwards()
{
    QStackedWidget stack;
    int loads = 0;
    auto *page = new ManagerOfficialReportPage(QStringLiteral("s1"), [&](QString schoolId, QString type) -> QCoro::Task<QByteArray> {
        ++loads;
        // A request for another school or type fails the load, so the preview would not open and
        // the test would stop there.
        if (schoolId != QLatin1String("s1") || type != QLatin1String("report"))
            throw SeftaError::state(QStringLiteral("wrong template asked for"));
        co_return templatePng();
    });
    // Becomes null if the page is deleted, so the wait after closing the preview cannot touch a
    // dead page.
    QPointer<ManagerOfficialReportPage> guard(page);
    stack.addWidget(page);
    stack.resize(600, 900);
    stack.show();
    TestPdfStackNavigator navigator(&stack);
    SeftaPdfPlatform::setNavigator(&navigator);
    fill(*page, QStringLiteral("فصل طالب"), QStringLiteral("نرجو حضور ولي الأمر"), QStringLiteral("سعد محمود"));

    page->exportButton()->click();
    QVERIFY(until([&] { return qobject_cast<SeftaPdfPreviewPage *>(stack.currentWidget()) != nullptr; }));
    auto *preview = qobject_cast<SeftaPdfPreviewPage *>(stack.currentWidget());
    const QString date = ManagerOfficialReportPage::reportDate();
    QCOMPARE(preview->fileName(), QStringLiteral("تقرير_فصل طالب_") + date + QStringLiteral(".pdf"));
    // The title has spaces where the file name has underscores, and no extension.
    QCOMPARE(preview->title(), QStringLiteral("تقرير فصل طالب ") + date);
    QCOMPARE(preview->pageCount(), 1);
    // The export is not over while its preview is open, so the button stays disabled and no second
    // export can be started from it.
    QVERIFY(page->isBusy());
    QVERIFY(!page->exportButton()->isEnabled());
    QCOMPARE(page->exportButton()->text(), QStringLiteral("جاري الإنشاء..."));

    // Closing the preview completes the export's call, which then clears the busy state.
    preview->close();
    QVERIFY(until([&] { return guard && !guard->isBusy(); }));
    QCOMPARE(stack.currentWidget(), page);
    QVERIFY(page->exportButton()->isEnabled());
    QCOMPARE(page->exportButton()->text(), QStringLiteral("معاينة وطباعة PDF"));

    // A second letter reuses the background loaded when the page opened.
    page->exportButton()->click();
    QVERIFY(until([&] { return qobject_cast<SeftaPdfPreviewPage *>(stack.currentWidget()) != nullptr; }));
    stack.currentWidget()->close();
    QVERIFY(until([&] { return !page->isBusy(); }));
    // Two letters were made, but the loader ran once.
    QCOMPARE(loads, 1);
}

// Calls letterPdf() directly with a fixed date, so the result does not depend on the day of the
// test.
void TestOfficialLetter::letterContent()
{
    const QByteArray pdf = ManagerOfficialReportPage::letterPdf(templatePng(), QStringLiteral("فصل طالب"),
                                                                QStringLiteral("نرجو حضور ولي أمر الطالب يوم الخميس"),
                                                                QStringLiteral("سعد محمود"), QStringLiteral("2025/01/31"));
    QCOMPARE(pageCount(pdf), 1);
    const QSizeF size = pageSize(pdf, 0);
    // A4 in points: 210 / 25.4 * 72 = 595.2756 and 297 / 25.4 * 72 = 841.8898.
    QVERIFY(qAbs(size.width() - 595.2756) < 0.01 && qAbs(size.height() - 841.8898) < 0.01);
    const QString text = pageText(pdf, 0);
    // Short parts are looked for, not the whole message, so a line break between them does not
    // matter.
    for (const QString &part : {QStringLiteral("فصل طالب"), QStringLiteral("2025/01/31"), QStringLiteral("نرجو حضور"),
                                QStringLiteral("الخميس"), QStringLiteral("المدير"), QStringLiteral("سعد محمود")})
        QVERIFY2(text.contains(part), qPrintable(text + QStringLiteral(" / ") + part));

    // At 72 dots per inch one pixel is one point, so the pixel positions below can be read as
    // points from the top left corner.
    const QImage page = render(pdf, 0, 72);
    QCOMPARE(page.pixel(100, 40), qRgb(0, 90, 200));   // the template's band under the letter, edge to edge
    QCOMPARE(page.pixel(100, 5), qRgb(0, 90, 200));

    // The subject's line is centred in the content box at its top; the signature is at the left, at the bottom.
    const QList<QRectF> name = find(pdf, 0, QStringLiteral("2025/01/31"));
    // Despite its name, the list holds the places where the date was found.
    QVERIFY(!name.isEmpty());
    // The page's centre is at 297.6 points. The date shares its line with other text, so its own
    // centre may lie up to 40 points away.
    QVERIFY(qAbs(name.first().center().x() - 595.2756 / 2) < 40);   // part of the centred date line
    QVERIFY(name.first().top() > 145 && name.first().top() < 200);
    // Counts the dark pixels in two boxes at the same height near the bottom, one on the left and
    // one on the right.
    int darkLeftBottom = 0;
    int darkRightBottom = 0;
    // The strip ends at 772, which is the page height of 841.89 less 70 points, rounded.
    for (int y = 700; y < 772; ++y) {
        for (int x = 55; x < 250; ++x)
            darkLeftBottom += isDark(page.pixel(x, y));
        for (int x = 350; x < 540; ++x)
            darkRightBottom += isDark(page.pixel(x, y));
    }
    // More than 30 dark pixels on the left mean there is text, and none on the right rules out a
    // mirrored signature. Both counts are printed on failure.
    QVERIFY2(darkLeftBottom > 30 && darkRightBottom == 0,
             qPrintable(QStringLiteral("%1 %2").arg(darkLeftBottom).arg(darkRightBottom)));
}

void TestOfficialLetter::longMessageContinuesAndTheSignatureEndsTheLetter()
{
    // 1200 words are more than one page holds. The last one, at index 1199, is a Latin marker, so
    // finding it means finding the end of the message.
    QStringList words;
    for (int i = 0; i < 1200; ++i)
        words.append(i == 1199 ? QStringLiteral("LASTWORD") : QStringLiteral("كلمة"));
    const QByteArray pdf = ManagerOfficialReportPage::letterPdf(templatePng(), QStringLiteral("تعميم"), words.join(QLatin1Char(' ')),
                                                                QStringLiteral("MANAGERNAME"), QStringLiteral("2025/01/31"));
    const int pages = pageCount(pdf);
    QVERIFY(pages >= 2);
    QVERIFY(!find(pdf, pages - 1, QStringLiteral("LASTWORD")).isEmpty());
    const QList<QRectF> signature = find(pdf, pages - 1, QStringLiteral("MANAGERNAME"));
    // The signature must stand once on the page where the message ends. The last check of this
    // test shows that it is not on the first page too.
    QCOMPARE(signature.size(), 1);
    // 841.8898 - 70 + 1 = 772.8898: the signature stays above the bottom margin of 70 points, with
    // one point of tolerance.
    QVERIFY(signature.first().bottom() <= 841.8898 - 70 + 1);
    QVERIFY(find(pdf, 0, QStringLiteral("MANAGERNAME")).isEmpty());
}

void TestOfficialLetter::failedBackgroundFailsEveryExport()
{
    ManagerOfficialReportPage page(QStringLiteral("s1"), [](QString, QString) -> QCoro::Task<QByteArray> {
        throw SeftaError::state(QStringLiteral("مرجع قالب PDF غير صالح"));
        // Never reached, but it makes the lambda a coroutine. The error then travels through the
        // task to the page instead of being thrown out of the call itself.
        co_return QByteArray();
    });
    // The load fails on its own, before any export is asked for.
    QVERIFY(until([&] { return page.preview()->hasFailed(); }));
    fill(page, QStringLiteral("فصل"), QStringLiteral("نص"), QStringLiteral("سعد"));
    // The second round shows that the first failure neither leaves the page busy nor lets a later
    // export through without its background.
    for (int i = 0; i < 2; ++i) {
        wait(page.exportPdf());
        // The message is a fixed beginning followed by the loader's own error text.
        QCOMPARE(page.messageBar()->text(), QStringLiteral("تعذر إنشاء التقرير: مرجع قالب PDF غير صالح"));
        QVERIFY(!page.isBusy());
    }
    QVERIFY(m_printer.jobs.isEmpty());
}

void TestOfficialLetter::exportWaitsForTheBackgroundStillLoading()
{
    // The loader looks at this flag every 5 ms, so the test decides when the background is ready.
    bool release = false;
    ManagerOfficialReportPage page(QStringLiteral("s1"), [&](QString, QString) -> QCoro::Task<QByteArray> {
        while (!release)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return templatePng();
    });
    fill(page, QStringLiteral("فصل"), QStringLiteral("نص"), QStringLiteral("سعد"));
    // The loader is suspended in its first sleep, so the page has no background yet.
    QVERIFY(page.preview()->isLoading());
    // The task is kept and not waited for, since it cannot finish before release is set.
    QCoro::Task<> exporting = page.exportPdf();
    // Leaves time for about ten looks at the flag, enough for an export that did not wait to reach
    // the printer.
    QTest::qWait(50);
    QVERIFY(page.isBusy());
    QVERIFY(m_printer.jobs.isEmpty());
    release = true;
    // The task can be moved but not copied, so it is handed over to wait().
    wait(std::move(exporting));
    // Without a navigator on screen the letter goes straight to the print dialog.
    QCOMPARE(m_printer.jobs.size(), 1);
    // The print job carries the same name as the file would.
    QCOMPARE(m_printer.jobs.first().first, ManagerOfficialReportPage::fileName(QStringLiteral("فصل"), ManagerOfficialReportPage::reportDate()));
    QVERIFY(!page.isBusy());
}

QTEST_MAIN(TestOfficialLetter)

#include "test_official_letter.moc"
