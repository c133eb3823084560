#include "services/tuition/payment_record.h"

#include "core/json_values.h"
#include "services/tuition/sefta_tuition_utils.h"

PaymentRecord PaymentRecord::fromJson(const QJsonObject &document)
{
    PaymentRecord r;
    r.m_data = document;
    r.m_id = SeftaTuitionUtils::storedText(document, "_documentId").trimmed();
    r.m_studentId = SeftaTuitionUtils::storedText(document, "studentId");
    r.m_studentName = SeftaTuitionUtils::storedText(document, "studentName");
    r.m_schoolId = SeftaTuitionUtils::storedText(document, "schoolId");
    r.m_receiptNumber = SeftaTuitionUtils::storedText(document, "receiptNumber");
    r.m_accountantName = SeftaTuitionUtils::storedText(document, "accountantName");
    r.m_receiptYear = SeftaTuitionUtils::storedText(document, "receiptYear").trimmed();
    r.m_amount = SeftaTuitionUtils::storedNumber(document, "amount");
    const QJsonValue method = document.value(QLatin1String("paymentMethod"));
    r.m_method = method.isUndefined() || method.isNull() ? QStringLiteral("cash") : json::text(method);
    r.m_isCard = r.m_method == QLatin1String("card");
    r.m_storedCash = SeftaTuitionUtils::storedNumber(document, "cashAmount");
    r.m_storedCard = SeftaTuitionUtils::storedNumber(document, "cardAmount");
    r.m_cash = document.contains(QLatin1String("cashAmount")) ? r.m_storedCash : (r.m_isCard ? 0 : r.m_amount);
    r.m_card = document.contains(QLatin1String("cardAmount")) ? r.m_storedCard : (r.m_isCard ? r.m_amount : 0);
    const QJsonValue day = document.value(QLatin1String("paymentDate"));
    r.m_day = day.isUndefined() || day.isNull() ? document.value(QLatin1String("createdAt")) : day;
    return r;
}
