#pragma once

#include "core/sefta_export.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// Corrections of tuition payments: edit, delete and refund a payment, clear a refund's kept amount, delete a pending
// student and restore a deleted one. Each is one server procedure that checks the caller and the rules on the stored
// records, writes the change with its audit record and the student's totals in one transaction, and tells the
// school's monitors and founders; this service shapes the requests and holds the rules the screens show before
// asking (the role, the amounts typed, the history's merge and the refund register's period and totals).
class SEFTA_APP_EXPORT TuitionCorrectionService
{
public:
    static inline const QString refusedRoleMessage = QStringLiteral("إدارة الدفعات متاحة للمدير أو المستثمر أو مدير النظام");
    static inline const QString invalidAmountMessage = QStringLiteral("أدخل مبلغاً صحيحاً للدفعة");

    // Who edits, deletes and refunds payments: the administrator, the accounts department and managers; a founder is
    // refused without a message; any other profile (or none) with the refusal message.
    enum class Right { Allowed, RefusedSilently, Refused };
    static Right paymentRight(const std::optional<QJsonObject> &profile);

    // Edit and refund amounts: ASCII digits only after every "," is removed and the text trimmed; a whole number of
    // dinars above 0. None for anything else ("0", "-5", "12.5", Arabic-Indic digits).
    static std::optional<qint64> parseWholeAmount(const QString &text);

    // The edit of a payment as the dialog reads it: the amount, the method ("cash", "card" or "mixed") and, for
    // "mixed", the cash and card parts, which must add up to the amount (an empty part counts 0). None with the
    // reason in `problem` when the texts do not make an edit.
    struct EditInput {
        QString method;
        qint64 amount = 0;
        qint64 cash = 0;
        qint64 card = 0;
    };
    static std::optional<EditInput> editInput(const QString &method, const QString &amountText, const QString &cashText,
                                              const QString &cardText, QString *problem = nullptr);
    // The method a stored payment opens with in the edit dialog: "card" and "mixed" as stored, anything else "cash".
    static QString storedMethod(const QJsonObject &payment);

    struct Figures {
        double paid = 0;
        double remaining = 0;
    };
    static QCoro::Task<Figures> edit(QString paymentId, EditInput input, QDate day);
    struct Deleted {
        QString deletionId;
        int notified = 0;
    };
    static QCoro::Task<Deleted> remove(QString paymentId);
    struct Refunded {
        QString refundId;
        double amount = 0;
        double benefit = 0;
        int notified = 0;
    };
    static QCoro::Task<Refunded> refund(QString paymentId, qint64 amount, QString reason);
    // True when this call cleared the kept amount; false when it had been cleared already (nothing changed).
    static QCoro::Task<bool> clearBenefit(QString refundId);
    static QCoro::Task<> deletePendingStudent(QString studentId);
    // True when the student was restored; false when the record was not deleted.
    static QCoro::Task<bool> restoreStudent(QString studentId);

    // --- the payment history ---

    // The refunded total of a payment against its amount: none, partly or fully (within 0.01).
    enum class RefundState { None, Partial, Full };
    static RefundState refundState(double amount, double refunded);

    struct HistoryEntry {
        bool deleted = false;
        QJsonObject record;   // the payment (with _documentId) or the deletion record
        double refunded = 0;  // live payments only
        QDateTime sortDate;
    };
    // The merged history of one student, newest first: the live payments that no deletion record names (with the
    // refunds of each, ignoring refunds with no payment id or of a deleted payment) and the deletion records.
    static QList<HistoryEntry> mergeHistory(const QString &studentId, const QList<QJsonObject> &payments,
                                            const QList<QJsonObject> &deletions, const QList<QJsonObject> &refunds);
    // The money text of the history: whole dinars grouped with "," and " دينار", once.
    static QString historyMoney(double value);

    // --- pending students ---

    struct PendingMoney {
        double paid = 0;
        double unsettled = 0;
        int refunds = 0;
    };
    // What a pending student paid and has not had settled: the payments less each refund's amount and, while not
    // cleared, its kept amount; both in whole dinars (each stored amount rounded as it is shown).
    static PendingMoney pendingMoney(const QList<QJsonObject> &payments, const QList<QJsonObject> &refunds);
    static bool isDeletablePending(const QJsonObject &student);
    static QString unsettledMessage(const QString &name, double unsettled);
    static QString pendingConfirmText(const QString &name, bool hasRefunds);
    static QCoro::Task<PendingMoney> loadPendingMoney(QString studentId);

    // --- the refund register ---

    enum class Period { Today, Year, Custom };
    struct Range {
        QDateTime start;
        QDateTime end;
    };
    static Range todayRange(const QDateTime &now);
    static Range yearRange(const QDateTime &now);
    // A custom period from the first to the last chosen day at the chosen times (the end at its minute's last
    // millisecond); none when the end lies before the start.
    static std::optional<Range> customRange(const QDate &from, const QTime &startTime, const QDate &to, const QTime &endTime);
    // The time of a refund: refundedAt, else createdAt; 1 January 1970 (local) when neither reads.
    static QDateTime refundTime(const QJsonObject &refund);
    // The same time in milliseconds since the epoch: read without a time zone lookup for the ISO-8601 texts the
    // server writes (UTC or with an offset), so long registers are sorted and filtered quickly.
    static qint64 refundMsecs(const QJsonObject &refund);
    struct Register {
        QList<QJsonObject> rows;   // newest first, each with _documentId
        double refunded = 0;       // the rows' amounts
        double benefit = 0;        // the kept amounts not yet cleared
    };
    static Register registerOf(const QList<QJsonObject> &refunds, const QStringList &schoolIds, const Range &range);
    // A refund row offers the clearing of its kept amount.
    static bool canClearBenefit(const QJsonObject &row);

    // --- refunds per school ---
    struct SchoolRefunds {
        int count = 0;
        double sum = 0;
    };
    static SchoolRefunds countFor(const QList<QJsonObject> &refunds, const QStringList &schoolIds);
    // The server's refund totals (sefta_refund_totals_v1): per school id its count and sum. A school the answer
    // leaves out has none; an answer that does not read as totals gives none at all.
    using RefundTotals = QHash<QString, SchoolRefunds>;
    static RefundTotals refundTotalsOf(const QJsonValue &answer);
    // The totals of the given schools together (each counted once).
    static SchoolRefunds totalFor(const RefundTotals &totals, const QStringList &schoolIds);
    // The ids trimmed, empty ones dropped and repeats removed, in first-seen order.
    static QStringList cleanIds(const QStringList &ids);
};
