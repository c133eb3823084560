/*
 * Computes a student's tuition figures from the raw record and holds the number, date and name
 * rules they rest on. The figures build on one another: gross fee, less discount, gives the net
 * fee, and that less the paid sum gives what remains, with every amount read through storedNumber.
 * Bad input yields 0, an empty text or the 1970 date instead of an error, so callers get a usable
 * value without checking. Nothing is kept between calls apart from one compiled pattern.
 */
#include "services/tuition/sefta_tuition_utils.h"

#include "core/json_values.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    // Seventeen significant digits are enough for a double to be read back from its text
    // unchanged.
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

} // namespace

double SeftaTuitionUtils::storedNumber(const QJsonValue &value)
{
    if (value.isDouble())
        return value.toDouble();
    // A grouping comma fails the pattern, so the text "1,500" counts as 0 while " 1500.5 " gives
    // 1500.5.
    static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString text = textOf(value).trimmed();
    if (!decimal.match(text).hasMatch())
        return 0;
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

double SeftaTuitionUtils::storedNumber(const QJsonObject &record, const char *key)
{
    return storedNumber(record.value(QLatin1String(key)));
}

QString SeftaTuitionUtils::storedText(const QJsonObject &record, const char *key)
{
    return json::text(record.value(QLatin1String(key)));
}

double SeftaTuitionUtils::grossFee(const QJsonObject &student)
{
    return storedNumber(student.value(QLatin1String("tuitionFee")));
}

double SeftaTuitionUtils::paid(const QJsonObject &student)
{
    return storedNumber(student.value(QLatin1String("tuitionPaid")));
}

double SeftaTuitionUtils::calculateDiscountAmount(const QString &type, double gross, double value)
{
    // A negative gross counts as 0, which keeps the upper bound of the last clamp from falling
    // below its lower one. With a gross of 200000, 25 percent gives 50000, and an amount of 250000
    // is cut to 200000.
    const double g = std::max(gross, 0.0);
    double discount = 0;
    if (type == QLatin1String("percent"))
        discount = g * std::clamp(value, 0.0, 100.0) / 100.0;
    else if (type == QLatin1String("amount"))
        discount = value;
    else
        return 0;
    return std::clamp(discount, 0.0, g);
}

double SeftaTuitionUtils::discountAmount(const QJsonObject &student)
{
    // Compared with the boolean itself: a stored text "true" or number 1 leaves the discount off.
    if (student.value(QLatin1String("tuitionDiscountEnabled")) != QJsonValue(true))
        return 0;
    return calculateDiscountAmount(textOf(student.value(QLatin1String("tuitionDiscountType"))), grossFee(student),
                                   storedNumber(student.value(QLatin1String("tuitionDiscountValue"))));
}

double SeftaTuitionUtils::netFee(const QJsonObject &student)
{
    return std::max(0.0, grossFee(student) - discountAmount(student));
}

double SeftaTuitionUtils::remaining(const QJsonObject &student)
{
    // Overpayment shows as 0, not as a credit. A fee of 500000 with 10 percent off is 450000 net;
    // after 200000 paid, 250000 remains.
    return std::max(0.0, netFee(student) - paid(student));
}

double SeftaTuitionUtils::remainingBeforeDiscount(const QJsonObject &student)
{
    return std::max(0.0, grossFee(student) - paid(student));
}

QString SeftaTuitionUtils::money(double value)
{
    if (!std::isfinite(value))
        value = 0;
    const double rounded = std::round(value);  // halves away from zero
    QString digits = QString::number(std::fabs(rounded), 'f', 0);
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567", then "1,234,567".
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, QLatin1Char(','));
    // The sign comes from the rounded value, so -0.4 prints as "0" without a minus.
    return rounded < 0 ? QLatin1Char('-') + digits : digits;
}

