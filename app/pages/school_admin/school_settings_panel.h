#pragma once

#include "core/sefta_export.h"
#include "services/school_runtime/school_settings_rules.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The nearest page around a panel (the ancestor whose direct child is its message bar), else the panel's top widget.
SEFTA_APP_EXPORT QWidget *seftaPanelPage(QWidget *panel);

// The editor of one school's runtime settings, a page body: one section or all of them ("sending", "absence",
// "pages", "plans", "instagram"), or in template-only mode nothing but the school's result-card template. Changes
// stay in memory until "حفظ الإعدادات"; the Instagram switch, the plan deadline and the template actions save at
// once. Which settings a role may change is the server's rule; the panel offers the sections a role keeps.
class SEFTA_APP_EXPORT SchoolSettingsPanel : public QWidget
{
    Q_OBJECT
public:
    static inline const QString saveText = QStringLiteral("حفظ الإعدادات");
    static inline const QString savingText = QStringLiteral("جاري الحفظ…");
    static inline const QString savedMessage = QStringLiteral("تم حفظ الإعدادات");
    // Said when a save got no reason from the server (no connection); a refused save says the server's reason.
    static inline const QString saveFailedMessage = SchoolSettingsRules::saveFailedMessage;
    static inline const QString loadFailedMessage = QStringLiteral("تعذر تحميل الإعدادات. تحقق من الاتصال وأعد المحاولة.");

    SchoolSettingsPanel(QString schoolId, bool templateOnly, QString section, QWidget *parent = nullptr);

    // False in template-only mode; otherwise whether the panel shows "all" or the asked section.
    bool show(const QString &section) const;

    QCoro::Task<> load();
    QCoro::Task<> save();
    QCoro::Task<> deadline();
    // Picks a PDF and uploads it (the administrator only).
    QCoro::Task<> chooseTemplate();
    QCoro::Task<> uploadTemplate(QByteArray bytes, QString fileName);
    QCoro::Task<> removeTemplate();

    // What the panel holds (for its hosts and tests).
    const std::optional<QJsonObject> &settings() const { return m_settings; }
    const QString &role() const { return m_role; }
    bool isSaving() const { return m_saving; }
    const QList<QJsonObject> &subjectRows() const { return m_subjectRows; }
    SeftaStateView *stateView() const { return m_state; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *sendingButton(int mode) const;   // 0 open, 1 closed now, 2 daily pause
    QPushButton *timeButton(const QString &key) const;
    QCheckBox *toggle(const QString &key) const;
    QComboBox *gradeChooser() const { return m_grade; }
    QList<QCheckBox *> exemptionSwitches() const;
    QLineEdit *instagramLinkField() const { return m_link; }
    QPlainTextEdit *instagramTextField() const { return m_text; }
    QLineEdit *daysField() const { return m_days; }
    QPushButton *deadlineButton() const { return m_deadline; }
    QLabel *closesLabel() const { return m_closes; }
    QLabel *templateLabel() const { return m_templateName; }
    QPushButton *templateButton() const { return m_upload; }
    QPushButton *resetTemplateButton() const { return m_reset; }
    QPushButton *absentTeachersButton() const { return m_absent; }

    // Changes the edited map as the controls do.
    void setSending(int mode);
    void setTime(const QString &key, int minutesOfDay);
    void setToggle(const QString &key, bool on);
    void selectGrade(const QString &grade);
    void setExempt(const QString &subject, bool on);

signals:
    void loaded();
    void actionFinished();

private:
    void build();
    void refresh();
    void rebuildSubjects();
    void message(const QString &text);
    QCoro::Task<> pickTime(QString key, QString label);
    // Sets resultCardTemplate to what the work gives (on a fresh read of the settings), saves and loads again; a
    // failure is said after the prefix.
    using TemplateValue = std::function<QCoro::Task<QJsonValue>()>;
    QCoro::Task<> storeTemplate(TemplateValue value, QString failurePrefix);
    QCheckBox *addToggle(QVBoxLayout *column, const QString &key, const QString &label);
    QPushButton *addTimeRow(QVBoxLayout *column, const QString &key, const QString &label);

    QString m_schoolId;
    bool m_templateOnly;
    QString m_section;
    std::optional<QJsonObject> m_settings;
    QJsonObject m_loaded;  // the edited map as it was loaded (or last saved): a save sends only what differs from it
    QJsonObject m_stored;  // the stored settings as read then: the server refuses a save when they changed meanwhile
    QString m_role;
    bool m_saving = false;
    bool m_built = false;
    QList<QJsonObject> m_subjectRows;
    QString m_selectedGrade;

    SeftaStateView *m_state = nullptr;
    QWidget *m_body = nullptr;
    QButtonGroup *m_sending = nullptr;
    QWidget *m_pauseBox = nullptr;
    QList<QPair<QString, QPushButton *>> m_timeButtons;
    QList<QPair<QString, QCheckBox *>> m_toggles;
    QComboBox *m_grade = nullptr;
    QWidget *m_subjectsBox = nullptr;
    QVBoxLayout *m_subjectsColumn = nullptr;
    QList<QCheckBox *> m_exemptions;
    QLineEdit *m_link = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QLineEdit *m_days = nullptr;
    QPushButton *m_deadline = nullptr;
    QLabel *m_closes = nullptr;
    QLabel *m_templateName = nullptr;
    QPushButton *m_upload = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_absent = nullptr;
};

// "قالب نتائج — " + the school's name: the system administrator's page of a school's result-card template.
class SEFTA_APP_EXPORT SchoolResultTemplatePage : public QWidget
{
    Q_OBJECT
public:
    SchoolResultTemplatePage(QString schoolId, QString schoolName, QWidget *parent = nullptr);
    SchoolSettingsPanel *panel() const { return m_panel; }

private:
    SchoolSettingsPanel *m_panel = nullptr;
};
