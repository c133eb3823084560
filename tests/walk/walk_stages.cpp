#include "walk_stages.h"

#include <QDir>

WalkWorld WalkWorld::fromEnvironment()
{
    WalkWorld world;
    world.adminUsername = qEnvironmentVariable("SEFTA_WALK_ADMIN_USERNAME");
    world.adminPassword = qEnvironmentVariable("SEFTA_WALK_ADMIN_PASSWORD");
    if (world.adminUsername.isEmpty() || world.adminPassword.isEmpty())
        throw WalkFault(QStringLiteral("SEFTA_WALK_ADMIN_USERNAME and SEFTA_WALK_ADMIN_PASSWORD name the first administrator"));
    world.files = qEnvironmentVariable("SEFTA_WALK_OUT") + QStringLiteral("/files");
    QDir().mkpath(world.files);
    return world;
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

QCoro::Task<> walkSignOut(Walk &walk)
{
    walk.step(QStringLiteral("sign out"));
    const QStringList actions{QStringLiteral("تسجيل الخروج"), QStringLiteral("تسجيل خروج")};
    co_await walk.clickAny(actions);
    // The question's own button (the bar's is under the dialog now); each home words it its own way.
    const QStringList confirms{QStringLiteral("خروج"), QStringLiteral("تسجيل الخروج"), QStringLiteral("سجّل الخروج")};
    co_await walk.clickAny(confirms);
    WalkTarget login = named(QStringLiteral("تسجيل الدخول"), QAccessible::Button);
    login.timeoutMs = 20000;
    co_await walk.see(login);
}

QCoro::Task<> walkStages(Walk &walk, WalkWorld &world)
{
    co_await walkSetUp(walk, world);
}
