/*
 * Runs the walk's stages in order and supplies the steps they share: finding buttons, going back,
 * hearing messages, signing in and out. One WalkWorld passes by reference through the stages, so
 * logins read or changed in one are used by the next. Sign-in helpers start at the sign-in page
 * and end at a role's home; signing out leads back. Waits poll the application and throw WalkFault
 * when their time runs out.
 */
#include "walk_stages.h"

#include <QDir>

WalkWorld WalkWorld::fromEnvironment()
{
    WalkWorld world;
    world.adminUsername = qEnvironmentVariable("SEFTA_WALK_ADMIN_USERNAME");
    world.adminPassword = qEnvironmentVariable("SEFTA_WALK_ADMIN_PASSWORD");
    // Both must be set: an empty install offers no other account to begin with.
    if (world.adminUsername.isEmpty() || world.adminPassword.isEmpty())
        throw WalkFault(QStringLiteral("SEFTA_WALK_ADMIN_USERNAME and SEFTA_WALK_ADMIN_PASSWORD name the first administrator"));
    world.timetableDay = walkTimetableDay();
    world.files = qEnvironmentVariable("SEFTA_WALK_OUT") + QStringLiteral("/files");
    QDir().mkpath(world.files);
    return world;
}

WalkTarget walkButton(const QString &name)
{
    return named(name, QAccessible::Button);
}

QCoro::Task<> walkBack(Walk &walk, int times)
{
    // The next step waits for what it needs to be shown and reachable; no pause here.
    for (int i = 0; i < times; ++i)
        co_await walk.click(walkButton(QStringLiteral("رجوع")));
}

QCoro::Task<QString> walkClickAndHear(Walk &walk, WalkTarget target)
{
    // Counted before the click, so a message that appears at once is not missed and older ones are
    // not taken for the answer.
    const int before = walk.messages().size();
    co_await walk.click(std::move(target));
    co_return co_await walk.nextMessage(before);
}

QCoro::Task<> walkClickUntilSaid(Walk &walk, WalkTarget target, QString expected)
{
    const int before = walk.messages().size();
    co_await walk.click(std::move(target));
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // Rereads everything said since the click on each round. The expected text must equal a
        // whole message, not part of one.
        const QStringList said = walk.messages().mid(before);
        if (said.contains(expected))
            co_return;
        if (waited.elapsed() > 20000)
            throw WalkFault(QStringLiteral("the page did not say \"%1\" (it said: %2)").arg(expected, said.join(QStringLiteral(" | "))));
        co_await walk.pause(50);
    }
}

QCoro::Task<> walkSignIn(Walk &walk, QString username, QString password, QString homeText)
{
    walk.step(QStringLiteral("sign in as ") + username);
    co_await walk.type(QStringLiteral("اسم المستخدم أو الإيميل"), username);
    co_await walk.type(QStringLiteral("كلمة المرور"), password);
    co_await walk.click(named(QStringLiteral("تسجيل الدخول"), QAccessible::Button));
    WalkTarget home = named(homeText);
    home.timeoutMs = 30000;
    co_await walk.see(home);
}

// The password is a reference into the caller's world: "Monitor#2026" becomes "Walk#Monitor#2026"
// there once changed, so later sign-ins use the new one.
QCoro::Task<> walkSignInFirst(Walk &walk, QString username, QString &password, QString homeText)
{
    walk.step(QStringLiteral("first sign-in as ") + username);
    co_await walk.type(QStringLiteral("اسم المستخدم أو الإيميل"), username);
    co_await walk.type(QStringLiteral("كلمة المرور"), password);
    co_await walk.click(named(QStringLiteral("تسجيل الدخول"), QAccessible::Button));
    const WalkTarget home = named(homeText);
    const WalkTarget change = named(QStringLiteral("كلمة المرور الجديدة"), QAccessible::EditableText);
    QElapsedTimer waited;
    waited.start();
    // Either page may follow, so both are polled; waiting for one alone would time out on accounts
    // that get the other.
    while (!walk.showing(home) && !walk.showing(change)) {
        if (waited.elapsed() > 30000)
            throw WalkFault(QStringLiteral("neither the home (\"%1\") nor the password change came after signing in").arg(homeText));
        co_await walk.pause(50);
    }
    if (walk.showing(change)) {
        walk.step(QStringLiteral("the temporary password is changed"));
        const QString chosen = QStringLiteral("Walk#") + password;
        co_await walk.shots(QStringLiteral("change-password"));
        co_await walk.type(change, chosen);
        co_await walk.type(named(QStringLiteral("أعد كتابة كلمة المرور"), QAccessible::EditableText), chosen);
        co_await walk.click(named(QStringLiteral("حفظ"), QAccessible::Button));
        password = chosen;
    }
    WalkTarget shown = home;
    shown.timeoutMs = 30000;
    co_await walk.see(shown);
}

QCoro::Task<> walkSignOut(Walk &walk)
{
    walk.step(QStringLiteral("sign out"));
    const QStringList actions{QStringLiteral("تسجيل الخروج"), QStringLiteral("تسجيل خروج")};
    // Remembers the sign-out button on the home page. A confirmation can bear the same name, and
    // comparing widgets tells the two apart.
    QWidget *action = nullptr;
    for (const QString &name : actions)
        if (!action)
            action = walk.reachableNow(named(name, QAccessible::Button));
    co_await walk.clickAny(actions);
    // Most homes ask first, with a button of the question's own (the bar's is under the dialog then), each home
    // wording it its own way; some sign out at once.
    const WalkTarget login = named(QStringLiteral("تسجيل الدخول"), QAccessible::Button);
    const QStringList confirms{QStringLiteral("خروج"), QStringLiteral("تسجيل الخروج"), QStringLiteral("سجّل الخروج")};
    QElapsedTimer waited;
    waited.start();
    while (!walk.reachableNow(login)) {
        for (const QString &confirm : confirms) {
            const WalkTarget target = named(confirm, QAccessible::Button);
            // Skips the remembered button, so the loop presses a confirmation and not the home's
            // own action again.
            if (QWidget *button = walk.reachableNow(target); button && button != action) {
                co_await walk.click(target);
                break;
            }
        }
        if (waited.elapsed() > 20000)
            throw WalkFault(QStringLiteral("signing out did not come back to the sign-in page"));
        co_await walk.pause(100);
    }
}

QCoro::Task<> walkStages(Walk &walk, WalkWorld &world)
{
    co_await walkSetUp(walk, world);
    // Signs out the driver, whom walkSetUp leaves signed in.
    co_await walkSignOut(walk);
    co_await walkDays(walk, world);
}
