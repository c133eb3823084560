#include "pages/committee/committee_routes.h"

#include "pages/committee/exam_committee_admin_page.h"
#include "pages/committee/exam_committee_home_page.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/home_routes.h"

void seftaRegisterCommitteeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::examCommittee, [](const SeftaHomeContext &c) -> QWidget * { return new ExamCommitteeHomePage(c); });
    SeftaRoutes::add(SeftaAdminRoutes::examCommitteeAdmin, [](const SeftaNoArgs &) -> QWidget * { return new ExamCommitteeAdminPage; });
}
