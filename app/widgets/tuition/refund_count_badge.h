#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonValue>
#include <QObject>
#include <QStringList>

#include <functional>

// The live refund totals of a set of schools: the server's answer (TuitionCorrectionService::refundTotalsOf reads
// it), asked again after the schools' refunds change; no refund record is read.
using RefundTotalsSource = std::function<LiveStream<QJsonValue>(QStringList schoolIds)>;
SEFTA_APP_EXPORT RefundTotalsSource defaultRefundTotalsSource();

// A live count and sum of the refunds of the given schools, handed to the builder whenever they change (0 and 0
// before the first answer and after a failed one). The refund tiles of the founder's and the investor's homes use it.
class SEFTA_APP_EXPORT RefundCountBadge : public QObject
{
    Q_OBJECT
public:
    using Builder = std::function<void(int count, double sum)>;
    RefundCountBadge(QStringList schoolIds, Builder builder, QObject *parent, RefundTotalsSource source = {});
    // The text a refund tile shows for a count and a sum.
    static QString subtitleFor(int count, double sum);

private:
    StreamSubscription m_subscription;
};
