// The sign-in screens at the window's default, minimum and large sizes: the sign-in page (first sign-in, adding an
// account, with an error shown), the password change (with its error), the account switcher, the gate's loading and
// problem screens and the no-access screen. Every button, field and label can be reached and none is squeezed.
#include "page_layout_check.h"

#include "widgets/home/account_switcher_sheet.h"
#include "pages/auth/change_password_page.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_gate_screens.h"
#include "platform/secure_storage.h"
#include "services/auth/account_manager.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_text_field.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QtTest>

namespace {

const QString longError = QStringLiteral("بيانات الدخول غير صحيحة. تأكد من اسم المستخدم أو الإيميل وكلمة المرور ثم حاول مجددًا.");

// Shows the sign-in page's error as a failed sign-in does (the fields left empty).
void failSignIn(LoginPage *page)
{
    page->usernameField()->setText(QString());
    page->passwordField()->setText(QString());
    page->signInButton()->click();
    QTRY_VERIFY(!page->errorText().isEmpty());
}

} // namespace

class TestAuthLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }
    void loginPage_data()
    {
        QTest::addColumn<bool>("addAccount");
        QTest::addColumn<bool>("withError");
        QTest::newRow("first sign-in") << false << false;
        QTest::newRow("first sign-in, failed") << false << true;
        QTest::newRow("adding an account") << true << false;
        QTest::newRow("adding an account, failed") << true << true;
    }
    void loginPage()
    {
        QFETCH(bool, addAccount);
        QFETCH(bool, withError);
        LoginPage::Options options;
        options.addAccount = addAccount;
        auto *page = new LoginPage(options);
        SeftaLayoutHost host(page);
        page->usernameField()->setText(QStringLiteral("manager1@school.example"));
        if (withError)
            failSignIn(page);
        SEFTA_VERIFY_LAYOUT(page);
    }

    // The error box keeps the page's fields at their height and the error's first line whole (its hamzas above the
    // letters), and the sign-in button can still be scrolled to.
    void loginErrorKeepsFieldsWhole()
    {
        auto *page = new LoginPage(LoginPage::Options{});
        SeftaLayoutHost host(page);
        const int before = page->usernameField()->input()->height();
        failSignIn(page);
        SeftaLayoutCheck::settle();
        QCOMPARE(page->usernameField()->input()->height(), before);
        auto *error = page->findChild<QLabel *>(QStringLiteral("error"));
        QVERIFY(error && error->isVisible());
        QVERIFY(error->height() >= error->heightForWidth(error->width()));
        auto *scroll = page->findChild<QScrollArea *>();
        QVERIFY(scroll);
        scroll->ensureWidgetVisible(page->signInButton());
        SeftaLayoutCheck::settle();
        const QRect button(page->signInButton()->mapTo(scroll->viewport(), QPoint(0, 0)), page->signInButton()->size());
        QVERIFY(scroll->viewport()->rect().contains(button));
    }

    void changePassword()
    {
        auto *page = new ChangePasswordPage([] {}, [](QString) -> QCoro::Task<> { co_return; });
        SeftaLayoutHost host(page);
        SEFTA_VERIFY_LAYOUT(page);
        page->newField()->setText(QStringLiteral("1234567"));
        page->repeatField()->setText(QStringLiteral("1234567"));
        page->save();
        QVERIFY(!page->errorText().isEmpty());
        SEFTA_VERIFY_LAYOUT(page);
    }

    void accountSwitcher()
    {
        MemorySecureStorage store;
        SecureStorage *previous = SecureStorage::setInstance(&store);
        QList<SavedAccount> accounts;
        for (int i = 0; i < 6; ++i)
            accounts << SavedAccount{QStringLiteral("u-%1").arg(i), QStringLiteral("teacher.%1@school.example").arg(i),
                                     QStringLiteral("x"), QStringLiteral("سارة حسن عبد الكريم %1").arg(i),
                                     i % 2 ? QStringLiteral("teacher") : QStringLiteral("manager"),
                                     QStringLiteral("مدرسة النور الأهلية")};
        store.entries.insert(AccountManager::kStorageKey, AccountManager::encode(accounts));
        auto *page = new QWidget;
        SeftaLayoutHost host(page);
        SeftaModal *sheet = AccountSwitcherSheet::show(page, std::nullopt);
        auto *switcher = qobject_cast<AccountSwitcherSheet *>(sheet->content());
        QVERIFY(switcher);
        QTRY_VERIFY(!switcher->isLoading());
        QCOMPARE(switcher->findChildren<QWidget *>(QStringLiteral("accountRow")).size(), 6);   // more than the sheet shows at once
        SEFTA_VERIFY_LAYOUT(sheet->content());
        sheet->done();
        SecureStorage::setInstance(previous);
    }

    void gateScreens()
    {
        auto *loading = new SeftaGateLoading;
        SeftaLayoutHost host(loading);
        SEFTA_VERIFY_LAYOUT(loading);
        loading->showProblem(QStringLiteral("تعذر تحميل بيانات الحساب. تحقق من الاتصال ثم حاول مجددًا، وإن تكرر ذلك "
                                            "فتواصل مع إدارة المدرسة."),
                             [] {}, []() -> QCoro::Task<> { co_return; });
        SEFTA_VERIFY_LAYOUT(loading);
    }

    void noAccess()
    {
        auto *page = new SeftaNoAccessPage(QStringLiteral("Teacher"), []() -> QCoro::Task<> { co_return; });
        SeftaLayoutHost host(page);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestAuthLayout)
#include "test_auth_layout.moc"
