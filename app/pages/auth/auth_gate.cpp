/*
 * Chooses the screen for the current user from the sign-in state, the profile and, for students, a
 * lock check, and swaps it in inside one widget. Sign-in reports enter through onAuthState(), the
 * loads run as coroutines, and each accepted result is stored in members before render() is
 * called. render() derives the screen from those members alone, and setScreen() replaces the
 * widget only when its key changes, so rendering again is harmless. Two generation counters mark
 * the current load and the current lock check; a coroutine that wakes up with an older number
 * drops its result.
 */
#include "pages/auth/auth_gate.h"

#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_gate_screens.h"
#include "services/auth/user_record.h"
#include "shell/routes/role_home_registry.h"
#include "shell/routes/shell_routes.h"
#include "core/json_values.h"
#include "core/sefta_error.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QJsonArray>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

AuthGate::AuthGate(Options options, QWidget *parent) : QWidget(parent), m_options(std::move(options))
{
    setObjectName(QStringLiteral("AuthGate"));
    setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_options.services) {
        connect(m_options.services.get(), &SeftaGateServices::authStateChanged, this, &AuthGate::onAuthState);
        // The signal reports only later changes, so the present user is passed in by hand to get a
        // first screen.
        onAuthState(m_options.services->currentUserId());
    } else {
        onAuthState({});
    }
}

AuthGate::~AuthGate() = default;

// Returns the page itself even when makeHome() wrapped it in a back guard, and null while any
// other kind of screen is shown.
QWidget *AuthGate::homePage() const
{
    if (m_shown != Shown::Home)
        return nullptr;
    if (auto *guard = qobject_cast<SeftaRootBackGuard *>(m_screen.data()))
        return guard->page();
    return m_screen;
}

bool AuthGate::interceptBackRequest()
{
    if (auto *guard = dynamic_cast<SeftaBackGuard *>(m_screen.data()))
        return guard->interceptBackRequest();
    return false;
}

// An empty report resets the gate to signed out. Any other report only prompts a fresh look at the
// service's current user id: a new id starts a load, while the same id just renders again.
void AuthGate::onAuthState(const QString &reported)
{
    if (reported.isEmpty()) {
        // Clearing the id makes a later sign-in count as new even for the same user. Raising both
        // generations makes a load or lock check still in flight discard its result, which would
        // otherwise belong to a user who has left.
        m_lastUserId.clear();
        ++m_loadGeneration;
        ++m_lockGeneration;
        m_loadState = LoadState::None;
        m_profile.reset();
        m_lockCached = false;
        m_lockOutcome.reset();
        render();
        return;
    }
    const QString uid = m_options.services ? m_options.services->currentUserId() : QString();
    if (!uid.isEmpty() && uid != m_lastUserId) {
        m_lastUserId = uid;
        m_attempt = 0;
        m_automaticRetries = 0;
        m_lockCached = false;
        m_lockOutcome.reset();
        ++m_lockGeneration;
        startProfileLoad();
    }
    render();
}

void AuthGate::startProfileLoad()
{
    const quint64 generation = ++m_loadGeneration;
    // The state is set before the coroutine is called, because it runs at once up to its first
    // wait.
    m_loadState = LoadState::Running;
    m_profile.reset();
    m_retryScheduled = false;
    // Only repeated attempts pause first; the first load for a user has m_attempt at 0 and starts
    // immediately.
    runProfileLoad(generation, m_attempt > 0);
}

QCoro::Task<> AuthGate::runProfileLoad(quint64 generation, bool pause)
{
    QPointer<AuthGate> self(this);
    // The coroutine holds its own share of the services, so they outlive the waits even if the
    // gate is destroyed meanwhile.
    std::shared_ptr<SeftaGateServices> services = m_options.services;
    if (pause) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_options.reloadPauseMs));
        if (!self || generation != self->m_loadGeneration)
            co_return;
    }
    std::optional<QJsonObject> profile;
    bool failed = false;
    try {
        profile = co_await services->profileForGate();
    } catch (...) {
        failed = true;
        qDebug().noquote() << "Profile load error: " + seftaErrorMessage(std::current_exception());
    }
    // `self` is tested first, since the generation can be read only from a living gate. The same
    // test follows each wait, because a sign-out or a newer load may have happened during it.
    if (!self || generation != self->m_loadGeneration)
        co_return;
    if (failed) {
        self->m_loadState = LoadState::Failed;
    } else {
        self->m_loadState = LoadState::Done;
        if (profile)
            self->m_profile = SeftaRoleRouting::forGate(*profile);
    }
    self->render();
}

