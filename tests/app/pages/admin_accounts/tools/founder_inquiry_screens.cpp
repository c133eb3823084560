// Screens of the administrator's founder and reception account pages, drawn offscreen from real data: the tool starts
// a throw-away local backend, writes schools and accounts into it, signs in as the administrator and saves each list,
// the creation dialog and the school choice at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_founder_inquiry_screens <output folder>

#include "screen_sizes.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"

#include "pages/admin_accounts/founder_accounts_admin_page.h"
#include "pages/admin_accounts/inquiry_accounts_admin_page.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>

#include <functional>

using namespace sefta::test;

// Draws six screens, each at every size from screens::sizes(), and saves one image per
// combination. The records and the sign-in come first, because the pages show what the backend
// holds for the signed-in administrator. Both page classes are handled through
// OversightAccountsAdminPage, so one loop and one kind of step serve founders and reception
// accounts alike. The exit code is begin()'s own when that is not zero, 1 when the backend does
// not start or an image fails to save, and 0 otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    // begin() fills in folder; a non-zero result ends the run and becomes the exit code.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    // Set before the first widget is made, so the pages and their dialogs are laid out from right
    // to left.
    QApplication::setLayoutDirection(Qt::RightToLeft);

    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const QStringList names{"مدرسة النور الأهلية", "ثانوية الرافدين للبنين", "متوسطة الفرات للبنات", "إعدادية بغداد المركزية",
                            "مدرسة الأمل الابتدائية", "ثانوية الكرخ للمتميزين", "متوسطة الحكمة", "مدرسة دجلة"};
    QStringList ids;
    // The ids follow the position in names: the first school is shot-fi-school-0, the fifth
    // shot-fi-school-4. The steps below spell such ids out, so a new prefix or order must be
    // carried over there.
    for (int i = 0; i < names.size(); ++i) {
        ids << QStringLiteral("shot-fi-school-%1").arg(i);
        AccessHarness::seed(QStringLiteral("schools"), ids.last(), {{"name", names.at(i)}});
    }
    // Here the role is investor and the other three fields mark the founder, while the next record
    // says founder in its role alone. The list is thus drawn from both forms.
    AccessHarness::seed(QStringLiteral("users"), QStringLiteral("shot-founder-1"),
                        {{"role", "investor"}, {"appRole", "founder"}, {"accountType", "founder"}, {"isFounder", true},
                         {"fullName", "عبد الرحمن محمود الجبوري"}, {"username", "founder.abdulrahman"},
                         {"schoolIds", QJsonArray{ids.at(0), ids.at(1), ids.at(2)}},
                         {"schoolNames", QJsonArray{names.at(0), names.at(1), names.at(2)}}});
    AccessHarness::seed(QStringLiteral("users"), QStringLiteral("shot-founder-2"),
                        {{"role", "founder"}, {"fullName", "سعاد كريم"}, {"username", "suad"}, {"schoolIds", QJsonArray{ids.at(3)}},
                         {"schoolNames", QJsonArray{names.at(3)}}});
    AccessHarness::seed(QStringLiteral("users"), QStringLiteral("shot-inquiry-1"),
                        {{"role", "monitor"}, {"accountType", "inquiry"}, {"appRole", "inquiry"}, {"fullName", "استعلامات الكرادة"},
                         {"username", "desk.karrada"}, {"schoolIds", QJsonArray{ids.at(0), ids.at(4)}},
                         {"schoolNames", QJsonArray{names.at(0), names.at(4)}}});
    // Has no schools at all, unlike the reception account above it, so the list also shows a row
    // with that part missing.
    AccessHarness::seed(QStringLiteral("users"), QStringLiteral("shot-inquiry-2"),
                        {{"role", "inquiry"}, {"fullName", "استعلامات المنصور"}, {"username", "desk.mansour"}});
    const HarnessUser admin = AccessHarness::makeUser({{"role", "superAdmin"}, {"fullName", "مدير النظام"}});
    screens::signIn(admin);

    using Step = std::function<void(OversightAccountsAdminPage *)>;
    struct Screen
    {
        const char *name;
        std::function<OversightAccountsAdminPage *()> make;
        // Left empty for the plain lists; an empty std::function tests false, so the loop skips
        // the call.
        Step step;
    };
    // The school choices open with schools already picked: one for founders, two for reception
    // accounts. Those ids must be among the seeded ones to show up as picked.
    const QList<Screen> list{
        {"founders", [] { return new FounderAccountsAdminPage; }, {}},
        {"founder-create", [] { return new FounderAccountsAdminPage; }, [](OversightAccountsAdminPage *p) { p->createAccount(); }},
        {"founder-schools", [] { return new FounderAccountsAdminPage; }, [](OversightAccountsAdminPage *p) { p->pickSchools({"shot-fi-school-1"}); }},
        {"inquiries", [] { return new InquiryAccountsAdminPage; }, {}},
        {"inquiry-create", [] { return new InquiryAccountsAdminPage; }, [](OversightAccountsAdminPage *p) { p->createAccount(); }},
        {"inquiry-schools", [] { return new InquiryAccountsAdminPage; },
         [](OversightAccountsAdminPage *p) { p->pickSchools({"shot-fi-school-0", "shot-fi-school-4"}); }},
    };
    bool ok = true;
    for (const Screen &screen : list) {
        for (const QSize size : screens::sizes()) {
            // A new page for each size, so a dialog opened by a step never carries over into the
            // next image.
            OversightAccountsAdminPage *page = screen.make();
            screens::Frame frame(size, page);
            // The page gets time to load its records before a step opens something on top of it.
            screens::wait(900);
            if (screen.step)
                screen.step(page);
            // save() runs even when an earlier one failed, since &= does not short-circuit; one
            // bad image costs the exit code but not the other images. A name comes out as
            // admin-accounts-founders-1280x720.
            ok &= screens::save(frame.root, folder,
                                QStringLiteral("admin-accounts-%1-%2x%3").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()),
                                1200);
        }
    }
    return ok ? 0 : 1;
}
