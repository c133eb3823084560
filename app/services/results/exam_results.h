#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// One subject line of a student's result card. Marks are whole numbers (rounded when the row is built).
struct SEFTA_APP_EXPORT ExamResultSubjectRow
{
    QString subjectName;
    std::optional<int> firstSemesterAverage;
    std::optional<int> midYear;
    std::optional<int> secondSemesterAverage;
    std::optional<int> annualPursuit;
    std::optional<int> finalExam;
    std::optional<int> originalFinalAverage;  // the final average before the committee's decision
    std::optional<int> finalAverage;          // the final average as it now stands
    bool decisionApplied = false;
    int decisionPointsApplied = 0;

    // The final average before the decision: originalFinalAverage, else finalAverage.
    std::optional<int> beforeDecision() const { return originalFinalAverage ? originalFinalAverage : finalAverage; }
};

// One student's result card: identity, subject rows and the result words with and without the decision.
struct SEFTA_APP_EXPORT ExamResultCardData
{
    QString studentId;
    QString studentName;
    QString schoolName;
    QString gradeName;
    QString sectionName;
    QString academicYear;
    QList<ExamResultSubjectRow> subjects;
    QString result;                // "ناجح", "ناجح بقرار", "مكمل" or "راسب"; "لا توجد درجات نهائية" with no final average
    QString resultBeforeDecision;  // "ناجح", "مكمل" or "راسب"; "لا توجد درجات نهائية" with no final average

    // A row has decisionApplied.
    bool hasDecision() const;
    // Subjects whose final average is present and at most 49, in row order.
    QStringList failedSubjects() const;
    // Subjects whose final average before the decision is present and at most 49, in row order.
    QStringList originalFailedSubjects() const;
    // "<subject> +<points>" of every decided row with at least one point, in row order.
    QStringList decisionSummary() const;
};

// The rules of the students' results: the academic years offered, how stored marks are read, and how one
// student's card and result word come out of the student's marks records.
namespace ExamResults {

inline constexpr int passMark = 50;
inline const QString passed = QStringLiteral("ناجح");
inline const QString passedByDecision = QStringLiteral("ناجح بقرار");
inline const QString supplementary = QStringLiteral("مكمل");
inline const QString failed = QStringLiteral("راسب");
// In place of a verdict when no subject has a final average yet (no marks, or only the year's earlier ones): a card
// says nothing it cannot know.
inline const QString noFinalMarks = QStringLiteral("لا توجد درجات نهائية");
// Whether the word is a verdict (passed, passed by decision, supplementary or failed).
inline bool isVerdict(const QString &word)
{
    return word == passed || word == passedByDecision || word == supplementary || word == failed;
}

// The school year that holds the date: from August on the year and the next, before August the year before and
// this one (2025-2026 from 1 August 2025 to 31 July 2026).
SEFTA_APP_EXPORT QString academicYearOf(const QDate &date);
// The three choices around that year: the one before, it, the one after.
SEFTA_APP_EXPORT QStringList academicYearChoices(const QDate &date);

// A stored value as a whole number: a number rounded half away from zero; other values as trimmed text that reads as
// a decimal number, rounded the same way; anything else absent.
SEFTA_APP_EXPORT std::optional<int> num(const QJsonValue &value);
// The marks map of a marks record: its nested `marks` map, else the record itself.
SEFTA_APP_EXPORT QJsonObject marksMap(const QJsonObject &record);
// subjectName, else subject, of the record, then of its marks map (trimmed); "مادة غير محددة" when none.
SEFTA_APP_EXPORT QString subjectName(const QJsonObject &record);
// decisionApplied true in the marks map or at the record's top level.
SEFTA_APP_EXPORT bool decisionApplied(const QJsonObject &record);
// A decision number from the marks map, else (absent or not a number there) from the top level.
SEFTA_APP_EXPORT std::optional<int> decisionNumber(const QJsonObject &record, const QString &key);
// The final average before any decision: decisionOriginalFinalAverage of the marks map, else its finalAverage.
SEFTA_APP_EXPORT std::optional<int> finalBeforeDecision(const QJsonObject &record);

// The records sorted by subject name (code-unit order, stable).
SEFTA_APP_EXPORT QList<QJsonObject> sortedBySubject(QList<QJsonObject> records);
// fullName, else name, else the fallback.
SEFTA_APP_EXPORT QString studentName(const QJsonObject &student, const QString &fallback = QStringLiteral("طالب"));

// The result word of a card's rows with the decision and without it (a student with more failed subjects before the
// decision than the limit fails whether or not the decision is on). With no row holding a final average (before the
// decision, for the second) there is no verdict: noFinalMarks.
SEFTA_APP_EXPORT QString resultOf(const QList<ExamResultSubjectRow> &rows, int maxSubjects);
SEFTA_APP_EXPORT QString resultBeforeDecisionOf(const QList<ExamResultSubjectRow> &rows, int maxSubjects);

// The subject row of one marks record; none when none of its marks is present.
SEFTA_APP_EXPORT std::optional<ExamResultSubjectRow> subjectRow(const QJsonObject &record);

// What a card needs besides the records.
struct SEFTA_APP_EXPORT CardContext
{
    QString schoolName;
    QString gradeName;    // the chosen grade, when the student record has none
    QString sectionName;  // the chosen section, when the student record has none
    QString academicYear;
    int maxSubjects = 2;
};
// The card of a student (a row of the students list: id, fullName/name, gradeName, sectionName) from the student's
// marks records (sorted by subject first).
SEFTA_APP_EXPORT ExamResultCardData buildCard(const QJsonObject &student, const QList<QJsonObject> &marksRecords,
                                              const CardContext &context);

// The grade names of grade records (name, else gradeName; trimmed, no blanks or repeats) in the academic order.
SEFTA_APP_EXPORT QStringList gradeNames(const QList<QJsonObject> &grades);
// The section records offered for a grade: not isNoSection, with a grade and a name, of that grade; by name.
SEFTA_APP_EXPORT QList<QJsonObject> sectionsOfGrade(const QList<QJsonObject> &sections, const QString &gradeName);

} // namespace ExamResults

