#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The lesson feed's sending control: the school's switch of direct sending and its approval requests.
namespace SeftaLessonRoutes {

struct SchoolIdArgs
{
    QString schoolId;
};

// One school's open or paused direct sending of preparations and quizzes, and its pending approval requests.
inline const SeftaPageRoute<SchoolIdArgs> submissionControl{"lessons.submissionControl"};
// The list of the given schools' sending locks; each opens the sending control of its school.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorPreparationLock{"lessons.monitorLock"};

// The lesson page of one teacher opened by the school's manager for one grade, section and subject, with the
// composer open: what is saved is the teacher's own entry (the section id may be empty: known by name only).
struct ManagerProxyArgs
{
    QString teacherUid, teacherName, schoolId, schoolName, gradeName, sectionId, sectionName, subjectId, subjectName;
};
inline const SeftaPageRoute<ManagerProxyArgs> managerProxy{"lessons.managerProxy"};

} // namespace SeftaLessonRoutes
