#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The lesson feed's sending control: pages of the lessons area of a later version.
namespace SeftaLessonRoutes {

struct SchoolIdArgs
{
    QString schoolId;
};

// One school's open or paused direct sending of preparations and quizzes, and its pending approval requests.
inline const SeftaPageRoute<SchoolIdArgs> submissionControl{"lessons.submissionControl", SeftaRouteStatus::ComingLater};
// The list of the given schools' sending locks; each opens the sending control of its school.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorPreparationLock{"lessons.monitorLock", SeftaRouteStatus::ComingLater};

} // namespace SeftaLessonRoutes
