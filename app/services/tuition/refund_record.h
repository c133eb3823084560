#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One document of the collection `tuition_payment_refunds`: money given back to a student from one payment, with the
// part the school keeps (the benefit). Refunds are written only by the server's procedures, so the record only reads.
// Texts are the stored value as text (a number gives its plain form, a missing key or null the empty text); amounts
// follow the stored-number rule, as for payments.
class SEFTA_APP_EXPORT RefundRecord
{
public:
    RefundRecord() = default;
    static RefundRecord fromJson(const QJsonObject &document);
    // The two fields a filter over a whole collection reads, without reading the rest of the record.
    static QString schoolIdOf(const QJsonObject &document);
    static QJsonValue timeOf(const QJsonObject &document);

    QString id() const { return m_id; }                // `_documentId`, trimmed
    QString paymentId() const { return m_paymentId; }  // trimmed
    QString studentId() const { return m_studentId; }
    QString studentName() const { return m_studentName; }
    QString schoolId() const { return m_schoolId; }
    QString schoolName() const { return m_schoolName; }
    QString receiptNumber() const { return m_receiptNumber; }
    QString refundedByName() const { return m_refundedByName; }
    QString reason() const { return m_reason; }

    double amount() const { return m_amount; }
    double benefitAmount() const { return m_benefit; }
    // The benefit as first written: `originalBenefitAmount` when the record has the key, else `benefitAmount`.
    double originalBenefit() const { return m_originalBenefit; }
    // The benefit was cleared (`benefitCleared` is the JSON boolean true).
    bool benefitCleared() const { return m_benefitCleared; }
    // The benefit the school still holds: 0 once cleared.
    double heldBenefit() const { return m_benefitCleared ? 0 : m_benefit; }

    // When the money went back as stored: `refundedAt` when it holds a value, else `createdAt`.
    QJsonValue timeValue() const { return m_time; }

    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data;
    QString m_id, m_paymentId, m_studentId, m_studentName, m_schoolId, m_schoolName, m_receiptNumber, m_refundedByName, m_reason;
    double m_amount = 0, m_benefit = 0, m_originalBenefit = 0;
    bool m_benefitCleared = false;
    QJsonValue m_time;
};
