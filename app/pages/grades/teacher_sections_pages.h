#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class SeftaStateView;
class QPushButton;
class QVBoxLayout;
class SeftaAppBar;

// The signed-in teacher's assignments to one subject row of a grade. Opening one finds the class's roster section,
// makes (or reuses) the teacher's subject section of it and moves the teacher's matching assignments onto it, on the
// server (the teacher cannot change their assignments otherwise), then opens the class's students.
class SEFTA_APP_EXPORT TeacherAssignedSectionsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherAssignedSectionsPage(QString gradeId, QString gradeName, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &assignments() const { return m_assignments; }
    SeftaStateView *stateView() const { return m_state; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }

    QCoro::Task<> openAssignment(int index);

private:
    QCoro::Task<> load();
    void renderContent();

    QString m_gradeId, m_gradeName;
    bool m_loading = true;
    bool m_opening = false;
    QJsonObject m_grade;
    QList<QJsonObject> m_assignments;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
    SeftaAppBar *m_bar = nullptr;
};

// A teacher's sections of one subject of a grade, each with the roster section its students are found under.
class SEFTA_APP_EXPORT TeacherSubjectPage : public QWidget
{
    Q_OBJECT
public:
    TeacherSubjectPage(QString schoolId, QString gradeName, QString subjectName, QList<QJsonObject> assignments,
                       QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    // Copies of the assignments with _rosterId (empty when no class list was found).
    const QList<QJsonObject> &sections() const { return m_sections; }
    SeftaStateView *stateView() const { return m_state; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }
    void openStudents(int index);

private:
    QCoro::Task<> loadSections();
    void renderContent();

    QString m_schoolId, m_gradeName, m_subjectName;
    QList<QJsonObject> m_given;
    bool m_loading = true;
    QString m_error;
    QList<QJsonObject> m_sections;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
};

// The students of one class of a teacher's subject, in name order, with the class's attendance and the students'
// marks sheet.
class SEFTA_APP_EXPORT TeacherSectionStudentsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherSectionStudentsPage(QString gradeName, QString sectionName, QString subjectName, QString gradeId,
                               QString sectionId, QString rosterId, QWidget *parent = nullptr);

    bool isLoading() const { return m_loading; }
    const QList<QJsonObject> &students() const { return m_sorted; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *attendanceButton() const { return m_attendance; }
    QPushButton *pdfButton() const { return m_pdf; }
    QWidget *cardAt(int index) const { return m_cards.value(index); }

    void openAttendance();
    void openPdf();
    void openStudent(int index);

private:
    QCoro::Task<> loadStudents();
    void renderContent();

    QString m_gradeName, m_sectionName, m_subjectName, m_gradeId, m_sectionId, m_rosterId;
    bool m_loading = true;
    QString m_error;
    QList<QJsonObject> m_loaded;
    QList<QJsonObject> m_sorted;
    SeftaStateView *m_state = nullptr;
    QWidget *m_buttons = nullptr;
    QPushButton *m_attendance = nullptr;
    QPushButton *m_pdf = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
};
