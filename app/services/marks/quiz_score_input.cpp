/*
 * Reads marks as teachers type them and entries as documents store them, and gives both one text
 * form. parse folds the accepted digits and separators to ASCII before it matches, and QuizScore
 * remembers whether a fraction was typed. For stored values numberText is the common base: shown,
 * number and the fraction texts go through it, and number in turn orders list and decides what
 * find returns.
 */
#include "services/marks/quiz_score_input.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

QString QuizScore::text() const
{
    if (!decimal)
        return QString::number(qint64(value));
    // Six decimals are printed and the zeros cut back until one digit stays after the point: 7.5
    // goes from "7.500000" to "7.5", and 10 ends as "10.0".
    QString t = QString::number(value, 'f', 6);
    while (t.endsWith(QLatin1Char('0')) && !t.endsWith(QLatin1String(".0")))
        t.chop(1);
    return t;
}

std::optional<QuizScore> QuizScoreInput::parse(const QString &text)
{
    QString t = text.trimmed();
    for (QChar &c : t) {
        const ushort u = c.unicode();
        // Each subtraction moves a digit block onto ASCII: U+0667 less 0x0630 is 0x37, the
        // character 7.
        if (u >= 0x0660 && u <= 0x0669)
            c = QChar(u - 0x0630);
        else if (u >= 0x06F0 && u <= 0x06F9)
            c = QChar(u - 0x06C0);
    }
    t.replace(QChar(0x066B), QLatin1Char('.'));
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression form(QStringLiteral("^([0-9]+)(\\.[0-9]+)?$"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    // The pattern sets no length limit, so a very long run of digits can exceed a double and is
    // refused here.
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    // Group 2 is the point with its digits, so "10.0" counts as decimal although its value is
    // whole.
    return QuizScore{v, m.capturedLength(2) > 0};
}

bool QuizScoreInput::acceptsCharacter(QChar c)
{
    const ushort u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9) || u == '.' || u == ','
        || u == 0x066B;
}

namespace QuizEntries {

QString numberText(const QJsonValue &value)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        // A whole double prints without a point, so a stored 10.0 reads "10". The bound keeps the
        // cast well inside the range of qint64.
        if (d == std::floor(d) && std::fabs(d) < 1e15)
            return QString::number(qint64(d));
        return QuizScore{d, true}.text();
    }
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QJsonValue shown(const QJsonObject &entry, const QString &key)
{
    const QJsonValue stored = entry.value(key);
    const QJsonValue twin = entry.value(key + QStringLiteral("Text"));
    if (!twin.isString())
        return stored;
    const std::optional<QuizScore> typed = QuizScoreInput::parse(twin.toString());
    const std::optional<QuizScore> value = QuizScoreInput::parse(numberText(stored));
    // The twin counts only while it agrees with the number: 10 with "10.0" shows "10.0", but 8
    // beside a leftover "10.0" shows 8.
    if (!typed || !value || typed->value != value->value)
        return stored;
    return typed->text();
}

int number(const QJsonObject &entry)
{
    // Nine digits at most always fit an int, so toInt cannot overflow. A text such as "7.5" or
    // "-1" does not match and gives 0.
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,9}$"));
    const QString t = numberText(entry.value(QStringLiteral("quizNumber")));
    return whole.match(t).hasMatch() ? t.toInt() : 0;
}

QList<QJsonObject> list(const QJsonValue &stored)
{
    QList<QJsonObject> out;
    if (!stored.isArray())
        return out;
    for (const QJsonValue &v : stored.toArray())
        if (v.isObject() && !v.toObject().isEmpty())
            out.append(v.toObject());
    // The stable sort keeps the stored order among equal numbers, which is why find returns the
    // earliest stored duplicate. Entries with an unreadable number sort as 0, ahead of the
    // numbered ones.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) { return number(a) < number(b); });
    return out;
}

std::optional<QJsonObject> find(const QJsonValue &stored, int n)
{
    for (const QJsonObject &e : list(stored))
        if (number(e) == n)
            return e;
    return std::nullopt;
}

QString status(const QJsonObject &entry)
{
    const QString s = entry.value(QStringLiteral("status")).toString();
    return s.isEmpty() ? QStringLiteral("graded") : s;
}

QString fractionPart(const QJsonValue &value)
{
    const QString t = numberText(value);
    return t.isEmpty() ? QStringLiteral("—") : t;
}

QString fractionLabel(const QJsonValue &score, const QJsonValue &maxScore)
{
    return fractionPart(score) + QStringLiteral(" من ") + fractionPart(maxScore);
}

} // namespace QuizEntries
