/*
 * Declares the page widget, whose public slots-like methods take a choice directly and whose
 * getters expose the stored placement and the input widgets. The methods change the stored state
 * without moving the combo boxes' selection.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The manager's correction of a student's name and note and the move to another school, grade and section, in one
// save. Choosing a section takes that section's whole placement; the student's app account, marks, attendance and
// behaviour notes follow in the same write.
class SEFTA_APP_EXPORT ManagerStudentEditMovePage : public QWidget
{
    Q_OBJECT
public:
    ManagerStudentEditMovePage(QStringList schoolIds, QJsonObject student, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_name; }
    QPlainTextEdit *noteField() const { return m_note; }
    QComboBox *schoolSelector() const { return m_school; }
    QComboBox *gradeSelector() const { return m_grade; }
    QComboBox *sectionSelector() const { return m_section; }
    QPushButton *saveButton() const { return m_saveButton; }
    bool isSaving() const { return m_saving; }
    QString chosenSchoolId() const { return m_schoolId; }
    QString chosenGrade() const { return m_gradeName; }
    QString chosenSectionId() const { return m_sectionId; }
    // Reads the flag rather than the widget's visibility, so the answer holds even when the page
    // itself is not on screen.
    bool isSectionSelectorShown() const { return !m_gradeCleared; }

    // Call these in the order school, grade, section: each one clears the choices below it.
    void onSchool(const QString &id, const QString &name);
    void onGrade(const QString &grade);
    void onSection(const QString &id, const QJsonObject &section);
    QCoro::Task<> save();

private:
    void followGrades();
    void followSections();
    void fillSchools(const QList<QJsonObject> &schools);
    void fillGrades(const QList<QJsonObject> &grades);
    void fillSections(const QList<QJsonObject> &sections);

    // School ids that may be offered; empty means all.
    QStringList m_allowed;
    QJsonObject m_student;
    QString m_studentId;
    QString m_schoolId, m_schoolName, m_gradeName, m_sectionId;
    // Filled only together with m_sectionChosen. While that flag is false this object is empty,
    // and m_sectionId is either the student's original section or empty.
    QJsonObject m_sectionData;
    bool m_sectionChosen = false;
    bool m_saving = false;
    bool m_filling = false;
    bool m_gradeCleared = false;
    QFormLayout *m_form = nullptr;
    // The listed sections as full documents, replaced on each stream update and emptied when the
    // school or grade changes.
    QList<QJsonObject> m_sections;
    QLineEdit *m_name = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QComboBox *m_school = nullptr;
    QComboBox *m_grade = nullptr;
    QComboBox *m_section = nullptr;
    QPushButton *m_saveButton = nullptr;
    StreamSubscription m_schoolsSub, m_gradesSub, m_sectionsSub;
};
