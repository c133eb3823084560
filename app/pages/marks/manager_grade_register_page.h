#pragma once

#include "core/sefta_export.h"
#include "pages/marks/grade_register_choice_model.h"
#include "services/marks/grade_register.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaMessageBar;
class SeftaStateView;

// The general grade register of one section: the manager picks a grade, a section and a teacher (or all of them);
// the page lists the subjects the register will hold and previews the register, one table per subject, on the
// school's template. The page writes nothing. A thin view over its GradeRegisterChoiceModel: the fields follow the
// choice, the cards the model's rows.
class SEFTA_APP_EXPORT ManagerGradeRegisterPage : public QWidget
{
    Q_OBJECT
public:
    // The teacher records of a school as its register procedure answers them.
    using TeacherLoader = GradeRegisterChoiceModel::TeacherLoader;

    ManagerGradeRegisterPage(QString schoolId, QString schoolName, QWidget *parent = nullptr);
    ManagerGradeRegisterPage(QString schoolId, QString schoolName, TeacherLoader teachers, GradeRegister::Reader reader,
                             GradeRegister::BackgroundLoader backgrounds, QWidget *parent = nullptr);

    static TeacherLoader registerTeachers();

    QCoro::Task<> loadAssignments();
    // Builds the register and shows it in the preview; ends when the preview is closed (or the build failed).
    QCoro::Task<> previewPdf();
    QString fileName() const;

    void chooseGrade(const QString &grade);
    void chooseSection(const QString &section);
    void chooseTeacher(const QString &teacherId);

    bool isLoading() const { return m_loading; }
    bool isBusy() const { return m_busy; }
    GradeRegisterChoiceModel *model() const { return m_model; }
    const QList<GradeRegister::Assignment> &assignments() const { return m_model->assignments(); }
    QList<GradeRegister::Assignment> selectedAssignments() const { return m_model->selected(); }
    QString selectedGrade() const { return m_model->grade(); }
    QString selectedSection() const { return m_model->section(); }
    QString selectedTeacher() const { return m_model->teacher(); }
    // The card of each table, in the model's order.
    const QList<QWidget *> &cards() const { return m_cardWidgets; }
    QComboBox *gradeField() const { return m_gradeBox; }
    QComboBox *sectionField() const { return m_sectionBox; }
    QComboBox *teacherField() const { return m_teacherBox; }
    QPushButton *previewButton() const { return m_preview; }
    QLabel *heading() const { return m_heading; }
    SeftaStateView *stateView() const { return m_state; }
    SeftaMessageBar *messageBar() const { return m_messages; }

signals:
    void assignmentsLoaded();
    void previewFinished();

private:
    void build();
    void showChoice();
    void showCards();
    void setBusy(bool busy);

    QString m_schoolId;
    QString m_schoolName;
    GradeRegisterChoiceModel *m_model = nullptr;
    GradeRegister::Reader m_reader;
    GradeRegister::BackgroundLoader m_backgrounds;
    bool m_loading = true;
    bool m_busy = false;
    QList<QWidget *> m_cardWidgets;
    QWidget *m_noTables = nullptr;

    SeftaStateView *m_state = nullptr;
    QComboBox *m_gradeBox = nullptr;
    QComboBox *m_sectionBox = nullptr;
    QComboBox *m_teacherBox = nullptr;
    QLabel *m_heading = nullptr;
    QVBoxLayout *m_cards = nullptr;
    QPushButton *m_preview = nullptr;
    SeftaMessageBar *m_messages = nullptr;
};
