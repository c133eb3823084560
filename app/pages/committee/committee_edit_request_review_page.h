#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// One teacher's request to reopen a sent monthly plan, as the committee it is addressed to reviews it (from its
// inbox or a tapped push): the teacher, school, subject, class and reason, and while the request waits, "رفض" (with an
// optional note) and "موافقة وفتح الخطة". The request is read once; an answer goes through the committee service,
// whose server side takes one answer per request (the same answer again writes nothing; the other answer to an
// answered request is refused). After an answer the page closes with true and says the outcome on the page beneath.
class SEFTA_APP_EXPORT CommitteeMonthlyEditRequestReviewPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مراجعة طلب فتح الخطة");
    static inline const QString missingText = QStringLiteral("طلب فتح الخطة غير موجود");

    explicit CommitteeMonthlyEditRequestReviewPage(QString editRequestId, QWidget *parent = nullptr);

    // The chip of a stored status other than "pending" ("تمت الموافقة", "مرفوض", else the status as stored).
    static QString statusChip(const QString &status);

    // Answers the request: an approval at once, a rejection after its note is asked ("تأكيد الرفض"); nothing while an
    // answer runs or when the note's dialog is closed.
    QCoro::Task<> review(bool approved);

    bool isLoaded() const { return m_loaded; }
    bool isBusy() const { return m_busy; }
    const QJsonObject &request() const { return m_request; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *rejectButton() const { return m_reject; }
    QPushButton *approveButton() const { return m_approve; }

signals:
    void loaded();

private:
    QCoro::Task<> load();
    void show();
    void setBusy(bool busy);

    QString m_id;
    QJsonObject m_request;
    bool m_loaded = false;
    bool m_busy = false;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_reject = nullptr;
    QPushButton *m_approve = nullptr;
};
