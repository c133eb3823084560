#pragma once

#include "pages/student_reports/student_level_browser.h"
#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QWidget>

#include <optional>

class QComboBox;
class QLabel;
class SeftaStateView;
class QVBoxLayout;

// The browser from a grade level to a section to one student, whose complete profile then opens. It follows the
// student register of its schools live; the chosen grade and section survive every update. The monitor's variant
// adds, under each name, when the student last used the student app, reading the accounts of the students shown.
class SEFTA_APP_EXPORT StudentLevelPage : public QWidget
{
    Q_OBJECT
public:
    enum class Kind { Manager, Monitor };
    // followRegister: subscribe to the live students list of the schools (and, for the monitor, read the accounts of
    // each section's students as it is shown); off, the lists come from setStudents / setUsers.
    StudentLevelPage(Kind kind, QStringList schoolIds, bool followRegister = true, QWidget *parent = nullptr);

    Kind kind() const { return m_kind; }
    // Applies one list of the register (what the live stream delivers).
    void setStudents(const QList<QJsonObject> &students);
    void setStreamError(const QString &message);
    void setUsers(const QList<QJsonObject> &users);   // monitor: the users records for the last-seen lookup
    // The accounts read for the students shown under `key` (dropped when another list is shown by then).
    void setAccountsOf(const QString &key, const QList<QJsonObject> &users);

    void chooseGrade(const QString &grade);
    void chooseSection(const QString &sectionId);
    const StudentLevelBrowser::View &view() const { return m_view; }
    // The cards shown: (number, name, last-seen line or "") in order.
    struct Card {
        int number = 0;
        QString studentId;
        QString name;
        QString lastSeen;
    };
    QList<Card> cards() const;
    // Opens the complete profile of a listed student.
    void openStudent(const QString &studentId, const QString &name);
    QString stateText() const;

private:
    void refresh();
    void readShownAccounts();

    Kind m_kind;
    QStringList m_schoolIds;
    QList<QJsonObject> m_students;
    bool m_received = false;
    QString m_error;
    std::optional<QString> m_grade;
    std::optional<QString> m_section;
    StudentLastSeen::Tables m_lastSeen;
    StudentLevelBrowser::View m_view;
    StreamSubscription m_subscription;
    QComboBox *m_grades = nullptr;
    QComboBox *m_sections = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QWidget *m_listHost = nullptr;
    bool m_filling = false;
    bool m_followRegister = false;
    QString m_accountsKey;
};

// The manager's page: the students of the manager's schools (every school for an empty list).
class SEFTA_APP_EXPORT ManagerStudentLevelPage : public StudentLevelPage
{
    Q_OBJECT
public:
    explicit ManagerStudentLevelPage(QStringList schoolIds, bool followRegister = true, QWidget *parent = nullptr);
};

// The monitor's page: the same with the last-seen line.
class SEFTA_APP_EXPORT MonitorStudentLevelPage : public StudentLevelPage
{
    Q_OBJECT
public:
    explicit MonitorStudentLevelPage(QStringList schoolIds, bool followRegister = true, QWidget *parent = nullptr);
};
