/*
 * Connects the PDF routes with the widgets that show them: each entry takes a route's typed
 * arguments and returns a new page. The pages are created without a parent, so ownership is left
 * to whoever calls the factory.
 */
#include "pages/pdf/pdf_routes.h"

#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "pages/pdf/pdf_template_management_page.h"
#include "pages/pdf/reports_page.h"
#include "pages/pdf/sefta_pdf_preview_page.h"
#include "shell/routes/pdf_routes.h"

void seftaRegisterPdfRoutes()
{
    using namespace SeftaPdfRoutes;
    SeftaRoutes::add(preview, [](const PreviewArgs &a) -> QWidget * {
        return new SeftaPdfPreviewPage(a.bytes, a.fileName, a.title);
    });
    SeftaRoutes::add(templates, [](const SeftaNoArgs &) -> QWidget * { return new PdfTemplateManagementPage; });
    SeftaRoutes::add(reports, [](const ReportsArgs &a) -> QWidget * {
        return new ReportsPage(a.students, a.sectionId, a.subjectId, a.subjectName);
    });
    // Passes just the school's id; the loader stays at its default, so the background comes from
    // the template service.
    SeftaRoutes::add(officialLetter, [](const SchoolArgs &a) -> QWidget * { return new ManagerOfficialReportPage(a.schoolId); });
    SeftaRoutes::add(managerCenter, [](const SchoolArgs &a) -> QWidget * {
        return new ManagerPdfCenterPage(a.schoolId, a.schoolName);
    });
}
