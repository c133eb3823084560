#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// Notices to students from the school's leadership: pages of the notices area of a later version.
namespace SeftaNoticeRoutes {

// The monitor's notice to a grade, a section or one student, signed with the monitor's display name.
struct MonitorNoticeArgs
{
    QStringList schoolIds;
    QString senderName;
};

// The manager's notices to one student of the given schools, with the history of sent notices.
inline const SeftaPageRoute<SeftaSchoolsArgs> managerStudentNotice{"notices.managerStudent"};
// The contact data a manager keeps for one school (opened from the school's administration page).
inline const SeftaPageRoute<SeftaSchoolArgs> schoolContact{"notices.schoolContact"};
inline const SeftaPageRoute<MonitorNoticeArgs> monitorStudents{"notices.monitorStudents"};

} // namespace SeftaNoticeRoutes
