/*
 * Reads payment preferences from a JSON map and writes them back under the same two keys. Reading
 * puts the opening fee and each list item through parseAmount, so both follow one rule: an
 * unreadable fee becomes the default, while an unreadable list item is dropped.
 */
#include "services/tuition/sefta_payment_preferences.h"

#include "core/digits.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <cmath>

std::optional<qint64> SeftaPaymentPreferences::parseAmount(const QJsonValue &value)
{
    QString text;
    if (value.isString())
        text = value.toString();
    else if (value.isDouble())
        text = QString::number(value.toDouble(), 'f', 6);
    else
        return std::nullopt;
    text = digits::toAscii(text.trimmed());
    QString cleaned;
    cleaned.reserve(text.size());
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char(',') || c == QChar(0x060C) || c == QChar(0x066C) || c.isSpace())
            continue;
        cleaned += c;
    }
    static const QRegularExpression number(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    if (!number.match(cleaned).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = cleaned.toDouble(&ok);
    // Wholeness is judged by value, not spelling: "1,500.00" and "1.5e3" both give 1500, while
    // "1500.5" gives nothing.
    if (!ok || !std::isfinite(v) || v <= 0 || v > double(maxAmount) || v != std::trunc(v))
        return std::nullopt;
    return static_cast<qint64>(v);
}

QList<qint64> SeftaPaymentPreferences::normalizeAmounts(const QJsonValue &value)
{
    if (!value.isArray())
        return defaultAmounts();
    QList<qint64> out;
    for (const QJsonValue &item : value.toArray()) {
        const std::optional<qint64> amount = parseAmount(item);
        if (amount && !out.contains(*amount))
            out << *amount;
        if (out.size() >= maxAmounts)
            break;
    }
    // A list without one readable amount stays empty here; the defaults stand in for a value that
    // is not a list.
    return out;
}

SeftaPaymentPreferences SeftaPaymentPreferences::fromMap(const QJsonObject &map)
{
    SeftaPaymentPreferences p;
    p.fileOpeningFee = parseAmount(map.value(QLatin1String("fileOpeningFee"))).value_or(defaultFileOpeningFee);
    p.fixedPaymentAmounts = normalizeAmounts(map.value(QLatin1String("fixedPaymentAmounts")));
    return p;
}

QJsonObject SeftaPaymentPreferences::toMap() const
{
    QJsonArray amounts;
    for (qint64 a : fixedPaymentAmounts)
        amounts.append(double(a));
    return {{QStringLiteral("fileOpeningFee"), double(fileOpeningFee)}, {QStringLiteral("fixedPaymentAmounts"), amounts}};
}
