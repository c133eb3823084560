/*
 * Declares the page for editing one school's contact data, with the texts it shows. Constructing
 * it with a school id and name is enough to start the loading, and save() is public so that it can
 * also run without the button. Three flags carry the state between the two: loading ends once,
 * loaded permits saving, and saving blocks a second save.
 */
#pragma once

#include "core/sefta_export.h"
#include "services/student_app/school_contact.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// The contact data a manager keeps for one school ("بيانات التواصل للمدرسة"): the accounts and registration,
// transport complaints and inquiries numbers and the location, shown to the school's students.
class SEFTA_APP_EXPORT ManagerSchoolContactPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("بيانات التواصل للمدرسة");
    static inline const QString saveText = QStringLiteral("حفظ بيانات التواصل");
    static inline const QString savingText = QStringLiteral("جاري الحفظ...");
    static inline const QString shortPhoneText = QStringLiteral("تأكد من أرقام الهاتف؛ الرقم المكتوب قصير جداً");
    static inline const QString savedText = QStringLiteral("تم حفظ بيانات التواصل لهذه المدرسة");
    // The error's own message is appended, hence the space at the end.
    static inline const QString saveFailedPrefix = QStringLiteral("تعذر حفظ بيانات التواصل: ");
    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل بيانات المدرسة: ");

    ManagerSchoolContactPage(const QString &schoolId, const QString &schoolName, QWidget *parent = nullptr);
    ManagerSchoolContactPage(const QString &schoolId, const QString &schoolName, SchoolContact::Sources sources, QWidget *parent = nullptr);

    QCoro::Task<> save();
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    QLineEdit *accountsField() const { return m_accounts; }
    QLineEdit *transportField() const { return m_transport; }
    QLineEdit *inquiriesField() const { return m_inquiries; }
    QPlainTextEdit *locationField() const { return m_location; }
    QPushButton *saveButton() const { return m_save; }

private:
    QCoro::Task<> load();
    void setSaving(bool saving);

    QString m_schoolId;
    // Stands in when the stored document has no school name.
    QString m_passedName;
    SchoolContact::Sources m_sources;
    // True from construction until the load ends, whether or not it worked.
    bool m_loading = true;
    // Set only by a load that worked; save() does nothing without it.
    bool m_loaded = false;
    bool m_saving = false;
    // Qt's parent chain owns the widgets below, so these pointers are never deleted here.
    QWidget *m_form = nullptr;
    QWidget *m_progress = nullptr;
    QLabel *m_schoolName = nullptr;
    QLineEdit *m_accounts = nullptr;
    QLineEdit *m_transport = nullptr;
    QLineEdit *m_inquiries = nullptr;
    QPlainTextEdit *m_location = nullptr;
    QPushButton *m_save = nullptr;
};
