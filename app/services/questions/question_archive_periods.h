#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

// One course of a teacher as the archive files it: one subject taught in one grade at one school. Every field is
// trimmed text; the key joins the school id, the subject id (else its name) and the grade id (else its name) by "|".
struct SEFTA_APP_EXPORT QuestionArchiveCourse
{
    QString key;
    QString schoolId;
    QString schoolName;
    QString subjectId;
    QString subjectName;
    QString gradeId;
    QString gradeName;

    // The course as a map of its six fields, and back (the key made again).
    QJsonObject toMap() const;
    static QuestionArchiveCourse fromMap(const QJsonObject &map);
    // subjectName, gradeName and schoolName, blanks dropped, joined by " • ".
    QString label() const;
    bool operator==(const QuestionArchiveCourse &other) const { return key == other.key; }
};

// The pure rules of the question archive pages: a teacher's courses, the archive records of a course, the exam
// periods that merge the records of one exam of one year, and the PDF of an exam's pages.
namespace QuestionArchivePeriods {

// The teacher's courses in the schools (none: all): one per key, the first assignment of a key giving it, sorted by
// label (forLabelOrder) or by school, grade and subject name.
SEFTA_APP_EXPORT QList<QuestionArchiveCourse> coursesFor(const QJsonObject &teacher, const QStringList &schoolIds, bool byLabel);
// The teacher's id: uid, else _documentId, else "".
SEFTA_APP_EXPORT QString teacherUid(const QJsonObject &teacher);
// The records of one teacher's course: teacherUid, schoolId, subjectName and gradeName equal exactly, in order.
SEFTA_APP_EXPORT QList<QJsonObject> recordsOfCourse(const QList<QJsonObject> &records, const QString &teacherUid,
                                                    const QuestionArchiveCourse &course);

// The written form folded for comparison (hamza forms, alif maqsura and ta marbuta, separators, spaces, case).
SEFTA_APP_EXPORT QString normalizeArabic(const QString &text);
// "الأول" … "السادس" for the ordinal words and the digits 1 to 6; anything else trimmed.
SEFTA_APP_EXPORT QString prettyOrdinal(const QString &text);
// The one label of an exam name: "نصف السنة", "نهاية السنة", "الفصل الثاني - الشهر الأول", "الشهر الأول", … or the
// name as written with its spaces made single; "امتحان" for a blank name.
SEFTA_APP_EXPORT QString canonicalPeriodText(const QString &text);
SEFTA_APP_EXPORT QString periodLabel(const QJsonObject &record);
SEFTA_APP_EXPORT QString periodKey(const QJsonObject &record);
// The records merged into exam periods (a copy of the newest record with the pages of all, each address once, and
// examLabel, imageCount, _comparisonKey, _archiveRecordCount and _sourceDocumentIds), sorted by year descending and
// label ascending.
SEFTA_APP_EXPORT QList<QJsonObject> mergedPeriods(const QList<QJsonObject> &records);
// The year an exam is filed under: its academicYear as text, "بدون سنة" when it has none (missing or null).
SEFTA_APP_EXPORT QString yearLabel(const QJsonObject &period);
// The order of exams by year wherever the archive lists years: the year labels in descending text order, which puts
// "بدون سنة" before every numbered year and the newer years before the older.
SEFTA_APP_EXPORT bool newerYearFirst(const QJsonObject &a, const QJsonObject &b);
// The records behind one period: the same year (trimmed) and the same period identity.
SEFTA_APP_EXPORT QList<QJsonObject> sourceRecordsForPeriod(const QList<QJsonObject> &records, const QJsonObject &period);

// "اسئلة_<teacher>_<subject>_<year>_<exam>.pdf".
SEFTA_APP_EXPORT QString printFileName(const QString &teacher, const QString &subject, const QString &year, const QString &exam);
// A PDF of one A4 portrait page per image, each centred within 18 pt margins keeping its proportions. Images that
// cannot be decoded fail with a message.
SEFTA_APP_EXPORT QByteArray pagesPdf(const QList<QByteArray> &images, const QString &title);

} // namespace QuestionArchivePeriods
