#include "services/tuition/payment_record.h"

#include "core/json_values.h"
#include "services/tuition/sefta_tuition_utils.h"

namespace {

QString paymentText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

double paymentNumber(const QJsonObject &o, const char *key)
{
    return SeftaTuitionUtils::storedNumber(o.value(QLatin1String(key)));
}

} // namespace

PaymentRecord PaymentRecord::fromJson(const QJsonObject &document)
{
    PaymentRecord r;
    r.m_data = document;
    r.m_id = paymentText(document, "_documentId").trimmed();
    r.m_studentId = paymentText(document, "studentId");
    r.m_studentName = paymentText(document, "studentName");
    r.m_schoolId = paymentText(document, "schoolId");
    r.m_receiptNumber = paymentText(document, "receiptNumber");
    r.m_accountantName = paymentText(document, "accountantName");
    r.m_receiptYear = paymentText(document, "receiptYear").trimmed();
    r.m_amount = paymentNumber(document, "amount");
    const QJsonValue method = document.value(QLatin1String("paymentMethod"));
    r.m_method = method.isUndefined() || method.isNull() ? QStringLiteral("cash") : json::text(method);
    r.m_isCard = r.m_method == QLatin1String("card");
    r.m_storedCash = paymentNumber(document, "cashAmount");
    r.m_storedCard = paymentNumber(document, "cardAmount");
    r.m_cash = document.contains(QLatin1String("cashAmount")) ? r.m_storedCash : (r.m_isCard ? 0 : r.m_amount);
    r.m_card = document.contains(QLatin1String("cardAmount")) ? r.m_storedCard : (r.m_isCard ? r.m_amount : 0);
    const QJsonValue day = document.value(QLatin1String("paymentDate"));
    r.m_day = day.isUndefined() || day.isNull() ? document.value(QLatin1String("createdAt")) : day;
    return r;
}
