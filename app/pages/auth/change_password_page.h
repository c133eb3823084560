#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class SeftaTextField;

// The forced password change of an account whose temporary password must be replaced before anything else. The sign-in
// gate shows it as the root page (no back navigation, no sign-out of its own). On save it changes the password of the
// signed-in account and clears the account's mustChangePassword flag, then tells the gate, which loads the profile again
// and goes on to the home page of the role.
//
// Passwords are trimmed by every sign-in path, so the rules are checked on the trimmed text and the trimmed text is what
// is set: a password chosen here always opens the account again.
class SEFTA_APP_EXPORT ChangePasswordPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تغيير كلمة المرور");
    static inline const QString intro = QStringLiteral("هذا أول دخول. غيّر كلمة المرور المؤقتة.");
    static inline const QString newLabel = QStringLiteral("كلمة المرور الجديدة");
    static inline const QString repeatLabel = QStringLiteral("أعد كتابة كلمة المرور");
    static inline const QString saveText = QStringLiteral("حفظ");
    static inline const QString tooShort = QStringLiteral("كلمة المرور يجب أن تكون 8 أحرف أو أكثر.");
    static inline const QString mismatch = QStringLiteral("كلمتا المرور غير متطابقتين.");
    static inline const QString failedPrefix = QStringLiteral("تعذر تغيير كلمة المرور: ");
    static constexpr int minimumLength = 8;

    using ChangeAction = std::function<QCoro::Task<>(QString newPassword)>;

    // `changed` is called after a successful change. `change` sets the password (default: AuthService::changePassword).
    explicit ChangePasswordPage(std::function<void()> changed, ChangeAction change = {}, QWidget *parent = nullptr);

    // The message for the two texts, empty when they may be saved.
    static QString validationError(const QString &password, const QString &repeat);

    SeftaTextField *newField() const { return m_new; }
    SeftaTextField *repeatField() const { return m_repeat; }
    QPushButton *saveButton() const { return m_save; }
    QString errorText() const;
    bool isSaving() const { return m_saving; }

    QCoro::Task<> save();

private:
    void setError(const QString &text);

    std::function<void()> m_changed;
    ChangeAction m_change;
    SeftaTextField *m_new = nullptr;
    SeftaTextField *m_repeat = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    bool m_saving = false;
};
