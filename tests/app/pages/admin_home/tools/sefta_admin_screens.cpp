// Renders the system administrator's home and accounts pages offscreen to PNG files: sefta_admin_screens <folder>.
// Run through scripts/screenshots. The pages show fixed records (no backend is needed): the home at 1920x1080,
// 1280x720 and 480x400, the reset and credentials dialogs, the managers, monitors and users pages and the forms.
#include "widgets/admin/admin_form_dialog.h"
#include "pages/admin_accounts/managers_admin_page.h"
#include "pages/admin_accounts/monitor_accounts_admin_page.h"
#include "pages/admin_accounts/users_management_page.h"
#include "pages/admin_home/system_admin_home_page.h"
#include "screen_frame.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_theme.h"
#include "widgets/admin/system_database_usage_card.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

SystemDatabaseUsage sampleUsage()
{
    SystemDatabaseUsage u;
    u.databaseBytes = 402653184;
    u.quotaBytes = 524288000;
    u.documentsBytes = 250000000;
    u.storageBytes = 1288490188;
    u.accountStorageQuotaBytes = 268435456;
    u.largestAccountStorageBytes = 191889408;
    u.schoolStorageQuotaBytes = 4294967296;
    u.largestSchoolStorageBytes = 1073741824;
    u.documentsCount = 48213;
    u.usersCount = 312;
    u.studentsCount = 4120;
    u.teachersCount = 187;
    return u;
}

QList<QJsonObject> sampleUsers()
{
    return {
        {{"_documentId", "u1"}, {"role", "superAdmin"}, {"fullName", "مدير النظام"}, {"email", "admin@sefta.local"}, {"username", "admin"}},
        {{"_documentId", "u2"}, {"role", "manager"}, {"fullName", "أحمد عبد الكريم"}, {"email", "ahmed@sefta.local"}, {"username", "ahmed"},
         {"schoolNames", QJsonArray{"مدرسة النور الأهلية"}}, {"schoolName", "مدرسة النور الأهلية"}},
        {{"_documentId", "u3"}, {"role", "teacher"}, {"fullName", "سعاد حسن"}, {"email", "suad@sefta.local"}, {"username", "suad"},
         {"schoolNames", QJsonArray{"مدرسة الأمل الأهلية"}}, {"subjects", QJsonArray{"الرياضيات", "الفيزياء"}},
         {"assignments", QJsonArray{QJsonObject{}, QJsonObject{}}}},
        {{"_documentId", "u4"}, {"role", "monitor"}, {"fullName", "متابعة الكرادة"}, {"username", "watch1"}, {"isActive", false},
         {"schoolNames", QJsonArray{"مدرسة النور الأهلية", "ثانوية المستقبل للبنين"}}},
        {{"_documentId", "u5"}, {"fullName", "حساب قديم بلا دور"}},
    };
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: sefta_admin_screens <folder>\n");
        return 2;
    }
    SeftaTheme::apply(app);
    app.setLayoutDirection(Qt::RightToLeft);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    const QJsonObject profile{{"role", "superAdmin"}, {"fullName", "مدير النظام"}, {"username", "admin"}};
    const SeftaHomeContext context{profile, []() -> QCoro::Task<> { co_return; }};

    const QList<QPair<QSize, QString>> sizes{{QSize(1920, 1080), "1920x1080"}, {QSize(1280, 720), "1280x720"}, {QSize(480, 400), "480x400"}};
    for (const auto &[size, tag] : sizes) {
        auto *home = new SystemAdminHomePage(context);
        Frame frame(size, home);
        wait(50);
        home->usageCard()->showUsage(sampleUsage());
        ok &= save(frame.root, folder, QStringLiteral("admin_home_") + tag, 80);
        // The bottom of the dashboard: the last cards and the security note.
        home->dashboardScroll()->verticalScrollBar()->setValue(home->dashboardScroll()->verticalScrollBar()->maximum());
        ok &= save(frame.root, folder, QStringLiteral("admin_home_") + tag + QStringLiteral("_bottom"), 80);
    }
    {
        auto *home = new SystemAdminHomePage(context);
        Frame frame(QSize(1280, 720), home);
        home->usageCard()->showUsage(sampleUsage());
        SeftaModal *warning = SystemAdminHomePage::openResetWarning(home);
        ok &= save(frame.root, folder, QStringLiteral("admin_reset_warning_1280x720"), 80);
        warning->done();
        SeftaModal *typed = SystemAdminHomePage::openResetConfirmation(home);
        ok &= save(frame.root, folder, QStringLiteral("admin_reset_confirmation_1280x720"), 80);
        typed->done();
        SeftaModal *credentials = SystemAdminHomePage::openCredentialsDialog(home, QStringLiteral("admin"));
        ok &= save(frame.root, folder, QStringLiteral("admin_credentials_1280x720"), 80);
        credentials->done();
        SeftaModal *quota = SystemDatabaseUsageCard::openQuotaDialog(home, 500);
        ok &= save(frame.root, folder, QStringLiteral("admin_quota_1280x720"), 80);
        quota->done();
    }
    {
        auto *home = new SystemAdminHomePage(context);
        Frame frame(QSize(480, 400), home);
        SeftaModal *credentials = SystemAdminHomePage::openCredentialsDialog(home, QStringLiteral("admin"));
        ok &= save(frame.root, folder, QStringLiteral("admin_credentials_480x400"), 80);
        credentials->done();
    }
    for (const auto &[size, tag] : sizes) {
        auto *users = new UsersManagementPage;
        Frame frame(size, users, Frame::Place::Pushed);
        wait(100);
        users->preview(sampleUsers(), AdminProtectedIdentities{{QStringLiteral("admin")}, {QStringLiteral("admin@sefta.local")}});
        ok &= save(frame.root, folder, QStringLiteral("admin_users_") + tag, 80);

        auto *managers = new ManagersAdminPage;
        Frame managersFrame(size, managers, Frame::Place::Pushed);
        wait(50);
        managers->showManagers({sampleUsers().at(1),
                                QJsonObject{{"_documentId", "m2"}, {"role", "manager"}, {"name", "زينب علي"}, {"username", "zainab"}}});
        ok &= save(managersFrame.root, folder, QStringLiteral("admin_managers_") + tag, 80);

        auto *monitors = new MonitorAccountsAdminPage;
        Frame monitorsFrame(size, monitors, Frame::Place::Pushed);
        wait(50);
        monitors->showMonitors({sampleUsers().at(3), QJsonObject{{"_documentId", "w2"}, {"role", "monitor"}, {"fullName", "متابعة جديدة"},
                                                                 {"username", "watch2"}}});
        ok &= save(monitorsFrame.root, folder, QStringLiteral("admin_monitors_") + tag, 80);
    }
    for (const auto &[size, tag] : sizes) {
        if (size.width() == 1920)
            continue;
        auto *managers = new ManagersAdminPage;
        Frame frame(size, managers, Frame::Place::Pushed);
        AdminFormSpec spec;
        spec.title = QStringLiteral("إضافة مدير مدرسة");
        spec.maxWidth = 420;
        spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المدير")},
                       AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                       AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true},
                       AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة"), AdminFormField::Kind::Choice, {},
                                      {QStringLiteral("مدرسة النور الأهلية"), QStringLiteral("مدرسة الأمل الأهلية")}, 0}};
        SeftaModal *dialog = AdminFormDialog::open(managers, spec);
        ok &= save(frame.root, folder, QStringLiteral("admin_add_manager_") + tag, 80);
        dialog->done();
    }
    return ok ? 0 : 1;
}
