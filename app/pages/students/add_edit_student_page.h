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

    bool isEdit() const { return m_studentId.has_value(); }
    bool isSaving() const { return m_saving; }
    QLineEdit *nameField() const { return m_name; }
    QLineEdit *phoneField() const { return m_phone; }
    QPlainTextEdit *addressField() const { return m_address; }
    QPlainTextEdit *noteField() const { return m_note; }
    QPushButton *saveButton() const { return m_save; }
    QLabel *headerText() const { return m_header; }

    // The header lines: school, grade, section (or "الشعبة الرئيسية"), subject and teacher.
    static QString headerLines(const QJsonObject &section);

    QCoro::Task<> saveStudent();

private:
    void setSaving(bool saving);

    QString m_sectionId;
    QJsonObject m_section;
    std::optional<QString> m_studentId;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_header = nullptr;
    bool m_saving = false;
};
