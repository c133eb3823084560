#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

#include <functional>

struct SeftaTuitionStudentArgs;
class SeftaSheet;
class QPushButton;
class QLabel;

// A page around account cards that refreshes itself after a card saved a fee or a payment (the accounts page, the
// search's student page). A card finds the nearest one above it.
class SEFTA_APP_EXPORT TuitionRefreshScope
{
public:
    virtual ~TuitionRefreshScope() = default;
    virtual void refreshAccounts() = 0;
    // Calls the nearest scope above the widget; nothing outside one.
    static void afterSave(QWidget *context);
};

// One student's tuition account as the accounts department sees it: name, fee, discount, paid and remaining amounts,
// the last payment and the intake state, with the account's actions (fee, discount, the student's app account, and
// the history, receipt and file-opening pages). A read-only card offers no changing action.
class SEFTA_APP_EXPORT StudentAccountCard : public QWidget
{
    Q_OBJECT
public:
    static inline const QString pendingBanner = QStringLiteral("بانتظار اعتماد المدير واختيار الشعبة");
    static inline const QString deletedBanner = QStringLiteral("طالب محذوف من الإدارة - السجل المالي محفوظ");

    // The cards' look: a page that holds many cards sets it on itself once, with the property sheetHostProperty true,
    // and its cards then take it from there.
    static const SeftaSheet &styleSheet();
    static constexpr const char *sheetHostProperty = "accountCardSheetHost";

    // student: the row map of a students document (with _documentId).
    StudentAccountCard(const QJsonObject &student, bool readOnly, const QString &investorKey, QWidget *parent = nullptr);

    // Shows the student's account as it now reads, in place.
    void showStudent(const QJsonObject &student);

    QString studentId() const { return m_id; }
    QJsonObject student() const { return m_student; }
    // The action buttons shown, by their label, in order.
    QStringList actionLabels() const;
    QPushButton *action(const QString &label) const;
    // The lines of figures shown (label: value).
    QStringList moneyLines() const;
    bool showsPendingBanner() const { return m_pendingBanner; }
    bool showsDeletedBanner() const { return m_deletedBanner; }
    QString discountLine() const { return m_discountLine; }

    // The actions (also run by the buttons).
    QCoro::Task<> setTuitionFee();
    QCoro::Task<> setDiscount();
    QCoro::Task<> createPlatformAccount();
    QCoro::Task<> showPlatformAccount();
    // Records a payment: the role, the fee and the remaining amount, the school's fixed amounts and accountants, the
    // payment dialog, the server's record, the push to the student's app and the receipt of that payment.
    QCoro::Task<> addPayment();
    // Asks A5 or A4 and shows the receipt of the payment named (the newest one when none is).
    QCoro::Task<> printReceipt(QString paymentId = {});
    // Deletes a pending student the manager has not approved, when nothing he paid is left unsettled (his payment and
    // refund records stay), and restores a student the school deleted into the class he had.
    QCoro::Task<> deletePendingStudent();
    QCoro::Task<> restoreStudentToClass();
    // The same on a page (the card may have been rebuilt by a live update meanwhile): the student is read afresh.
    static QCoro::Task<> printReceiptOn(QWidget *page, QString studentId, QJsonObject student, QString paymentId);

    // The dialogs' texts, for the card and its tests.
    static QString createdAccountText(const QString &name, const QString &username, const QString &password);
    static QString accountText(const QString &name, const QString &username);

private:
    // Runs a save with the card (while it is there) marked busy and reports on the page `host` answers: the text
    // the save answers, then the page's accounts refreshed when `refresh`; a failure as `failure` and its message.
    static QCoro::Task<> saveBusy(QPointer<StudentAccountCard> self, std::function<QWidget *()> host,
                                  std::function<QCoro::Task<QString>()> save, QString failure, bool refresh);
    QCoro::Task<bool> canManageAccounts();
    SeftaTuitionStudentArgs routeArgs() const;
    QPushButton *addAction(const QString &label, std::function<void()> run);

    void build();

    QJsonObject m_student;
    QString m_id;
    bool m_readOnly = false;
    QString m_investorKey;
    QList<QPushButton *> m_actions;
    QList<QLabel *> m_lines;
    QString m_discountLine;
    bool m_pendingBanner = false;
    bool m_deletedBanner = false;
    bool m_busy = false;
};
