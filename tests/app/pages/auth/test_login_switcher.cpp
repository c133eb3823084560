// The sign-in page's add-account mode and QR sign-in, and the account switcher sheet, against the local backend with
// an in-memory secure store.

#include "app_test_support.h"
#include "shell/routes/student_routes.h"
#include "widgets/home/account_switcher_sheet.h"
#include "pages/auth/login_page.h"
#include "pages/auth/student_qr_scanner_hook.h"
#include "pages/shell/legal_pages.h"
#include "pages/shell/shell_routes.h"
#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "platform/secure_storage.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "test_backend.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

TestUser makeUser(const QString &prefix, const QString &role)
{
    TestUser u = createUser(prefix, {});
    const Backend &b = Backend::shared();
    const Caller service{b.serviceKey, b.serviceKey};
    const QJsonObject data{{"uid", u.uid}, {"email", u.email}, {"username", u.email.section('@', 0, 0)}, {"role", role},
                           {"fullName", QStringLiteral("حساب ") + prefix},
                           {"isActive", true}, {"schoolName", "مدرسة الأمل"}};
    const QJsonObject row{{"path", "users/" + u.uid}, {"collection_path", "users"}, {"document_id", u.uid}, {"data", data}};
    request("POST", b.endpoint + QStringLiteral("/rest/v1/sefta_documents?on_conflict=path"),
            service.headers({{"Prefer", "resolution=merge-duplicates,return=minimal"}}),
            QJsonDocument(row).toJson(QJsonDocument::Compact));
    return u;
}

// A scanner page that closes at once with the credentials it was given.
class FakeScanner : public QLabel
{
public:
    FakeScanner(std::optional<StudentQrCredentials> credentials) : QLabel(QStringLiteral("scanner")), m_credentials(credentials)
    {
        QTimer::singleShot(10, this, [this]() {
            if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this))
                nav->pop(m_credentials ? StudentQrScannerHook::resultFor(*m_credentials) : QVariant());
        });
    }

private:
    std::optional<StudentQrCredentials> m_credentials;
};

struct Host
{
    MemorySecureStorage store;
    ScopedSecureStorage scoped{&store};
    SeftaAppNavigator navigator;

    Host()
    {
        apptest::initSharedClient();
        apptest::await(AuthService::signOut());
        AccountManager::resetForTests();
        navigator.setTransitionsEnabled(false);
        navigator.resize(1000, 800);
        navigator.push(new QLabel(QStringLiteral("home")));
        navigator.show();
    }
    ~Host()
    {
        SeftaRoutes::remove(SeftaStudentRoutes::qrLoginScanner.name());
        apptest::await(AuthService::signOut());
    }

    QList<SavedAccount> saved() { return apptest::await(AccountManager::getAccounts()); }
};

LoginPage *addPage(Host &host, std::optional<QSet<QString>> roles)
{
    LoginPage::Options options;
    options.addAccount = true;
    options.roles = std::move(roles);
    auto *page = new LoginPage(options);
    host.navigator.push(page);
    return page;
}

} // namespace

class TestLoginSwitcher : public QObject
{
    Q_OBJECT

private slots:
    // The legal pages open through the shell's routes.
    void initTestCase() { seftaRegisterShellRoutes(); }

    void modes()
    {
        Host host;
        auto *normal = new LoginPage(LoginPage::Options{});
        host.navigator.push(normal);
        QCOMPARE(normal->titleLabel()->text(), LoginPage::titleText);
        QVERIFY(normal->privacyLink() && normal->termsLink());
        QCOMPARE(normal->qrButton()->text(), LoginPage::qrText);
        QCOMPARE(normal->passwordField()->input()->echoMode(), QLineEdit::Password);
        QCOMPARE(normal->passwordField()->eyeButton()->toolTip(), SeftaTextField::showPasswordTip);
        normal->passwordField()->eyeButton()->click();
        QCOMPARE(normal->passwordField()->input()->echoMode(), QLineEdit::Normal);
        QCOMPARE(normal->passwordField()->eyeButton()->toolTip(), SeftaTextField::hidePasswordTip);
        QTest::mouseClick(normal->privacyLink(), Qt::LeftButton);
        QVERIFY(qobject_cast<PrivacyPolicyPage *>(host.navigator.currentPage()));
        host.navigator.pop();
        QTest::mouseClick(normal->termsLink(), Qt::LeftButton);
        QVERIFY(qobject_cast<TermsPage *>(host.navigator.currentPage()));
        host.navigator.pop();
        host.navigator.pop();

        LoginPage *school = addPage(host, QSet<QString>{"teacher", "manager"});
        QCOMPARE(school->titleLabel()->text(), LoginPage::addTitleText);
        QVERIFY(!school->privacyLink() && !school->termsLink());
        QVERIFY(school->qrButton());  // the school roles include students
        QCOMPARE(school->qrButton()->text(), LoginPage::addQrText);
        host.navigator.pop();
        LoginPage *transport = addPage(host, QSet<QString>{"driver"});
        QVERIFY(!transport->qrButton());
    }

