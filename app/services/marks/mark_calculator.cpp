/*
 * Reads exam marks from JSON maps and derives term, annual and final averages, under three rule
 * sets that differ in how they treat a missing or unreadable mark. The SeftaMarks functions
 * average in integers and drop a derived field whose inputs are incomplete; recalculate() chains
 * wholeMark(), mean() and levelWord() and writes into the map it was given. MarkCalculator counts
 * such a mark as 0 and stays in doubles. StudentMarkValues::card() leaves it missing but falls
 * back on stored averages. In all three, term averages are rounded before they enter the annual
 * one.
 */
#include "services/marks/mark_calculator.h"

#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace SeftaMarks {

const QStringList &examKeys()
{
    static const QStringList keys{QStringLiteral("f1Month1"), QStringLiteral("f1Month2"), QStringLiteral("midYear"),
                                  QStringLiteral("f2Month1"), QStringLiteral("f2Month2"), QStringLiteral("finalExam")};
    return keys;
}

QString examLabel(const QString &key)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("f1Month1"), QStringLiteral("الفصل الأول - الشهر الأول")},
        {QStringLiteral("f1Month2"), QStringLiteral("الفصل الأول - الشهر الثاني")},
        {QStringLiteral("midYear"), QStringLiteral("نصف السنة")},
        {QStringLiteral("f2Month1"), QStringLiteral("الفصل الثاني - الشهر الأول")},
        {QStringLiteral("f2Month2"), QStringLiteral("الفصل الثاني - الشهر الثاني")},
        {QStringLiteral("finalExam"), QStringLiteral("الامتحان النهائي")},
    };
    return labels.value(key, key);
}

QString documentId(const QString &subjectSectionId, const QString &subjectName, const QString &studentId)
{
    // Only the subject name and the student id are trimmed. The section id goes in as given, so a
    // stray blank in it yields a different document id.
    return subjectSectionId + QLatin1Char('_') + subjectName.trimmed() + QLatin1Char('_') + studentId.trimmed();
}

std::optional<int> wholeMark(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound keeps the cast to int defined; a number beyond it counts as missing and is not
        // clipped.
        if (!std::isfinite(d) || std::fabs(d) > 1e9)
            return std::nullopt;
        return int(std::round(d));   // halves away from zero
    }
    if (value.isString()) {
        // Nine digits fit an int, so toInt() cannot overflow. The text is not trimmed first: "85"
        // gives 85, while " 85" and "85.5" are missing.
        static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]{1,9}$"));
        const QString text = value.toString();
        if (whole.match(text).hasMatch())
            return text.toInt();
    }
    return std::nullopt;
}

std::optional<int> mean(const QList<std::optional<int>> &values)
{
    if (values.isEmpty())
        return std::nullopt;
    // Marks may be as large as 1e9 each, so the sum needs more room than an int.
    long long sum = 0;
    for (const std::optional<int> &v : values) {
        if (!v)
            return std::nullopt;
        sum += *v;
    }
    // Exact in integers: x = sum / n; floor(x) + 1 when the remainder is at least half of n.
    const long long n = values.size();
    long long q = sum / n, r = sum % n;
    // C++ division truncates toward zero, so a negative sum needs its quotient moved down to the
    // floor. For -5 / 2 it gives q = -2, r = -1, which becomes q = -3, r = 1.
    if (r < 0) {
        r += n;
        --q;
    }
    // Doubling the remainder compares it with half of n without fractions. 175 / 2 is 87 remainder
    // 1, and 2 >= 2 gives 88; 244 / 3 is 81 remainder 1, and 2 < 3 leaves 81.
    return int(q + (2 * r >= n ? 1 : 0));
}

QString levelWord(int finalAverage)
{
    // The tests run from the highest bound down and the first match wins, so their order matters:
    // 89 fails the first and takes the second word. Anything below 50, negative values included,
    // reaches the last return.
    if (finalAverage >= 90)
        return QStringLiteral("ممتاز");
    if (finalAverage >= 80)
        return QStringLiteral("جيد جداً");
    if (finalAverage >= 70)
        return QStringLiteral("جيد");
    if (finalAverage >= 60)
        return QStringLiteral("متوسط");
    if (finalAverage >= 50)
        return QStringLiteral("مقبول");
    return QStringLiteral("راسب");
}

