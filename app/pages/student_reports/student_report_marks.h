#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// The mark figures of the two student reports. Both round half up (floor of x, plus 1 when the fraction is at least
// one half). They differ as the reports are used: the manager's details page adds each month's daily mark into its
// term sum and reads whole-number texts only; the teacher's full report averages the monthly marks alone and reads
// decimal texts.
namespace StudentReportMarks {

SEFTA_APP_EXPORT qint64 roundHalfUp(double x);

// --- The manager's details page ---

// A whole number taken as it is, a decimal number rounded halves away from zero, a whole-number text parsed; anything
// else (missing, "84.5", "abc") 0.
SEFTA_APP_EXPORT qint64 markValue(const QJsonObject &marks, const QString &key);
// The key holds a value whose text, trimmed, is not empty (a stored 0 counts).
SEFTA_APP_EXPORT bool hasMark(const QJsonObject &marks, const QString &key);
// 90+ "ممتاز", 80–89 "جيد جداً", 70–79 "جيد", 60–69 "متوسط", 50–59 "مقبول", below "راسب".
SEFTA_APP_EXPORT QString levelWord(qint64 finalMark);

struct SEFTA_APP_EXPORT MarkRow {
    QString label;
    QString value;
    bool operator==(const MarkRow &) const = default;
};
// The subject's summary lines (none for an empty map).
SEFTA_APP_EXPORT QList<MarkRow> buildSimpleMarksRows(const QJsonObject &marks);

// --- The teacher's full report ---

// The value of a mark key: from the nested map "marks" when it holds the key, else from the top level; a number as it
// is, a text parsed as a decimal number; nothing when missing or unreadable.
SEFTA_APP_EXPORT std::optional<double> reportMark(const QJsonObject &marks, const QString &key);
// Rounded half up; 0 shows "-".
SEFTA_APP_EXPORT QString formatMark(double value);
// One single-mark cell: "-" when missing or unreadable, else formatMark.
SEFTA_APP_EXPORT QString markCell(const QJsonObject &marks, const QString &key);

struct SEFTA_APP_EXPORT Averages {
    qint64 firstTerm = 0;   // (f1Month1 + f1Month2) / 2
    qint64 secondTerm = 0;  // (f2Month1 + f2Month2) / 2
    double midYear = 0;
    double finalExam = 0;
    qint64 annual = 0;      // (firstTerm + midYear + secondTerm) / 3
    qint64 finalAverage = 0;  // (annual + finalExam) / 2
};
SEFTA_APP_EXPORT Averages averages(const QJsonObject &marks);

// The ten rows of the report's marks table (label, value).
SEFTA_APP_EXPORT QList<MarkRow> reportMarkRows(const QJsonObject &marks);

} // namespace StudentReportMarks
