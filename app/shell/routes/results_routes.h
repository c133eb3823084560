#pragma once

#include "shell/sefta_routes.h"

#include <QJsonObject>
#include <QString>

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

} // namespace SeftaResultRoutes
