#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/grades/grade_data_service.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class SeftaStateView;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The grade levels of one school, live, in the one grade order of the program. The manager's variant lists every
// grade (a grade opens its subjects and its sections) and adds grades; the teacher's variant lists only the grades
// whose subject rows the signed-in user's assignments name, and leads to the teacher's subjects of a grade.
class SEFTA_APP_EXPORT GradesPage : public QWidget
{
    Q_OBJECT
public:
    GradesPage(QString schoolId, QString schoolName, bool managerMode, QWidget *parent = nullptr);

    bool managerMode() const { return m_managerMode; }
    bool isLoading() const { return m_loading || !m_hasList; }
    const QList<GradeGroup> &groups() const { return m_groups; }
    const QList<QJsonObject> &teacherAssignments() const { return m_assignments; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *addButton() const { return m_add; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }
    // The assignments of a teacher's grade card (copies with m_subjectName), as the card passes them on.
    QList<QJsonObject> teacherCardAssignments(const GradeGroup &group) const;

    QCoro::Task<> openAddGradePage();
    void openGrade(int index);

private:
    QCoro::Task<> cleanupLegacyMainSections();
    QCoro::Task<> loadTeacherAssignments();
    void renderContent();

    QString m_schoolId, m_schoolName;
    bool m_managerMode = false;
    bool m_loading = true;
    bool m_hasList = false;
    QString m_error;
    QList<QJsonObject> m_documents;
    QList<QJsonObject> m_assignments;
    QList<GradeGroup> m_groups;
    SeftaStateView *m_state = nullptr;
    QPushButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
    StreamSubscription m_subscription;
};

// One grade of the manager's list: two folders, its subjects and its students (the sections).
class SEFTA_APP_EXPORT GradeContentsPage : public QWidget
{
    Q_OBJECT
public:
    GradeContentsPage(QString schoolId, QString schoolName, QString gradeName, QString gradeId, QWidget *parent = nullptr);

    QWidget *subjectsFolder() const { return m_subjects; }
    QWidget *studentsFolder() const { return m_students; }

private:
    QString m_schoolId, m_schoolName, m_gradeName, m_gradeId;
    QWidget *m_subjects = nullptr;
    QWidget *m_students = nullptr;
};

// The subjects of one grade, live, in their positions: add, edit, and delete with everything filed under their
// sections (refused while one of those sections holds students).
class SEFTA_APP_EXPORT GradeSubjectsPage : public QWidget
{
    Q_OBJECT
public:
    GradeSubjectsPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent = nullptr);

    bool hasList() const { return m_hasList; }
    const QList<QJsonObject> &subjects() const { return m_subjects; }
    SeftaStateView *stateView() const { return m_state; }
    QToolButton *addButton() const { return m_add; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }
    QToolButton *menuAt(int index) const { return m_menus.value(index); }

    QCoro::Task<> openAddSubjectPage();
    QCoro::Task<> openEditSubjectPage(int index);
    QCoro::Task<> deleteSubject(int index);

private:
    void renderContent();

    QString m_schoolId, m_schoolName, m_gradeName;
    bool m_hasList = false;
    QString m_error;
    QList<QJsonObject> m_subjects;
    SeftaStateView *m_state = nullptr;
    QToolButton *m_add = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
    QList<QToolButton *> m_menus;
    StreamSubscription m_subscription;
};

// A teacher's subjects of one grade (from the grade card's assignments), each leading to its sections.
class SEFTA_APP_EXPORT TeacherGradeSubjectsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherGradeSubjectsPage(QString schoolId, QString gradeName, QList<QJsonObject> assignments, QWidget *parent = nullptr);

    // The subjects in plain text order with their assignments.
    static QList<QPair<QString, QList<QJsonObject>>> subjectsOf(const QList<QJsonObject> &assignments);
    const QList<QPair<QString, QList<QJsonObject>>> &subjects() const { return m_subjects; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }

private:
    QString m_schoolId, m_gradeName;
    QList<QPair<QString, QList<QJsonObject>>> m_subjects;
    QList<QWidget *> m_cards;
};
