/*
 * Connects the committee routes to their pages: each route is registered with a factory that turns
 * the route's arguments into a new page, so no page exists until its factory runs. A route has to
 * be registered here before it can be opened.
 */
#include "pages/committee/committee_routes.h"

#include "pages/committee/committee_chat_pages.h"
#include "pages/committee/committee_edit_request_review_page.h"
#include "pages/committee/exam_committee_admin_page.h"
#include "pages/committee/exam_committee_home_page.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/home_routes.h"

void seftaRegisterCommitteeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::examCommittee, [](const SeftaHomeContext &c) -> QWidget * { return new ExamCommitteeHomePage(c); });
    SeftaRoutes::add(SeftaCommitteeRoutes::teacherInbox, [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * {
        return new CommitteeTeacherInboxPage(a.profile);
    });
    SeftaRoutes::add(SeftaCommitteeRoutes::teacherCommitteeInbox, [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * {
        return new TeacherCommitteeInboxPage(a.profile);
    });
    SeftaRoutes::add(SeftaCommitteeRoutes::chatThread,
                     [](const SeftaCommitteeRoutes::ChatThreadArgs &a) -> QWidget * { return new ExamCommitteeChatThreadPage(a); });
    // Only the id travels with the route; the page reads the request itself.
    SeftaRoutes::add(SeftaCommitteeRoutes::monthlyEditRequestReview, [](const SeftaCommitteeRoutes::EditRequestArgs &a) -> QWidget * {
        return new CommitteeMonthlyEditRequestReviewPage(a.editRequestId);
    });
    // This route carries no data, and the page built this way reads through the service's own
    // sources.
    SeftaRoutes::add(SeftaAdminRoutes::examCommitteeAdmin, [](const SeftaNoArgs &) -> QWidget * { return new ExamCommitteeAdminPage; });
}
