#pragma once

#include "core/sefta_export.h"

#include "services/admin/admin_account_service.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class SeftaBusyButton;
class SeftaStaleNotice;
class SeftaStateView;
class SeftaTextField;

// The system administrator's form for one users record. Adding makes the sign-in account with the typed password
// and its profile together on the server (so no record waits for whoever signs in first); editing changes the name,
// username, role and status (only what the form changed, refused when someone changed it since), and sets a new
// password only when one is typed. No password is stored or shown. The
// page checks the signed-in user's stored role when it opens and again at every save.
class SEFTA_APP_EXPORT AddUserPage : public QWidget
{
    Q_OBJECT
public:
    enum class Gate { Checking, Allowed, NotAllowed };
    static inline const QStringList roleValues{QStringLiteral("teacher"), QStringLiteral("manager"), QStringLiteral("superAdmin")};

    // An empty id: add mode.
    explicit AddUserPage(const QString &userId = {}, QWidget *parent = nullptr);

    bool isEditMode() const { return !m_userId.isEmpty(); }
    Gate gate() const { return m_gate; }
    SeftaTextField *nameField() const { return m_name; }
    SeftaTextField *emailField() const { return m_email; }
    SeftaTextField *usernameField() const { return m_username; }
    SeftaTextField *passwordField() const { return m_password; }
    QComboBox *roleBox() const { return m_role; }
    QCheckBox *activeSwitch() const { return m_active; }
    SeftaStaleNotice *staleNotice() const { return m_stale; }
    SeftaBusyButton *saveButton() const { return m_save; }
    QString selectedRole() const { return m_selectedRole; }
    bool isProtectedAccount() const;

    // The save of the form; the reason it stopped is on the message bar.
    QCoro::Task<> saveUser();

private:
    QCoro::Task<> checkAccess();
    void buildForm();
    void showNotAllowed();
    void say(const QString &text);
    QJsonObject formValues() const;

    QString m_userId;
    std::optional<QJsonObject> m_stored;
    AdminProtectedIdentities m_identities;
    Gate m_gate = Gate::Checking;
    QString m_selectedRole = QStringLiteral("teacher");
    QJsonObject m_shown;  // the form's values as it showed the account
    SeftaStaleNotice *m_stale = nullptr;
    SeftaStateView *m_state = nullptr;
    QLabel *m_headerRole = nullptr;
    SeftaTextField *m_name = nullptr;
    SeftaTextField *m_email = nullptr;
    SeftaTextField *m_username = nullptr;
    SeftaTextField *m_password = nullptr;
    QComboBox *m_role = nullptr;
    QCheckBox *m_active = nullptr;
    SeftaBusyButton *m_save = nullptr;
};
