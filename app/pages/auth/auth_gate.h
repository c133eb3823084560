#pragma once

#include "core/sefta_export.h"

#include "pages/auth/sefta_role_routing.h"
#include "shell/sefta_app_navigator.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class SeftaGateLoading;

// What the sign-in gate needs from the sign-in services. The program's own implementation sits on AuthService and the
// document facade (SeftaAuthGateServices::create); tests give the gate one of their own.
class SEFTA_APP_EXPORT SeftaGateServices : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The auth id of the session's current user, empty when nobody is signed in.
    virtual QString currentUserId() const = 0;
    // The signed-in profile, read until its role is known (a few reads); none when nobody is signed in.
    virtual QCoro::Task<std::optional<QJsonObject>> profileForGate() = 0;
    // One document through the document facade; none when it does not exist.
    virtual QCoro::Task<std::optional<QJsonObject>> document(QString collectionPath, QString documentId) = 0;
    // Removes the current saved account and signs out.
    virtual QCoro::Task<> signOut() = 0;

signals:
    // Every auth event of the session: the user now signed in (empty: nobody).
    void authStateChanged(const QString &userId);
};

// The screen under the splash that decides, for the whole run, what the root of the program shows: the sign-in page
// while nobody is signed in; for a signed-in user, after loading the profile, the forced password change, the home page
// of the role (guarded against leaving it by a back request), a student's lock check and locked screen, or the
// no-access screen. Every sign-out ends here.
//
// A profile that has no role yet is read again (450 ms after the load ended, with a 350 ms pause before the reads);
// a profile load that fails is retried the same way. Both are bounded: after `maxAutomaticRetries` retries the gate
// stops and says why, with a button to try again and one to sign out.
class SEFTA_APP_EXPORT AuthGate : public QWidget, public SeftaBackGuard
{
    Q_OBJECT
public:
    static inline const QString emptyRoleProblem =
        QStringLiteral("لم يكتمل إعداد هذا الحساب بعد، فلا يوجد له نوع حساب. تواصل مع إدارة المدرسة ثم حاول مجددًا.");
    static inline const QString loadFailedProblem =
        QStringLiteral("تعذر تحميل بيانات الحساب. تحقق من الاتصال ثم حاول مجددًا.");

    struct Options
    {
        std::shared_ptr<SeftaGateServices> services;
        // The sign-in page (normal mode). None: LoginPage.
        std::function<QWidget *()> loginPage;
        // The forced password change; it calls `changed` once the password has been replaced. None: ChangePasswordPage.
        std::function<QWidget *(std::function<void()> changed)> changePasswordPage;
        int retryDelayMs = 450;
        int reloadPauseMs = 350;
        int maxAutomaticRetries = 5;
    };

    explicit AuthGate(Options options, QWidget *parent = nullptr);
    ~AuthGate() override;

    enum class Shown { Login, Loading, Problem, ChangePassword, Home, StudentLocked, NoAccess };
    Shown shown() const { return m_shown; }
    QWidget *currentScreen() const { return m_screen; }
    // The home page itself (inside its back guard), when a home page is shown.
    QWidget *homePage() const;
    QString shownRole() const { return m_shownRole; }
    int attemptCounter() const { return m_attempt; }
    QString lastUserId() const { return m_lastUserId; }
    SeftaGateServices *services() const { return m_options.services.get(); }

    // Loads the profile again as a retry does (the password page calls it after a change).
    void retryProfile();
    // Signs out through the services.
    QCoro::Task<> signOut();

    bool interceptBackRequest() override;

signals:
    void shownChanged(AuthGate::Shown shown);

private:
    struct StudentLock
    {
        bool locked = false;
        QString phone;
    };

    void onAuthState(const QString &userId);
    void startProfileLoad();
    QCoro::Task<> runProfileLoad(quint64 generation, bool pause);
    QCoro::Task<> runLockCheck(quint64 generation, QJsonObject profile);
    void render();
    void renderStudent(const SeftaRoleRouting::Route &route);
    void scheduleRetry();
    void showProblem(const QString &message);
    void setScreen(Shown shown, const QString &key, const std::function<QWidget *()> &make, const QString &role = {});
    QWidget *makeHome(const QString &role, bool guarded);

    Options m_options;
    QPointer<QWidget> m_screen;
    QString m_screenKey;
    // The sign-in page while the profile of a fresh sign-in loads: when the sign-in ends without a session after all
    // (the account turned out disabled), the same page comes back with its message.
    QPointer<QWidget> m_parkedLogin;
    Shown m_shown = Shown::Login;
    QString m_shownRole;

    QString m_lastUserId;
    int m_attempt = 0;
    int m_automaticRetries = 0;
    quint64 m_loadGeneration = 0;
    enum class LoadState { None, Running, Done, Failed } m_loadState = LoadState::None;
    std::optional<QJsonObject> m_profile;
    bool m_retryScheduled = false;

    quint64 m_lockGeneration = 0;
    QString m_lockKey;
    bool m_lockCached = false;
    bool m_lockRunning = false;
    std::optional<StudentLock> m_lockOutcome;
};
