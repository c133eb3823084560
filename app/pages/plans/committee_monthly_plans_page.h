#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class QVBoxLayout;
class SeftaBusyButton;
class SeftaStateView;

// The exam committee's monthly plan requests, live and newest first: a new request for a period to chosen teachers
// of one of its schools, a change of an earlier request's period and note, its deletion with the plans sent for it,
// and the follow-up page of each request.
class SEFTA_APP_EXPORT CommitteeMonthlyPlansPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الخطط الشهرية");
    static inline const QString emptyText = QStringLiteral("لا توجد طلبات خطط شهرية بعد");
    static inline const QString loadErrorPrefix = QStringLiteral("تعذر تحميل طلبات الخطط الشهرية: ");

    explicit CommitteeMonthlyPlansPage(QJsonObject profile, QWidget *parent = nullptr);

    // The requests in the page's order: newest createdAt first, unreadable dates last.
    static QList<QJsonObject> sortedRequests(QList<QJsonObject> requests);

    QCoro::Task<> newRequest();
    QCoro::Task<> editOldRequest(QJsonObject request);
    QCoro::Task<> deleteOldRequest(QJsonObject request);

private:
    void showRequests(const QList<QJsonObject> &requests);
    QWidget *requestCard(const QJsonObject &request);
    void say(const QString &text);

    QJsonObject m_profile;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    SeftaBusyButton *m_newButton = nullptr;
    StreamSubscription m_subscription;
};
