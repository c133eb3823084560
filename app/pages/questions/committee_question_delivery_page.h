#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class QVBoxLayout;
class SeftaBusyButton;
class SeftaStateView;

// The exam committee's question delivery requests, live and newest first: a new request to chosen teachers of one of
// its schools for an academic year, the deletion of an old request with its delivery record, and the follow-up page
// of each request. Every result and error of the page is told in a small modal message.
class SEFTA_APP_EXPORT CommitteeQuestionDeliveryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تسليم الأسئلة");
    static inline const QString emptyText = QStringLiteral("لا توجد طلبات تسليم أسئلة بعد");

    explicit CommitteeQuestionDeliveryPage(QJsonObject profile, QWidget *parent = nullptr);

    // The academic year proposed for a new request on that day: from September on the year that starts then, before
    // September the one that started the year before ("2026-2027" on 1 September 2026 and on 31 August 2027).
    static QString defaultAcademicYear(QDate today);
    // The requests in the page's order: newest createdAt first, a missing or unreadable date as 1 January 1970.
    static QList<QJsonObject> sortedRequests(QList<QJsonObject> requests);
    // The card's title and subtitle of a request.
    static QString cardTitle(const QJsonObject &request);
    static QString cardSubtitle(const QJsonObject &request);

    QCoro::Task<> newRequest();
    QCoro::Task<> deleteOldRequest(QJsonObject request);

private:
    void showRequests(const QList<QJsonObject> &requests);
    QWidget *requestCard(const QJsonObject &request);
    void tell(const QString &text);

    QJsonObject m_profile;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    SeftaBusyButton *m_newButton = nullptr;
    StreamSubscription m_subscription;
};
