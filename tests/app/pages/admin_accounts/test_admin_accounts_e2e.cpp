// End to end against the local backend: the system administrator creates a manager (with its school) and a monitor
// in their pages, each then signs in through the sign-in page with the typed password and lands on its home; the
// users list shows every record sorted by role with the administrators protected, and deletes an account with its
// sign-in account; the saves of a record read earlier (a manager's new school, a manager's edit, a monitor's schools,
// the user form's edit) keep what another administrator changed since, and the form shows a refused save with its
// band (the manager's edit dialog with its reason, what was typed kept).

#include "account_fixtures.h"
#include "app_test_support.h"
#include "modal_test_support.h"
#include "pages/admin_accounts/add_user_page.h"
#include "pages/admin_accounts/link_manager_school_page.h"
#include "pages/admin_accounts/managers_admin_page.h"
#include "pages/admin_accounts/monitor_accounts_admin_page.h"
#include "pages/admin_accounts/users_management_page.h"
#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/manager_home/manager_home_page.h"
#include "pages/monitor_home/monitor_home_page.h"
#include "platform/secure_storage.h"
#include "sefta_app_routes.h"
#include "services/auth/auth_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

class AdminAccountsEndToEnd : public QObject
{
    Q_OBJECT

    Account m_admin;
    QString m_school;
    QString m_schoolName;

