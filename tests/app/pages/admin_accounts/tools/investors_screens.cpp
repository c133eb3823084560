// Screens of the owners' accounts page and the system broadcast page, drawn offscreen from real data: the tool starts
// a throw-away local backend, makes schools, two owners (one with an administration and a monitor) and an
// administrator, signs in as the administrator and saves the list, the owner dialog, the administrations dialog, the
// monitor dialog, the broadcast page and its confirmation at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_investors_screens <output folder>

#include "screen_sizes.h"
#include "account_fixtures.h"
#include "app_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"

#include "pages/admin_accounts/investors_admin_page.h"
#include "pages/admin_accounts/system_broadcast_page.h"
#include "services/admin/investor_account_service.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <functional>

using namespace sefta::test;

// Fills a local backend through the same account service the program uses, then draws seven
// screens at every size from screens::sizes(). The order is fixed: the administrator signs in
// before the service calls, the schools exist before the owners that refer to them, and the first
// owner's id is needed for the administration and the monitor. The dialog screens of the owners'
// page find that owner again through ownerOf(), which reads the list the page has loaded. The exit
// code is non-zero when setup fails or an image cannot be saved.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int code = screens::begin(app, argc, argv, folder))
        return code;
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const Account admin = makeAccount(QStringLiteral("shots.admin"), {{"role", "superAdmin"}, {"fullName", "مدير النظام"}});
    apptest::signIn(apptest::DbUser{admin.uid, admin.email, admin.token});
    // Kept in the order of the names, as the calls below pick by position: 0 to 2 go to the first
    // owner, 3 to the second, and 1 also gets the administration.
    QStringList schools;
    for (const char *name : {"مدرسة النور الأهلية", "مدرسة الفجر", "مدرسة الأمل النموذجية", "مدرسة الرواد"}) {
        // The suffix keeps the four ids apart, so no school overwrites another.
        const QString id = QStringLiteral("shot_school_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + id, {{"name", QString::fromUtf8(name)}});
        schools << id;
    }
    QString firstOwner;
    // A failed call surfaces as an exception from await(). One handler covers all four, since the
    // screens need the complete set.
    try {
        firstOwner = apptest::await(InvestorAccountService::createInvestor(
            {QStringLiteral("شركة المستقبل للتعليم"), QStringLiteral("future.edu"), QStringLiteral("Owner-pass-1"), {schools[0], schools[1], schools[2]}}));
        apptest::await(InvestorAccountService::createInvestor(
            {QStringLiteral("أحمد عبد الله"), QStringLiteral("ahmed.owner"), QStringLiteral("Owner-pass-1"), {schools[3]}}));
        apptest::await(InvestorAccountService::createAdministration(
            {firstOwner, schools[1], QStringLiteral("إدارة مدرسة الفجر"), QStringLiteral("fajr.admin"), QStringLiteral("Adm-pass-1")}));
        apptest::await(InvestorAccountService::createMonitor(
            {firstOwner, {}, QStringLiteral("متابع الشركة"), QStringLiteral("future.watch"), QStringLiteral("Mon-pass-1")}));
    } catch (...) {
        std::fprintf(stderr, "the owners could not be made\n");
        return 1;
    }
    // Searches only what the page shows at that moment. Before the list has loaded, or if the
    // owner is not in it, the result is an empty object, which is why the callers wait first.
    const auto ownerOf = [&](InvestorsAdminPage *p) {
        for (const QJsonObject &i : p->shownInvestors())
            if (i.value(QStringLiteral("_documentId")).toString() == firstOwner)
                return i;
        return QJsonObject();
    };

    struct Screen
    {
        const char *name;
        std::function<QWidget *()> make;
        // Runs once the page is in its frame; left empty where the page itself is the picture.
        std::function<void(QWidget *)> after;
    };
    const QList<Screen> list{
        {"investors", [] { return new InvestorsAdminPage; }, {}},
        {"investors-add", [] { return new InvestorsAdminPage; },
         [](QWidget *page) {
             screens::wait(1200);
             // The cast is unchecked, so make and after of one entry must agree on the page class.
             static_cast<InvestorsAdminPage *>(page)->openInvestorDialog();
         }},
        {"investors-edit", [] { return new InvestorsAdminPage; },
         [&](QWidget *page) {
             // Comes on top of the 300 ms in the loop; ownerOf() needs the loaded list, or the
             // dialog would be given an empty object instead of the owner.
             screens::wait(1200);
             auto *p = static_cast<InvestorsAdminPage *>(page);
             p->openInvestorDialog(ownerOf(p));
         }},
        {"investors-administrations", [] { return new InvestorsAdminPage; },
         [&](QWidget *page) {
             screens::wait(1200);
             auto *p = static_cast<InvestorsAdminPage *>(page);
             p->openInvestorAdministrations(ownerOf(p));
         }},
        {"investors-monitor", [] { return new InvestorsAdminPage; },
         [&](QWidget *page) {
             screens::wait(1500);
             auto *p = static_cast<InvestorsAdminPage *>(page);
             p->monitorAction(ownerOf(p));
         }},
        {"broadcast", [] { return new SystemBroadcastPage; },
         [](QWidget *page) {
             static_cast<SystemBroadcastPage *>(page)->messageField()->setPlainText(QStringLiteral("يرجى تحديث البرنامج إلى آخر إصدار قبل بداية الفصل."));
         }},
        {"broadcast-confirm", [] { return new SystemBroadcastPage; },
         [](QWidget *page) {
             auto *p = static_cast<SystemBroadcastPage *>(page);
             // The text has to be in place before send(), because an empty one is refused and no
             // confirmation would open.
             p->messageField()->setPlainText(QStringLiteral("يرجى تحديث البرنامج إلى آخر إصدار."));
             // Only brings up the confirmation. Nothing presses its button, so no broadcast goes
             // out while the pictures are made.
             p->send();
         }},
    };
    bool ok = true;
    for (const Screen &screen : list) {
        for (const QSize size : screens::sizes()) {
            // Made anew for each size, so every image starts from an untouched page without
            // leftover text or dialogs.
            QWidget *page = screen.make();
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            screens::wait(300);
            if (screen.after)
                screen.after(page);
            // The call stands on the right of &=, so it runs whatever came before, and a single
            // failure is still remembered for the exit code.
            ok &= screens::save(frame.root, folder,
                                QStringLiteral("%1-%2x%3").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()), 1500);
        }
    }
    return ok ? 0 : 1;
}
