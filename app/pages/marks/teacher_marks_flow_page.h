#pragma once

#include "core/sefta_export.h"
#include "pages/marks/marks_flow_step_model.h"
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

// One step of the road: a thin view over its MarksFlowStepModel, one card a row; a changed row redraws its card (a new
// count only its pill), rows that came or went redraw the list.
class SEFTA_APP_EXPORT MarksFlowStepPage : public QWidget
{
    Q_OBJECT
public:
    using Step = MarksFlowStep;
    MarksFlowStepPage(Step step, int mode, QString schoolId, QString schoolName, QString gradeName, QString subjectName,
                      QList<QJsonObject> assignments, QWidget *parent = nullptr);

    // The assignment's class: its rosterSectionId, else its subject section's, else the class of the section's first
    // live student of the school and grade (only for a named section); empty when there is none.
    static QCoro::Task<QString> rosterOf(QJsonObject assignment, QString schoolId, QString gradeName);

    MarksFlowStepModel *model() const { return m_model; }
    // The card of each row, in the model's order.
    const QList<QWidget *> &cards() const { return m_cards; }

private:
    void showState();
    void showAll();
    void showRow(int row);
    QCoro::Task<> open(QJsonObject assignment);
    QWidget *card(const MarksFlowStepModel::Row &row);

    Step m_step;
    TeacherMarksFlow::Mode m_mode;
    QString m_schoolId, m_schoolName, m_gradeName, m_subjectName;
    MarksFlowStepModel *m_model = nullptr;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_list = nullptr;
    QList<QWidget *> m_cards;
};
