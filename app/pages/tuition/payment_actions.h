#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

#include <qcorotask.h>

class QToolButton;
class QWidget;
class SeftaModal;

// The actions of one payment on the payment history: edit, refund and delete, each started from the payment's menu.
// Every action checks the signed-in user's right first, shows its own dialogs and its outcome in the page's message
// bar, and leaves the page's live streams to show the new state. The server checks the right and the rules again.
class SEFTA_APP_EXPORT TuitionPaymentActions
{
public:
    static inline const QString menuTooltip = QStringLiteral("خيارات الدفعة");

    // The payment's menu button: "تعديل", "استرجاع مبلغ" and "حذف" (payment: the row map, with _documentId).
    static QToolButton *menu(QWidget *page, const QJsonObject &payment, QWidget *parent);

    // True for the administrator, the accounts department and managers; a founder is refused without a message, any
    // other account with one.
    static QCoro::Task<bool> canManagePayment(QWidget *page);
    static QCoro::Task<> edit(QWidget *page, QJsonObject payment);
    static QCoro::Task<> remove(QWidget *page, QJsonObject payment);
    static QCoro::Task<> refund(QWidget *page, QJsonObject payment);

    // The dialogs, for the actions and their tests. The edit dialog closes with {method, amount, cash, card, day}
    // texts; the refund dialog with {amount, reason} once its amount is above 0 and at most the available amount.
    static SeftaModal *openEditDialog(QWidget *context, const QJsonObject &payment);
    static SeftaModal *openRefundDialog(QWidget *context, double available);
    // The refund dialog's kept amount for the typed text: the available amount less the amount read (0 when the
    // text does not read), not below 0.
    static double benefitFor(double available, const QString &typed);
};
