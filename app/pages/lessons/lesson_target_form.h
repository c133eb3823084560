#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/lessons/lesson_composer.h"
#include "services/lessons/lesson_targets.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// Where a teacher's lesson content goes: the teacher's school, a grade of it, the subject the teacher teaches there
// and the teacher's sections of that subject (check boxes "شعبة " + name). Each choice clears the ones after it; the
// form reports every change, and the dialog around it keeps the state.
class SEFTA_APP_EXPORT LessonTargetForm : public QWidget
{
    Q_OBJECT
public:
    struct Choice {
        QString schoolId, schoolName, gradeName, subjectId, subjectText;
    };
    LessonTargetForm(QString teacherUid, Choice initial, QWidget *parent = nullptr);

    const Choice &choice() const { return m_choice; }
    // The chosen sections in the order offered.
    LessonSectionChoice sections() const;
    QStringList offeredSections() const;
    void setSectionChecked(const QString &name, bool checked);

    QComboBox *schoolBox() const { return m_schools; }
    QComboBox *gradeBox() const { return m_grades; }
    QComboBox *subjectBox() const { return m_subjects; }
    bool isLoading() const { return m_busy > 0; }

signals:
    void schoolChanged();
    void gradeChanged();
    void subjectChanged();
    void sectionsChanged();

private:
    QCoro::Task<> loadSchools();
    void watchGrades();
    QCoro::Task<> loadSubjects();
    QCoro::Task<> loadSections();
    void pickSchool(int index);
    void pickGrade(int index);
    void pickSubject(int index);
    void busy(int delta);

    QString m_uid;
    Choice m_choice;
    QList<LessonChoice> m_schoolList;
    QList<LessonChoice> m_subjectList;
    QList<LessonChoice> m_sectionList;
    QList<QCheckBox *> m_boxes;
    StreamSubscription m_gradesSub;
    int m_busy = 0;
    int m_subjectsRun = 0;
    int m_sectionsRun = 0;
    bool m_filling = false;
    bool m_gradesWaiting = false;

    QComboBox *m_schools = nullptr;
    QPushButton *m_reloadSchools = nullptr;
    QLabel *m_noSchool = nullptr;
    QComboBox *m_grades = nullptr;
    QComboBox *m_subjects = nullptr;
    QLabel *m_noSubject = nullptr;
    QLabel *m_sectionsHeading = nullptr;
    QLabel *m_sectionsNote = nullptr;
    QVBoxLayout *m_sectionColumn = nullptr;
    QProgressBar *m_progress = nullptr;
};
