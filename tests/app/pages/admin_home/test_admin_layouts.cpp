// The administrator's home, the accounts pages and their dialogs pass the shared layout check at 1280x720, 480x400 and
// 1920x1080: everything reachable (scrolling where it does not fit), nothing squeezed or cut. The pages show fixed
// records, so no backend is needed.

#include "page_layout_check.h"
#include "widgets/admin/admin_form_dialog.h"
#include "pages/admin_accounts/managers_admin_page.h"
#include "pages/admin_accounts/monitor_accounts_admin_page.h"
#include "pages/admin_accounts/users_management_page.h"
#include "pages/admin_home/system_admin_home_page.h"
#include "shell/sefta_modal.h"
#include "widgets/admin/system_database_usage_card.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Puts pages and dialogs into a layout host, feeds them the records built here and runs the shared
// layout check on each. The order within a case matters: the host takes the page first, then the
// data goes in or the dialog opens, and only then is the layout measured, so the check sees filled
// widgets. Pages are filled through their own display calls, such as preview() and showManagers(),
// instead of a load from the server.
QList<QJsonObject> users()
{
    // managersAndMonitors() picks by position, 1 for the manager and 3 for the monitor, so new
    // records belong at the end. The fields differ on purpose of coverage: the teacher has no
    // e-mail or username, and the last account is inactive.
    return {{{"_documentId", "u1"}, {"role", "superAdmin"}, {"fullName", "مدير النظام"}, {"email", "admin@sefta.local"}, {"username", "admin"}},
            {{"_documentId", "u2"}, {"role", "manager"}, {"fullName", "أحمد عبد الكريم"}, {"email", "ahmed@sefta.local"},
             {"username", "ahmed"}, {"schoolNames", QJsonArray{"مدرسة النور الأهلية"}}, {"schoolName", "مدرسة النور الأهلية"}},
            {{"_documentId", "u3"}, {"role", "teacher"}, {"fullName", "سعاد حسن"}, {"subjects", QJsonArray{"الرياضيات"}}},
            {{"_documentId", "u4"}, {"role", "monitor"}, {"fullName", "متابعة الكرادة"}, {"isActive", false}}};
}

SystemDatabaseUsage usage()
{
    SystemDatabaseUsage u;
    // 384 MiB of a 500 MiB quota, about 77 percent, so the card is measured with a partly used
    // quota.
    u.databaseBytes = 402653184;
    u.quotaBytes = 524288000;
    u.documentsCount = 48213;
    u.usersCount = 312;
    u.studentsCount = 4120;
    u.teachersCount = 187;
    u.storageBytes = 1288490188;
    u.accountStorageQuotaBytes = 268435456;
    // 183 MiB against the 256 MiB allowed per account, about 71 percent.
    u.largestAccountStorageBytes = 191889408;
    // 4 GiB is one more than an unsigned 32-bit number can hold, so this figure needs a 64-bit
    // field. The largest school below uses 1 GiB, a quarter of it.
    u.schoolStorageQuotaBytes = 4294967296;
    u.largestSchoolStorageBytes = 1073741824;
    return u;
}

} // namespace

class AdminLayoutsTest : public QObject
{
    Q_OBJECT

private slots:
    void home()
    {
        auto *page = new SystemAdminHomePage(SeftaHomeContext{{{"role", "superAdmin"}, {"fullName", "مدير النظام"}}, {}});
        SeftaLayoutHost host(page);
        // Filled before the check, so the card is measured with real figures in it.
        page->usageCard()->showUsage(usage());
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void homeDialogs()
    {
        auto *page = new SystemAdminHomePage(SeftaHomeContext{{{"role", "superAdmin"}}, {}});
        SeftaLayoutHost host(page);
        // The braced list is evaluated completely before the first pass, from left to right, so
        // all four dialogs are open at once. Each pass checks one and closes it while the later
        // ones are still open.
        for (SeftaModal *modal : {SystemAdminHomePage::openResetWarning(page), SystemAdminHomePage::openResetConfirmation(page),
                                  SystemAdminHomePage::openCredentialsDialog(page, QStringLiteral("admin")),
                                  SystemDatabaseUsageCard::openQuotaDialog(page, 500)}) {
            SEFTA_VERIFY_LAYOUT(modal->content());
            modal->done();
            // Lets the closing take effect before the next dialog is measured.
            SeftaLayoutCheck::settle();
        }
    }

    void usersPage()
    {
        auto *page = new UsersManagementPage;
        SeftaLayoutHost host(page);
        SeftaLayoutCheck::settle();
        // The protected name matches the username of the first record in users(); change both
        // together.
        page->preview(users(), AdminProtectedIdentities{{QStringLiteral("admin")}, {}});
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void managersAndMonitors()
    {
        auto *managers = new ManagersAdminPage;
        SeftaLayoutHost host(managers);
        managers->showManagers({users().at(1)});
        SEFTA_VERIFY_LAYOUT(host.page());
        auto *monitors = new MonitorAccountsAdminPage;
        // A second host beside the first, which stays alive until the case ends; each check is
        // given the page of its own host.
        SeftaLayoutHost monitorsHost(monitors);
        monitors->showMonitors({users().at(3)});
        SEFTA_VERIFY_LAYOUT(monitorsHost.page());
    }

    void formDialog()
    {
        auto *page = new ManagersAdminPage;
        SeftaLayoutHost host(page);
        AdminFormSpec spec;
        spec.title = QStringLiteral("إضافة مدير مدرسة");
        // Two plain fields, a password and a choice, so the three kinds of field used here are
        // measured in one dialog.
        spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المدير")},
                       AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم")},
                       AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password},
                       AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة"), AdminFormField::Kind::Choice, {},
                                      {QStringLiteral("مدرسة النور الأهلية")}, 0}};
        SeftaModal *modal = AdminFormDialog::open(page, spec);
        SEFTA_VERIFY_LAYOUT(modal->content());
        // Closed while the page and its host still exist, as both are destroyed only when the case
        // returns.
        modal->done();
    }
};

QTEST_MAIN(AdminLayoutsTest)
#include "test_admin_layouts.moc"
