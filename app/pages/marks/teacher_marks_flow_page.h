#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/marks/teacher_marks_flow.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <qcorotask.h>

class QVBoxLayout;
class SeftaStateView;

// The teacher's road to a marks sheet. The first screen picks the kind of marks; the steps after it (schools,
// grades, subjects, sections) are MarksFlowStepPage, each a list derived from the teacher's own assignments.
class SEFTA_APP_EXPORT TeacherMarksFlowPage : public QWidget
{
    Q_OBJECT
public:
    explicit TeacherMarksFlowPage(QJsonObject profile, QWidget *parent = nullptr);

private:
    void openMode(TeacherMarksFlow::Mode mode);
    QJsonObject m_profile;
};

class SEFTA_APP_EXPORT MarksFlowStepPage : public QWidget
{
    Q_OBJECT
public:
    enum class Step { Schools, Grades, Subjects, Sections };
    MarksFlowStepPage(Step step, int mode, QString schoolId, QString schoolName, QString gradeName, QString subjectName,
                      QList<QJsonObject> assignments, QWidget *parent = nullptr);

    // The assignment's class: its rosterSectionId, else its subject section's, else the class of the section's first
    // live student of the school and grade (only for a named section); empty when there is none.
    static QCoro::Task<QString> rosterOf(QJsonObject assignment, QString schoolId, QString gradeName);

private:
    // The schools and grades steps follow their documents live; the subjects and sections steps are derived from the
    // assignments handed on and load once.
    void follow();
    void showSchools(QList<QJsonObject> schools);
    void showGrades(const QList<QJsonObject> &grades);
    QCoro::Task<> load();
    QCoro::Task<> open(QJsonObject assignment);
    QWidget *card(const QString &title, const QString &line, QWidget *badge, std::function<void()> onTap);
    QWidget *countBadge(const QString &schoolId, const QString &gradeName, const QString &sectionName);

    Step m_step;
    TeacherMarksFlow::Mode m_mode;
    QString m_schoolId, m_schoolName, m_gradeName, m_subjectName;
    QList<QJsonObject> m_assignments;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    StreamSubscription m_sub;
};
