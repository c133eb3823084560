#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

// One exam row of the manager's editor: the exam day (none until picked), whether it has been held, and the lesson,
// subject and material texts as typed.
struct SEFTA_APP_EXPORT ExamRowDraft
{
    std::optional<QDate> date;
    bool completed = false;
    QString lesson;
    QString subject;
    QString note;

    // A row that is saved: a day, and a lesson and subject that are not blank (the note may be).
    bool isComplete() const;
};

// The rules of the exam and quiz timetables (collection exam_schedules) that both panels apply: which documents a
// panel lists and in which order, the stored form of the exam rows and back, the choices of grades and sections
// taken from a school's students, and the texts the student's view shows.
namespace ExamScheduleRules {

inline const QString collection = QStringLiteral("exam_schedules");
inline const QString exam = QStringLiteral("exam");
inline const QString quiz = QStringLiteral("quiz");
inline const QString noSectionName = QStringLiteral("بدون شعبة");

// The timetable's type: its scheduleType, or "exam" when it has none.
SEFTA_APP_EXPORT QString typeOf(const QJsonObject &doc);

// Arabic name of the weekday (Monday "الاثنين" … Sunday "الأحد").
SEFTA_APP_EXPORT QString dayName(const QDate &date);
// Day, month and four-digit year joined by "/", without zero padding ("5/3/2026").
SEFTA_APP_EXPORT QString dateText(const QDate &date);
// Local midnight of the day in ISO-8601 form with milliseconds and no zone ("2026-03-05T00:00:00.000").
SEFTA_APP_EXPORT QString localMidnight(const QDate &date);

// The stored items of the complete rows (incomplete ones left out), in ascending order of their date text.
SEFTA_APP_EXPORT QJsonArray itemsForSave(const QList<ExamRowDraft> &rows);
// The editor rows of a stored timetable, in stored order (entries that are not maps skipped; a date that does not
// read leaves the row without a day; completed only for the boolean true).
SEFTA_APP_EXPORT QList<ExamRowDraft> rowsOf(const QJsonObject &doc);

// The manager's saved list: the document is of the type and its schoolId, gradeName and sectionId (as texts, no
// trimming) are the panel's school and the chosen grade and section.
SEFTA_APP_EXPORT bool matchesManagerChoice(const QJsonObject &doc, const QString &type, const QString &schoolId,
                                           const QString &gradeName, const QString &sectionId);
// The documents sorted by updatedAt, newest first; a missing or unreadable one counts as 1 January 1970 local time.
// Equal times keep their delivered order.
SEFTA_APP_EXPORT QList<QJsonObject> newestFirst(QList<QJsonObject> docs);

// The grade names of the students, trimmed, blanks and repeats dropped, in the one grade order.
SEFTA_APP_EXPORT QStringList gradeList(const QList<QJsonObject> &students);
// The sections of the grade: (section id, section name) in the order the ids first occur; a missing name reads
// "بدون شعبة" (an empty one stays empty) and a later student of the same id gives the name.
SEFTA_APP_EXPORT QList<QPair<QString, QString>> sectionsOf(const QList<QJsonObject> &students, const QString &gradeName);

// The student's view: the timetable is of the type and meant for the student of this profile (school and grade
// equal, then section id, else section name; a profile with neither matches nothing).
SEFTA_APP_EXPORT bool matchesStudent(const QJsonObject &doc, const QJsonObject &profile, const QString &type);
// The date shown for an item: its dateText trimmed, else its date as day/month/year, else empty.
SEFTA_APP_EXPORT QString shownDate(const QJsonObject &item);
// The items that are maps, by their date text ascending (a missing date first).
SEFTA_APP_EXPORT QList<QJsonObject> detailItems(const QJsonObject &doc);
// The number of entries of items (0 when it is not a list).
SEFTA_APP_EXPORT int itemCount(const QJsonObject &doc);

} // namespace ExamScheduleRules
