#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// Grade levels, sections and weekly timetables: pages of the grades area of a later version.
namespace SeftaGradeRoutes {

// A school's grade levels with their subjects and sections. The manager opens it with `managerMode` true and
// `committeeMode` false.
struct GradesArgs
{
    QString schoolId;
    QString schoolName;
    bool managerMode = false;
    bool committeeMode = false;
};

inline const SeftaPageRoute<GradesArgs> grades{"grades.manage", SeftaRouteStatus::ComingLater};
// The weekly timetable of every section of one school.
inline const SeftaPageRoute<SeftaSchoolArgs> studentSchedule{"grades.studentSchedule", SeftaRouteStatus::ComingLater};

} // namespace SeftaGradeRoutes
