#pragma once

#include "core/sefta_export.h"
#include "pages/admin_schools/admin_schools_parts.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The schools of one account, built from its profile, each leading to its grade levels. The system administrator sees
// every school, newest first, and adds, edits and deletes them; a teacher sees the schools of the teacher's
// assignments by name under a greeting card; any other account the schools it saved itself. Deleting here removes the
// school record only (after taking the school out of its group), not the school's other records.
class SEFTA_APP_EXPORT SchoolsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المدارس");

    // An empty profile: the signed-in account's profile is read first.
    explicit SchoolsPage(QJsonObject profile = {}, QWidget *parent = nullptr);

    // What the page derives from the profile.
    struct Account
    {
        QString role;
        QString id;
        QString name;
        QSet<QString> assignmentSchoolIds;
        bool isAdmin() const { return role == QLatin1String("superAdmin"); }
        bool isTeacher() const { return role == QLatin1String("teacher"); }
        bool listsAssignments() const { return isTeacher() && !assignmentSchoolIds.isEmpty(); }
    };
    // currentUserId: the document store's current user id (preferred when not empty).
    static Account accountOf(const QJsonObject &profile, const QString &currentUserId);
    // The schools the account sees, in its order, from the rows of its live list.
    static QList<QJsonObject> filterSchools(const Account &account, QList<QJsonObject> rows);
    // The card's subtitle lines.
    static QString subtitleOf(const Account &account, const QJsonObject &school);

    const Account &account() const { return m_account; }
    const QList<QJsonObject> &shownSchools() const { return m_shown; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *addButton() const { return m_add; }

    void openAddSchool();
    void openEditSchool(const QJsonObject &school);
    void openGrades(const QJsonObject &school);
    QCoro::Task<> deleteSchool(QJsonObject school);

private:
    QCoro::Task<> start();
    void subscribe();
    void renderContent();
    QWidget *schoolCard(const QJsonObject &school);
    QWidget *teacherHeader();

    QJsonObject m_profile;
    Account m_account;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QWidget *m_bottom = nullptr;
    // The school cards shown (a school unchanged since the last list keeps its card) and the teacher's header.
    AdminSchoolsParts::SchoolCards m_cards;
    QWidget *m_header = nullptr;
    QList<QJsonObject> m_shown;
    QSet<QString> m_deleting;
    StreamSubscription m_subscription;
};
