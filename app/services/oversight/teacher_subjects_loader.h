#pragma once

#include "core/sefta_export.h"
#include "services/oversight/oversight_stats.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>

// The one loader of the supervisors' teacher statistics: the teacher-subject rows of a set of schools, read from
// the schools' teachers (the server answers only their assignments of those schools, and only schools of the
// caller's own scope), the schools' grade records and the school records. Every page built on these rows (the
// teachers' information, the success rates) reads them here.
namespace OversightTeacherSubjects {

using Rows = QList<QJsonObject>;
using RowsOf = std::function<QCoro::Task<Rows>(QStringList ids)>;

struct SEFTA_APP_EXPORT Sources
{
    RowsOf teachers;
    RowsOf grades;
    RowsOf schools;
};
SEFTA_APP_EXPORT Sources backendSources();

// The rows of the schools (ids trimmed, blanks and repeats dropped), sorted by school, teacher and subject.
SEFTA_APP_EXPORT QCoro::Task<QList<OversightStats::TeacherSubject>> load(Sources sources, QStringList schoolIds);

// The documents of a collection whose field is one of the values (none asked: none read).
SEFTA_APP_EXPORT QCoro::Task<Rows> rowsWhereIn(QString collection, QString field, QStringList values);

} // namespace OversightTeacherSubjects
