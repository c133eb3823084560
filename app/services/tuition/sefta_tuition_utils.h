#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// The figures of a student's tuition account, derived from the tuition fields of the student record (never from the
// stored totals), and the small rules every tuition screen shares: the stored-number rule, the money text, the reading
// of payment dates, the matching form of Arabic grade and student names and the lookup of a grade's approved fee in
// the school's payment settings. Figures are floating-point dinars; only the money text rounds.
class SEFTA_APP_EXPORT SeftaTuitionUtils
{
public:
    static double grossFee(const QJsonObject &student);
    static double paid(const QJsonObject &student);
    // "percent": gross × value (clamped to 0..100) / 100; "amount": value; any other type 0; clamped to 0..gross.
    static double calculateDiscountAmount(const QString &type, double gross, double value);
    // 0 unless tuitionDiscountEnabled is the boolean true.
    static double discountAmount(const QJsonObject &student);
    static double netFee(const QJsonObject &student);
    static double remaining(const QJsonObject &student);
    // What is left before the discount: max(0, gross − paid).
    static double remainingBeforeDiscount(const QJsonObject &student);

    // A number as it is; any other value read as a decimal number (white space around ignored, no grouping commas);
    // unreadable text 0.
    static double storedNumber(const QJsonValue &value);
    // A field of a stored record: its number by the rule above; its text as stored (a number in its plain form, a
    // missing key or null the empty text).
    static double storedNumber(const QJsonObject &record, const char *key);
    static QString storedText(const QJsonObject &record, const char *key);
    // Rounded half away from zero, "," between groups of three digits, no currency.
    static QString money(double value);
    // The payment-date rule: a date text (ISO-8601), seconds or milliseconds since 1970, or a {seconds, nanoseconds}
    // map; anything else 1970-01-01 00:00 local time.
    static QDateTime paymentDate(const QJsonValue &value);
    // "لا توجد دفعة" for an absent value, else the payment date as "yyyy/MM/dd".
    static QString dateText(const QJsonValue &value);

    // The matching form of a grade or student name: trimmed; short vowels, tanween, shadda, sukun and tatweel removed;
    // alef forms, alef maqsura, the hamza seats and taa marbuta made their plain letters; white-space runs one blank.
    static QString normalize(const QString &text);
    // The approved fee of a grade in a payment settings record (its tuitionByGrade map, keys compared in matching
    // form, the first value above 0 in stored order); 0 when none. keysInOrder: the map's keys as stored (a
    // QJsonObject sorts them; pass the order the record's text had, or none for the object's own order).
    static double approvedFee(const QJsonObject &schedule, const QString &gradeName, const QStringList &keysInOrder = {});
};
