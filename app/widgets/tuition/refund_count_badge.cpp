#include "widgets/tuition/refund_count_badge.h"

#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/live_answer.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_correction_service.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

RefundTotalsSource defaultRefundTotalsSource()
{
    return [](QStringList schoolIds) {
        return SeftaLiveAnswer::follow(QStringLiteral("tuition_payment_refunds"), [schoolIds]() -> QCoro::Task<QJsonValue> {
            QJsonObject params;
            params.insert(QStringLiteral("p_school_ids"), QJsonArray::fromStringList(schoolIds));
            const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_refund_totals_v1"), params);
            co_return answer;
        });
    };
}

RefundCountBadge::RefundCountBadge(QStringList schoolIds, Builder builder, QObject *parent, RefundTotalsSource source)
    : QObject(parent)
{
    if (!source)
        source = defaultRefundTotalsSource();
    schoolIds = TuitionCorrectionService::cleanIds(schoolIds);
    builder(0, 0.0);
    try {
        m_subscription = source(schoolIds).listen(
            this,
            [builder, schoolIds](const QJsonValue &answer) {
                const TuitionCorrectionService::SchoolRefunds n = TuitionCorrectionService::totalFor(TuitionCorrectionService::refundTotalsOf(answer), schoolIds);
                builder(n.count, n.sum);
            },
            [builder](const std::exception_ptr &e) {
                qDebug().noquote() << "Refund count error: " + seftaErrorMessage(e);
                builder(0, 0.0);
            });
    } catch (...) {
        qDebug().noquote() << "Refund count error: " + seftaErrorMessage(std::current_exception());
    }
}

QString RefundCountBadge::subtitleFor(int count, double sum)
{
    if (count <= 0)
        return QStringLiteral("لا توجد استرجاعات مسجلة");
    return QString::number(count) + QStringLiteral(" عملية • ") + SeftaTuitionUtils::money(sum) + QStringLiteral(" د.ع");
}

#include "moc_refund_count_badge.cpp"
