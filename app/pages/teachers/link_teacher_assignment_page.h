#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "ربط المدرس": binds one teacher to a grade, a subject of that grade and a section of the school, and removes such
// bindings. The page is locked to the school it is given. The server builds the entry from the stored grade, subject
// and section, refuses a slot another teacher holds, and the section's existing timetables are filled with the teacher
// through the timetable save. A successful save closes the page.
class SEFTA_APP_EXPORT LinkTeacherAssignmentPage : public QWidget
{
    Q_OBJECT
public:
    LinkTeacherAssignmentPage(QString teacherId, QJsonObject teacherData, QString schoolId, QString schoolName,
                              QWidget *parent = nullptr);

    QComboBox *gradeBox() const { return m_grade; }
    QComboBox *subjectBox() const { return m_subject; }
    QComboBox *sectionBox() const { return m_section; }
    QPushButton *saveButton() const { return m_save; }
    const QList<QJsonObject> &currentAssignments() const { return m_current; }
    bool isLoaded() const { return m_loaded; }
    QString teacherName() const;

    QCoro::Task<> load();
    QCoro::Task<> saveAssignment();
    QCoro::Task<> deleteAssignment(QJsonObject entry);

private:
    void fillGrades();
    void fillSubjects();
    QCoro::Task<> fillSections();
    void renderCurrent();

    QString m_teacherId;
    QJsonObject m_teacher;
    QString m_schoolId;
    QString m_schoolName;
    QList<QJsonObject> m_grades;
    QList<QJsonObject> m_current;
    bool m_loaded = false;
    QComboBox *m_grade = nullptr;
    QComboBox *m_subject = nullptr;
    QComboBox *m_section = nullptr;
    QLabel *m_sectionNote = nullptr;
    QPushButton *m_save = nullptr;
    QVBoxLayout *m_currentList = nullptr;
};
