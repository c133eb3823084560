#include "services/tuition/refund_record.h"

#include "services/tuition/sefta_tuition_utils.h"

QString RefundRecord::schoolIdOf(const QJsonObject &document)
{
    return SeftaTuitionUtils::storedText(document, "schoolId");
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
    r.m_id = SeftaTuitionUtils::storedText(document, "_documentId").trimmed();
    r.m_paymentId = SeftaTuitionUtils::storedText(document, "paymentId").trimmed();
    r.m_studentId = SeftaTuitionUtils::storedText(document, "studentId");
    r.m_studentName = SeftaTuitionUtils::storedText(document, "studentName");
    r.m_schoolId = schoolIdOf(document);
    r.m_schoolName = SeftaTuitionUtils::storedText(document, "schoolName");
    r.m_receiptNumber = SeftaTuitionUtils::storedText(document, "receiptNumber");
    r.m_refundedByName = SeftaTuitionUtils::storedText(document, "refundedByName");
    r.m_reason = SeftaTuitionUtils::storedText(document, "reason");
    r.m_amount = SeftaTuitionUtils::storedNumber(document, "amount");
    r.m_benefit = SeftaTuitionUtils::storedNumber(document, "benefitAmount");
    r.m_originalBenefit = document.contains(QLatin1String("originalBenefitAmount")) ? SeftaTuitionUtils::storedNumber(document, "originalBenefitAmount") : r.m_benefit;
    r.m_benefitCleared = document.value(QLatin1String("benefitCleared")) == QJsonValue(true);
    r.m_time = timeOf(document);
    return r;
}
