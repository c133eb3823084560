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

    QLineEdit *nameField() const { return _name; }
    QPlainTextEdit *noteField() const { return _note; }
    QComboBox *schoolSelector() const { return _school; }
    QComboBox *gradeSelector() const { return _grade; }
    QComboBox *sectionSelector() const { return _section; }
    QPushButton *saveButton() const { return _saveButton; }
    bool isSaving() const { return _saving; }
    QString chosenSchoolId() const { return _schoolId; }
    QString chosenGrade() const { return _gradeName; }
    QString chosenSectionId() const { return _sectionId; }
    bool isSectionSelectorShown() const { return !_gradeCleared; }

    void _onSchool(const QString &id, const QString &name);
    void _onGrade(const QString &grade);
    void _onSection(const QString &id, const QJsonObject &section);
    QCoro::Task<> _save();

private:
    void _followGrades();
    void _followSections();
    void _fillSchools(const QList<QJsonObject> &schools);
    void _fillGrades(const QList<QJsonObject> &grades);
    void _fillSections(const QList<QJsonObject> &sections);

    QStringList _allowed;
    QJsonObject _student;
    QString _studentId;
    QString _schoolId, _schoolName, _gradeName, _sectionId;
    QJsonObject _sectionData;
    bool _sectionChosen = false;
    bool _saving = false;
    bool _filling = false;
    bool _gradeCleared = false;
    QFormLayout *_form = nullptr;
    QList<QJsonObject> _sections;
    QLineEdit *_name = nullptr;
    QPlainTextEdit *_note = nullptr;
    QComboBox *_school = nullptr;
    QComboBox *_grade = nullptr;
    QComboBox *_section = nullptr;
    QPushButton *_saveButton = nullptr;
    StreamSubscription _schoolsSub, _gradesSub, _sectionsSub;
};
