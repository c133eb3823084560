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
    return subjectSectionId + QLatin1Char('_') + subjectName.trimmed() + QLatin1Char('_') + studentId.trimmed();
}

std::optional<int> wholeMark(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 1e9)
            return std::nullopt;
        return int(std::round(d));   // halves away from zero
    }
    if (value.isString()) {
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
    long long sum = 0;
    for (const std::optional<int> &v : values) {
        if (!v)
            return std::nullopt;
        sum += *v;
    }
    // Exact in integers: x = sum / n; floor(x) + 1 when the remainder is at least half of n.
    const long long n = values.size();
    long long q = sum / n, r = sum % n;
    if (r < 0) {
        r += n;
        --q;
    }
    return int(q + (2 * r >= n ? 1 : 0));
}

QString levelWord(int finalAverage)
{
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
    const std::optional<int> a1 = read("f1Month1"), a2 = read("f1Month2"), mid = read("midYear"), b1 = read("f2Month1"),
                             b2 = read("f2Month2"), fin = read("finalExam");
    const std::optional<int> t1 = mean({a1, a2}), t2 = mean({b1, b2});
    const std::optional<int> annual = mean({t1, mid, t2});
    const std::optional<int> final = mean({annual, fin});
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
        marks.remove(QStringLiteral("finalAverage"));
        marks.remove(QStringLiteral("level"));
    }
}

int editCount(const QJsonObject &marks, const QString &key)
{
    return wholeMark(marks.value(QStringLiteral("teacherEditCounts")).toObject().value(key)).value_or(0);
}

QJsonObject withoutReadKeys(QJsonObject document)
{
    for (const char *key : {"_documentId", "_collectionPath", "_path", "_createdAt", "_updatedAt"})
        document.remove(QLatin1String(key));
    return document;
}

} // namespace SeftaMarks