// Starts over with a fresh allowance of automatic retries and forces a new lock check. The raised
// m_attempt makes the new load wait reloadPauseMs before it asks.
void AuthGate::retryProfile()
{
    m_automaticRetries = 0;
    ++m_attempt;
    m_lockCached = false;
    m_lockOutcome.reset();
    ++m_lockGeneration;
    startProfileLoad();
    render();
}

void AuthGate::scheduleRetry()
{
    // render() may run several times for one failed load; the flag keeps that to one timer.
    // startProfileLoad() lowers it again.
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    const quint64 generation = m_loadGeneration;
    QTimer::singleShot(m_options.retryDelayMs, Qt::PreciseTimer, this, [this, generation]() {
        // A timer that outlived its load, through a manual retry or a change of user, does
        // nothing.
        if (generation != m_loadGeneration || m_lastUserId.isEmpty())
            return;
        // retryProfile() sets the counter to 0, so the raised value is kept aside and written back
        // afterwards. With a maximum of 2, the first two failures each schedule a retry and the
        // third shows the problem screen.
        const int automatic = m_automaticRetries + 1;
        retryProfile();
        m_automaticRetries = automatic;
    });
}

// Changes no screen itself; the login page returns when an empty user id reaches onAuthState().
QCoro::Task<> AuthGate::signOut()
{
    std::shared_ptr<SeftaGateServices> services = m_options.services;
    if (services)
        co_await services->signOut();
}

void AuthGate::showProblem(const QString &message)
{
    // The key holds no message, so a different problem for the same user reuses the screen, and
    // the text is set again below each time.
    setScreen(Shown::Problem, QStringLiteral("problem:") + m_lastUserId, [this]() { return new SeftaGateLoading; });
    if (auto *loading = qobject_cast<SeftaGateLoading *>(m_screen.data())) {
        QPointer<AuthGate> self(this);
        loading->showProblem(
            message, [self]() {
                if (self)
                    self->retryProfile();
            },
            [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->signOut();
            });
    }
}

// The order of the checks matters: the signed-out state comes first, then a failed load, then one
// without a usable profile, and only after these is m_profile read for the route.
void AuthGate::render()
{
    if (m_lastUserId.isEmpty()) {
        setScreen(Shown::Login, QStringLiteral("login"), [this]() -> QWidget * {
            if (m_options.loginPage)
                return m_options.loginPage();
            return new LoginPage(LoginPage::Options{});
        });
        return;
    }
    if (m_loadState == LoadState::Failed) {
        if (m_automaticRetries < m_options.maxAutomaticRetries) {
            setScreen(Shown::Loading, QStringLiteral("loading"), []() { return new SeftaGateLoading; });
            scheduleRetry();
        } else {
            showProblem(loadFailedProblem);
        }
        return;
    }
    if (m_loadState != LoadState::Done || !m_profile) {
        setScreen(Shown::Loading, QStringLiteral("loading"), []() { return new SeftaGateLoading; });
        return;
    }
    const SeftaRoleRouting::Route route = SeftaRoleRouting::route(*m_profile);
    const QString uid = m_lastUserId;
    switch (route.screen) {
    case SeftaRoleRouting::Screen::ChangePassword:
        setScreen(Shown::ChangePassword, QStringLiteral("password:") + uid, [this]() -> QWidget * {
            QPointer<AuthGate> self(this);
            // A new profile load follows the password change, so the next screen is chosen from
            // fresh data.
            auto changed = [self]() {
                if (self)
                    self->retryProfile();
            };
            if (m_options.changePasswordPage)
                return m_options.changePasswordPage(changed);
            return new ChangePasswordPage(changed);
        });
        return;
    case SeftaRoleRouting::Screen::EmptyRole:
        // A profile without a role is treated like a failed load and draws on the same retry
        // counter.
        if (m_automaticRetries < m_options.maxAutomaticRetries) {
            setScreen(Shown::Loading, QStringLiteral("loading"), []() { return new SeftaGateLoading; });
            scheduleRetry();
        } else {
            showProblem(emptyRoleProblem);
        }
        return;
    case SeftaRoleRouting::Screen::Home:
        // The key is made of user and role, so a reload that yields the same role keeps the
        // existing home page, along with the profile it was built with.
        setScreen(Shown::Home, QStringLiteral("home:") + uid + QLatin1Char(':') + route.role,
                  [this, route]() { return makeHome(route.role, route.backGuard); }, route.role);
        return;
    case SeftaRoleRouting::Screen::StudentLockCheck:
        renderStudent(route);
        return;
    case SeftaRoleRouting::Screen::NoAccess:
        setScreen(Shown::NoAccess, QStringLiteral("noaccess:") + uid + QLatin1Char(':') + route.role, [this, route]() {
            QPointer<AuthGate> self(this);
            return new SeftaNoAccessPage(route.role, [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->signOut();
            });
        }, route.role);
        return;
    }
}

