#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <functional>
#include <optional>

// What every marks sheet is opened with: the school, the grade and section as shown, the roster section (the class
// whose students are listed), the subject section (first part of every marks document id) and the subject.
struct SEFTA_APP_EXPORT MarksSheetArgs
{
    QString schoolId;
    QString gradeName;
    QString sectionName;
    QString sectionId;          // the roster section
    QString subjectSectionId;
    QString subjectName;
};

// Where the sheets read and write; by default the document store. Tests hand in their own.
struct SEFTA_APP_EXPORT MarksSheetStore
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString, QString)> get;
    std::function<QCoro::Task<QList<QJsonObject>>(QString, QJsonObject)> where;
    // A merge write: the named top-level fields replace the stored ones, the others stay.
    std::function<QCoro::Task<>(QString, QString, QJsonObject)> merge;

    static MarksSheetStore documents();
};

namespace SeftaMarksSheets {

// The name a sheet shows and writes for a student: fullName, else name (exam sheet only), else "طالب".
SEFTA_APP_EXPORT QString studentName(const QJsonObject &student, bool withName = true);
// The student's id (the document id, trimmed).
SEFTA_APP_EXPORT QString studentId(const QJsonObject &student);
// The section's class list: the live students of the roster section (removed ones never; when it has none, those of
// the same school, grade and section name), sorted by name. An empty
// roster section id is no class list (it would name every unplaced student).
SEFTA_APP_EXPORT QCoro::Task<QList<QJsonObject>> roster(MarksSheetStore store, MarksSheetArgs args, bool withName);

} // namespace SeftaMarksSheets
