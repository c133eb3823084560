#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class SeftaStateView;

namespace SeftaPlanParts {

// The committee's answer to a teacher's request to reopen a monthly plan: a dialog with the teacher, the subject,
// the reason and an optional note, answered "موافقة" or "رفض". Sends the answer and says the outcome in the page's
// message bar; true when an answer was stored.
SEFTA_APP_EXPORT QCoro::Task<bool> reviewEditRequest(QWidget *page, QJsonObject editRequest);

} // namespace SeftaPlanParts

// The monthly plan unlock requests addressed to the signed-in committee that wait for an answer, live and newest
// first; each opens its review page (SeftaCommitteeRoutes::monthlyEditRequestReview).
class SEFTA_APP_EXPORT CommitteeMonthlyEditRequestsInboxPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("طلبات فتح الخطط الشهرية");
    static inline const QString emptyText = QStringLiteral("لا توجد طلبات فتح بانتظار المراجعة");

    explicit CommitteeMonthlyEditRequestsInboxPage(QWidget *parent = nullptr);
    static QList<QJsonObject> pendingNewestFirst(const QList<QJsonObject> &requests);

private:
    void show(const QList<QJsonObject> &pending);

    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QVBoxLayout *m_list = nullptr;
    StreamSubscription m_subscription;

};
