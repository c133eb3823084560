#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QLabel;
class SeftaBusyButton;
class SeftaTextField;

// A new section of a grade: the grade's school and subject (read when the form opens) are copied into it, its
// position is the number of sections the grade has, and a name the grade has already is refused.
class SEFTA_APP_EXPORT AddSectionPage : public QWidget
{
    Q_OBJECT
public:
    AddSectionPage(QString gradeId, QString gradeName, QString teacherId, bool managerMode, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return _name; }
    SeftaBusyButton *saveButton() const { return _save; }
    QLabel *infoText() const { return _info; }
    bool isLoading() const { return _loadingGrade || _loadingTeacher; }
    QCoro::Task<> _saveSection();

private:
    QCoro::Task<> _loadGradeData();
    QCoro::Task<> _loadTeacherData();
    void _showInfo();

    QString _gradeId, _gradeName, _teacherId;
    bool _managerMode = true;
    bool _loadingGrade = true;
    bool _loadingTeacher = true;
    QJsonObject _grade;
    QString _teacherName;
    SeftaTextField *_name = nullptr;
    SeftaBusyButton *_save = nullptr;
    QLabel *_info = nullptr;
};

// A section's new name, carried into the students, marks, attendance and behaviour notes filed under it (on the
// server, in one transaction).
class SEFTA_APP_EXPORT EditSectionPage : public QWidget
{
    Q_OBJECT
public:
    EditSectionPage(QString sectionId, QString name, QWidget *parent = nullptr);

    SeftaTextField *nameField() const { return _name; }
    SeftaBusyButton *saveButton() const { return _save; }
    QCoro::Task<> _updateSection();

private:
    QString _sectionId;
    SeftaTextField *_name = nullptr;
    SeftaBusyButton *_save = nullptr;
};
