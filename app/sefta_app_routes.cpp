/*
 * Fills the route registry by running one registration function for each page area. The include
 * list and the call list go together: an area needs its header here and its call inside
 * seftaRegisterAllRoutes, and a header alone registers nothing. The function takes no arguments
 * and returns nothing, so whatever the calls record is kept by the areas' own functions. The one
 * piece of state here is a function-local flag that lets the list run a single time.
 */
#include "sefta_app_routes.h"

#include "pages/admin_accounts/admin_accounts_routes.h"
#include "pages/admin_home/admin_home_routes.h"
#include "pages/admin_schools/admin_schools_routes.h"
#include "pages/attendance/attendance_routes.h"
#include "pages/auth/auth_routes.h"
#include "pages/committee/committee_routes.h"
#include "pages/exam_schedules/exam_schedules_routes.h"
#include "pages/founder_home/founder_home_routes.h"
#include "pages/grades/grades_routes.h"
#include "pages/home/home_routes.h"
#include "pages/inquiry_home/inquiry_home_routes.h"
#include "pages/lesson_sheets/lesson_sheets_routes.h"
#include "pages/lessons/lessons_routes.h"
#include "pages/investor_home/investor_home_routes.h"
#include "pages/manager_home/manager_home_routes.h"
#include "pages/marks/marks_routes.h"
#include "pages/monitor_home/monitor_home_routes.h"
#include "pages/notices/notices_routes.h"
#include "pages/oversight/oversight_routes.h"
#include "pages/owner/owner_routes.h"
#include "pages/pdf/pdf_routes.h"
#include "pages/plans/plans_routes.h"
#include "pages/questions/questions_routes.h"
#include "pages/results/results_routes.h"
#include "pages/school_admin/school_admin_routes.h"
#include "pages/shell/shell_routes.h"
#include "pages/side_ledgers/side_ledgers_routes.h"
#include "pages/staff_attendance/staff_attendance_routes.h"
#include "pages/student_accounts/student_accounts_routes.h"
#include "pages/student_reports/student_reports_routes.h"
#include "pages/student_app/student_app_routes.h"
#include "pages/student_home/student_home_routes.h"
#include "pages/students/students_routes.h"
#include "pages/timetables/timetables_routes.h"
#include "pages/teacher_home/teacher_home_routes.h"
#include "pages/teachers/teachers_routes.h"
#include "pages/transport/transport_routes.h"
#include "pages/tuition/tuition_routes.h"
#include "pages/updates/updates_routes.h"

// May be called again without harm: once the first call has finished, later ones go past the list
// and return. None of the registration functions may call back into this one, because re-entering
// a local static while it is being initialised is undefined behaviour.
void seftaRegisterAllRoutes()
{
    // The lambda is the initialiser of the static, so C++ runs it when control first arrives here
    // and makes a second thread wait until it has finished. If a registration throws, the static
    // stays uninitialised and the next call starts again from the top, repeating the areas that
    // had already registered.
    static const bool registered = [] {
        seftaRegisterShellRoutes();
        seftaRegisterAuthRoutes();
        seftaRegisterHomeRoutes();
        seftaRegisterPdfRoutes();
        seftaRegisterStudentsRoutes();
        seftaRegisterStudentReportsRoutes();
        seftaRegisterStudentAccountsRoutes();
        seftaRegisterGradesRoutes();
        seftaRegisterTimetablesRoutes();
        seftaRegisterExamSchedulesRoutes();
        seftaRegisterPlansRoutes();
        seftaRegisterManagerHomeRoutes();
        seftaRegisterSchoolAdminRoutes();
        seftaRegisterMonitorHomeRoutes();
        seftaRegisterFounderHomeRoutes();
        seftaRegisterOversightRoutes();
        seftaRegisterOwnerRoutes();
        seftaRegisterInquiryHomeRoutes();
        seftaRegisterStaffAttendanceRoutes();
        seftaRegisterTeacherHomeRoutes();
        seftaRegisterLessonSheetsRoutes();
        seftaRegisterTeachersRoutes();
        seftaRegisterAdminHomeRoutes();
        seftaRegisterAdminAccountsRoutes();
        seftaRegisterAdminSchoolsRoutes();
        seftaRegisterAttendanceRoutes();
        seftaRegisterInvestorHomeRoutes();
        seftaRegisterTuitionRoutes();
        seftaRegisterSideLedgersRoutes();
        seftaRegisterMarksRoutes();
        seftaRegisterStudentHomeRoutes();
        seftaRegisterStudentAppRoutes();
        seftaRegisterNoticesRoutes();
        seftaRegisterUpdatesRoutes();
        seftaRegisterCommitteeRoutes();
        seftaRegisterTransportRoutes();
        seftaRegisterResultsRoutes();
        seftaRegisterLessonsRoutes();
        seftaRegisterQuestionsRoutes();
        // The value carries no result; the lambda returns it because the static needs something to
        // be initialised with.
        return true;
    }();
    // The flag is not read anywhere, so this marks it as used and avoids the compiler's warning.
    Q_UNUSED(registered);
}
