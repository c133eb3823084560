#pragma once

#include "core/sefta_export.h"
#include "widgets/brand/sefta_dialog_card.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class SeftaModal;
class SeftaPaymentAmountField;

// One student's file-opening fee at one school: shows the registered fee, or (for account writers) registers one with
// the school's default fee offered, or refunds the registered one after a confirmation. While a registration or
// refund runs nothing closes it; after a success it asks to be closed with the message to show, after a failure it
// stays on the same record with the error and a reload button.
class SEFTA_APP_EXPORT SeftaFileFeeDialog : public SeftaDialogCard
{
    Q_OBJECT
public:
    static inline const QString objectName = QStringLiteral("fileFeeDialog");
    static inline const QString amountProblem = QStringLiteral("أدخل مبلغاً صحيحاً أكبر من صفر");
    static inline const QString registeredMessage = QStringLiteral("تم تسجيل فتح الفايل");
    static inline const QString refundedMessage = QStringLiteral("تم حذف تسجيل فتح الفايل");

    SeftaFileFeeDialog(QString investorKey, bool readOnly, QString schoolId, QString studentId, QString studentName,
                       QWidget *parent = nullptr);

    // Reads the record and, when there is none, the school's default fee. Run when the dialog opens and by "تحديث السجل".
    QCoro::Task<> load();
    QCoro::Task<> registerFee();
    QCoro::Task<> refund();

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    bool isReady() const { return m_ready; }
    bool isReadOnly() const { return m_readOnly; }
    qint64 defaultFee() const { return m_defaultFee; }
    const std::optional<QJsonObject> &record() const { return m_record; }
    const std::optional<QString> &error() const { return m_error; }
    QLineEdit *amountText() const;
    SeftaPaymentAmountField *amountField() const;

signals:
    // The dialog asks to be closed: after "إغلاق" (no message) or a success (the message to show).
    void closeRequested(const QString &message);
    void busyChanged(bool busy);

private:
    void setBusy(bool busy);
    // Runs a write with the dialog busy: closes it with `doneMessage` when the write succeeds, else shows why in it.
    QCoro::Task<> write(std::function<QCoro::Task<>()> work, QString doneMessage);
    void rebuildAmountField();
    void refresh();

    QString m_investorKey;
    bool m_readOnly;
    QString m_schoolId;
    QString m_studentId;
    QString m_studentName;

    bool m_loading = true;
    bool m_busy = false;
    bool m_ready = false;
    qint64 m_defaultFee = 50000;
    std::optional<QJsonObject> m_record;
    std::optional<QString> m_error;
    QString m_keptAmount;

    QProgressBar *m_spinner = nullptr;
    QLabel *m_paid = nullptr;
    QLabel *m_registered = nullptr;
    QLabel *m_notRegistered = nullptr;
    QWidget *m_amountBox = nullptr;
    QPointer<SeftaPaymentAmountField> m_amountField;
    QPointer<QLineEdit> m_amountText;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_reload = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_close = nullptr;
    QPushButton *m_refund = nullptr;
    QPushButton *m_register = nullptr;
};

// Opens the file-fee dialog as a modal on the navigator nearest to the context (a tap outside does not close it) and
// completes when it has closed. A success message is shown in the context page's message bar.
SEFTA_APP_EXPORT QCoro::Task<> showSeftaFileFeeDialog(QWidget *context, QString investorKey, bool readOnly, QString schoolId,
                                                      QString studentId, QString studentName);
// The modal itself (for tests that need it before it closes); it loads at once.
SEFTA_APP_EXPORT SeftaModal *openSeftaFileFeeDialog(QWidget *context, const QString &investorKey, bool readOnly,
                                                   const QString &schoolId, const QString &studentId,
                                                   const QString &studentName);
