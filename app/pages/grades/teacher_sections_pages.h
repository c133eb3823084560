#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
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

    bool isLoading() const { return _loading; }
    const QList<QJsonObject> &assignments() const { return _assignments; }
    QLabel *stateText() const { return _state; }
    QWidget *cardAt(int index) const { return _cards.value(index); }

    QCoro::Task<> _openAssignment(int index);

private:
    QCoro::Task<> _load();
    void _render();

    QString _gradeId, _gradeName;
    bool _loading = true;
    bool _opening = false;
    QJsonObject _grade;
    QList<QJsonObject> _assignments;
    QLabel *_state = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
    SeftaAppBar *_bar = nullptr;
};

// A teacher's sections of one subject of a grade, each with the roster section its students are found under.
class SEFTA_APP_EXPORT TeacherSubjectPage : public QWidget
{
    Q_OBJECT
public:
    TeacherSubjectPage(QString schoolId, QString gradeName, QString subjectName, QList<QJsonObject> assignments,
                       QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    // Copies of the assignments with _rosterId (empty when no class list was found).
    const QList<QJsonObject> &sections() const { return _sections; }
    QLabel *stateText() const { return _state; }
    QWidget *cardAt(int index) const { return _cards.value(index); }
    void _openStudents(int index);

private:
    QCoro::Task<> _loadSections();
    void _render();

    QString _schoolId, _gradeName, _subjectName;
    QList<QJsonObject> _given;
    bool _loading = true;
    QString _error;
    QList<QJsonObject> _sections;
    QLabel *_state = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
};

// The students of one class of a teacher's subject, in name order, with the class's attendance and the students'
// marks sheet.
class SEFTA_APP_EXPORT TeacherSectionStudentsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherSectionStudentsPage(QString gradeName, QString sectionName, QString subjectName, QString gradeId,
                               QString sectionId, QString rosterId, QWidget *parent = nullptr);

    bool isLoading() const { return _loading; }
    const QList<QJsonObject> &students() const { return _sorted; }
    QLabel *stateText() const { return _state; }
    QPushButton *attendanceButton() const { return _attendance; }
    QPushButton *pdfButton() const { return _pdf; }
    QWidget *cardAt(int index) const { return _cards.value(index); }

    void _openAttendance();
    void _openPdf();
    void _openStudent(int index);

private:
    QCoro::Task<> _loadStudents();
    void _render();

    QString _gradeName, _sectionName, _subjectName, _gradeId, _sectionId, _rosterId;
    bool _loading = true;
    QString _error;
    QList<QJsonObject> _loaded;
    QList<QJsonObject> _sorted;
    QLabel *_state = nullptr;
    QWidget *_buttons = nullptr;
    QPushButton *_attendance = nullptr;
    QPushButton *_pdf = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
};