    void signInAsAdmin() { apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token}); }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        m_school = QStringLiteral("acc e2e ") + uniqueSuffix();
        m_schoolName = QStringLiteral("مدرسة الفجر ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + m_school, {{"name", m_schoolName}, {"createdAt", "2099-01-01T00:00:00.000Z"}});
        m_admin = makeAccount(QStringLiteral("e2e.admin"), {{"role", "superAdmin"}, {"username", "e2eadmin" + uniqueSuffix()}});
    }

    void usersListSortsAndProtects()
    {
        const Account teacher = makeAccount(QStringLiteral("e2e.teacher"), {{"role", "teacher"}, {"fullName", "مدرس الحذف"}});
        signInAsAdmin();
        ShownPage<UsersManagementPage> shown;
        auto &navigator = shown.navigator;
        auto *page = shown.page;
        QTRY_VERIFY_WITH_TIMEOUT(page->gate() == UsersManagementPage::Gate::Allowed && !page->shownUsers().isEmpty(), 20000);
        QStringList roles;
        for (const QJsonObject &u : page->shownUsers())
            roles << u.value(QStringLiteral("role")).toString();
        QStringList sorted = roles;
        std::stable_sort(sorted.begin(), sorted.end());
        QCOMPARE(roles, sorted);
        // The administrators' delete buttons are disabled; a teacher's is not. (The list is rebuilt at every change of
        // the collection, so the cards are looked at once it has settled.)
        QTest::qWait(300);
        QWidget *adminCard = nullptr;
        QWidget *teacherCard = nullptr;
        for (QWidget *card : page->cards()) {
            if (card->property("documentId").toString() == m_admin.uid)
                adminCard = card;
            if (card->property("documentId").toString() == teacher.uid)
                teacherCard = card;
        }
        QVERIFY(adminCard && teacherCard);
        QVERIFY(!adminCard->findChild<QPushButton *>(QStringLiteral("deleteUser"))->isEnabled());
        QVERIFY(teacherCard->findChild<QPushButton *>(QStringLiteral("deleteUser"))->isEnabled());
        // Deleting the teacher removes the record and its sign-in account; the list follows.
        QJsonObject shownTeacher;
        for (const QJsonObject &u : page->shownUsers())
            if (u.value(QStringLiteral("_documentId")).toString() == teacher.uid)
                shownTeacher = u;
        page->deleteUser(shownTeacher);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(navigator)), 10000);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(UsersManagementPage::deleted), 20000);
        QVERIFY(!readDoc(teacher.path()));
        QVERIFY(!authUserExists(teacher.email));
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QJsonObject &u : page->shownUsers())
                if (u.value(QStringLiteral("_documentId")).toString() == teacher.uid)
                    return false;
            return true;
        }(), 10000);
        apptest::signOutLocally();
    }

    // A user added in the form gets its sign-in account with the typed password at once, under one record: nobody
    // can claim it at a first sign-in, and no second record appears.
    void theFormMakesTheSignInAccountWithTheRecord()
    {
        signInAsAdmin();
        ShownPage<AddUserPage> shown;
        auto *page = shown.page;
        QTRY_COMPARE_WITH_TIMEOUT(page->gate(), AddUserPage::Gate::Allowed, 20000);
        QCOMPARE(page->passwordField()->text(), QString());
        const QString username = QStringLiteral("tch") + uniqueSuffix().toLower();
        const QString email = username + QStringLiteral("@school.example");
        page->nameField()->setText(QStringLiteral("مدرس جديد"));
        page->emailField()->setText(QStringLiteral(" ") + email.toUpper());
        page->usernameField()->setText(username);
        page->passwordField()->setText(QStringLiteral("1234"));
        QVERIFY(apptest::await(page->saveButton()->run()));
        QVERIFY(SeftaMessageBar::of(page)->history().contains(QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف")));
        page->passwordField()->setText(QStringLiteral("Teach-pass-1"));
        QVERIFY(apptest::await(page->saveButton()->run()));
        QVERIFY(authPasswordIs(email, QStringLiteral("Teach-pass-1")));
        auto db = Backend::shared().superuser();
        const sefta::pg::PgResult rows = db->exec("SELECT d.document_id, u.id::text FROM public.sefta_documents d JOIN auth.users u ON lower(u.email) = $1 "
                                                  "WHERE d.collection_path = 'users' AND d.data ->> 'username' = $2",
                                                  {email.toUtf8(), username.toUtf8()});
        QCOMPARE(rows.rows(), 1);
        QCOMPARE(rows.text(0, 0), rows.text(0, 1));
        QVERIFY(!readDoc(QStringLiteral("users/") + rows.text(0, 0))->contains(QStringLiteral("password")));
        apptest::signOutLocally();
    }

    void theListIsRefusedToOthers()
    {
        const Account manager = makeAccount(QStringLiteral("e2e.mgr"), {{"role", "manager"}, {"schoolId", m_school}});
        apptest::signIn(apptest::DbUser{manager.uid, manager.email, manager.token});
        ShownPage<UsersManagementPage> shown;
        auto *page = shown.page;
        QTRY_COMPARE_WITH_TIMEOUT(page->gate(), UsersManagementPage::Gate::NotAllowed, 20000);
        QVERIFY(page->findChild<QLabel *>(QStringLiteral("notAllowedText")));
        apptest::signOutLocally();
    }
    void aManagerMadeInThePageSignsIn()
    {
        signInAsAdmin();
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        ShownPage<ManagersAdminPage> shown;
        auto &navigator = shown.navigator;
        auto *page = shown.page;
        const QString username = QStringLiteral("mgr") + uniqueSuffix().toLower();
        SeftaModal *m = openAccountDialog(navigator, page->addButton(), QStringLiteral("مدير الفجر"), username, QStringLiteral("12345"));
        QVERIFY(m);
        auto *school = m->findChild<QComboBox *>(QStringLiteral("school"));
        QVERIFY(school);
        const int index = school->findText(m_schoolName);
        QVERIFY(index >= 0);
        school->setCurrentIndex(index);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        // Five characters keep the dialog open with its reason.
        QVERIFY(!m->isFinished());
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("كلمة المرور 6 أحرف على الأقل"));
        fill(m, "password", QStringLiteral("Fajr-pass-1"));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تمت إضافة المدير وربطه بالمدرسة")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!page->cards().isEmpty(), 10000);
        QCOMPARE(readDoc(QStringLiteral("schools/") + m_school)->value(QStringLiteral("managerUsername")).toString(), username);
        apptest::signOutLocally();

        AuthGate *gate = nullptr;
        auto *home = qobject_cast<ManagerHomePage *>(signInThroughTheLoginPage(navigator, username, QStringLiteral("Fajr-pass-1"), gate));
        QVERIFY(home);
        QTRY_COMPARE_WITH_TIMEOUT(home->state(), ManagerHomePage::State::Ready, 20000);
        QCOMPARE(ManagerSchoolScope::idsOf(home->visibleSchools()), QStringList{m_school});
        apptest::await(AuthService::signOut());
    }

    // The edit dialog was opened on a card read before another administrator switched the account off: saving the
    // new name keeps the account off (the edit sends only what its dialog holds).
    void anEditNeverSwitchesTheAccountOnAgain()
    {
        signInAsAdmin();
        const QString username = QStringLiteral("mgroff") + uniqueSuffix().toLower();
        const Account manager = makeAccount(QStringLiteral("e2e.mgroff"), {{"role", "manager"}, {"fullName", "مدير الإيقاف"}, {"username", username},
                                                                       {"schoolId", m_school}, {"schoolIds", QJsonArray{m_school}},
                                                                       {"isActive", true}});
        ShownPage<ManagersAdminPage> shown;
        auto *page = shown.page;
        const QString path = QStringLiteral("users/") + manager.uid;
        QJsonObject card = *readDoc(path);
        card.insert(QStringLiteral("_documentId"), manager.uid);
        QJsonObject off = card;
        off.remove(QStringLiteral("_documentId"));
        off.insert(QStringLiteral("isActive"), false);
        putDoc(path, off);

        SeftaPageTask::run(page, nullptr, [page, card]() { return page->editManager(card); });
        SeftaModal *m = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (m = openModal(shown.navigator)) != nullptr; }, 10000));
        fill(m, "name", QStringLiteral("مدير بعد التعديل"));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(readDoc(path)->value(QStringLiteral("fullName")).toString(), QStringLiteral("مدير بعد التعديل"), 20000);
        QCOMPARE(readDoc(path)->value(QStringLiteral("isActive")), QJsonValue(false));
        apptest::signOutLocally();
    }

    // A manager of two schools (the second linked on the link page): the edit dialog opened on its card renames it,
    // and both schools stay linked, the school naming the manager by its new name. Another administrator renames the
    // manager while a second dialog, opened on the old card, is open: that dialog's save is refused with the reason
    // and stays with what was typed, nothing stored.
    void anEditKeepsEveryLinkedSchool()
    {
        signInAsAdmin();
        const QString second = QStringLiteral("acc edit2 ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + second, {{"name", "مدرسة الرافدين"}});
        const QString username = QStringLiteral("mgrtwo") + uniqueSuffix().toLower();
        const Account manager = makeAccount(QStringLiteral("e2e.mgrtwo"), {{"role", "manager"}, {"fullName", "مدير المدرستين"}, {"username", username},
                                                                       {"schoolId", m_school}, {"schoolName", m_schoolName},
                                                                       {"schoolIds", QJsonArray{m_school, second}},
                                                                       {"schoolNames", QJsonArray{m_schoolName, QStringLiteral("مدرسة الرافدين")}}});
        ShownPage<ManagersAdminPage> shown;
        auto *page = shown.page;
        const QString path = manager.path();
        QJsonObject card = *readDoc(path);
        card.insert(QStringLiteral("_documentId"), manager.uid);

        SeftaPageTask::run(page, nullptr, [page, card]() { return page->editManager(card); });
        SeftaModal *m = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (m = openModal(shown.navigator)) != nullptr; }, 10000));
        fill(m, "name", QStringLiteral("مدير بعد التعديل"));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم تعديل بيانات المدير ونقل الصلاحية")), 20000);
        QJsonObject stored = *readDoc(path);
        QCOMPARE(stored.value(QStringLiteral("fullName")).toString(), QStringLiteral("مدير بعد التعديل"));
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_school, second}));
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{m_schoolName, QStringLiteral("مدرسة الرافدين")}));
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_school);
        QCOMPARE(readDoc(QStringLiteral("schools/") + m_school)->value(QStringLiteral("managerName")).toString(), QStringLiteral("مدير بعد التعديل"));
        QTRY_VERIFY_WITH_TIMEOUT(openModal(shown.navigator) == nullptr, 10000);

        // The old card, after another administrator renamed the manager.
        QJsonObject other = *readDoc(path);
        other.insert(QStringLiteral("fullName"), QStringLiteral("اسم من مدير آخر"));
        putDoc(path, other);
        stored = *readDoc(path);
        SeftaPageTask::run(page, nullptr, [page, card]() { return page->editManager(card); });
        QVERIFY(QTest::qWaitFor([&] { return (m = openModal(shown.navigator)) != nullptr; }, 10000));
        fill(m, "name", QStringLiteral("اسم من نافذة قديمة"));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        auto *error = m->findChild<QLabel *>(QStringLiteral("error"));
        QVERIFY(QTest::qWaitFor([&] { return !error->isHidden() && error->text().contains(QStringLiteral("تغيّر حساب المستخدم منذ فتحه، أعد التحميل")); }, 20000));
        QVERIFY(!m->isFinished());
        QCOMPARE(m->findChild<QWidget *>(QStringLiteral("name"))->findChild<QLineEdit *>()->text(), QStringLiteral("اسم من نافذة قديمة"));
        QCOMPARE(*readDoc(path), stored);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("cancel")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(openModal(shown.navigator) == nullptr, 10000);
        apptest::signOutLocally();
    }

    // The managers page's delete, confirmed: the manager's school loses its link to it, a listed school another manager
    // took since keeps that manager's, and the profile and its sign-in account go, in one server call.
    void aDeleteTakesTheSchoolLinkAway()
    {
        signInAsAdmin();
        const QString home = QStringLiteral("acc del ") + uniqueSuffix();
        const QString taken = QStringLiteral("acc deltaken ") + uniqueSuffix();
        const Account manager = makeAccount(QStringLiteral("e2e.mgrdel"), {{"role", "manager"}, {"fullName", "مدير للحذف"},
                                                                       {"schoolId", home}, {"schoolIds", QJsonArray{home, taken}}});
        putDoc(QStringLiteral("schools/") + home, {{"name", "مدرسة الحذف"}, {"managerId", manager.uid}, {"managerUid", manager.uid},
                                                  {"managerName", "مدير للحذف"}});
        putDoc(QStringLiteral("schools/") + taken, {{"name", "مدرسة مدير آخر"}, {"managerId", "another-manager"}});
        ShownPage<ManagersAdminPage> shown;
        auto *page = shown.page;
        QJsonObject card = *readDoc(manager.path());
        card.insert(QStringLiteral("_documentId"), manager.uid);
        SeftaPageTask::run(page, nullptr, [page, card]() { return page->deleteManager(card); });
        SeftaModal *m = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (m = openModal(shown.navigator)) != nullptr; }, 10000));
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم حذف المدير")), 20000);
        QVERIFY(!readDoc(manager.path()));
        QVERIFY(!authUserExists(manager.email));
        const QJsonObject school = *readDoc(QStringLiteral("schools/") + home);
        QVERIFY(!school.contains(QStringLiteral("managerId")) && !school.contains(QStringLiteral("managerName")));
        QCOMPARE(readDoc(QStringLiteral("schools/") + taken)->value(QStringLiteral("managerId")).toString(), QStringLiteral("another-manager"));
        apptest::signOutLocally();
    }

    void aMonitorMadeInThePageSignsIn()
    {
        signInAsAdmin();
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        ShownPage<MonitorAccountsAdminPage> shown;
        auto &navigator = shown.navigator;
        auto *page = shown.page;
        const QString username = QStringLiteral("mon") + uniqueSuffix().toLower();
        SeftaModal *m = openAccountDialog(navigator, page->addButton(), QStringLiteral("متابعة الفجر"), QStringLiteral("  ") + username.toUpper(),
                                          QStringLiteral("Watch-pass-1"));
        QVERIFY(m);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(
                                     QStringLiteral("تم إنشاء حساب المتابعة؛ اربطه بالمدارس من زر «ربط المدارس»")),
                                 20000);
        QJsonObject monitor;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QJsonObject &u : page->shownMonitors())
                if (u.value(QStringLiteral("username")).toString() == username)
                    monitor = u;
            return !monitor.isEmpty();
        }(), 10000);
        QCOMPARE(monitor.value(QStringLiteral("readOnly")), QJsonValue(true));
        QVERIFY(!monitor.contains(QStringLiteral("password")));
        // Link it to the school.
        page->linkDirectSchools(monitor);
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(navigator)), 10000);
        auto *box = m->findChild<QCheckBox *>(QStringLiteral("school_") + m_school);
        QVERIFY(box);
        auto *confirm = m->findChild<QPushButton *>(QStringLiteral("confirm"));
        QVERIFY(!confirm->isEnabled());
        box->setChecked(true);
        QCOMPARE(confirm->text(), QStringLiteral("ربط 1 مدرسة"));
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم ربط حساب المتابعة بالمدارس المحددة")), 20000);
        const QJsonObject stored = *readDoc(QStringLiteral("users/") + monitor.value(QStringLiteral("_documentId")).toString());
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_school);
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), QJsonArray{m_schoolName});
        apptest::signOutLocally();

        AuthGate *gate = nullptr;
        QVERIFY(qobject_cast<MonitorHomePage *>(signInThroughTheLoginPage(navigator, username, QStringLiteral("Watch-pass-1"), gate)));
        apptest::await(AuthService::signOut());
    }

    // The link page read the manager with one school; another administrator links a second meanwhile; the page links
    // a third: all three stay, each with its name. Linking the second again changes nothing and says so; a school
    // deleted after it was chosen is refused with its reason, the lists as they were.
    void aLinkKeepsASchoolLinkedSinceThePageOpened()
    {
        signInAsAdmin();
        const QString second = QStringLiteral("acc link2 ") + uniqueSuffix();
        const QString third = QStringLiteral("acc link3 ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + second, {{"name", "مدرسة الثانية"}});
        putDoc(QStringLiteral("schools/") + third, {{"name", "مدرسة الثالثة"}});
        const Account manager = makeAccount(QStringLiteral("e2e.mgrlink"), {{"role", "manager"}, {"fullName", "مدير الربط"},
                                                                        {"schoolIds", QJsonArray{m_school}}, {"schoolNames", QJsonArray{m_schoolName}}});
        const QString path = manager.path();
        auto linkPage = [&](ShownPage<LinkManagerSchoolPage> &shown, const QString &school) {
            return QTest::qWaitFor([&] {
                for (const QJsonObject &s : shown.page->shownSchools())
                    if (s.value(QStringLiteral("_documentId")).toString() == school || s.value(QStringLiteral("id")).toString() == school)
                        return shown.page->currentSchoolIds() == QStringList{m_school};
                return false;
            }, 20000);
        };
        {
            ShownPage<LinkManagerSchoolPage> shown(manager.uid);
            QVERIFY(linkPage(shown, third));
            QJsonObject other = *readDoc(path);
            other.insert(QStringLiteral("schoolIds"), QJsonArray{m_school, second});
            other.insert(QStringLiteral("schoolNames"), QJsonArray{m_schoolName, QStringLiteral("مدرسة الثانية")});
            putDoc(path, other);
            shown.page->choose(third);
            QVERIFY(apptest::await(shown.page->saveButton()->run()));
            QVERIFY(SeftaMessageBar::of(shown.page)->history().contains(QStringLiteral("تم ربط المدير بالمدرسة")));
        }
        QJsonObject stored = *readDoc(path);
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_school, second, third}));
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(),
                 (QJsonArray{m_schoolName, QStringLiteral("مدرسة الثانية"), QStringLiteral("مدرسة الثالثة")}));
        {
            ShownPage<LinkManagerSchoolPage> shown(manager.uid);
            QVERIFY(QTest::qWaitFor([&] { return shown.page->currentSchoolIds().size() == 3 && !shown.page->shownSchools().isEmpty(); }, 20000));
            shown.page->choose(second);
            QVERIFY(apptest::await(shown.page->saveButton()->run()));
            QVERIFY(SeftaMessageBar::of(shown.page)->history().contains(QStringLiteral("المدير مرتبط بهذه المدرسة مسبقاً")));
        }
        QCOMPARE(*readDoc(path), stored);
        const QString doomed = QStringLiteral("acc link4 ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + doomed, {{"name", "مدرسة ستحذف"}});
        {
            ShownPage<LinkManagerSchoolPage> shown(manager.uid);
            QVERIFY(QTest::qWaitFor([&] {
                for (const QJsonObject &s : shown.page->shownSchools())
                    if (s.value(QStringLiteral("name")).toString() == QStringLiteral("مدرسة ستحذف"))
                        return true;
                return false;
            }, 20000));
            shown.page->choose(doomed);
            QCOMPARE(shown.page->chosenSchoolId(), doomed);
            putDoc(QStringLiteral("schools/") + doomed, {{"name", "مدرسة ستحذف"}, {"_deleted", true}});
            apptest::await(shown.page->saveButton()->run());
            const QStringList said = SeftaMessageBar::of(shown.page)->history() + SeftaMessageBar::of(shown.page)->pending();
            QVERIFY2(!said.isEmpty() && said.last().contains(QStringLiteral("المدرسة غير موجودة")), qPrintable(said.join(QLatin1Char('|'))));
        }
        QCOMPARE(*readDoc(path), stored);
        apptest::signOutLocally();
    }

    // The monitors page listed a monitor of two schools; another administrator adds a third meanwhile; the dialog,
    // opened on the card as listed, removes the second: the first and the third stay.
    void aMonitorsSchoolsChangeOnTheListsAsStored()
    {
        signInAsAdmin();
        const QString second = QStringLiteral("acc mon2 ") + uniqueSuffix();
        const QString third = QStringLiteral("acc mon3 ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + second, {{"name", "مدرسة المتابعة الثانية"}});
        putDoc(QStringLiteral("schools/") + third, {{"name", "مدرسة المتابعة الثالثة"}});
        const QString username = QStringLiteral("monlists") + uniqueSuffix().toLower();
        const Account monitor = makeAccount(QStringLiteral("e2e.monlists"), {{"role", "monitor"}, {"username", username}, {"readOnly", true},
                                                                         {"monitorScopeType", "directSchools"},
                                                                         {"schoolIds", QJsonArray{m_school, second}},
                                                                         {"schoolNames", QJsonArray{m_schoolName, QStringLiteral("مدرسة المتابعة الثانية")}}});
        ShownPage<MonitorAccountsAdminPage> shown;
        QJsonObject card;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QJsonObject &u : shown.page->shownMonitors())
                if (u.value(QStringLiteral("username")).toString() == username)
                    card = u;
            return !card.isEmpty();
        }(), 20000);
        QJsonObject other = *readDoc(monitor.path());
        other.insert(QStringLiteral("schoolIds"), QJsonArray{m_school, second, third});
        other.insert(QStringLiteral("schoolNames"), QJsonArray{m_schoolName, QStringLiteral("مدرسة المتابعة الثانية"), QStringLiteral("مدرسة المتابعة الثالثة")});
        putDoc(monitor.path(), other);
        shown.page->linkDirectSchools(card);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(shown.navigator)), 10000);
        auto *box = m->findChild<QCheckBox *>(QStringLiteral("school_") + second);
        QVERIFY(box && box->isChecked());
        box->setChecked(false);
        QTest::mouseClick(m->findChild<QPushButton *>(QStringLiteral("confirm")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(shown.page)->history().contains(QStringLiteral("تم ربط حساب المتابعة بالمدارس المحددة")), 20000);
        const QJsonObject stored = *readDoc(monitor.path());
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_school, third}));
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{m_schoolName, QStringLiteral("مدرسة المتابعة الثالثة")}));
        apptest::signOutLocally();
    }

    // The user form opened on an account; another administrator renames it and switches it off meanwhile. The form's
    // rename is refused in the band, the typed name kept and nothing stored; "إعادة التحميل" shows the account as it
    // is now; a username change then goes through and the account stays off.
    void aStaleUserEditShowsTheBandAndKeepsTheForm()
    {
        signInAsAdmin();
        const QString username = QStringLiteral("stale") + uniqueSuffix().toLower();
        const Account target = makeAccount(QStringLiteral("e2e.stale"), {{"role", "manager"}, {"fullName", "الاسم كما قرئ"}, {"name", "الاسم كما قرئ"},
                                                                     {"username", username}, {"isActive", true}});
        QJsonObject profile = *readDoc(target.path());
        if (!profile.contains(QStringLiteral("email"))) {
            profile.insert(QStringLiteral("email"), target.email);
            putDoc(target.path(), profile);
        }
        ShownPage<AddUserPage> shown(target.uid);
        auto *page = shown.page;
        QTRY_COMPARE_WITH_TIMEOUT(page->gate(), AddUserPage::Gate::Allowed, 20000);
        QCOMPARE(page->nameField()->text(), QStringLiteral("الاسم كما قرئ"));
        QVERIFY(page->activeSwitch()->isChecked());
        QJsonObject other = *readDoc(target.path());
        other.insert(QStringLiteral("fullName"), QStringLiteral("اسم من مدير آخر"));
        other.insert(QStringLiteral("isActive"), false);
        putDoc(target.path(), other);

        page->nameField()->setText(QStringLiteral("اسم من هذه الصفحة"));
        QVERIFY(apptest::await(page->saveButton()->run()));
        QTRY_VERIFY_WITH_TIMEOUT(page->staleNotice()->isVisible(), 10000);
        QCOMPARE(page->staleNotice()->text(), QStringLiteral("تغيّر حساب المستخدم منذ فتحه، أعد التحميل"));
        QCOMPARE(page->nameField()->text(), QStringLiteral("اسم من هذه الصفحة"));
        QCOMPARE(*readDoc(target.path()), other);

        QTest::mouseClick(page->staleNotice()->reloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->gate() == AddUserPage::Gate::Allowed && page->nameField()
                                     && page->nameField()->text() == QStringLiteral("اسم من مدير آخر"), 20000);
        QVERIFY(!page->staleNotice()->isVisible());
        QVERIFY(!page->activeSwitch()->isChecked());
        page->usernameField()->setText(username + QStringLiteral("2"));
        QVERIFY(apptest::await(page->saveButton()->run()));
        QTRY_COMPARE_WITH_TIMEOUT(readDoc(target.path())->value(QStringLiteral("username")).toString(), username + QStringLiteral("2"), 20000);
        QCOMPARE(readDoc(target.path())->value(QStringLiteral("isActive")), QJsonValue(false));
        QCOMPARE(readDoc(target.path())->value(QStringLiteral("fullName")).toString(), QStringLiteral("اسم من مدير آخر"));
        apptest::signOutLocally();
    }

};

QTEST_MAIN(AdminAccountsEndToEnd)
#include "test_admin_accounts_e2e.moc"