QDateTime SeftaTuitionUtils::paymentDate(const QJsonValue &value)
{
    const QDateTime none(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::systemTimeZone());
    if (value.isDouble()) {
        const double d = value.toDouble();
        // The bound keeps the cast within the range of qint64; infinities and NaN fail the finite
        // test.
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) {
            const qint64 n = static_cast<qint64>(std::trunc(d));
            // Milliseconds must be tested first, since they exceed the seconds limit too.
            // 1700000000000 is taken as milliseconds and 1700000000 as seconds, both the same
            // moment; numbers of 1000000000 or less end as the 1970 date.
            if (n > 1000000000000LL)
                return QDateTime::fromMSecsSinceEpoch(n).toLocalTime();
            if (n > 1000000000LL)
                return QDateTime::fromMSecsSinceEpoch(n * 1000).toLocalTime();
        }
    } else if (value.isObject()) {
        const QJsonObject m = value.toObject();
        // The plain key wins whenever it exists, even if its value is not a number; the
        // underscored spelling is read when the plain one is missing.
        const QJsonValue seconds = m.contains(QLatin1String("seconds")) ? m.value(QLatin1String("seconds")) : m.value(QLatin1String("_seconds"));
        if (seconds.isDouble()) {
            const QJsonValue nanosValue = m.contains(QLatin1String("nanoseconds")) ? m.value(QLatin1String("nanoseconds"))
                                                                                  : m.value(QLatin1String("_nanoseconds"));
            const qint64 nanos = nanosValue.isDouble() ? static_cast<qint64>(std::trunc(nanosValue.toDouble())) : 0;
            // Nanoseconds are cut to whole milliseconds: 1700000000 seconds with 250000000
            // nanoseconds gives 1700000000250.
            return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds.toDouble()) * 1000 + nanos / 1000000).toLocalTime();
        }
    }
    const QString text = textOf(value).trimmed();
    // Numbers and maps that failed above must not get a second reading as text.
    if (!text.isEmpty() && !value.isDouble() && !value.isObject()) {
        QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!parsed.isValid())
            parsed = QDateTime::fromString(text, Qt::ISODate);
        if (!parsed.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (day.isValid())
                parsed = QDateTime(day, QTime(0, 0));
        }
        if (parsed.isValid())
            return parsed.toLocalTime();
    }
    return none;
}

QString SeftaTuitionUtils::dateText(const QJsonValue &value)
{
    // An unreadable value is not absent: it takes the fallback date and shows as 1970/01/01.
    if (value.isUndefined() || value.isNull())
        return QStringLiteral("لا توجد دفعة");
    return paymentDate(value).toString(QStringLiteral("yyyy/MM/dd"));
}

QString SeftaTuitionUtils::normalize(const QString &text)
{
    QString out;
    const QString trimmed = text.trimmed();
    out.reserve(trimmed.size());
    // Each run of blanks (tab, line feed, vertical tab, form feed, carriage return, space) becomes one space, the
    // dropped marks between them left out first. Written out rather than with a pattern: the accounts folder puts
    // every name of a school in this form whenever its list changes.
    bool inBlanks = false;
    for (const QChar c : trimmed) {
        const char16_t u = c.unicode();
        // Skipped without touching inBlanks, so a blank, a mark and another blank still make one
        // space.
        if ((u >= 0x064B && u <= 0x0652) || u == 0x0640)
            continue;
        if (u == u' ' || (u >= 0x09 && u <= 0x0D)) {
            if (!inBlanks)
                out += QLatin1Char(' ');
            inBlanks = true;
            continue;
        }
        inBlanks = false;
        switch (u) {
        case 0x0625: case 0x0623: case 0x0622: case 0x0671: out += QChar(0x0627); break;
        case 0x0649: out += QChar(0x064A); break;
        case 0x0624: out += QChar(0x0648); break;
        case 0x0626: out += QChar(0x064A); break;
        case 0x0629: out += QChar(0x0647); break;
        default: out += c;
        }
    }
    return out;
}

double SeftaTuitionUtils::approvedFee(const QJsonObject &schedule, const QString &gradeName, const QStringList &keysInOrder)
{
    const QJsonValue mapValue = schedule.value(QLatin1String("tuitionByGrade"));
    if (!mapValue.isObject() || gradeName.trimmed().isEmpty())
        return 0;
    const QJsonObject fees = mapValue.toObject();
    const QString grade = normalize(gradeName);
    const QStringList keys = keysInOrder.isEmpty() ? fees.keys() : keysInOrder;
    for (const QString &key : keys) {
        // Listed keys may be missing from the map, and several keys may share one matching form,
        // which is why their order matters. A match holding 0 does not end the search: with 0
        // under the first spelling and 300000 under the second, the result is 300000.
        if (!fees.contains(key) || normalize(key) != grade)
            continue;
        const double fee = storedNumber(fees.value(key));
        if (fee > 0)
            return fee;
    }
    return 0;
}
