#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The teacher accounts, their assignments and what the school's leadership sees of them (pages/teachers).
namespace SeftaTeacherRoutes {

// The teachers of one school: add, link, replace, rights.
inline const SeftaPageRoute<SeftaSchoolArgs> managerTeachers{"teachers.manager"};
// Sending content on a teacher's behalf in the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> managerSendAsTeacher{"teachers.managerSend"};
// A teacher's schools and subjects, linked from the administrator's users list (the teacher's users document id).
struct SeftaTeacherAssignmentArgs
{
    QString teacherId;
};
inline const SeftaPageRoute<SeftaTeacherAssignmentArgs> linkTeacherAssignment{"teachers.linkAssignment"};
// Teachers' information and success rates of the given schools, for the oversight accounts.
inline const SeftaPageRoute<SeftaSchoolsArgs> monitorPerformance{"teachers.monitorPerformance"};

} // namespace SeftaTeacherRoutes
