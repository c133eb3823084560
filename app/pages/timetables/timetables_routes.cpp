#include "pages/timetables/timetables_routes.h"

#include "pages/timetables/manager_student_schedule_page.h"
#include "pages/timetables/schedule_page.h"
#include "pages/timetables/student_schedule_page.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/timetables_routes.h"

void seftaRegisterTimetablesRoutes()
{
    SeftaRoutes::add(SeftaGradeRoutes::studentSchedule, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerStudentSchedulePage(a.schoolId, a.schoolName);
    });
    using namespace SeftaTimetableRoutes;
    SeftaRoutes::add(teacherWeek, [](const SeftaNoArgs &) -> QWidget * { return new SchedulePage; });
    SeftaRoutes::add(studentWeek, [](const StudentWeekArgs &a) -> QWidget * {
        return new StudentSchedulePage(a.profile, a.examScheduleId);
    });
    SeftaRoutes::add(preview, [](const PreviewArgs &a) -> QWidget * {
        return new StudentSchedulePreviewPage(a.schoolId, a.gradeName, a.sectionId);
    });
}
