#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// The teacher's workspace: the quick flows from the teacher home to a lesson sheet or a student's behaviour notes, the
// student's own behaviour page, and the tools of the teacher home whose areas come in a later version.
namespace SeftaTeacherWorkspaceRoutes {

// A profile handed to a page: the teacher's users record as stored when the home opened the page.
struct ProfileArgs
{
    QJsonObject profile;
};

enum class QuickFlowMode { Behavior, Attendance };

struct QuickFlowArgs
{
    QJsonObject profile;
    QuickFlowMode mode = QuickFlowMode::Attendance;
};

// One school of a quick flow: the teacher's bindings (assignment entries) in it.
struct QuickFlowSchoolArgs
{
    QuickFlowMode mode = QuickFlowMode::Attendance;
    QString schoolId;
    QString schoolName;
    QList<QJsonObject> bindings;
};

// The students of one subject of a school, over the prepared bindings of that subject.
struct BehaviorStudentsArgs
{
    QString schoolId;
    QString subject;
    QList<QJsonObject> bindings;
};

// School → subject → students → behaviour notes, or school → class → lesson sheet.
inline const SeftaPageRoute<QuickFlowArgs> quickFlow{"teacherWorkspace.quickFlow"};
inline const SeftaPageRoute<QuickFlowSchoolArgs> quickFlowSchool{"teacherWorkspace.quickFlowSchool"};
inline const SeftaPageRoute<BehaviorStudentsArgs> behaviorStudents{"teacherWorkspace.behaviorStudents"};
// The signed-in student's behaviour notes and activity (the student's profile).
inline const SeftaPageRoute<ProfileArgs> studentBehavior{"teacherWorkspace.studentBehavior"};

// The teacher's tools of later versions.
inline const SeftaPageRoute<> lessonPlans{"lessons.teacherFeed"};
inline const SeftaPageRoute<ProfileArgs> groupNotification{"teachers.groupNotification"};
inline const SeftaPageRoute<ProfileArgs> marksFlow{"marks.teacherFlow"};
inline const SeftaPageRoute<ProfileArgs> allMarksPdf{"marks.teacherAllPdf"};
inline const SeftaPageRoute<ProfileArgs> committeeHub{"plans.teacherCommitteeHub"};
inline const SeftaPageRoute<SeftaSchoolsArgs> schoolChat{"notices.schoolChat"};

} // namespace SeftaTeacherWorkspaceRoutes
