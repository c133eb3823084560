/*
 * Maps both exam-timetable routes to factories that unpack the route's typed arguments into a new
 * page. No parent is passed to the page here.
 */
#include "pages/exam_schedules/exam_schedules_routes.h"

#include "pages/exam_schedules/exam_schedule_pages.h"
#include "shell/routes/exam_schedules_routes.h"

void seftaRegisterExamSchedulesRoutes()
{
    using namespace SeftaExamScheduleRoutes;
    SeftaRoutes::add(schoolTimetables, [](const SchoolTimetablesArgs &a) -> QWidget * {
        return new ExamSchedulePage(a.schoolId, a.schoolName, a.scheduleType);
    });
    SeftaRoutes::add(details, [](const DetailsArgs &a) -> QWidget * { return new ExamScheduleDetailsPage(a.schedule, a.title); });
}