    void addAccountSavesWithoutTouchingTheSession()
    {
        Host host;
        const TestUser me = makeUser(QStringLiteral("sw.me"), QStringLiteral("teacher"));
        const TestUser other = makeUser(QStringLiteral("sw.other"), QStringLiteral("manager"));
        apptest::await(AuthService::signIn(me.email, me.password));
        LoginPage *page = addPage(host, QSet<QString>{"manager", "teacher"});
        page->usernameField()->setText(other.email);
        page->passwordField()->setText(other.password);
        QTest::mouseClick(page->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(host.navigator.depth(), 1, 20000);  // closed itself after saving
        QCOMPARE(AuthService::currentUserId(), me.uid);
        const QList<SavedAccount> saved = host.saved();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().uid, other.uid);
        QCOMPARE(saved.first().role, QStringLiteral("manager"));
    }

    void addingWithoutAPasswordStoreSaysSoAndStays()
    {
        Host host;
        const TestUser other = makeUser(QStringLiteral("sw.nostore"), QStringLiteral("manager"));
        host.store.failWrites = true;
        LoginPage *page = addPage(host, QSet<QString>{"manager", "teacher"});
        page->usernameField()->setText(other.email);
        page->passwordField()->setText(other.password);
        QTest::mouseClick(page->signInButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && !page->errorText().isEmpty(), 20000);
        QCOMPARE(page->errorText(), AccountManager::storeUnavailableText);
        QCOMPARE(host.navigator.currentPage(), page);
        QVERIFY(AuthService::currentUserId().isEmpty());
    }

    void addingADriverToASchoolSwitcherIsRefused()
    {
        Host host;
        const TestUser driver = makeUser(QStringLiteral("sw.driver"), QStringLiteral("driver"));
        LoginPage *page = addPage(host, QSet<QString>{"teacher"});
        page->usernameField()->setText(driver.email);
        page->passwordField()->setText(driver.password);
        QTest::keyClick(page->passwordField()->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy() && !page->errorText().isEmpty(), 20000);
        QCOMPARE(page->errorText(), QStringLiteral("هذا الحساب لا يمكن إضافته من هذه الواجهة."));
        QVERIFY(host.saved().isEmpty());
        QCOMPARE(host.navigator.currentPage(), page);
    }

