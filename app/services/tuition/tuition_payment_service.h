#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

#include <optional>

// Recording tuition payments. The server procedure does the whole write in one transaction (the caller's right, the
// amounts on the stored figures, the receiving accountant, a receipt number unique in the school, the payment and the
// student's totals together); this service shapes the request, reads the answer and tells the student's app.
class SEFTA_APP_EXPORT TuitionPaymentService
{
public:
    static inline const QString amountProblem = QStringLiteral("اختر أو أدخل مبلغاً صحيحاً ضمن المتبقي");
    static inline const QString chooseAccountant = QStringLiteral("اختر المحاسب المستلم");
    static inline const QString aboveRemaining = QStringLiteral("مبلغ التسديد أكبر من المبلغ المتبقي");
    static inline const QString pushLogPrefix = QStringLiteral("Payment notification error: ");

    struct Accountant {
        QString id;
        QString name;
        bool operator==(const Accountant &) const = default;
    };

    // The parts of a payment as the dialog reads them: method "cash", "card" or "mixed".
    struct Parts {
        QString method;
        qint64 cash = 0;
        qint64 card = 0;
        qint64 total() const { return cash + card; }
    };
    // The dialog's amount texts read by the payment amount rule: for "cash" and "card" the single text must be a valid
    // amount; for "mixed" each text empty (0) or a valid amount, their sum above 0. The total must not pass the
    // remaining amount. None when the texts do not make a payment.
    static std::optional<Parts> partsOf(const QString &method, const QString &single, const QString &cashText,
                                        const QString &cardText, double remaining);

    // The payment date stored for a chosen day: that day at 12:00 local time, as UTC ISO-8601 text.
    static QString paymentDateText(const QDate &day);

    // The receiving accountants offered for a school (the school's settings accountant, else the owner's active
    // accountants, else the signed-in user), as the server decides them.
    static QCoro::Task<QList<Accountant>> accountants(QString schoolId);

    struct Recorded {
        QString paymentId;
        QString receiptNumber;
        double amount = 0;
        double net = 0;
        double paid = 0;
        double remaining = 0;
        QString userUid;
        QString studentName;
    };
    static QCoro::Task<Recorded> record(QString studentId, Parts parts, QDate day, QString accountantId);

    // The push to the student's app account after a payment; never raises (a failure is one log line).
    static QJsonObject pushData(const QString &studentId, double amount, double remaining);
    static QString pushMessage(double amount, double remaining);
    static QCoro::Task<bool> notifyStudent(Recorded recorded, QString studentId);

    // The receipt search: the typed text trimmed, every white space removed, in upper case.
    static QString receiptKey(const QString &text);
    // The first payment (in the order given; rows with _documentId) whose printed receipt number or document id has
    // that key; none when the key is empty or nothing matches.
    static std::optional<QJsonObject> findReceipt(const QList<QJsonObject> &payments, const QString &key);
    // Every such payment, in the order given. Receipt numbers are unique per school and academic year, so one number
    // may name a receipt of each year.
    static QList<QJsonObject> findReceipts(const QList<QJsonObject> &payments, const QString &key);
    // The academic year ("2025-2026", August to July) a payment's receipt number belongs to: the stored
    // receiptYear, else the year of the payment's day, else of its creation; empty when the payment has none.
    static QString receiptYearOf(const QJsonObject &payment);
    // The academic years of those payments, each once, the latest first: the search asks which when there are two
    // or more.
    static QStringList receiptYears(const QList<QJsonObject> &payments);
    // The student of a payment among the folder's students: by document id, else by a studentId field.
    static std::optional<QJsonObject> studentOfPayment(const QJsonObject &payment, const QList<QJsonObject> &students);
    // The payments of a school (all of them when the id is empty: the administrator's view of every school).
    static QCoro::Task<QList<QJsonObject>> schoolPayments(QString schoolId);
};
