#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// "ربط المدرس": binds one teacher to a grade, a subject of that grade and a section of a school, and removes such
// bindings. Given a school (the school's teachers page) the page is locked to it; without one (the administrator's
// users page) the school is chosen from every school, followed live. The server builds the entry from the stored grade, subject
// and section, refuses a slot another teacher holds, and the section's existing timetables are filled with the teacher
// through the timetable save. A successful save closes the page.
class SEFTA_APP_EXPORT LinkTeacherAssignmentPage : public QWidget
{
    Q_OBJECT
public:
    LinkTeacherAssignmentPage(QString teacherId, QJsonObject teacherData, QString schoolId, QString schoolName,
                              QWidget *parent = nullptr);
    // Without a school: any school can be chosen.
    LinkTeacherAssignmentPage(QString teacherId, QWidget *parent = nullptr);

    bool isLocked() const { return m_locked; }
    // The school chooser of a page without a given school (none in a locked page), and the line that says why it is
    // empty or failed.
    QComboBox *schoolBox() const { return m_schoolChoice; }
    QLabel *schoolState() const { return m_schoolState; }
    QString selectedSchoolId() const { return m_schoolId; }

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
    void followSchools();
    void chooseSchool();
    QCoro::Task<> loadGrades();
    void fillSubjects();
    QCoro::Task<> fillSections();
    void renderCurrent();

    QString m_teacherId;
    QJsonObject m_teacher;
    QString m_schoolId;
    QString m_schoolName;
    bool m_locked = true;
    QComboBox *m_schoolChoice = nullptr;
    QLabel *m_schoolState = nullptr;
    QLabel *m_nameLabel = nullptr;
    StreamSubscription m_schoolsSub;
    int m_gradesGeneration = 0;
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
