// Renders the accounts desk's screens offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_tuition_screens <folder>. Run through scripts/screenshots. The data are fed by hand (no backend): the investor
// home, the accounts explorer in a tab, a school's folder (grades, sections, the accounts of a section, the quick
// selection), the fee and discount dialogs, the intake form and the payment settings.
#include "screen_frame.h"
#include "tuition_screen_data.h"

#include "pages/investor_home/accounts_desktop_tabs.h"
#include "pages/investor_home/investor_home_page.h"
#include "pages/tuition/payment_schedule_page.h"
#include "pages/tuition/school_accounts_page.h"
#include "pages/tuition/tuition_widgets.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"
#include "widgets/home/sefta_home_tile.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QPushButton>

#include <cstdio>

using namespace tuition_screens;
using Rows = QList<QJsonObject>;

namespace {

bool save(QWidget *widget, const QString &folder, const QString &name)
{
    return screens::save(widget, folder, name, 700);
}

QString sizeName(QSize s)
{
    return QString::number(s.width()) + QLatin1Char('x') + QString::number(s.height());
}

SchoolAccountsPage *accountsPage(std::shared_ptr<LiveStreamCore<Rows>> core, std::shared_ptr<SeftaAccountsViewMemory> memory)
{
    SeftaSchoolAccountsArgs args;
    args.schoolId = QStringLiteral("school-noor");
    args.schoolName = QStringLiteral("مدرسة النور الأهلية");
    args.investorKey = QStringLiteral("owner-1");
    args.desktopSchools = schools();
    args.memory = std::move(memory);
    SchoolAccountsPage::Sources sources;
    sources.students = [core](QString) { return LiveStream<Rows>(core); };
    sources.grades = [](QString) -> QCoro::Task<QStringList> { co_return QStringList{"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط"}; };
    return new SchoolAccountsPage(args, sources);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    bool ok = true;
    const QList<QSize> sizes{QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)};
    for (const QSize size : sizes) {
        const QString tag = sizeName(size);
        {
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            InvestorHomePage::Sources sources;
            sources.schools = [core] { return LiveStream<Rows>(core); };
            const QJsonObject profile{{"fullName", "حسابات مجموعة النور"}, {"uid", "owner-1"},
                                      {"schoolIds", QJsonArray{"school-noor", "school-fajr"}}};
            auto *home = new InvestorHomePage(SeftaHomeContext{profile, {}}, sources);
            screens::Frame frame(size, home);
            core->add(schools());
            ok &= save(frame.root, folder, QStringLiteral("investor-home-") + tag);
            home->cards().at(2)->activate();
            ok &= save(frame.root, folder, QStringLiteral("investor-accounts-tab-") + tag);
            // The school's folder inside the tab.
            AccountsDesktopTabsController *c = home->workspace()->controller();
            SeftaAppNavigator *nav = home->workspace()->navigatorOf(c->tabs().first().id);
            nav->setTransitionsEnabled(false);
            auto students = std::make_shared<LiveStreamCore<Rows>>();
            auto memory = std::make_shared<SeftaAccountsViewMemory>();
            SchoolAccountsPage *page = accountsPage(students, memory);
            nav->push(page);
            students->add(schoolStudents());
            ok &= save(frame.root, folder, QStringLiteral("accounts-grades-") + tag);
            page->setGrade(QStringLiteral("الأول المتوسط"));
            ok &= save(frame.root, folder, QStringLiteral("accounts-sections-") + tag);
            page->setSection(QStringLiteral("أ"));
            ok &= save(frame.root, folder, QStringLiteral("accounts-section-cards-") + tag);
            page->toggleView();
            ok &= save(frame.root, folder, QStringLiteral("accounts-quick-") + tag);
            page->toggleView();
            seftaAccountsLastCompactView() = false;
        }
        {
            auto students = std::make_shared<LiveStreamCore<Rows>>();
            SchoolAccountsPage *page = accountsPage(students, std::make_shared<SeftaAccountsViewMemory>());
            screens::Frame frame(size, page);
            students->add(schoolStudents());
            page->setGrade(QStringLiteral("الأول المتوسط"));
            QMetaObject::invokeMethod(page, [page] { page->addPendingStudent(QStringLiteral("الأول المتوسط")); }, Qt::QueuedConnection);
            ok &= save(frame.root, folder, QStringLiteral("accounts-intake-form-") + tag);
        }
        {
            SeftaPaymentSchedulePage::Sources sources;
            sources.schedule = [](QString) -> QCoro::Task<QJsonObject> { co_return schedule(); };
            sources.grades = [](QString) -> QCoro::Task<QList<QJsonObject>> { co_return gradeDocuments(); };
            sources.preferences = [](QString) -> QCoro::Task<SeftaPaymentPreferences> { co_return SeftaPaymentPreferences{}; };
            auto *page = new SeftaPaymentSchedulePage(schools(), sources);
            screens::Frame frame(size, page);
            ok &= save(frame.root, folder, QStringLiteral("settings-empty-") + tag);
            page->chooseSchool(QStringLiteral("school-noor"));
            ok &= save(frame.root, folder, QStringLiteral("settings-") + tag);
        }
    }
    return ok ? 0 : 1;
}
