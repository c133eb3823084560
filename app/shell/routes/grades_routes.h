#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// Grade levels, their subjects and sections, and a teacher's way to the sections they teach.
namespace SeftaGradeRoutes {

// A school's grade levels with their subjects and sections. The manager opens it with `managerMode` true (every
// grade, with the forms); with it false it shows the grades the signed-in user's assignments name. `committeeMode`
// is passed on by the openers and changes nothing on these pages.
struct GradesArgs
{
    QString schoolId;
    QString schoolName;
    bool managerMode = false;
    bool committeeMode = false;
};

// One grade of a school: its header document's id (empty when the grade has none).
struct GradeArgs
{
    QString schoolId;
    QString schoolName;
    QString gradeName;
    QString gradeId;
};

struct EditSubjectArgs
{
    QString subjectId;   // the subject row's id
    QString gradeName;
    QString subject;     // the subject's name now
    int position = 0;    // the position number shown for it
    QJsonObject row;     // the subject row as the list read it: an edit is judged against it
};

// The sections of a grade document (a header, or a subject row for the subject view). With `managerMode` false the
// page is the teacher's list of assigned sections of that grade row.
struct SectionsArgs
{
    QString gradeId;
    QString gradeName;
    bool managerMode = false;
};

struct AddSectionArgs
{
    QString gradeId;
    QString gradeName;
    QString teacherId;
    bool managerMode = true;
};

struct EditSectionArgs
{
    QString sectionId;
    QString name;
};

// A manager's roster of one section: the section's id, the title of the page and the section document.
struct SectionRosterArgs
{
    QString sectionId;
    QString title;
    QJsonObject section;
};

// A teacher's grade, or one subject of it, with the teacher's assignments in it.
struct TeacherGradeArgs
{
    QString schoolId;
    QString gradeName;
    QList<QJsonObject> assignments;
};

struct TeacherSubjectArgs
{
    QString schoolId;
    QString gradeName;
    QString subjectName;
    QList<QJsonObject> assignments;
};

// One class of a teacher's subject: the subject row (gradeId), the section the subject's records are filed under,
// and the roster section its students are placed in.
struct TeacherSectionArgs
{
    QString gradeName;
    QString sectionName;
    QString subjectName;
    QString gradeId;
    QString sectionId;
    QString rosterId;
};

inline const SeftaPageRoute<GradesArgs> grades{"grades.manage"};
inline const SeftaPageRoute<GradeArgs> gradeContents{"grades.contents"};
inline const SeftaPageRoute<GradeArgs> gradeSubjects{"grades.subjects"};
// The forms close with the message of what they saved (a text), or without a value.
inline const SeftaPageRoute<SeftaSchoolArgs> addGrade{"grades.addGrade"};
inline const SeftaPageRoute<GradeArgs> addSubject{"grades.addSubject"};
inline const SeftaPageRoute<EditSubjectArgs> editSubject{"grades.editSubject"};
inline const SeftaPageRoute<SectionsArgs> sections{"grades.sections"};
inline const SeftaPageRoute<AddSectionArgs> addSection{"grades.addSection"};
inline const SeftaPageRoute<EditSectionArgs> editSection{"grades.editSection"};
inline const SeftaPageRoute<SectionRosterArgs> sectionRoster{"grades.sectionRoster"};
// The teacher's path: grade → subjects → the sections of a subject → the students of one of them.
inline const SeftaPageRoute<SectionsArgs> teacherAssignedSections{"grades.teacherAssignedSections"};
inline const SeftaPageRoute<TeacherGradeArgs> teacherGradeSubjects{"grades.teacherGradeSubjects"};
inline const SeftaPageRoute<TeacherSubjectArgs> teacherSubject{"grades.teacherSubject"};
inline const SeftaPageRoute<TeacherSectionArgs> teacherSectionStudents{"grades.teacherSectionStudents"};
// The weekly timetable of every section of one school.
inline const SeftaPageRoute<SeftaSchoolArgs> studentSchedule{"grades.studentSchedule"};

} // namespace SeftaGradeRoutes
