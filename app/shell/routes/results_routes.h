#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

// Students' results and result cards.
namespace SeftaResultRoutes {

// The students' results by school, grade, section and year. `scope` is a profile-like map ({"schoolIds": […]} from
// the oversight homes); read-only pages view and print only.
struct StudentGradesArgs
{
    QJsonObject scope;
    bool readOnly = false;
    QString title;
};

inline const SeftaPageRoute<StudentGradesArgs> studentGrades{"results.studentGrades"};

// The exam committee's marks editor over the given schools; `readOnly` shows the marks without changing them.
struct CommitteeMarksEditorArgs
{
    QStringList schoolIds;
    bool readOnly = false;
};
inline const SeftaPageRoute<CommitteeMarksEditorArgs> committeeMarksEditor{"results.committeeMarksEditor"};

} // namespace SeftaResultRoutes
