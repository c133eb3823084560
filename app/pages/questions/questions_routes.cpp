#include "pages/questions/questions_routes.h"

#include "pages/questions/committee_question_delivery_page.h"
#include "pages/questions/committee_question_request_details_page.h"
#include "pages/questions/exam_teacher_question_archive_page.h"
#include "pages/questions/exam_teacher_question_subject_page.h"
#include "pages/questions/question_archive_compare_page.h"
#include "pages/questions/question_archive_preview_page.h"
#include "pages/questions/teacher_question_requests_page.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/question_routes.h"

void seftaRegisterQuestionsRoutes()
{
    SeftaRoutes::add(SeftaCommitteeRoutes::questionDelivery, [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * {
        return new CommitteeQuestionDeliveryPage(a.profile);
    });
    SeftaRoutes::add(SeftaQuestionRoutes::requestDetails,
                     [](const SeftaQuestionRoutes::RequestArgs &a) -> QWidget * { return new CommitteeQuestionRequestDetailsPage(a.request); });
    SeftaRoutes::add(SeftaCommitteeRoutes::questionArchive, [](const SeftaCommitteeRoutes::CommitteeProfileArgs &a) -> QWidget * {
        return new ExamTeacherQuestionArchivePage(a.profile);
    });
    SeftaRoutes::add(SeftaQuestionRoutes::archiveSubject, [](const SeftaQuestionRoutes::ArchiveSubjectArgs &a) -> QWidget * {
        return new ExamTeacherQuestionSubjectPage(a.profile, a.schoolIds, a.teacher, a.course);
    });
    SeftaRoutes::add(SeftaQuestionRoutes::archivePreview, [](const SeftaQuestionRoutes::ArchivePreviewArgs &a) -> QWidget * {
        return new QuestionArchivePreviewPage(a.period, a.teacherName, a.subjectName);
    });
    SeftaRoutes::add(SeftaQuestionRoutes::teacherRequests, [](const SeftaNoArgs &) -> QWidget * { return new TeacherQuestionRequestsPage; });
    SeftaRoutes::add(SeftaQuestionRoutes::archiveCompare,
                     [](const SeftaQuestionRoutes::ArchiveCompareArgs &a) -> QWidget * { return new QuestionArchiveComparePage(a.periods); });
}
