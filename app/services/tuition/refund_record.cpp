#include "services/tuition/refund_record.h"

#include "core/json_values.h"
#include "services/tuition/sefta_tuition_utils.h"

namespace {

QString refundText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

double refundNumber(const QJsonObject &o, const char *key)
{
    return SeftaTuitionUtils::storedNumber(o.value(QLatin1String(key)));
}

} // namespace

QString RefundRecord::schoolIdOf(const QJsonObject &document)
{
    return refundText(document, "schoolId");
}

QJsonValue RefundRecord::timeOf(const QJsonObject &document)
{
    const QJsonValue at = document.value(QLatin1String("refundedAt"));
    return at.isUndefined() || at.isNull() ? document.value(QLatin1String("createdAt")) : at;
}

RefundRecord RefundRecord::fromJson(const QJsonObject &document)
{
    RefundRecord r;
    r.m_data = document;
    r.m_id = refundText(document, "_documentId").trimmed();
    r.m_paymentId = refundText(document, "paymentId").trimmed();
    r.m_studentId = refundText(document, "studentId");
    r.m_studentName = refundText(document, "studentName");
    r.m_schoolId = schoolIdOf(document);
    r.m_schoolName = refundText(document, "schoolName");
    r.m_receiptNumber = refundText(document, "receiptNumber");
    r.m_refundedByName = refundText(document, "refundedByName");
    r.m_reason = refundText(document, "reason");
    r.m_amount = refundNumber(document, "amount");
    r.m_benefit = refundNumber(document, "benefitAmount");
    r.m_originalBenefit = document.contains(QLatin1String("originalBenefitAmount")) ? refundNumber(document, "originalBenefitAmount") : r.m_benefit;
    r.m_benefitCleared = document.value(QLatin1String("benefitCleared")) == QJsonValue(true);
    r.m_time = timeOf(document);
    return r;
}
