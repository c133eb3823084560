#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The marks document of one student in one subject taught to one section: its id, the six exam fields with their
// labels, the derived fields (term averages, annual pursuit, final average, level word) and the teacher's edit counts.
// The server recomputes the derived fields on every teacher write; the sheets compute them the same way so that what
// they show before saving is what is stored.
namespace SeftaMarks {

// The six exam keys in the order of the field choice, and their labels.
SEFTA_APP_EXPORT const QStringList &examKeys();
// The label of an exam key; the key itself for any other text.
SEFTA_APP_EXPORT QString examLabel(const QString &key);

// The document id: the subject-section id, "_", the trimmed subject name, "_", the trimmed student id. Nothing is
// escaped.
SEFTA_APP_EXPORT QString documentId(const QString &subjectSectionId, const QString &subjectName, const QString &studentId);

// A stored mark as a whole number: a number rounded half away from zero, a text of decimal digits with an optional
// sign; anything else (absent, null, a fractional text, a list) is missing.
SEFTA_APP_EXPORT std::optional<int> wholeMark(const QJsonValue &value);

// The mean of whole numbers rounded half up (floor(x) + 1 when the fraction is at least 0.5); missing when any is.
SEFTA_APP_EXPORT std::optional<int> mean(const QList<std::optional<int>> &values);

// The level word of a final average.
SEFTA_APP_EXPORT QString levelWord(int finalAverage);

// Recomputes the derived keys of a marks map in place: first- and second-term averages with their totals (the totals
// keep their last values when a term cannot be computed), annualPursuit, finalAverage and level.
SEFTA_APP_EXPORT void recalculate(QJsonObject &marks);

// The teacher's count of changes of one field (missing or unreadable: 0).
SEFTA_APP_EXPORT int editCount(const QJsonObject &marks, const QString &key);

// The five keys the document layer adds on read; never written back.
SEFTA_APP_EXPORT QJsonObject withoutReadKeys(QJsonObject document);

} // namespace SeftaMarks

// The lenient arithmetic of one subject's exam marks, for readers that always want a number: a missing, blank or
// unreadable mark counts as 0, a mark with a fraction is kept as it is, and every average is rounded half up at its
// own level (the term averages before they enter the annual average, that one before it enters the final). Each key
// is read from the document's nested `marks` map when that map holds it, else from the document itself.
class SEFTA_APP_EXPORT MarkCalculator
{
public:
    // floor(x) + 1 when the fraction is at least 0.5, else floor(x).
    static double roundHalfUp(double x);
    static double markValue(const QJsonObject &map, const QString &key);
    static double firstMonthF1Total(const QJsonObject &map);
    static double secondMonthF1Total(const QJsonObject &map);
    static double midYear(const QJsonObject &map);
    static double firstMonthF2Total(const QJsonObject &map);
    static double secondMonthF2Total(const QJsonObject &map);
    static double finalExam(const QJsonObject &map);
    static double firstTermAverage(const QJsonObject &map);
    static double secondTermAverage(const QJsonObject &map);
    static double annualAverage(const QJsonObject &map);
    static double finalAverage(const QJsonObject &map);
    // The value rounded half up in decimal digits; "-" for 0.
    static QString formatMark(double value);
};

// The strict arithmetic of the student's marks page: an average exists only when all its parts exist; a stored
// derived field stands in only where the computed one is missing; a committee decision sets the shown final.
namespace StudentMarkValues {

// A mark of a merged subject map as a whole number (halves away from zero); missing when absent, null, blank or not
// a finite number.
SEFTA_APP_EXPORT std::optional<int> number(const QJsonObject &map, const QString &key);
SEFTA_APP_EXPORT std::optional<int> average2(std::optional<int> a, std::optional<int> b);
SEFTA_APP_EXPORT std::optional<int> average3(std::optional<int> a, std::optional<int> b, std::optional<int> c);

// Every value one subject card shows, in the order the card shows them.
struct SEFTA_APP_EXPORT Card
{
    std::optional<int> m11, m12, t1, mid, m21, m22, t2, annual, fin;
    std::optional<int> shownFinal;
    bool applied = false;            // a committee decision raised this subject
    std::optional<int> before;       // the final average before the decision (when applied)
    std::optional<int> points;       // the decision's points (when applied)
};
SEFTA_APP_EXPORT Card card(const QJsonObject &merged);

} // namespace StudentMarkValues
