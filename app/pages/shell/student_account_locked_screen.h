#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QUrl>
#include <QWidget>

#include <functional>

class QPushButton;
class QVariantAnimation;

// What a signed-in student sees while the school has locked the student app over an unsettled tuition account: the
// request to settle it with the accounts department, the accounts phone with a call and a WhatsApp button (only when
// the school has one), a button to check again after paying, and sign-out. The lock decision and its re-check belong
// to the sign-in gate, which hands this screen its actions.
class SEFTA_APP_EXPORT StudentAccountLockedScreen : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الحساب مقيد حالياً");
    static inline const QString message = QStringLiteral("يرجى التواصل مع قسم الحسابات وتسديد الحساب حتى يتم فتح المنصة.");
    static inline const QString phoneLabel = QStringLiteral("رقم الحسابات والتسجيل");
    static inline const QString callText = QStringLiteral("اتصال");
    static inline const QString whatsAppText = QStringLiteral("واتساب");
    static inline const QString retryText = QStringLiteral("تم التسديد، تحقق من فتح الحساب");
    static inline const QString signOutText = QStringLiteral("تسجيل الخروج");
    static inline const QString payTag = QStringLiteral("دفع");
    static inline const QString whatsAppGreeting = QStringLiteral("السلام عليكم، أود الاستفسار عن حساب الطالب وفتح المنصة.");
    static constexpr int entranceMs = 1300;
    static constexpr int pulseMs = 1700;

    // `whatsAppEndpoint` is the click-to-chat address (a setting); empty takes the one of the current settings.
    StudentAccountLockedScreen(const QString &phone, std::function<QCoro::Task<>()> signOut, std::function<void()> retry,
                               const QString &whatsAppEndpoint = {}, QWidget *parent = nullptr);

    QString phone() const { return m_phone; }
    bool hasPhoneBox() const { return !m_phone.isEmpty(); }
    QPushButton *callButton() const { return m_call; }
    QPushButton *whatsAppButton() const { return m_whatsApp; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *signOutButton() const { return m_signOut; }
    double pulseValue() const { return m_pulse; }

    // The call link: scheme "tel" and the trimmed phone as its path; empty for no phone.
    static QUrl callUrl(const QString &phone);
    // The chat link: the endpoint, "/" and the phone's digits (0-9 only; a leading 0 becomes 964), and the greeting as
    // its "text"; empty when the phone has no digits.
    static QUrl whatsAppUrl(const QString &phone, const QString &endpoint);
    static QString whatsAppDigits(const QString &phone);

    QCoro::Task<> callAccounts();
    QCoro::Task<> whatsAppAccounts();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QCoro::Task<> runSignOut();

    QString m_phone;
    QString m_whatsAppEndpoint;
    std::function<QCoro::Task<>()> m_signOutAction;
    std::function<void()> m_retryAction;
    QPushButton *m_call = nullptr;
    QPushButton *m_whatsApp = nullptr;
    QPushButton *m_retry = nullptr;
    QPushButton *m_signOut = nullptr;
    QVariantAnimation *m_entrance = nullptr;
    QVariantAnimation *m_pulseAnimation = nullptr;
    double m_pulse = 0;
};
