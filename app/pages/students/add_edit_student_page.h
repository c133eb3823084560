#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The form in which a manager adds a student to a section or edits one of its students: name, guardian phone,
// address and note. Saving writes the student and renumbers the section; the page then closes.
class SEFTA_APP_EXPORT AddEditStudentPage : public QWidget
{
    Q_OBJECT
public:
    AddEditStudentPage(QString sectionId, QString sectionTitle, QJsonObject section,
                       std::optional<QString> studentId = std::nullopt, QJsonObject studentData = {},
                       QWidget *parent = nullptr);

    bool isEdit() const { return _studentId.has_value(); }
    bool isSaving() const { return _saving; }
    QLineEdit *nameField() const { return _name; }
    QLineEdit *phoneField() const { return _phone; }
    QPlainTextEdit *addressField() const { return _address; }
    QPlainTextEdit *noteField() const { return _note; }
    QPushButton *saveButton() const { return _save; }
    QLabel *headerText() const { return _header; }

    // The header lines: school, grade, section (or "الشعبة الرئيسية"), subject and teacher.
    static QString headerLines(const QJsonObject &section);

    QCoro::Task<> _saveStudent();

private:
    void _setSaving(bool saving);

    QString _sectionId;
    QJsonObject _section;
    std::optional<QString> _studentId;
    QLineEdit *_name = nullptr;
    QLineEdit *_phone = nullptr;
    QPlainTextEdit *_address = nullptr;
    QPlainTextEdit *_note = nullptr;
    QPushButton *_save = nullptr;
    QLabel *_header = nullptr;
    bool _saving = false;
};