QWidget *AuthGate::makeHome(const QString &role, bool guarded)
{
    QPointer<AuthGate> self(this);
    SeftaHomeContext context;
    context.profile = m_profile.value_or(QJsonObject());
    context.signOut = [self]() -> QCoro::Task<> {
        if (self)
            co_await self->signOut();
    };
    QWidget *page = SeftaRoleHomeRegistry::create(role, context);
    if (!guarded)
        return page;
    return new SeftaRootBackGuard(page);
}

// Needs m_profile to be set, which render() has checked. It starts a lock check when none is valid
// for this student id, then shows whatever outcome is held.
void AuthGate::renderStudent(const SeftaRoleRouting::Route &route)
{
    const QJsonObject profile = *m_profile;
    const QString key = SeftaRoleRouting::text(profile, QStringLiteral("studentId"));
    if (!m_lockCached || key != m_lockKey) {
        // Only a different student drops the old outcome; a repeated check of the same one leaves
        // it on screen until the new result arrives.
        if (key != m_lockKey)
            m_lockOutcome.reset();
        m_lockKey = key;
        // Marked as cached before the check starts, because a check with neither a student nor a
        // school to read finishes without waiting and calls render() from inside this call.
        // Unmarked, that would start another check.
        m_lockCached = true;
        m_lockRunning = true;
        runLockCheck(++m_lockGeneration, profile);
    }
    if (!m_lockOutcome) {
        setScreen(Shown::Loading, QStringLiteral("loading"), []() { return new SeftaGateLoading; });
        return;
    }
    const QString uid = m_lastUserId;
    if (m_lockOutcome->locked) {
        const QString phone = m_lockOutcome->phone;
        // The phone is part of the key, so a repeated check rebuilds the locked screen only if the
        // number has changed.
        setScreen(Shown::StudentLocked, QStringLiteral("locked:") + uid + QLatin1Char(':') + phone, [this, phone]() {
            QPointer<AuthGate> self(this);
            SeftaShellRoutes::StudentLockedArgs args;
            args.phone = phone;
            args.signOut = [self]() -> QCoro::Task<> {
                if (self)
                    co_await self->signOut();
            };
            args.retry = [self]() {
                if (!self)
                    return;
                // Check again; the locked screen stays until the new outcome arrives.
                self->m_lockCached = false;
                self->render();
            };
            return SeftaRoutes::create(SeftaShellRoutes::studentLocked, args);
        }, route.role);
        return;
    }
    setScreen(Shown::Home, QStringLiteral("home:") + uid + QStringLiteral(":student"),
              [this, route]() { return makeHome(route.role, route.backGuard); }, route.role);
}