void recalculate(QJsonObject &marks)
{
    const auto read = [&](const char *key) { return wholeMark(marks.value(QLatin1String(key))); };
    // All six marks are read before anything is written. The exam fields themselves stay as
    // stored, so running this again on the result gives the same derived values.
    const std::optional<int> a1 = read("f1Month1"), a2 = read("f1Month2"), mid = read("midYear"), b1 = read("f2Month1"),
                             b2 = read("f2Month2"), fin = read("finalExam");
    const std::optional<int> t1 = mean({a1, a2}), t2 = mean({b1, b2});
    // Each step takes the rounded result of the one before. Months 80 and 85 give 83, months 90
    // and 91 give 91; with a mid-year mark of 70 the annual value is 244 / 3 = 81, and with a
    // final exam of 78 the final average is 79.5, stored as 80.
    const std::optional<int> annual = mean({t1, mid, t2});
    const std::optional<int> final = mean({annual, fin});
    // A term average exists only when both of its months do, so a1 and a2 can be dereferenced here
    // without a check of their own.
    if (t1) {
        marks.insert(QStringLiteral("firstSemesterAverage"), *t1);
        marks.insert(QStringLiteral("f1Month1Total"), *a1);
        marks.insert(QStringLiteral("f1Month2Total"), *a2);
    } else {
        marks.remove(QStringLiteral("firstSemesterAverage"));
    }
    if (t2) {
        marks.insert(QStringLiteral("secondSemesterAverage"), *t2);
        marks.insert(QStringLiteral("f2Month1Total"), *b1);
        marks.insert(QStringLiteral("f2Month2Total"), *b2);
    } else {
        marks.remove(QStringLiteral("secondSemesterAverage"));
    }
    if (annual)
        marks.insert(QStringLiteral("annualPursuit"), *annual);
    else
        marks.remove(QStringLiteral("annualPursuit"));
    if (final) {
        marks.insert(QStringLiteral("finalAverage"), *final);
        marks.insert(QStringLiteral("level"), levelWord(*final));
    } else {
        // Average and level leave together, so a level word never outlives the average it was
        // chosen from.
        marks.remove(QStringLiteral("finalAverage"));
        marks.remove(QStringLiteral("level"));
    }
}

int editCount(const QJsonObject &marks, const QString &key)
{
    // A missing count map becomes an empty object, whose lookup gives an undefined value;
    // wholeMark() rejects that, and the result is 0.
    return wholeMark(marks.value(QStringLiteral("teacherEditCounts")).toObject().value(key)).value_or(0);
}

QJsonObject withoutReadKeys(QJsonObject document)
{
    for (const char *key : {"_documentId", "_collectionPath", "_path", "_createdAt", "_updatedAt"})
        document.remove(QLatin1String(key));
    return document;
}

} // namespace SeftaMarks

// ---------------------------------------------------------------------------------------------------------------------

