#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// One document of the collection `tuition_payments`: a payment a student made towards the tuition. Payments are
// written only by the server's procedures, so the record only reads. Texts are the stored value as text (a number
// gives its plain form, a missing key or null the empty text); amounts follow the stored-number rule (a number, or a
// text that is a plain decimal number; anything else reads as 0), since older payments hold their amounts as texts.
class SEFTA_APP_EXPORT PaymentRecord
{
public:
    PaymentRecord() = default;
    static PaymentRecord fromJson(const QJsonObject &document);

    QString id() const { return m_id; }  // `_documentId`, trimmed
    QString studentId() const { return m_studentId; }
    QString studentName() const { return m_studentName; }
    QString schoolId() const { return m_schoolId; }
    QString receiptNumber() const { return m_receiptNumber; }
    QString accountantName() const { return m_accountantName; }
    // The receipt's academic year as stored (`receiptYear`), trimmed; empty on payments written before it was kept.
    QString receiptYear() const { return m_receiptYear; }

    double amount() const { return m_amount; }
    // A card payment: `paymentMethod` is "card" (a missing or null method is cash).
    bool isCard() const { return m_isCard; }
    // The stored method ("cash", "card", "mixed" …); "cash" when the record has none (missing or null).
    QString method() const { return m_method; }
    // The cash and card parts: the stored split when the record has one, else the whole amount by its method.
    double cashPart() const { return m_cash; }
    double cardPart() const { return m_card; }
    // The split amounts exactly as stored: 0 when the record keeps no split.
    double storedCash() const { return m_storedCash; }
    double storedCard() const { return m_storedCard; }

    // The payment's day as stored: `paymentDate` when it holds a value, else `createdAt` (the server's rule for a
    // payment's day); null or missing when neither does.
    QJsonValue dayValue() const { return m_day; }
    QJsonValue createdAt() const { return m_data.value(QLatin1String("createdAt")); }
    QJsonValue paymentDate() const { return m_data.value(QLatin1String("paymentDate")); }  // as stored, also when null

    const QJsonObject &toJson() const { return m_data; }

private:
    QJsonObject m_data;
    QString m_id, m_studentId, m_studentName, m_schoolId, m_receiptNumber, m_accountantName, m_receiptYear, m_method;
    double m_amount = 0, m_cash = 0, m_card = 0, m_storedCash = 0, m_storedCard = 0;
    bool m_isCard = false;
    QJsonValue m_day;
};
