// Renders the PDF screens to PNG files: the official letter page with its live preview and the letter in the PDF
// preview, the PDF preview page showing a report, the template management page and the marks-sheet report page.
// Run through scripts/screenshots <folder> (offscreen).
#include "sample_school_template.h"
#include "core/coro_copy.h"

#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "pages/pdf/pdf_template_management_page.h"
#include "pages/pdf/reports_page.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_fonts.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "widgets/pdf/official_letter_preview.h"

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <cstdio>
#include <functional>
#include <utility>

namespace {

QByteArray sampleReport()
{
    SeftaPdfDocument doc;
    doc.setBackground(SeftaPdfBackground::templatePdf(sampleSchoolTemplate()));
    doc.addSpace(80);
    doc.addHeading(QStringLiteral("كشف درجات الطلاب"), 18);
    doc.addSpace(8);
    doc.addTwoEnds(QStringLiteral("اسم المادة: الرياضيات"), QStringLiteral("الصف / الشعبة: الخامس أ"),
                   SeftaPdfTextStyle::of(11, true), 0.5, 6);
    doc.addSpace(10);
    SeftaPdfTable table;
    table.columns = {{QStringLiteral("التسلسل"), 45}, {QStringLiteral("اسم الطالب"), 0, 2},
                     {QStringLiteral("الشهر الأول"), 60}, {QStringLiteral("الشهر الثاني"), 60}, {QStringLiteral("الملاحظات"), 0, 1}};
    table.columns[2].headerFill = QColor(0xC5, 0xCA, 0xE9);
    table.columns[3].headerFill = QColor(0xC5, 0xCA, 0xE9);
    const QStringList names = {QStringLiteral("أحمد علي"), QStringLiteral("زينب محمد"), QStringLiteral("يوسف كريم"),
                               QStringLiteral("مريم حسن"), QStringLiteral("علي جواد"), QStringLiteral("سارة عباس")};
    for (int i = 0; i < 30; ++i)
        table.rows.append({QString::number(i + 1), names.at(i % names.size()), QString::number(60 + (i * 7) % 40),
                           QString::number(55 + (i * 11) % 45), i % 4 == 0 ? QStringLiteral("ممتاز") : QString()});
    doc.addTable(table);
    return doc.toPdf();
}

// Lets queued work (background loads, page rendering in the viewer) finish.
void settle(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget &widget, const QString &path)
{
    const bool ok = widget.grab().save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    QApplication::setLayoutDirection(Qt::RightToLeft);
    QApplication::setFont(SeftaPdfFonts::font(10));
    bool ok = true;

    const QByteArray background = SchoolPdfTemplateService::rasterizeFirstPage(sampleSchoolTemplate(), 144);
    {
        ManagerOfficialReportPage page(QStringLiteral("school-1"), [background](QString, QString) -> QCoro::Task<QByteArray> {
            co_return seftaCopy(background);
        });
        page.subjectEdit()->setText(QStringLiteral("فصل طالب"));
        page.messageEdit()->setPlainText(QStringLiteral(
            "نود إعلامكم بأن إدارة المدرسة قررت فصل الطالب المذكور لمدة ثلاثة أيام بسبب تكرار الغياب دون عذر، "
            "ونرجو من ولي أمره مراجعة الإدارة في أقرب وقت ممكن."));
        page.managerEdit()->setText(QStringLiteral("سعد محمود"));
        page.resize(560, 1400);
        page.show();
        settle(300);
        ok &= save(page, out.filePath(QStringLiteral("official_letter_page.png")));
        page.preview()->resize(560, 792);
        ok &= save(*page.preview(), out.filePath(QStringLiteral("official_letter_preview.png")));

        const QByteArray letter = ManagerOfficialReportPage::letterPdf(
            background, page.subjectEdit()->text(), page.messageEdit()->toPlainText(), page.managerEdit()->text(),
            ManagerOfficialReportPage::reportDate());
        SeftaPdfPreviewPage preview(letter, ManagerOfficialReportPage::fileName(page.subjectEdit()->text(),
                                                                                ManagerOfficialReportPage::reportDate()),
                                    QStringLiteral("تقرير فصل طالب"));
        preview.setAttribute(Qt::WA_DeleteOnClose, false);
        preview.resize(900, 1100);
        preview.show();
        settle(1500);
        ok &= save(preview, out.filePath(QStringLiteral("official_letter_pdf_preview.png")));
    }
    {
        SeftaPdfPreviewPage preview(sampleReport(), QStringLiteral("كشف_درجات_الطلاب.pdf"), QStringLiteral("كشف درجات الطلاب"));
        preview.setAttribute(Qt::WA_DeleteOnClose, false);
        preview.resize(1000, 1200);
        preview.show();
        settle(1500);
        ok &= save(preview, out.filePath(QStringLiteral("pdf_preview_page.png")));
    }
    {
        // The system administrator's template page for a school with two of its four templates in place.
        PdfTemplateManagementPage page;
        const QJsonObject templates{
            {QStringLiteral("reportTemplate"), QJsonObject{{QStringLiteral("fileName"), QStringLiteral("ترويسة النور 2026.pdf")}}},
            {QStringLiteral("receiptTemplate"), QJsonObject{{QStringLiteral("fileName"), QStringLiteral("وصل A4.pdf")}}}};
        page.setSchools({QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("school-1")},
                                     {QStringLiteral("name"), QStringLiteral("مدرسة النور الأهلية")},
                                     {QStringLiteral("pdfTemplates"), templates}},
                         QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("school-2")},
                                     {QStringLiteral("name"), QStringLiteral("مدرسة الرواد")}}});
        page.schoolChooser()->activated(page.schoolChooser()->findData(QStringLiteral("school-1")));
        page.resize(560, 1180);
        page.show();
        settle(300);
        ok &= save(page, out.filePath(QStringLiteral("pdf_template_page.png")));
    }
    {
        ReportsPage page({}, QStringLiteral("section-1"), QStringLiteral("math"), QStringLiteral("الرياضيات"));
        page.resize(560, 400);
        page.show();
        settle(200);
        ok &= save(page, out.filePath(QStringLiteral("reports_page.png")));

        // The sheet it produces, in the preview.
        QList<QStringList> rows;
        const QStringList names = {QStringLiteral("أحمد علي"), QStringLiteral("زينب محمد"), QStringLiteral("يوسف كريم"), QStringLiteral("مريم حسن")};
        for (int i = 0; i < 24; ++i) {
            QStringList row{QString::number(i + 1), names.at(i % names.size())};
            for (int c = 0; c < 10; ++c)
                row << QString::number(50 + (i * 7 + c * 5) % 50);
            row << (i % 5 == 0 ? QStringLiteral("ممتاز") : QString());
            rows << row;
        }
        SeftaPdfPreviewPage preview(ReportsPage::sheetPdf(rows, QStringLiteral("مدرسة النور الأهلية"), QStringLiteral("الرياضيات"),
                                                           QStringLiteral("الخامس / أ")),
                                    ReportsPage::fileName, QStringLiteral("كشف درجات الطلاب"));
        preview.setAttribute(Qt::WA_DeleteOnClose, false);
        preview.resize(1200, 900);
        preview.show();
        settle(1500);
        ok &= save(preview, out.filePath(QStringLiteral("marks_sheet_preview.png")));
    }
    // The PDF pages in the program's frame and theme at the window's default, minimum and a large size.
    SeftaFonts::registerBundled();
    SeftaTheme::apply(app);
    for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)}) {
        const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
        const QList<std::pair<QString, std::function<QWidget *()>>> pages{
            {QStringLiteral("sized_pdf_center"),
             [] { return new ManagerPdfCenterPage(QStringLiteral("school-1"), QStringLiteral("مدرسة النور الأهلية")); }},
            {QStringLiteral("sized_official_letter"),
             [background] {
                 auto *page = new ManagerOfficialReportPage(QStringLiteral("school-1"), [background](QString, QString) -> QCoro::Task<QByteArray> {
                     co_return seftaCopy(background);
                 });
                 page->subjectEdit()->setText(QStringLiteral("فصل طالب"));
                 page->managerEdit()->setText(QStringLiteral("سعد محمود"));
                 return page;
             }},
            {QStringLiteral("sized_reports"),
             [] { return new ReportsPage({}, QStringLiteral("section-1"), QStringLiteral("math"), QStringLiteral("الرياضيات")); }},
        };
        for (const auto &[name, make] : pages) {
            auto *navigator = new SeftaAppNavigator;
            navigator->setTransitionsEnabled(false);
            SeftaRootFrame root(navigator);
            root.resize(size);
            navigator->resetTo(make());
            root.show();
            settle(300);
            ok &= save(root, out.filePath(name + suffix));
        }
    }
    return ok ? 0 : 1;
}
