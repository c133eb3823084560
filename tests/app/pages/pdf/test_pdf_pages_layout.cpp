// The PDF pages at the window's default, minimum and large sizes: the PDF centre, the official letter (filled in),
// the template management page (a school with two of its four templates), the marks-sheet page and the PDF preview.
#include "page_layout_check.h"
#include "core/coro_copy.h"
#include "sample_school_template.h"

#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "pages/pdf/pdf_template_management_page.h"
#include "pages/pdf/reports_page.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "services/pdf/school_pdf_template_service.h"
#include "services/pdf/sefta_pdf_document.h"

#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

QByteArray sampleReport()
{
    SeftaPdfDocument doc;
    doc.addHeading(QStringLiteral("كشف درجات الطلاب"), 18);
    doc.addParagraph(QStringLiteral("الصف الخامس — الشعبة أ"));
    return doc.toPdf();
}

} // namespace

class TestPdfPagesLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
    void pages_data()
    {
        QTest::addColumn<QString>("which");
        for (const char *name : {"centre", "letter", "templates", "reports", "preview"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void pages()
    {
        QFETCH(QString, which);
        QWidget *page = nullptr;
        if (which == QLatin1String("centre")) {
            page = new ManagerPdfCenterPage(QStringLiteral("school-1"), QStringLiteral("مدرسة النور الأهلية"));
        } else if (which == QLatin1String("letter")) {
            const QByteArray background = SchoolPdfTemplateService::rasterizeFirstPage(sampleSchoolTemplate(), 72);
            auto *letter = new ManagerOfficialReportPage(QStringLiteral("school-1"), [background](QString, QString) -> QCoro::Task<QByteArray> {
                co_return seftaCopy(background);
            });
            letter->subjectEdit()->setText(QStringLiteral("فصل طالب"));
            letter->messageEdit()->setPlainText(QStringLiteral("نود إعلامكم بأن إدارة المدرسة قررت فصل الطالب المذكور لمدة "
                                                               "ثلاثة أيام بسبب تكرار الغياب دون عذر."));
            letter->managerEdit()->setText(QStringLiteral("سعد محمود"));
            page = letter;
        } else if (which == QLatin1String("templates")) {
            auto *templates = new PdfTemplateManagementPage;
            const QJsonObject entries{
                {QStringLiteral("reportTemplate"), QJsonObject{{QStringLiteral("fileName"), QStringLiteral("ترويسة النور 2026.pdf")}}},
                {QStringLiteral("receiptTemplate"), QJsonObject{{QStringLiteral("fileName"), QStringLiteral("وصل A4.pdf")}}}};
            templates->setSchools({QJsonObject{{QStringLiteral("_documentId"), QStringLiteral("school-1")},
                                               {QStringLiteral("name"), QStringLiteral("مدرسة النور الأهلية")},
                                               {QStringLiteral("pdfTemplates"), entries}}});
            page = templates;
        } else if (which == QLatin1String("reports")) {
            page = new ReportsPage({}, QStringLiteral("section-1"), QStringLiteral("math"), QStringLiteral("الرياضيات"));
        } else {
            page = new SeftaPdfPreviewPage(sampleReport(), QStringLiteral("كشف_درجات_الطلاب.pdf"), QStringLiteral("كشف درجات الطلاب"));
        }
        SeftaLayoutHost host(page);
        QTest::qWait(200);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestPdfPagesLayout)
#include "test_pdf_pages_layout.moc"
