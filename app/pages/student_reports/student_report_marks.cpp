/*
 * Turns one subject's JSON marks into labelled text rows, in two separate ways that share rounding
 * and the MarkRow type. On the first path markValue and hasMark feed buildSimpleMarksRows, which
 * adds daily marks into the terms and leaves out the annual and final lines until their marks are
 * entered. On the second, reportMark feeds averages and markCell, and reportMarkRows joins both
 * into a fixed set of rows with "-" for what is absent or zero. Both paths round at each stage and
 * pass the rounded figure on. No state is kept between calls.
 */
#include "pages/student_reports/student_report_marks.h"

#include "core/json_values.h"

#include <cmath>
#include <optional>

namespace StudentReportMarks {

qint64 roundHalfUp(double x)
{
    // floor goes down for negative numbers too, so -2.5 gives -3, the difference is 0.5 and the
    // result is -2, where std::round would give -3. For 82.5 the result is 83.
    const double f = std::floor(x);
    return qint64(x - f >= 0.5 ? f + 1 : f);
}

qint64 markValue(const QJsonObject &marks, const QString &key)
{
    const QJsonValue v = marks.value(key);
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Converting an infinite or NaN double to qint64 is undefined behaviour, so such a value
        // ends as 0 before the cast.
        if (!std::isfinite(d))
            return 0;
        return qint64(std::round(d));   // halves away from zero
    }
    if (v.isString()) {
        bool ok = false;
        const qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

bool hasMark(const QJsonObject &marks, const QString &key)
{
    const QJsonValue v = marks.value(key);
    return !v.isUndefined() && !v.isNull() && !json::text(v).trimmed().isEmpty();
}

QString levelWord(qint64 f)
{
    // The bounds are tested from the top down, so a step needs only its lower bound: 85 fails the
    // first test and stops at the second. Reordering the steps would change the words.
    if (f >= 90)
        return QStringLiteral("ممتاز");
    if (f >= 80)
        return QStringLiteral("جيد جداً");
    if (f >= 70)
        return QStringLiteral("جيد");
    if (f >= 60)
        return QStringLiteral("متوسط");
    if (f >= 50)
        return QStringLiteral("مقبول");
    return QStringLiteral("راسب");
}

QList<MarkRow> buildSimpleMarksRows(const QJsonObject &marks)
{
    // Without this exit an empty map would still give the seven fixed rows, all showing 0.
    if (marks.isEmpty())
        return {};
    const auto m = [&](const char *key) { return markValue(marks, QString::fromLatin1(key)); };
    const auto has = [&](const char *key) { return hasMark(marks, QString::fromLatin1(key)); };
    const qint64 m11 = m("f1Month1"), d11 = m("f1Daily1"), m12 = m("f1Month2"), d12 = m("f1Daily2");
    const qint64 mid = m("midYear");
    const qint64 m21 = m("f2Month1"), d21 = m("f2Daily1"), m22 = m("f2Month2"), d22 = m("f2Daily2");
    const qint64 fin = m("finalExam");
    // The sum of two months and their daily marks is halved: 70 + 10 + 75 + 10 = 165 gives 82.5,
    // so t1 is 83. With midYear 80 and t2 78 the annual figure is 241 / 3, rounded to 80, and a
    // finalExam of 75 then gives 77.5, so 78.
    const qint64 t1 = roundHalfUp(double(m11 + d11 + m12 + d12) / 2);
    const qint64 t2 = roundHalfUp(double(m21 + d21 + m22 + d22) / 2);
    const qint64 annual = roundHalfUp(double(mid + t1 + t2) / 3);
    const qint64 finalMark = roundHalfUp(double(fin + annual) / 2);
    const auto n = [](qint64 v) { return QString::number(v); };

    QList<MarkRow> rows{
        {QStringLiteral("مجموع الشهر الأول / الفصل الأول"), n(m11 + d11)},
        {QStringLiteral("مجموع الشهر الثاني / الفصل الأول"), n(m12 + d12)},
        {QStringLiteral("معدل الفصل الأول"), n(t1)},
        {QStringLiteral("درجة نصف السنة"), n(mid)},
        {QStringLiteral("مجموع الشهر الأول / الفصل الثاني"), n(m21 + d21)},
        {QStringLiteral("مجموع الشهر الثاني / الفصل الثاني"), n(m22 + d22)},
        {QStringLiteral("معدل الفصل الثاني"), n(t2)},
    };
    // Daily marks are not asked for here: a missing one counts as 0 in the sums and does not hold
    // back the annual line.
    const bool annualShown = has("f1Month1") && has("f1Month2") && has("midYear") && has("f2Month1") && has("f2Month2");
    if (annualShown)
        rows.append({QStringLiteral("السعي السنوي"), n(annual)});
    if (has("finalExam"))
        rows.append({QStringLiteral("درجة نهاية السنة"), n(fin)});
    if (annualShown && has("finalExam")) {
        rows.append({QStringLiteral("الدرجة النهائية"), n(finalMark)});
        rows.append({QStringLiteral("المستوى"), levelWord(finalMark)});
    }
    return rows;
}

std::optional<double> reportMark(const QJsonObject &marks, const QString &key)
{
    // A missing or non-object "marks" gives an empty object, so the lookup falls to the top level.
    // When the nested map holds the key, its value wins even if it is null or unreadable.
    const QJsonObject nested = marks.value(QStringLiteral("marks")).toObject();
    const QJsonValue v = nested.contains(key) ? nested.value(key) : marks.value(key);
    if (v.isDouble())
        return std::isfinite(v.toDouble()) ? std::optional<double>(v.toDouble()) : std::nullopt;
    if (v.isString()) {
        bool ok = false;
        const double d = v.toString().trimmed().toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

QString formatMark(double value)
{
    const qint64 r = roundHalfUp(value);
    return r == 0 ? QStringLiteral("-") : QString::number(r);
}

QString markCell(const QJsonObject &marks, const QString &key)
{
    const std::optional<double> v = reportMark(marks, key);
    return v ? formatMark(*v) : QStringLiteral("-");
}

Averages averages(const QJsonObject &marks)
{
    // A missing mark counts as 0 and the divisors stay fixed: a single month of 80 gives a term
    // average of 40.
    const auto m = [&](const char *key) { return reportMark(marks, QString::fromLatin1(key)).value_or(0); };
    Averages a;
    a.firstTerm = roundHalfUp((m("f1Month1") + m("f1Month2")) / 2);
    a.secondTerm = roundHalfUp((m("f2Month1") + m("f2Month2")) / 2);
    a.midYear = m("midYear");
    a.finalExam = m("finalExam");
    // The terms go in already rounded, midYear as read: 78, 70.5 and 81 add up to 229.5, a third
    // of it is 76.5, so annual is 77.
    a.annual = roundHalfUp((double(a.firstTerm) + a.midYear + double(a.secondTerm)) / 3);
    a.finalAverage = roundHalfUp((double(a.annual) + a.finalExam) / 2);
    return a;
}

QList<MarkRow> reportMarkRows(const QJsonObject &marks)
{
    const Averages a = averages(marks);
    const auto cell = [&](const char *key) { return markCell(marks, QString::fromLatin1(key)); };
    const QString daily = QStringLiteral(" + يومي ");
    return {
        {QStringLiteral("الفصل الأول / الشهر الأول"), cell("f1Month1") + daily + cell("f1Daily1")},
        {QStringLiteral("الفصل الأول / الشهر الثاني"), cell("f1Month2") + daily + cell("f1Daily2")},
        {QStringLiteral("معدل الفصل الأول"), formatMark(double(a.firstTerm))},
        {QStringLiteral("نصف السنة"), formatMark(a.midYear)},
        {QStringLiteral("الفصل الثاني / الشهر الأول"), cell("f2Month1") + daily + cell("f2Daily1")},
        {QStringLiteral("الفصل الثاني / الشهر الثاني"), cell("f2Month2") + daily + cell("f2Daily2")},
        {QStringLiteral("معدل الفصل الثاني"), formatMark(double(a.secondTerm))},
        {QStringLiteral("السعي السنوي النهائي"), formatMark(double(a.annual))},
        {QStringLiteral("امتحان نهاية السنة"), formatMark(a.finalExam)},
        {QStringLiteral("المعدل النهائي"), formatMark(double(a.finalAverage))},
    };
}

} // namespace StudentReportMarks