// The committee's grace-point decision: which failed subjects a budget raises to 50, the preview of its effect, and
// the per-student distribution.
namespace ExamDecision {

// A failed subject of one student that the decision may raise.
struct SEFTA_APP_EXPORT Subject
{
    QString documentId;
    QString subjectName;
    int before = 0;      // the final average before the decision
    int need = 0;        // 50 - before
    bool applied = false;
};

// What applying the decision to one student does.
struct SEFTA_APP_EXPORT StudentPlan
{
    bool overLimit = false;          // more failed subjects than allowed: the student is left alone
    QList<Subject> raise;            // the subjects to raise, in the order they are raised
    QStringList left;                // the subject names that stay failed (already decided ones below 50 first)
};

// Apply to all, for one student's records in the order read: the undecided failed subjects, cheapest first (equal
// needs keep the read order), each raised fully while the budget lasts; subjects already decided are not touched.
SEFTA_APP_EXPORT StudentPlan planForStudent(const QList<QJsonObject> &records, int points, int maxSubjects);

struct SEFTA_APP_EXPORT PreviewCounts
{
    int beneficiaries = 0;
    int passByDecision = 0;
    int remainSupplementary = 0;
    int failedBySubjectCount = 0;
    int raisedSubjects = 0;
};
// The effect of applying the settings afresh (decided subjects count again with their value before the decision),
// over each student's records.
SEFTA_APP_EXPORT PreviewCounts preview(const QList<QList<QJsonObject>> &recordsByStudent, int points, int maxSubjects);

// The failed subjects of one student for the per-student dialog (records in subject order).
SEFTA_APP_EXPORT QList<Subject> distributionEntries(const QList<QJsonObject> &records);
// The grant of each entry for the chosen ids in order: its need while the budget lasts, else 0; keyed by document id.
SEFTA_APP_EXPORT QHash<QString, int> grants(const QList<Subject> &entries, const QStringList &chosen, int points);
// The budget left after the grants.
SEFTA_APP_EXPORT int remaining(const QHash<QString, int> &grants, int points);

// The id of the settings of one school and year: "decision_settings_", the school, "_", the year with every character
// outside 0-9, A-Z, a-z, "_" and "-" as "_".
SEFTA_APP_EXPORT QString settingsId(const QString &schoolId, const QString &academicYear);

// Points 1..100 and subjects 1..20, read from the dialog's texts (trimmed whole numbers, Arabic-Indic digits too).
SEFTA_APP_EXPORT std::optional<std::pair<int, int>> readSettings(const QString &points, const QString &maxSubjects);

} // namespace ExamDecision
