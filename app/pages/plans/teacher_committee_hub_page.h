#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QHash>
#include <QPair>
#include <QStringList>

#include <optional>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// One school of a teacher with the teacher's assignments there, in the order they were first met.
struct SEFTA_APP_EXPORT TeacherSchoolGroup
{
    QString schoolId;
    QString schoolName;
    QList<QJsonObject> assignments;
};

// The teacher's way into the exam committees of its schools: its schools with their committees, each opening the
// plans of that school.
class SEFTA_APP_EXPORT TeacherCommitteeHubPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الخطة الشهرية ولجنة المتابعة");

    explicit TeacherCommitteeHubPage(QJsonObject profile, QWidget *parent = nullptr);

    // The teacher's assignments grouped by school (trimmed id; an assignment without school left out), groups in
    // the order of their first assignment, the name the first non-empty schoolName of the group, else the id.
    static QList<TeacherSchoolGroup> groupedSchools(const QJsonObject &profile);

private:
    QCoro::Task<> loadCommittees();
    void draw();

    QJsonObject m_profile;
    QList<TeacherSchoolGroup> m_groups;
    QHash<QString, QStringList> m_committees;  // school id → committee names
    QVBoxLayout *m_column = nullptr;
    QLabel *m_unread = nullptr;
    StreamSubscription m_unreadSubscription;
};

// The monthly plan requests of one school that reached the teacher, newest first; each opens its batch page.
class SEFTA_APP_EXPORT TeacherMonthlyRequestsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherMonthlyRequestsPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                               QWidget *parent = nullptr);

    // The request messages of the school (by schoolId or schoolIds), newest createdAt first, undated last.
    static QList<QJsonObject> requestsOfSchool(const QList<QJsonObject> &messages, const QString &schoolId);

private:
    void show(const QList<QJsonObject> &requests);

    QJsonObject m_profile;
    QString m_schoolId, m_schoolName;
    QList<QJsonObject> m_assignments;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    StreamSubscription m_subscription;
};

// One draft of the batch page: an assignment with its sent plan, the newest edit request of that plan and what the
// teacher types.
struct SEFTA_APP_EXPORT MonthlyDraft
{
    QJsonObject assignment;
    std::optional<QJsonObject> plan;
    std::optional<QJsonObject> lastEditRequest;
    bool selected = false;
    QString fromText, toText, details;
    int lessonCount = 0;

    bool editApproved() const;
    bool sendable() const { return selected && (!plan || editApproved()); }
};

// The teacher's answer to one monthly request: one card per assignment of the school; ticked subjects are sent in one
// batch; a sent plan is locked until the committee approves a request to reopen it.
class SEFTA_APP_EXPORT TeacherMonthlyBatchPage : public QWidget
{
    Q_OBJECT
public:
    TeacherMonthlyBatchPage(QJsonObject profile, QString requestId, QString schoolName, QList<QJsonObject> assignments,
                            QWidget *parent = nullptr);

    // The first fault of the sendable drafts ("" when all can be sent); the drafts to send come back in order.
    static QString batchProblem(const QList<MonthlyDraft> &drafts, QList<int> *toSend = nullptr);
    QCoro::Task<> reload();
    QCoro::Task<> submit();
    QCoro::Task<> requestEdit(int index);
    const QList<MonthlyDraft> &drafts() const { return m_drafts; }

private:
    void draw();
    void updateSendButton();

    QJsonObject m_profile;
    QString m_requestId, m_schoolName;
    QList<QJsonObject> m_assignments;
    QList<MonthlyDraft> m_drafts;
    bool m_loaded = false;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_send = nullptr;
};