namespace {

// A number of a text, blanks around it allowed; none when it is not a finite decimal number.
std::optional<double> decimalOf(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // A text can parse as infinity or not-a-number, which would spread through every average, so a
    // successful parse is not enough.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

} // namespace

double MarkCalculator::roundHalfUp(double x)
{
    // Comparing the fraction avoids floor(x + 0.5), where the addition itself can round up just
    // below a half. 2.5 gives 3 and -2.5 gives -2, whereas std::round would give -3.
    const double r = std::floor(x);
    return x - r >= 0.5 ? r + 1 : r;
}

double MarkCalculator::markValue(const QJsonObject &map, const QString &key)
{
    const QJsonValue nested = map.value(QStringLiteral("marks"));
    // Presence decides, not content: a key held by the nested map with a null value gives 0, even
    // if the document itself has a number under the same key.
    const QJsonValue value = nested.isObject() && nested.toObject().contains(key) ? nested.toObject().value(key) : map.value(key);
    if (value.isDouble())
        return std::isfinite(value.toDouble()) ? value.toDouble() : 0;
    if (value.isString())
        return decimalOf(value.toString()).value_or(0);
    return 0;   // null, missing, a boolean, a list or a map
}

// These six read the raw exam keys; in spite of their names they do not touch the stored
// f1Month1Total and its siblings.
double MarkCalculator::firstMonthF1Total(const QJsonObject &map) { return markValue(map, QStringLiteral("f1Month1")); }
double MarkCalculator::secondMonthF1Total(const QJsonObject &map) { return markValue(map, QStringLiteral("f1Month2")); }
double MarkCalculator::midYear(const QJsonObject &map) { return markValue(map, QStringLiteral("midYear")); }
double MarkCalculator::firstMonthF2Total(const QJsonObject &map) { return markValue(map, QStringLiteral("f2Month1")); }
double MarkCalculator::secondMonthF2Total(const QJsonObject &map) { return markValue(map, QStringLiteral("f2Month2")); }
double MarkCalculator::finalExam(const QJsonObject &map) { return markValue(map, QStringLiteral("finalExam")); }

double MarkCalculator::firstTermAverage(const QJsonObject &map)
{
    // The divisor stays 2 when a month is missing, so 80 with no second month averages to 40.
    return roundHalfUp((firstMonthF1Total(map) + secondMonthF1Total(map)) / 2);
}

double MarkCalculator::secondTermAverage(const QJsonObject &map)
{
    return roundHalfUp((firstMonthF2Total(map) + secondMonthF2Total(map)) / 2);
}

double MarkCalculator::annualAverage(const QJsonObject &map)
{
    // Rounding the terms first can change the result. Months 82 and 83 give 83, months 70 and 71
    // give 71; with a mid-year mark of 70 the sum is 224 and the average 75, where unrounded terms
    // would give 74.
    return roundHalfUp((firstTermAverage(map) + midYear(map) + secondTermAverage(map)) / 3);
}

double MarkCalculator::finalAverage(const QJsonObject &map)
{
    return roundHalfUp((annualAverage(map) + finalExam(map)) / 2);
}

QString MarkCalculator::formatMark(double value)
{
    const double r = std::isfinite(value) ? roundHalfUp(value) : 0;
    // The test follows the rounding, so 0.4 also shows as "-". The integer cast keeps a fraction
    // or exponent out of the text.
    return r == 0 ? QStringLiteral("-") : QString::number(qint64(r));
}

namespace StudentMarkValues {

std::optional<int> number(const QJsonObject &map, const QString &key)
{
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    double d = 0;
    if (value.isDouble()) {
        d = value.toDouble();
    } else {
        QString text;
        if (value.isString())
            text = value.toString();
        else if (value.isBool())
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        // Only numeric texts pass. A boolean arrives as a word and a list or map as the empty
        // text, and both end up missing. Unlike wholeMark(), "85.5" is accepted and becomes 86.
        const std::optional<double> parsed = decimalOf(text);
        if (!parsed)
            return std::nullopt;
        d = *parsed;
    }
    if (!std::isfinite(d) || std::fabs(d) > 1e9)
        return std::nullopt;
    return int(std::round(d));   // halves away from zero
}

std::optional<int> average2(std::optional<int> a, std::optional<int> b)
{
    if (!a || !b)
        return std::nullopt;
    return int(MarkCalculator::roundHalfUp((double(*a) + *b) / 2));
}

std::optional<int> average3(std::optional<int> a, std::optional<int> b, std::optional<int> c)
{
    if (!a || !b || !c)
        return std::nullopt;
    // The first operand turns into a double before the additions, since three marks near the bound
    // of 1e9 would overflow an int.
    return int(MarkCalculator::roundHalfUp((double(*a) + *b + *c) / 3));
}

Card card(const QJsonObject &merged)
{
    // Keys are looked up in the merged map itself; a nested marks map is not searched here.
    const auto n = [&](const char *key) { return number(merged, QLatin1String(key)); };
    Card c;
    c.m11 = n("f1Month1");
    c.m12 = n("f1Month2");
    c.mid = n("midYear");
    c.m21 = n("f2Month1");
    c.m22 = n("f2Month2");
    c.fin = n("finalExam");
    c.t1 = average2(c.m11, c.m12);
    // A stored term average used here also feeds the annual one below: with a month missing, a
    // stored 80, a mid-year mark of 70 and a second term of 90 still give 80.
    if (!c.t1)
        c.t1 = n("firstSemesterAverage");
    c.t2 = average2(c.m21, c.m22);
    if (!c.t2)
        c.t2 = n("secondSemesterAverage");
    c.annual = average3(c.t1, c.mid, c.t2);
    if (!c.annual)
        c.annual = n("annualPursuit");
    std::optional<int> computedFinal = average2(c.annual, c.fin);
    if (!computedFinal)
        computedFinal = n("finalAverage");
    const QJsonValue applied = merged.value(QStringLiteral("decisionApplied"));
    // Only a JSON true counts as applied; the text "true" or the number 1 does not.
    c.applied = applied.isBool() && applied.toBool();
    if (c.applied) {
        c.before = n("decisionOriginalFinalAverage");
        if (!c.before)
            c.before = computedFinal;
        c.points = n("decisionPointsApplied");
        c.shownFinal = n("decisionFinalAverage");
        // With a decision applied, the stored final average comes ahead of the computed one, the
        // reverse of the ordinary case, and the computed value is the last resort.
        if (!c.shownFinal)
            c.shownFinal = n("finalAverage");
        if (!c.shownFinal)
            c.shownFinal = computedFinal;
    } else {
        c.shownFinal = computedFinal;
    }
    return c;
}

} // namespace StudentMarkValues
