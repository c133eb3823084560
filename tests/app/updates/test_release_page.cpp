// The release publishing page on the offscreen platform: the suggested version, picking the installer, the messages
// of a publishing without a file, with a bad version and after success; and that the administrator's console reaches
// both update pages through their routes.

#include "core/sefta_error.h"
#include "page_layout_check.h"
#include "pages/updates/sefta_mobile_update_page.h"
#include "pages/updates/system_update_management_page.h"
#include "sefta_app_routes.h"
#include "services/updates/sefta_update_service.h"
#include "shell/routes/admin_routes.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

struct Calls
{
    int picks = 0;
    int publishes = 0;
    QString filter;
    QString version;
    bool mandatory = false;
};

SystemUpdateManagementPage::Services services(Calls &calls, std::optional<SystemUpdateManagementPage::PickedFile> picked,
                                              bool realValidation = true)
{
    SystemUpdateManagementPage::Services s;
    s.currentVersion = [] { return QStringLiteral("1.0.36"); };
    s.pickFile = [&calls, picked](QWidget *, const SeftaUpdateChannel &channel) {
        ++calls.picks;
        calls.filter = channel.pickerFilter;
        return picked;
    };
    s.publish = [&calls, realValidation](QByteArray bytes, bool mandatory, QString notes, QString version) -> QCoro::Task<SeftaRelease> {
        ++calls.publishes;
        calls.version = version;
        calls.mandatory = mandatory;
        if (realValidation && !SeftaUpdateService::isReleaseVersion(version))
            throw SeftaError::argument(SeftaUpdateService::versionMessage);
        Q_UNUSED(bytes);
        SeftaRelease r;
        r.version = version.trimmed();
        r.notes = notes.trimmed();
        r.mandatory = mandatory;
        co_return r;
    };
    return s;
}

QStringList messages(QWidget *page)
{
    return SeftaMessageBar::of(page)->history();
}

} // namespace

class TestReleasePage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void suggestsTheNextVersion()
    {
        Calls calls;
        SeftaLayoutHost host(new SystemUpdateManagementPage(services(calls, std::nullopt)));
        auto *page = qobject_cast<SystemUpdateManagementPage *>(host.page());
        QCOMPARE(page->versionField()->text(), QStringLiteral("1.0.37"));
        QCOMPARE(page->fileButtonText(), QStringLiteral("اختيار Sefta_Setup.run"));
        SEFTA_VERIFY_LAYOUT(page);
    }

    void publishingWithoutAFileSendsNothing()
    {
        Calls calls;
        SeftaLayoutHost host(new SystemUpdateManagementPage(services(calls, std::nullopt)));
        auto *page = qobject_cast<SystemUpdateManagementPage *>(host.page());
        // Cancelling the picker changes nothing.
        page->pickInstaller();
        QCOMPARE(calls.filter, QStringLiteral("run"));
        QVERIFY(!page->pickedFile());
        QVERIFY(apptestRun(page));
        QCOMPARE(calls.publishes, 0);
        QVERIFY(messages(page).contains(QStringLiteral("اختر ملف Sefta_Setup.run أولاً.")));
    }

    void aBadVersionKeepsEverything()
    {
        Calls calls;
        SeftaLayoutHost host(new SystemUpdateManagementPage(services(calls, SystemUpdateManagementPage::PickedFile{"Sefta_Setup_1.0.37.run", "bytes"})));
        auto *page = qobject_cast<SystemUpdateManagementPage *>(host.page());
        page->pickInstaller();
        QCOMPARE(page->fileButtonText(), QStringLiteral("Sefta_Setup_1.0.37.run"));
        page->versionField()->setText(QStringLiteral("1.0"));
        QVERIFY(!apptestRun(page));
        QVERIFY(messages(page).contains(QStringLiteral("تعذر نشر التحديث: رقم الإصدار يجب أن يكون مثل 1.0.1")));
        QVERIFY(page->pickedFile());
        QCOMPARE(page->versionField()->text(), QStringLiteral("1.0"));
        QVERIFY(page->fileButton()->isEnabled());
    }

    void aSuccessForgetsTheFileOnly()
    {
        Calls calls;
        SeftaLayoutHost host(new SystemUpdateManagementPage(services(calls, SystemUpdateManagementPage::PickedFile{"Sefta_Setup_1.0.37.run", "bytes"})));
        auto *page = qobject_cast<SystemUpdateManagementPage *>(host.page());
        page->pickInstaller();
        page->mandatorySwitch()->setChecked(true);
        page->notesField()->setPlainText(QStringLiteral("إصلاحات"));
        QVERIFY(apptestRun(page));
        QCOMPARE(calls.version, QStringLiteral("1.0.37"));
        QVERIFY(calls.mandatory);
        QVERIFY(messages(page).contains(QStringLiteral("تم نشر تحديث Sefta 1.0.37 بنجاح.")));
        QCOMPARE(page->fileButtonText(), QStringLiteral("اختيار Sefta_Setup.run"));
        QVERIFY(page->mandatorySwitch()->isChecked());
        QCOMPARE(page->notesField()->toPlainText(), QStringLiteral("إصلاحات"));
    }

    void theConsoleReachesBothPages()
    {
        seftaRegisterAllRoutes();
        QVERIFY(SeftaRoutes::isRegistered(SeftaAdminRoutes::releasePublishing.name()));
        QVERIFY(SeftaRoutes::isRegistered(SeftaAdminRoutes::mobileUpdateNotice.name()));
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resetTo(new QWidget);
        SeftaRoutes::open(navigator.currentPage(), SeftaAdminRoutes::releasePublishing);
        QTRY_VERIFY(qobject_cast<SystemUpdateManagementPage *>(navigator.currentPage()));
        navigator.pop();
        SeftaRoutes::open(navigator.currentPage(), SeftaAdminRoutes::mobileUpdateNotice);
        QTRY_VERIFY(qobject_cast<SeftaMobileUpdatePage *>(navigator.currentPage()));
    }

private:
    // Presses the publish button and waits for its work: true when it succeeded.
    static bool apptestRun(SystemUpdateManagementPage *page)
    {
        QSignalSpy done(page->publishButton(), &SeftaBusyButton::finished);
        QTest::mouseClick(page->publishButton(), Qt::LeftButton);
        if (!QTest::qWaitFor([&done] { return !done.isEmpty(); }, 5000))
            return false;
        return done.first().first().toBool();
    }
};

QTEST_MAIN(TestReleasePage)
#include "test_release_page.moc"
