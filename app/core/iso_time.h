#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// The one text form of every stored date-time: UTC ISO-8601 with milliseconds, and three more
// digits of microseconds only when they are not zero: "2024-03-05T07:08:09.123Z",
// "2024-03-05T07:08:09.123456Z".
namespace iso {

QString fromMicros(qint64 microsSinceEpoch);
QString fromDateTime(const QDateTime &dateTime);
QString nowUtc();  // the Clock's now in that form

// Reads an ISO-8601 date or date-time: "2024-03-05", "2024-03-05T07:08", "2024-03-05 07:08:09.5",
// the basic form "20240305T070809Z", with "Z" or an offset ("+03:00", "+0300", "+03"), fractions
// up to microseconds (further digits are dropped). A text without "Z" or an offset is local time.
// Invalid dates ("2024-02-30") and anything else give nothing.
std::optional<qint64> parseMicros(QStringView text);

// Microseconds since the epoch of a QDateTime (millisecond precision).
qint64 microsOf(const QDateTime &dateTime);
// The QDateTime of microseconds (UTC; sub-millisecond digits are dropped toward minus infinity).
QDateTime dateTimeOfMicros(qint64 micros);
// The date-time of a stored value: an ISO-8601 text as parseMicros reads it; nothing for anything else.
std::optional<QDateTime> dateTimeOfValue(const QJsonValue &value);

} // namespace iso
