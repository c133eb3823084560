/*
 * Declares the manager's page for one school and the monitor's list of schools. Both keep
 * StreamSubscription members and redraw from what those streams deliver. The manager's page also
 * keeps the state that stops the same write from being started twice, and its changes to stored
 * data go through setGlobal and decide.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QCheckBox;
class QLabel;
class QVBoxLayout;
class SeftaStateView;

// One school's switch of the direct sending of preparations and quizzes, and its content-approval requests with
// "موافقة ونشر" and "رفض" on each waiting one.
class SEFTA_APP_EXPORT ManagerTeacherSubmissionControlPage : public QWidget
{
    Q_OBJECT
public:
    explicit ManagerTeacherSubmissionControlPage(QString schoolId, QWidget *parent = nullptr);

    // Both coroutines may still be waiting when the page is destroyed, so each tests a QPointer
    // after its await before using a member.
    QCoro::Task<> setGlobal(bool enabled);
    QCoro::Task<> decide(QJsonObject request, QString requestId, bool approve);
    QCheckBox *switchBox() const { return m_switch; }
    const QList<QJsonObject> &requests() const { return m_requests; }
    bool isDeciding(const QString &requestId) const { return m_deciding.contains(requestId); }

    static QDateTime dateValue(const QJsonValue &value);
    static QString dateText(const QJsonValue &value);
    static QString statusLabel(const QString &status);

private:
    void showSchool(const QJsonObject &school);
    void showRequests();
    QWidget *requestCard(const QJsonObject &request);

    QString m_schoolId;
    bool m_busy = false;
    // The last state read from the school record, not the last tap.
    bool m_enabled = true;
    // Ids of requests with a decision under way; different requests can be decided at the same
    // time.
    QSet<QString> m_deciding;
    QList<QJsonObject> m_requests;
    bool m_requestsLoaded = false;
    // Not empty while the latest event of the requests stream is an error.
    QString m_requestsError;
    StreamSubscription m_schoolSub;
    StreamSubscription m_requestsSub;
    QCheckBox *m_switch = nullptr;
    QLabel *m_stateLine = nullptr;
    QLabel *m_pauseNote = nullptr;
    QWidget *m_lockIcon = nullptr;
    QVBoxLayout *m_switchRow = nullptr;
    QVBoxLayout *m_list = nullptr;
};

// The monitor's list of the schools in scope; each opens that school's submission control.
class SEFTA_APP_EXPORT MonitorPreparationLockPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitorPreparationLockPage(QStringList schoolIds, QWidget *parent = nullptr);
    QStringList shownSchools() const { return m_shown; }

private:
    void showSchools(QList<QJsonObject> schools);
    QStringList m_schoolIds;
    QStringList m_shown;
    StreamSubscription m_sub;
    QVBoxLayout *m_list = nullptr;
};
