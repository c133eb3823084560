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

    bool managerMode() const { return _managerMode; }
    bool isLoading() const { return _loading || !_hasList; }
    const QList<GradeGroup> &groups() const { return _groups; }
    const QList<QJsonObject> &teacherAssignments() const { return _assignments; }
    QLabel *stateText() const { return _state; }
    QPushButton *addButton() const { return _add; }
    QWidget *cardAt(int index) const { return _cards.value(index); }
    // The assignments of a teacher's grade card (copies with _subjectName), as the card passes them on.
    QList<QJsonObject> teacherCardAssignments(const GradeGroup &group) const;

    QCoro::Task<> _openAddGradePage();
    void _openGrade(int index);

private:
    QCoro::Task<> _cleanupLegacyMainSections();
    QCoro::Task<> _loadTeacherAssignments();
    void _render();

    QString _schoolId, _schoolName;
    bool _managerMode = false;
    bool _loading = true;
    bool _hasList = false;
    QString _error;
    QList<QJsonObject> _documents;
    QList<QJsonObject> _assignments;
    QList<GradeGroup> _groups;
    QLabel *_state = nullptr;
    QPushButton *_add = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
    StreamSubscription _subscription;
};

// One grade of the manager's list: two folders, its subjects and its students (the sections).
class SEFTA_APP_EXPORT GradeContentsPage : public QWidget
{
    Q_OBJECT
public:
    GradeContentsPage(QString schoolId, QString schoolName, QString gradeName, QString gradeId, QWidget *parent = nullptr);

    QWidget *subjectsFolder() const { return _subjects; }
    QWidget *studentsFolder() const { return _students; }

private:
    QString _schoolId, _schoolName, _gradeName, _gradeId;
    QWidget *_subjects = nullptr;
    QWidget *_students = nullptr;
};

// The subjects of one grade, live, in their positions: add, edit, and delete with everything filed under their
// sections (refused while one of those sections holds students).
class SEFTA_APP_EXPORT GradeSubjectsPage : public QWidget
{
    Q_OBJECT
public:
    GradeSubjectsPage(QString schoolId, QString schoolName, QString gradeName, QWidget *parent = nullptr);

    bool hasList() const { return _hasList; }
    const QList<QJsonObject> &subjects() const { return _subjects; }
    QLabel *stateText() const { return _state; }
    QToolButton *addButton() const { return _add; }
    QWidget *cardAt(int index) const { return _cards.value(index); }
    QToolButton *menuAt(int index) const { return _menus.value(index); }

    QCoro::Task<> _openAddSubjectPage();
    QCoro::Task<> _openEditSubjectPage(int index);
    QCoro::Task<> _deleteSubject(int index);

private:
    void _render();

    QString _schoolId, _schoolName, _gradeName;
    bool _hasList = false;
    QString _error;
    QList<QJsonObject> _subjects;
    QLabel *_state = nullptr;
    QToolButton *_add = nullptr;
    QVBoxLayout *_list = nullptr;
    QList<QWidget *> _cards;
    QList<QToolButton *> _menus;
    StreamSubscription _subscription;
};

// A teacher's subjects of one grade (from the grade card's assignments), each leading to its sections.
class SEFTA_APP_EXPORT TeacherGradeSubjectsPage : public QWidget
{
    Q_OBJECT
public:
    TeacherGradeSubjectsPage(QString schoolId, QString gradeName, QList<QJsonObject> assignments, QWidget *parent = nullptr);

    // The subjects in plain text order with their assignments.
    static QList<QPair<QString, QList<QJsonObject>>> subjectsOf(const QList<QJsonObject> &assignments);
    const QList<QPair<QString, QList<QJsonObject>>> &subjects() const { return _subjects; }
    QWidget *cardAt(int index) const { return _cards.value(index); }

private:
    QString _schoolId, _gradeName;
    QList<QPair<QString, QList<QJsonObject>>> _subjects;
    QList<QWidget *> _cards;
};
