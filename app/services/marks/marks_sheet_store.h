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

// One save of a sheet, done on the server in one request and one transaction (procedure sefta_marks_save_v1): the
// students of one subject section in list order, each with the exam field's new value (none clears it) or the
// entry of one paper or quiz (none removes it). Every document is built on what is stored when the save runs.
struct SEFTA_APP_EXPORT MarksSave
{
    struct Change
    {
        QString studentId;
        QString studentName;
        QJsonValue value;   // exam: a whole number or null; paper or quiz: the entry (an object) or null
    };

    QString subjectSectionId;
    QString subjectName;
    QString list;           // "marks", "paperMarks" or "quizzes"
    QString key;            // the exam field of an exam save
    int number = 0;         // the paper's or quiz's number
    QList<Change> changes;

    // The procedure's parameters.
    QJsonObject parameters() const;
    static inline const QString procedure = QStringLiteral("sefta_marks_save_v1");
};

// Where the sheets read and write; by default the document store and the save procedure. Tests hand in their own.
struct SEFTA_APP_EXPORT MarksSheetStore
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString, QString)> get;
    std::function<QCoro::Task<QList<QJsonObject>>(QString, QJsonObject)> where;
    // Saves and answers the documents written, as stored after the save (in the read form of get).
    std::function<QCoro::Task<QList<QJsonObject>>(MarksSave)> save;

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
