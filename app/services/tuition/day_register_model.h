#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// The accountant's day register of one school: which payments, refunds and hand-overs belong to a local calendar day,
// the day's figures (cash, card, refunds, handed over, open amount), the scope the register shows, and the hand-over
// itself, which the server re-checks under a lock. Every day here is a local calendar day: a record's stored instant
// is converted to local time before its date is taken, so a refund at 01:30 local time counts on that day whatever
// its UTC date.
class SEFTA_APP_EXPORT SeftaDayRegister
{
public:
    static inline const QString noPendingText = QStringLiteral("لا يوجد مبلغ معلّق للتسليم حالياً");
    static inline const QString noSchoolText =
        QStringLiteral("تعذر تحديد مدرسة هذا الحساب. لن يتم عرض أي بيانات مالية حتى يتم ربط الحساب بمعرف مدرسة واحد.");
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل السجل اليومي: ");
    static inline const QString handOverErrorPrefix = QStringLiteral("تعذر تسجيل التسليم: ");

    // A stored time as a local date-time: an ISO-8601 text (with "Z" or an offset; without one it is local time; a
    // bare date is its local midnight), a number above 10^12 as milliseconds and above 10^9 as seconds since 1970, a
    // {seconds|_seconds, nanoseconds|_nanoseconds} map. Anything else, a missing value included: none.
    static std::optional<QDateTime> readTime(const QJsonValue &value);
    // The value of key, or of fallback when key is missing or null.
    static QJsonValue timeOf(const QJsonObject &record, const QString &key, const QString &fallback);
    // The local calendar day of a record's time (key, else fallback); none when it does not read.
    static std::optional<QDate> localDay(const QJsonObject &record, const QString &key, const QString &fallback);
    static bool onDay(const QJsonObject &record, const QString &key, const QString &fallback, const QDate &day);
    static bool inRange(const QJsonObject &record, const QString &key, const QString &fallback, const QDate &first, const QDate &last);

    // The stored-number rule of the money fields.
    static double amount(const QJsonValue &value);
    // Cash and card parts of a payment: the split amounts when the record has them, else the whole amount by its
    // method ("card" all card, anything else, a missing method included, all cash).
    static double cashPart(const QJsonObject &payment);
    static double cardPart(const QJsonObject &payment);
    // "نقداً 100,000 + بطاقة 50,000", "بطاقة 50,000", "نقداً 100,000", or "بطاقة"/"نقداً" without split amounts.
    static QString methodPart(const QJsonObject &payment);

    // A hand-over belongs to the school: by its schoolId when it names one; else by its accountantId or its
    // schoolName (both non-empty and equal).
    static bool closingOfSchool(const QJsonObject &closing, const QString &schoolId, const QString &schoolName);

    struct Figures {
        double cash = 0, card = 0, refunded = 0, benefit = 0, handedOver = 0;
        double received() const { return cash + card; }
        // received − refunded − handed over, 0 at least (the benefit is not subtracted).
        double open() const;
    };
    static Figures figures(const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds, const QList<QJsonObject> &closings);

    // The records of one school and day, in the order given.
    struct Day {
        QList<QJsonObject> payments, refunds, closings;
        Figures figures() const { return SeftaDayRegister::figures(payments, refunds, closings); }
    };
    static Day dayOf(const QDate &day, const QString &schoolId, const QString &schoolName, const QList<QJsonObject> &payments,
                     const QList<QJsonObject> &refunds, const QList<QJsonObject> &closings);
    // A period (both end days whole): payments by paymentDate (else createdAt), refunds by refundedAt (else createdAt),
    // hand-overs by their day key; only delivered hand-overs of the school.
    static Day rangeOf(const QDate &first, const QDate &last, const QString &schoolId, const QString &schoolName,
                       const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds, const QList<QJsonObject> &closings);

    // The school the register shows: the signed-in profile's schoolId, school_id or currentSchoolId (first non-blank),
    // else the one id of schoolIds or school_ids; else the id the opening page passed; else the one school given.
    // Empty when none of these, or when the id is not among the schools given.
    static QString resolveSchool(const QJsonObject &profile, const QString &passedSchoolId, const QList<QJsonObject> &schools);

    // The IANA name of this device's time zone, which the server uses for its local days.
    static QString timeZoneName();

    // The school's records (read by school on the server): payments, refunds and hand-overs.
    struct Records {
        QList<QJsonObject> payments, refunds, closings;
    };
    static QCoro::Task<Records> load(QString schoolId);
    // The school's settings accountant ("" when none).
    static QCoro::Task<QString> accountantName(QString schoolId);
    // Hands the day's open amount over; the server refuses when nothing is open or the amount changed meanwhile.
    // confirmedNextDay: an earlier day's hand-over confirmed on a later day. Answers the amount recorded.
    static QCoro::Task<double> handOver(QString schoolId, QDate day, double confirmedAmount, QString investorKey,
                                        bool confirmedNextDay = false);
};