    void doneKeyTwiceRunsOneSignIn()
    {
        Host host;
        auto *page = new LoginPage(LoginPage::Options{});
        host.navigator.push(page);
        page->usernameField()->setText(QStringLiteral("nobody@example.invalid"));
        page->passwordField()->setText(QStringLiteral("whatever-1"));
        QTest::keyClick(page->passwordField()->input(), Qt::Key_Return);
        QVERIFY(page->isBusy());
        QVERIFY(!page->signInButton()->isEnabled());
        QTest::keyClick(page->passwordField()->input(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy(), 20000);
        QVERIFY(!page->errorText().isEmpty());
    }

    void qrSignIn()
    {
        Host host;
        const TestUser teacher = makeUser(QStringLiteral("qr.teacher"), QStringLiteral("teacher"));
        const TestUser student = makeUser(QStringLiteral("qr.student"), QStringLiteral("student"));
        auto *page = new LoginPage(LoginPage::Options{});
        host.navigator.push(page);

        // No scanner in this build: said so.
        QTest::mouseClick(page->qrButton(), Qt::LeftButton);
        QCOMPARE(page->errorText(), LoginPage::qrUnavailable);

        std::optional<StudentQrCredentials> next;
        SeftaRoutes::add(SeftaStudentRoutes::qrLoginScanner, [&](const SeftaNoArgs &) -> QWidget * { return new FakeScanner(next); });
        // Given up: nothing changes.
        next.reset();
        QTest::mouseClick(page->qrButton(), Qt::LeftButton);
        QTRY_COMPARE(host.navigator.currentPage(), page);
        // A teacher's code does not sign in.
        next = StudentQrCredentials(teacher.email, teacher.password);
        QTest::mouseClick(page->qrButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->errorText(), LoginPage::notStudentQr, 20000);
        QVERIFY(AuthService::currentUserId().isEmpty());
        // A student's code fills the fields and signs in.
        next = StudentQrCredentials(student.email, student.password);
        QTest::mouseClick(page->qrButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(AuthService::currentUserId(), student.uid, 20000);
        QCOMPARE(page->usernameField()->text(), student.email);
    }

    void switcher()
    {
        Host host;
        const TestUser me = makeUser(QStringLiteral("sw.cur"), QStringLiteral("teacher"));
        const TestUser manager = makeUser(QStringLiteral("sw.mgr"), QStringLiteral("manager"));
        const TestUser driver = makeUser(QStringLiteral("sw.drv"), QStringLiteral("driver"));
        const TestUser inquiry = makeUser(QStringLiteral("sw.inq"), QStringLiteral("inquiry"));

        {
            // Nothing saved yet.
            auto *sheet = new AccountSwitcherSheet(QSet<QString>{"manager", "teacher"});
            SeftaModal *modal = SeftaModal::open(&host.navigator, new SeftaModal(sheet, SeftaModal::Placement::Bottom));
            QTRY_VERIFY(!sheet->isLoading());
            QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("empty")));
            QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("empty"))->text(), AccountSwitcherSheet::emptyText);
            QVERIFY(sheet->addButton()->isEnabled());
            modal->done();
        }

        const QString myName = me.email.section('@', 0, 0);
        apptest::await(AuthService::signIn(myName, me.password));
        AccountManager::rememberCurrentLogin(myName, me.password);
        for (const TestUser *u : {&manager, &driver, &inquiry}) {
            const SavedAccount account = apptest::await(AuthService::verifyAccountWithoutSwitch(u->email, u->password));
            apptest::await(AccountManager::saveVerifiedAccount(account));
        }

        auto *sheet = new AccountSwitcherSheet(QSet<QString>{"manager", "teacher"});
        QPointer<SeftaModal> modal = SeftaModal::open(&host.navigator, new SeftaModal(sheet, SeftaModal::Placement::Bottom));
        QTRY_VERIFY(!sheet->isLoading());
        QStringList uids;
        for (const SavedAccount &a : sheet->accounts())
            uids << a.uid;
        // The current account was saved from the remembered login; the driver is not offered here.
        QVERIFY(uids.contains(me.uid));
        QVERIFY(uids.contains(manager.uid));
        QVERIFY(uids.contains(inquiry.uid));
        QVERIFY(!uids.contains(driver.uid));
        const int current = int(uids.indexOf(me.uid));
        const int inq = int(uids.indexOf(inquiry.uid));
        QVERIFY(sheet->row(current)->findChild<QLabel *>(QStringLiteral("current")));
        QVERIFY(!sheet->row(current)->findChild<QToolButton *>(QStringLiteral("remove")));
        QVERIFY(sheet->row(inq)->findChild<QLabel *>(QStringLiteral("subtitle"))->text().startsWith(QStringLiteral("inquiry • ")));

        // Switching: while it runs, other rows and the add button do nothing; then the sheet closes.
        const int mgr = int(uids.indexOf(manager.uid));
        QTest::mouseClick(sheet->row(mgr), Qt::LeftButton);
        QCOMPARE(sheet->switchingTo(), manager.uid);
        QVERIFY(!sheet->addButton()->isEnabled());
        sheet->switchAccount(sheet->accounts().at(inq));
        QCOMPARE(sheet->switchingTo(), manager.uid);
        QTRY_VERIFY_WITH_TIMEOUT(modal.isNull() || modal->isFinished(), 20000);
        QCOMPARE(AuthService::currentUserId(), manager.uid);

        // On a driver's sheet (all roles requested) the driver is offered.
        auto *all = new AccountSwitcherSheet(AccountRolePolicy::allRoles());
        SeftaModal *allModal = SeftaModal::open(&host.navigator, new SeftaModal(all, SeftaModal::Placement::Bottom));
        QTRY_VERIFY(!all->isLoading());
        bool hasDriver = false;
        for (const SavedAccount &a : all->accounts())
            hasDriver |= a.uid == driver.uid;
        QVERIFY(hasDriver);
        allModal->done();
    }
};

QTEST_MAIN(TestLoginSwitcher)
#include "test_login_switcher.moc"