// Starts from the lock flag and school in the profile, lets the student's document override them,
// and then reads the school for the phone number to show. The profile is taken by value, since the
// coroutine outlives the call.
QCoro::Task<> AuthGate::runLockCheck(quint64 generation, QJsonObject profile)
{
    QPointer<AuthGate> self(this);
    std::shared_ptr<SeftaGateServices> services = m_options.services;
    StudentLock outcome;
    const UserRecord user = UserRecord::fromJson(profile);
    outcome.locked = user.studentAccountLocked();
    QString schoolId = user.schoolId().trimmed();
    const QString studentId = user.studentId();
    if (!studentId.isEmpty()) {
        try {
            const std::optional<QJsonObject> student = co_await services->document(QStringLiteral("students"), studentId);
            if (student) {
                // Once the document is read, it alone decides: only a JSON true locks, so a
                // missing field or the text "true" means not locked, whatever the profile said.
                outcome.locked = student->value(QStringLiteral("ostrelStudentAccountLocked")) == QJsonValue(true);
                if (SeftaRoleRouting::isPresent(*student, QStringLiteral("schoolId")))
                    schoolId = SeftaRoleRouting::text(*student, QStringLiteral("schoolId"));
            }
        } catch (...) {
            // A failed read keeps the profile's values: a student is never kept out by a read error alone.
            qDebug().noquote() << "Student lock check error: " + seftaErrorMessage(std::current_exception());
        }
        if (!self || generation != self->m_lockGeneration)
            co_return;
    }
    // The school comes from the student's document, else from the profile's schoolId, else from
    // the first entry of its schoolIds. If all are empty, no school is read and the phone stays
    // unset.
    if (schoolId.isEmpty()) {
        const QStringList ids = user.schoolIds();
        if (!ids.isEmpty())
            schoolId = ids.first().trimmed();
    }
    if (!schoolId.isEmpty()) {
        try {
            const std::optional<QJsonObject> school = co_await services->document(QStringLiteral("schools"), schoolId);
            if (school) {
                if (SeftaRoleRouting::isPresent(*school, QStringLiteral("ostrelAccountsRegistrationPhone")))
                    outcome.phone = SeftaRoleRouting::text(*school, QStringLiteral("ostrelAccountsRegistrationPhone"));
                else
                    outcome.phone = SeftaRoleRouting::text(*school, QStringLiteral("accountsPhone"));
            }
        } catch (...) {
            qDebug().noquote() << "Student lock check error: " + seftaErrorMessage(std::current_exception());
        }
        if (!self || generation != self->m_lockGeneration)
            co_return;
    }
    // At this point the gate is alive and the check is current: either the test after the last
    // wait passed, or there was no wait at all.
    self->m_lockRunning = false;
    self->m_lockOutcome = outcome;
    self->render();
}

// Shows the screen for `key`, building it with `make` only if needed. A login page that gives way
// to the loading screen is hidden and parked, so a return to login brings back the same widget.
// Login, Loading, Home thus parks the page at the second step and deletes it at the third.
void AuthGate::setScreen(Shown shown, const QString &key, const std::function<QWidget *()> &make, const QString &role)
{
    if (m_screen && key == m_screenKey)
        return;
    QWidget *old = m_screen;
    const bool leavingLogin = m_shown == Shown::Login && old;
    QWidget *next = nullptr;
    if (shown == Shown::Login && m_parkedLogin) {
        // The parked page never left the layout, so it only needs to be shown again.
        next = m_parkedLogin;
        m_parkedLogin = nullptr;
    } else {
        next = make();
        next->setParent(this);
        layout()->addWidget(next);
    }
    m_screen = next;
    m_screenKey = key;
    m_shown = shown;
    m_shownRole = role;
    next->show();
    if (old && leavingLogin && shown == Shown::Loading) {
        old->hide();
        m_parkedLogin = old;
    } else if (old) {
        layout()->removeWidget(old);
        old->hide();
        // Deletion is deferred because this call may come from the old screen's own callback, such
        // as the retry on the problem screen.
        old->deleteLater();
    }
    // Any screen other than loading or login means the sign-in has moved on, so the parked page is
    // no longer kept.
    if (m_parkedLogin && shown != Shown::Loading && shown != Shown::Login) {
        layout()->removeWidget(m_parkedLogin);
        m_parkedLogin->deleteLater();
        m_parkedLogin = nullptr;
    }
    // Sent last, so that listeners find the new screen and its role already in place.
    emit shownChanged(shown);
}

#include "moc_auth_gate.cpp"
