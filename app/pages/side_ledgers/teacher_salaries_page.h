#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QVBoxLayout;
class QToolButton;
namespace OwnerLedgerWidgets { class FloatingButton; }

// The salary ledger of one owner: the teachers of the owner's schools (kept filled from the teacher accounts at every
// opening and refresh), the total of all salaries paid, one line per teacher with payments and from there that
// teacher's monthly payments. Both lists follow the owner's records live.
class SEFTA_APP_EXPORT TeacherSalariesPage : public QWidget
{
    Q_OBJECT
public:
    // schools: maps with "id" and "name". The read-only flag hides every write action.
    TeacherSalariesPage(QString investorKey, bool readOnly, QList<QJsonObject> schools, QWidget *parent = nullptr);

    QString schoolName(const QString &schoolId) const;
    const QList<QJsonObject> &teachers() const { return m_teachers; }
    const QList<QJsonObject> &payments() const { return m_payments; }
    bool isSyncing() const { return m_syncing; }
    // Runs one synchronisation now (nothing when one is running); errors are logged, never shown.
    QCoro::Task<> syncTeachersFromAccounts();
    // The pickup notice of one teacher record.
    QCoro::Task<> notifySalaryPickup(QJsonObject teacher);
    QCoro::Task<> openTeacherForm(std::optional<QJsonObject> teacher);
    QCoro::Task<> openPaymentForm(QList<QJsonObject> payments, QList<QJsonObject> teachers, std::optional<QJsonObject> payment);
    QCoro::Task<> deleteTeacher(QJsonObject teacher);
    QCoro::Task<> deletePayment(QJsonObject payment);
    void openPaymentsOf(const QString &teacherId, const QString &teacherName, const QString &schoolId);

private:
    void rebuild();

    QString m_investorKey;
    bool m_readOnly = false;
    QList<QJsonObject> m_schools;
    QList<QJsonObject> m_teachers;
    QList<QJsonObject> m_payments;
    std::optional<QString> m_teachersError;
    std::optional<QString> m_paymentsError;
    bool m_syncing = false;
    QVBoxLayout *m_column = nullptr;
    OwnerLedgerWidgets::FloatingButton *m_addPayment = nullptr;
    StreamSubscription m_teacherStream;
    StreamSubscription m_paymentStream;
};

// One teacher's payments, highest month first, with their total; follows the owner's payments live.
class SEFTA_APP_EXPORT TeacherPaymentsPage : public QWidget
{
    Q_OBJECT
public:
    using PaymentAction = std::function<void(const QJsonObject &payment)>;
    TeacherPaymentsPage(QString investorKey, QString teacherId, QString teacherName, QString schoolName, PaymentAction edit,
                        PaymentAction remove, bool readOnly, QWidget *parent = nullptr);
    const QList<QJsonObject> &payments() const { return m_payments; }

private:
    void rebuild();

    QString m_investorKey;
    QString m_teacherId;
    QString m_teacherName;
    QString m_schoolName;
    PaymentAction m_edit;
    PaymentAction m_remove;
    bool m_readOnly = false;
    QList<QJsonObject> m_payments;
    std::optional<QString> m_error;
    QVBoxLayout *m_column = nullptr;
    StreamSubscription m_stream;
};

// A full-page question before a delete: closes with true for "تأكيد الحذف", false for "إلغاء"; leaving it otherwise
// gives no value (a no).
class SEFTA_APP_EXPORT LedgerDeleteConfirmPage : public QWidget
{
    Q_OBJECT
public:
    LedgerDeleteConfirmPage(const QString &title, const QString &message, QWidget *parent = nullptr);
    // Pushes the page and answers true only for the confirmation.
    static QCoro::Task<bool> ask(QWidget *context, QString title, QString message);
};
