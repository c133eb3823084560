#include "core/iso_time.h"

#include "core/clock.h"

#include <QRegularExpression>

namespace iso {

namespace {

constexpr qint64 kMicrosPerDay = 86400LL * 1000000LL;

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Civil date from days since 1970-01-01 (proleptic Gregorian).
void civilFromDays(qint64 z, qint64 &y, int &m, int &d)
{
    z += 719468;
    const qint64 era = floorDiv(z, 146097);
    const qint64 doe = z - era * 146097;
    const qint64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const qint64 mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    if (m <= 2)
        ++y;
}

qint64 daysFromCivil(qint64 y, int m, int d)
{
    y -= m <= 2 ? 1 : 0;
    const qint64 era = floorDiv(y, 400);
    const qint64 yoe = y - era * 400;
    const qint64 doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const qint64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

bool isLeap(qint64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(qint64 y, int m)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

QString pad(qint64 v, int width)
{
    return QString::number(v).rightJustified(width, QLatin1Char('0'));
}

} // namespace

QString fromMicros(qint64 us)
{
    const qint64 days = floorDiv(us, kMicrosPerDay);
    qint64 rest = us - days * kMicrosPerDay;
    qint64 y;
    int m, d;
    civilFromDays(days, y, m, d);
    const qint64 hh = rest / 3600000000LL;
    rest -= hh * 3600000000LL;
    const qint64 mm = rest / 60000000LL;
    rest -= mm * 60000000LL;
    const qint64 ss = rest / 1000000LL;
    rest -= ss * 1000000LL;
    const qint64 ms = rest / 1000;
    const qint64 micro = rest % 1000;
    QString year = y < 0 ? QLatin1Char('-') + pad(-y, 6) : (y > 9999 ? QLatin1Char('+') + pad(y, 6) : pad(y, 4));
    QString out = year + QLatin1Char('-') + pad(m, 2) + QLatin1Char('-') + pad(d, 2) + QLatin1Char('T') + pad(hh, 2) + QLatin1Char(':')
        + pad(mm, 2) + QLatin1Char(':') + pad(ss, 2) + QLatin1Char('.') + pad(ms, 3);
    if (micro != 0)
        out += pad(micro, 3);
    out += QLatin1Char('Z');
    return out;
}

qint64 microsOf(const QDateTime &dateTime)
{
    return dateTime.toMSecsSinceEpoch() * 1000;
}

QDateTime dateTimeOfMicros(qint64 micros)
{
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::UTC);
}

QString fromDateTime(const QDateTime &dateTime)
{
    return fromMicros(microsOf(dateTime));
}

QString nowUtc()
{
    return fromMicros(Clock::currentMicros());
}

std::optional<qint64> parseMicros(QStringView text)
{
    // Date (extended or basic form, one separator style), optional time with optional minutes,
    // seconds and fraction, optional zone. The time separator is "T" or one space.
    static const QRegularExpression re(QStringLiteral(
        "^([+-]?\\d{4,6})(-?)(\\d\\d)\\2(\\d\\d)"
        "(?:[Tt ](\\d\\d)(?:(:?)(\\d\\d)(?:\\6(\\d\\d)(?:[.,](\\d+))?)?)?"
        "(?: ?([zZ])| ?([+-])(\\d\\d)(?::?(\\d\\d))?)?)?$"));
    const QRegularExpressionMatch mt = re.match(text.toString());
    if (!mt.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 year = mt.captured(1).toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    const int month = mt.captured(3).toInt();
    const int day = mt.captured(4).toInt();
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    const bool hasTime = mt.capturedLength(5) > 0;
    const int hour = hasTime ? mt.captured(5).toInt() : 0;
    const int minute = mt.capturedLength(7) > 0 ? mt.captured(7).toInt() : 0;
    const int second = mt.capturedLength(8) > 0 ? mt.captured(8).toInt() : 0;
    if (hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 fraction = 0;
    if (mt.capturedLength(9) > 0) {
        QString digits = mt.captured(9).left(6);
        while (digits.size() < 6)
            digits += QLatin1Char('0');
        fraction = digits.toLongLong();
    }
    const qint64 timeOfDay = ((hour * 60LL + minute) * 60LL + second) * 1000000LL + fraction;
    const bool utc = mt.capturedLength(10) > 0;
    const bool offset = mt.capturedLength(11) > 0;
    if (utc || offset) {
        qint64 us = daysFromCivil(year, month, day) * kMicrosPerDay + timeOfDay;
        if (offset) {
            const int oh = mt.captured(12).toInt();
            const int om = mt.capturedLength(13) > 0 ? mt.captured(13).toInt() : 0;
            if (oh > 23 || om > 59)
                return std::nullopt;
            const qint64 off = (oh * 60LL + om) * 60000000LL;
            us += mt.captured(11) == QLatin1String("-") ? off : -off;
        }
        return us;
    }
    // Local time: let Qt apply the zone rules of that day.
    if (year < -9999 || year > 9999)
        return std::nullopt;
    const QDate date(int(year), month, day);
    const QDateTime local(date, QTime(hour, minute, second), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toMSecsSinceEpoch() * 1000 + fraction;
}

std::optional<QDateTime> dateTimeOfValue(const QJsonValue &value)
{
    if (!value.isString())
        return std::nullopt;
    const std::optional<qint64> micros = parseMicros(value.toString());
    if (!micros)
        return std::nullopt;
    return dateTimeOfMicros(*micros);
}

} // namespace iso
