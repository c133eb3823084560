#pragma once

#include "services/marks/marks_sheet_store.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The marks area: the teacher's marks sheets (the teacher's marks flow itself is SeftaTeacherWorkspaceRoutes::marksFlow,
// opened from the teacher home), and the audit of mark changes for the oversight accounts: pages and the
// unseen-changes badge of a later version. (The managers' students page opens the same log through
// SeftaStudentRoutes::gradeChanges.)
namespace SeftaMarksRoutes {

// The sheets of one subject section: exam marks, quizzes and papers (school, grade, section, roster section, subject
// section, subject).
inline const SeftaPageRoute<MarksSheetArgs> examSheet{"marks.examSheet"};
inline const SeftaPageRoute<MarksSheetArgs> quizSheet{"marks.quizSheet"};
inline const SeftaPageRoute<MarksSheetArgs> paperSheet{"marks.paperSheet"};

// A step of the teacher's marks flow after the kind of marks: the mode (0 exam, 1 quiz, 2 paper), the school, grade
// and subject chosen so far, and the teacher's assignments of that step.
struct MarksFlowArgs
{
    int mode = 0;
    QString schoolId;
    QString schoolName;
    QString gradeName;
    QString subjectName;
    QList<QJsonObject> assignments;
};
inline const SeftaPageRoute<MarksFlowArgs> flowSchools{"marks.flowSchools"};
inline const SeftaPageRoute<MarksFlowArgs> flowGrades{"marks.flowGrades"};
inline const SeftaPageRoute<MarksFlowArgs> flowSubjects{"marks.flowSubjects"};
inline const SeftaPageRoute<MarksFlowArgs> flowSections{"marks.flowSections"};

// The signed-in student's marks page: the student's profile, the subject to bring to the front ("" for none) and the
// tab to open (0 exam marks, 1 quiz marks, 2 paper marks).
struct StudentMarksArgs
{
    QJsonObject profile;
    QString subjectName;
    int initialTab = 0;
};
inline const SeftaPageRoute<StudentMarksArgs> studentMarks{"marks.studentMarks"};

// The log of the given schools' mark changes as a supervisor reads it: the viewer (the signed-in user's id, empty
// when none) is the one whose reading is recorded; `canEditMarks` false shows the log only.
struct GradeChangesArgs
{
    QStringList schoolIds;
    QString viewerId;
    bool canEditMarks = false;
};

// What a home hands the badge: the schools, the viewer, and where to report the number of changes the viewer has not
// seen yet (called again whenever it changes).
struct GradeChangesBadgeArgs
{
    QStringList schoolIds;
    QString viewerId;
    std::function<void(int)> onUnseenCount;
};

inline const SeftaPageRoute<GradeChangesArgs> supervisorGradeChanges{"marks.supervisorGradeChanges"};
// Not a page: an invisible element that follows the unseen changes; a home embeds it only once it is registered.
inline const SeftaPageRoute<GradeChangesBadgeArgs> gradeChangesBadge{"marks.gradeChangesBadge"};

} // namespace SeftaMarksRoutes
