#pragma once

#include "shell/routes/school_args.h"
#include "services/notices/school_chat_service.h"
#include "shell/sefta_routes.h"

#include <optional>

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

// One conversation of the school chat, opened from the school chat page (the teacher's and the student's).
struct ChatThreadArgs
{
    QString schoolId;
    QString teacherId;
    QString studentId;
    QString partnerName;
    bool isTeacher = false;
    std::optional<SchoolChatSources> sources;  // none: the backend's
};
inline const SeftaPageRoute<ChatThreadArgs> schoolChatThread{"notices.schoolChatThread"};

} // namespace SeftaNoticeRoutes
