#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

#include <exception>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class SeftaTextField;

// The screen on which a person signs in, and, in add-account mode, on which a signed-in person adds another account to
// the saved accounts without leaving the current session. The gate shows it in normal mode whenever nobody is signed
// in; the account switcher opens it in add-account mode. Students can fill it by scanning their card's login QR code.
// Every failure ends as one Arabic sentence in the error box (AuthService::friendlyLoginError).
class SEFTA_APP_EXPORT LoginPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString titleText = QStringLiteral("مرحبًا بعودتك");
    static inline const QString addTitleText = QStringLiteral("إضافة حساب آخر");
    static inline const QString subtitleText = QStringLiteral("سجّل الدخول للوصول إلى حسابك");
    static inline const QString addSubtitleText = QStringLiteral("أدخل بيانات الحساب الذي تريد إضافته");
    static inline const QString usernameLabel = QStringLiteral("اسم المستخدم أو الإيميل");
    static inline const QString passwordLabel = QStringLiteral("كلمة المرور");
    static inline const QString qrText = QStringLiteral("الدخول عبر QR الطالب");
    static inline const QString addQrText = QStringLiteral("إضافة حساب طالب عبر QR");
    static inline const QString qrHint = QStringLiteral("امسح QR الموجود في بطاقة الطالب لإدخال البيانات وتسجيل الدخول تلقائيًا.");
    static inline const QString addQrHint = QStringLiteral("امسح QR الخاص بالطالب لإضافة الحساب المحفوظ بدون كتابة اليوزر والباسورد.");
    static inline const QString signInText = QStringLiteral("تسجيل الدخول");
    static inline const QString privacyText = QStringLiteral("سياسة الخصوصية");
    static inline const QString termsText = QStringLiteral("الشروط والأحكام");
    // Every account signs in with what it was made with: managers and staff with a username, teachers with the
    // e-mail the manager typed; either goes in the one field.
    static inline const QString loginHint = QStringLiteral("ادخل باسم المستخدم أو الإيميل الذي أُنشئ به حسابك");
    static inline const QString footerText = QStringLiteral("بيئة تعليمية متكاملة وآمنة");
    static inline const QString productName = QStringLiteral("Sefta");
    static inline const QString productLine = QStringLiteral("LEARN • CONNECT • GROW");
    static inline const QString notStudentQr = QStringLiteral("هذا QR لا يخص حساب طالب صالح في تطبيق سفتا.");
    static inline const QString qrReadFailed = QStringLiteral("تعذر قراءة حساب الطالب من QR. حاول مرة أخرى.");
    static inline const QString qrUnavailable = QStringLiteral("الدخول عبر QR غير متاح في هذا الإصدار من البرنامج بعد.");
    static inline const QString roleNotAllowed = QStringLiteral("هذا النوع من الحسابات غير مسموح إضافته هنا");
    static inline const QString roleNotAllowedText = QStringLiteral("هذا الحساب لا يمكن إضافته من هذه الواجهة.");

    struct Options
    {
        bool addAccount = false;
        // Add-account mode: the roles that may be added (resolved by AccountRolePolicy).
        std::optional<QSet<QString>> roles;
    };

    explicit LoginPage(const Options &options, QWidget *parent = nullptr);

    bool isAddAccountMode() const { return m_options.addAccount; }
    // The roles this page may add (resolved).
    QSet<QString> allowedRoles() const { return m_allowed; }
    bool isBusy() const { return m_busy; }
    QString errorText() const;

    SeftaTextField *usernameField() const { return m_username; }
    SeftaTextField *passwordField() const { return m_password; }
    QPushButton *signInButton() const { return m_signIn; }
    // None when the QR block is not shown.
    QPushButton *qrButton() const { return m_qr; }
    QPushButton *privacyLink() const { return m_privacy; }
    QPushButton *termsLink() const { return m_terms; }
    QLabel *titleLabel() const { return m_title; }

    QCoro::Task<> login();
    QCoro::Task<> scanStudentQrAndLogin();

private:
    void setBusy(bool busy);
    void setError(const QString &text);
    void closeSelf();

    Options m_options;
    QSet<QString> m_allowed;
    bool m_busy = false;
    QScrollArea *m_scroll = nullptr;
    QLabel *m_title = nullptr;
    SeftaTextField *m_username = nullptr;
    SeftaTextField *m_password = nullptr;
    QPushButton *m_qr = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_signIn = nullptr;
    QPushButton *m_privacy = nullptr;
    QPushButton *m_terms = nullptr;
};
