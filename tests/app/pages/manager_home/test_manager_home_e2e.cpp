// End to end against the local backend: the system administrator creates a manager account for a school, the manager
// signs in on the sign-in page, lands on the manager's home with that school, and opens the students page of it.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/manager_home/manager_home_page.h"
#include "pages/students/manager_all_students_page.h"
#include "platform/secure_storage.h"
#include "sefta_app_routes.h"
#include "services/auth/auth_service.h"
#include "services/auth/user_account_provisioning_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/common/sefta_text_field.h"
#include "widgets/home/sefta_home_tile.h"

#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

// One scenario in strict sequence: each stage uses what the one before it left in the backend. Two
// identities take turns: the administrator works through direct service calls, then the manager
// acts only through the widgets, by typing and clicking.
class TestManagerHomeEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test calls this slot once before the test, so the client and the routes are in place
        // before any page is opened.
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
    }

    void aNewManagerSignsInAndOpensTheStudentsOfTheSchool()
    {
        // The suffix keeps documents of repeated runs on one backend apart. The id also contains
        // spaces, so it passes through document paths and list comparisons in that form.
        const QString schoolId = QStringLiteral("home e2e ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + schoolId, {{"name", "مدرسة الأمل"}});
        // This school and the grade of "another school" are there to be absent later: the exact
        // list comparisons fail if either one reaches the manager.
        putDoc(QStringLiteral("schools/other-") + uniqueSuffix(), {{"name", "مدرسة أخرى"}});
        putDoc(QStringLiteral("grades/e2e-") + uniqueSuffix(), {{"schoolId", schoolId}, {"name", "الأول"}});
        putDoc(QStringLiteral("grades/e2e-other-") + uniqueSuffix(), {{"schoolId", "another school"}, {"name", "الثاني"}});

        // The administrator makes the account and its record, as the administration pages do.
        const Account admin = makeAccount(QStringLiteral("home.admin"), {{"role", "superAdmin"}});
        apptest::signIn(apptest::DbUser{admin.uid, admin.email, admin.token});
        // Lowercased up front, so the exact comparison with the header's text does not depend on
        // whether the address keeps its case on the way.
        const QString email = (QStringLiteral("home.manager.") + uniqueSuffix() + QStringLiteral("@test.sefta.local")).toLower();
        const QString password = QStringLiteral("Mgr-") + uniqueSuffix();
        AccountProvisioningScope scope;
        scope.role = QStringLiteral("manager");
        scope.schoolId = schoolId;
        scope.schoolIds = {schoolId};
        scope.fullName = QStringLiteral("مدير الأمل");
        // The returned uid becomes the id of the user record below, so an empty one has to stop
        // the test before that write.
        const QString uid = apptest::await(UserAccountProvisioningService::createAccount(email, password, scope));
        QVERIFY(!uid.isEmpty());
        apptest::await(SeftaDocumentStore::set(QStringLiteral("users"), uid,
                                               {{"uid", uid}, {"email", email}, {"role", "manager"}, {"fullName", "مدير الأمل"},
                                                {"schoolId", schoolId}, {"schoolIds", QJsonArray{schoolId}}, {"isActive", true}}));
        // The gate is expected to open on the sign-in page, so the administrator's session has to
        // end before the gate is built.
        apptest::signOutLocally();

        // Declared before the scope object that holds its address and before the navigator, so it
        // is destroyed after both.
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(1280, 720);
        auto *gate = new AuthGate(AuthGate::Options{SeftaAuthGateServices::create()});
        navigator.push(gate);
        navigator.show();
        // Waits for the state and the page type together, which is why the cast on the next line
        // cannot give null.
        QTRY_VERIFY_WITH_TIMEOUT(gate->shown() == AuthGate::Shown::Login && qobject_cast<LoginPage *>(gate->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage *>(gate->currentScreen());
        login->usernameField()->setText(email);
        login->passwordField()->setText(password);
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);

        QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), AuthGate::Shown::Home, 20000);
        auto *home = qobject_cast<ManagerHomePage *>(gate->homePage());
        QVERIFY(home);
        // Showing the home does not mean its schools have arrived. The two checks below compare
        // once without retrying, so they need the Ready state first.
        QTRY_COMPARE_WITH_TIMEOUT(home->state(), ManagerHomePage::State::Ready, 20000);
        QCOMPARE(ManagerSchoolScope::idsOf(home->visibleSchools()), QStringList{schoolId});
        QCOMPARE(home->header()->subtitleText()->text(), email + QStringLiteral(" • مدرسة واحدة مرتبطة"));

        // Tiles are found by their visible title, so renaming the tile leaves this null and the
        // check after the loop stops the test before the click.
        SeftaHomeTile *students = nullptr;
        for (SeftaHomeTile *tile : home->tiles())
            if (tile->title() == QStringLiteral("إدارة الطلاب"))
                students = tile;
        QVERIFY(students);
        QTest::mouseClick(students, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<ManagerAllStudentsPage *>(navigator.currentPage()), 5000);
        auto *page = qobject_cast<ManagerAllStudentsPage *>(navigator.currentPage());
        // The page reads the school's grade levels through the manager's own rights, and no other school's.
        QTRY_COMPARE_WITH_TIMEOUT(page->gradeNames(), QStringList{QStringLiteral("الأول")}, 20000);

        // Awaited here so that signing out finishes while the navigator and the memory store still
        // exist.
        apptest::await(AuthService::signOut());
    }
};

QTEST_MAIN(TestManagerHomeEndToEnd)
#include "test_manager_home_e2e.moc"
