#pragma once

#include "core/sefta_export.h"
#include "services/students/student_register_service.h"

#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class SeftaStaleNotice;

// The form in which a manager adds a student to a section or edits one of its students: name, guardian phone,
// address and note. Saving writes the student and renumbers the section; the page then closes. An edit sends only
// what the form changed since it read the student: when another person changed one of those fields meanwhile, the
// save is refused and a band says so, the typing kept; its "إعادة التحميل" reads the student again (fields left
// as they were read show the stored values, fields the user changed keep the typing).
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
    SeftaStaleNotice *staleNotice() const { return m_stale; }

    // The header lines: school, grade, section (or "الشعبة الرئيسية"), subject and teacher.
    static QString headerLines(const QJsonObject &section);

    QCoro::Task<> saveStudent();
    QCoro::Task<> reloadStudent();

private:
    void setSaving(bool saving);

    QString m_sectionId;
    QJsonObject m_section;
    std::optional<QString> m_studentId;
    QJsonObject m_read;     // the student as the form read it
    StudentForm m_shown;    // the fields as they were shown from it
    QLineEdit *m_name = nullptr;
    QLineEdit *m_phone = nullptr;
    QPlainTextEdit *m_address = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QPushButton *m_save = nullptr;
    QLabel *m_header = nullptr;
    SeftaStaleNotice *m_stale = nullptr;
    bool m_saving = false;
};
