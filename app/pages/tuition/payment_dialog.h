#pragma once

#include "core/sefta_export.h"
#include "services/tuition/tuition_payment_service.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

class QWidget;
class SeftaModal;

// The payment dialog of an account card: the amount (one of the school's fixed amounts or typed), the method (cash,
// card or both), the receiving accountant and the payment day. "تسجيل" closes it only with an accountant chosen and
// amounts that make a payment within the remaining amount; otherwise it says why and stays open.
struct SEFTA_APP_EXPORT TuitionPaymentChoice
{
    TuitionPaymentService::Parts parts;
    QString accountantId;
    QDate day;
};

class SEFTA_APP_EXPORT TuitionPaymentDialog
{
public:
    static inline const QString objectName = QStringLiteral("tuitionPaymentDialog");

    // The modal on the navigator; its result is a QVariant holding a TuitionPaymentChoice, or nothing on cancel.
    static SeftaModal *open(QWidget *context, const QString &studentName, double remaining, const QList<qint64> &fixedAmounts,
                            const QList<TuitionPaymentService::Accountant> &accountants, const QDate &today);
    static std::optional<TuitionPaymentChoice> choiceOf(const QVariant &result);
};

Q_DECLARE_METATYPE(TuitionPaymentChoice)
