#pragma once

#include "core/sefta_export.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// What the student's payments page shows of the student's own account: the figures, the newest payment reminder while
// it still stands, the school's due dates and the timeline of payments with the deleted ones among them. Every read is
// the student's own (the server's rules give a student nothing else); the page writes nothing.
class SEFTA_APP_EXPORT SeftaStudentPayments
{
public:
    static inline const QString title = QStringLiteral("المدفوعات والقسط");
    static inline const QString notLinkedText = QStringLiteral("حساب الطالب غير مربوط بملف طالب");
    static inline const QString studentErrorPrefix = QStringLiteral("تعذر تحميل الحساب: ");
    static inline const QString timelineErrorPrefix = QStringLiteral("تعذر تحميل سجل المدفوعات: ");
    static inline const QString noPaymentsText = QStringLiteral("لا توجد دفعات مسجلة بعد");
    static inline const QString readOnlyText = QStringLiteral("هذه البيانات للعرض فقط، ويقوم مدير النظام بتسجيل الأقساط والدفعات.");

    // The profile's studentId, else linkedStudentId, else id, trimmed.
    static QString studentIdOf(const QJsonObject &profile);
    // A stored date (ISO text, seconds or milliseconds since 1970, a seconds/nanoseconds map) in local time; anything
    // else 1 January 1970, which means no date.
    static QDateTime readDate(const QJsonValue &value);
    static bool known(const QDateTime &date) { return date.date().year() > 1970; }
    static QString dateText(const QDateTime &date);
    // The first present of originalPaymentDate, paymentDate and createdAt.
    static QDateTime paymentDate(const QJsonObject &entry);
    // A rounded money text with "," grouping and a leading "-" for negative values.
    static QString money(const QJsonValue &value);

    struct Entry {
        QJsonObject record;
        bool deleted = false;
        double refunded = 0;  // a payment's refunds so far (their amounts), in dinars
    };
    // Payments and deletions in one list, the later payment date first; equal dates: the later createdAt first. Each
    // payment carries the sum of its refunds (matched by paymentId to the payment's document id).
    static QList<Entry> timeline(const QList<QJsonObject> &payments, const QList<QJsonObject> &deletions,
                                 const QList<QJsonObject> &refunds = {});
    // The mark of a payment given back in part or whole: "مسترجعة" when the refunds reach its amount, else
    // "مسترجع منها <amount> دينار"; empty when nothing was refunded.
    static QString refundMark(const Entry &entry);
    // The newest reminder (createdAt, else _createdAt), unless a payment was recorded after it (createdAt, else
    // paymentDate, strictly later).
    static std::optional<QJsonObject> standingReminder(const QList<QJsonObject> &reminders, const QList<QJsonObject> &payments);
    // "مطلوب تسديد دفعة جديدة", then " قبل " and the due date when it is known, then ".".
    static QString reminderText(const QJsonObject &reminder);
    // The readable dates after 1970, earliest first.
    static QList<QDateTime> dueDates(const QJsonArray &stored);

    static QCoro::Task<QJsonObject> loadStudent(QString studentId);
    static QCoro::Task<QList<Entry>> loadTimeline(QString studentId);
    static QCoro::Task<std::optional<QJsonObject>> loadReminder(QString studentId);
    static QCoro::Task<QList<QDateTime>> loadDueDates();
};
