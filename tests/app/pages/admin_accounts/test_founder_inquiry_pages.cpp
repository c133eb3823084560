// The administrator's founder and reception account pages against the local backend: the start passes bring stored
// records of earlier forms into the present one (and the list shows them), an account made in the page holds the
// fields of its kind and no password and then signs in through the sign-in page onto its own home, the schools change
// with ids of vanished schools kept, refusals come back with their Arabic messages, and the pages pass the layout
// check. The pure rules (names, school keys, card texts) are checked from tables.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "modal_test_support.h"
#include "page_layout_check.h"
#include "pages/admin_accounts/founder_accounts_admin_page.h"
#include "pages/admin_accounts/inquiry_accounts_admin_page.h"
#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/founder_home/founder_home_page.h"
#include "pages/inquiry_home/inquiry_home_page.h"
#include "platform/secure_storage.h"
#include "sefta_app_routes.h"
#include "services/admin/admin_account_service.h"
#include "services/auth/auth_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Returns the first listed account whose text under the key equals the value, or an empty object.
// Callers poll it with isEmpty() because the list fills in later. A missing key reads as an empty
// text, so the value looked for must not be empty.
QJsonObject shownWith(const OversightAccountsAdminPage *page, const char *key, const QString &value)
{
    for (const QJsonObject &u : page->shownAccounts())
        if (u.value(QLatin1String(key)).toString() == value)
            return u;
    return {};
}

// Finds a card by the document id kept in its "documentId" property, or gives nullptr while there
// is none. After a save the tests look the card up again instead of keeping the pointer.
QWidget *cardOf(const OversightAccountsAdminPage *page, const QString &documentId)
{
    for (QWidget *card : page->cards())
        if (card->property("documentId").toString() == documentId)
            return card;
    return nullptr;
}

} // namespace

// The table tests call OversightAccountRules directly and need no page. The two long tests each
// put an earlier-form record in the store, sign in as the administrator, open the page, wait for
// its start pass, create an account, change its schools and finally sign in as that account. They
// share the two schools and the administrator made in initTestCase, and each signs out at its end
// so that the next one starts with no session.
class FounderInquiryPagesTest : public QObject
{
    Q_OBJECT

    Account m_admin;
    // The suffix goes into the ids, usernames and school names of a run, so records left in the
    // backend by another run don't match.
    QString m_sfx, m_schoolA, m_schoolB, m_nameA, m_nameB;

    void signInAsAdmin() { apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token}); }

    // Opens the creation dialog, types the fields and goes on; answers the school picker that follows.
    SeftaModal *createUntilPicker(OversightAccountsAdminPage *page, const QString &name, const QString &username, const QString &password)
    {
        // Failures are reported with qWarning and nullptr, as QVERIFY returns without a value and
        // doesn't fit a method that returns a pointer. Callers must check the result before using
        // it.
        if (!page->addButton()->isEnabled()) {
            qWarning("the add button is disabled");
            return nullptr;
        }
        page->addButton()->click();
        SeftaModal *m = nullptr;
        if (!QTest::qWaitFor([&] { return (m = openModal(page)) != nullptr; }, 10000)) {
            qWarning("no creation dialog");
            return nullptr;
        }
        fill(m, "name", name);
        fill(m, "username", username);
        fill(m, "password", password);
        button(m, "confirm")->click();
        SeftaModal *picker = nullptr;
        // The form may be deleted once it is finished, so a null pointer counts as closed. Without
        // this condition openModal could answer the form itself and it would be taken for the
        // picker.
        QPointer<SeftaModal> form(m);
        if (!QTest::qWaitFor([&] { return (!form || form->isFinished()) && (picker = openModal(page)) != nullptr; }, 30000)) {
            // A form that refused the values never finishes and ends up here as well; the page's
            // messages help to tell the cases apart.
            qWarning("no school choice; messages: %s", qPrintable(SeftaMessageBar::of(page)->history().join(QLatin1String(" | "))));
            return nullptr;
        }
        return picker;
    }

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        // Must come first, since the ids, the names and the administrator's username below are
        // built from it.
        m_sfx = uniqueSuffix();
        // Ids whose order differs from the names' order: the names follow the school list, the ids the choice.
        m_schoolA = QStringLiteral("fip_z_") + m_sfx;
        m_schoolB = QStringLiteral("fip_a_") + m_sfx;
        // By name school A comes before B, by id B comes before A. A wrong sort key therefore
        // shows up as a swapped schoolNames list.
        m_nameA = QStringLiteral("أ مدرسة الرواد ") + m_sfx;
        m_nameB = QStringLiteral("ب ثانوية الفجر ") + m_sfx;
        putDoc(QStringLiteral("schools/") + m_schoolA, {{"name", m_nameA}});
        putDoc(QStringLiteral("schools/") + m_schoolB, {{"name", m_nameB}});
        m_admin = makeAccount(QStringLiteral("fip.admin"), {{"role", "superAdmin"}, {"username", "fipadmin" + m_sfx}});
    }

    // The rows fix how the marks rank: a founder role, then appRole, then accountType when there
    // is no appRole, and a true isFounder whatever the role is.
    void founderTest_data()
    {
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<bool>("founder");
        QTest::newRow("role founder, trimmed") << QJsonObject{{"role", " founder "}} << true;
        QTest::newRow("appRole founder") << QJsonObject{{"role", "investor"}, {"appRole", "founder"}} << true;
        QTest::newRow("accountType without appRole") << QJsonObject{{"role", "investor"}, {"accountType", "founder"}} << true;
        // A present appRole settles the matter: "owner" is not a founder, and the accountType
        // beside it is not asked.
        QTest::newRow("appRole comes first") << QJsonObject{{"appRole", "owner"}, {"accountType", "founder"}} << false;
        QTest::newRow("isFounder on another role") << QJsonObject{{"role", "manager"}, {"isFounder", true}} << true;
        // Only the JSON value true counts; the text "true" does not.
        QTest::newRow("isFounder as text") << QJsonObject{{"role", "investor"}, {"isFounder", "true"}} << false;
        QTest::newRow("owner") << QJsonObject{{"role", "investor"}} << false;
    }

    void founderTest()
    {
        QFETCH(QJsonObject, user);
        QFETCH(bool, founder);
        QCOMPARE(OversightAccountRules::isFounder(user), founder);
    }

    // Each row gives the ticked ids and the keys expected from them. schoolId and schoolName are
    // filled only when exactly one id is chosen.
    void schoolKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("chosen");
        QTest::addColumn<QString>("schoolId");
        QTest::addColumn<QString>("schoolName");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("one school") << int(OversightAccountKind::Founder) << QStringList{"s2"} << "s2" << "ب" << QStringList{"ب"};
        // The ids keep the order of choice, s2 then s1, while the names follow the sorted schools:
        // أ of s1 before ب of s2.
        QTest::newRow("two: names in list order") << int(OversightAccountKind::Founder) << QStringList{"s2", "s1"} << "" << ""
                                                  << QStringList{"أ", "ب"};
        // Two ids are chosen, so the one-school keys are empty although only s1 still exists and
        // has a name.
        QTest::newRow("a vanished id is kept without a name") << int(OversightAccountKind::Inquiry) << QStringList{"gone", "s1"} << ""
                                                              << "" << QStringList{"أ"};
        QTest::newRow("blank name: founders say مدرسة") << int(OversightAccountKind::Founder) << QStringList{"s3"} << "s3" << "مدرسة"
                                                        << QStringList{"مدرسة"};
        // The expected list holds one empty name, which is not the same as an empty list.
        QTest::newRow("blank name: reception keeps it empty") << int(OversightAccountKind::Inquiry) << QStringList{"s3"} << "s3" << ""
                                                              << QStringList{""};
    }

    void schoolKeys()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, chosen);
        QFETCH(QString, schoolId);
        QFETCH(QString, schoolName);
        QFETCH(QStringList, names);
        const auto k = OversightAccountKind(kind);
        // The schools are given out of order, and s1 has its name under "schoolName". The row with
        // two schools passes only if the list is sorted and that second key is read as well.
        const QList<QJsonObject> schools = OversightAccountRules::sortedSchools(
            k, {{{"_documentId", "s2"}, {"name", "ب"}}, {{"_documentId", "s3"}, {"name", "   "}}, {{"_documentId", "s1"}, {"schoolName", "أ"}}});
        const QJsonObject keys = OversightAccountRules::schoolFields(k, chosen, schools);
        QCOMPARE(keys.value(QStringLiteral("schoolIds")).toArray(), QJsonArray::fromStringList(chosen));
        QCOMPARE(keys.value(QStringLiteral("schoolId")).toString(), schoolId);
        QCOMPARE(keys.value(QStringLiteral("schoolName")).toString(), schoolName);
        QJsonArray expected;
        for (const QString &n : names)
            expected.append(n);
        QCOMPARE(keys.value(QStringLiteral("schoolNames")).toArray(), expected);
    }

    void cardTexts_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QJsonObject>("user");
        QTest::addColumn<QString>("subtitle");
        // The count comes from the ids and skips blank ones: "a", "b" and "gone" make 3. The names
        // line shows just the two stored names, so the two numbers may differ.
        QTest::newRow("founder") << int(OversightAccountKind::Founder)
                                 << QJsonObject{{"username", "f1"}, {"schoolIds", QJsonArray{"a", " ", "b", "gone"}},
                                                {"schoolNames", QJsonArray{"أ", "ب"}}}
                                 << "f1\n3 مدارس\nأ • ب";
        // Without a username or names those lines drop out entirely, leaving no empty line, but a
        // founder's count stays even at 0.
        QTest::newRow("founder without username or names") << int(OversightAccountKind::Founder) << QJsonObject{} << "0 مدارس";
        QTest::newRow("reception") << int(OversightAccountKind::Inquiry)
                                   << QJsonObject{{"username", "r1"}, {"schoolNames", QJsonArray{"أ", "ب"}}} << "r1\nأ • ب";
        // A reception card has no count; when there are no names a sentence takes their place.
        QTest::newRow("reception without schools") << int(OversightAccountKind::Inquiry) << QJsonObject{{"username", "r1"}}
                                                   << "r1\nلا توجد مدارس مرتبطة";
    }

    void cardTexts()
    {
        QFETCH(int, kind);
        QFETCH(QJsonObject, user);
        QFETCH(QString, subtitle);
        QCOMPARE(OversightAccountRules::cardSubtitle(OversightAccountKind(kind), user), subtitle);
    }

    void theFounderPageConvertsCreatesAndChangesSchools()
    {
        // A founder record of the earlier form is listed and rewritten by the start pass.
        const QString legacy = QStringLiteral("fip_legacy_") + m_sfx;
        // The record has the role "founder" and no isFounder key. The pass has to turn it into
        // role "investor" with isFounder true.
        putDoc(QStringLiteral("users/") + legacy, {{"role", "founder"}, {"fullName", "مؤسس سابق " + m_sfx}, {"username", "legacy" + m_sfx}});
        // Comes before the page is made, because the start pass runs with the rights of whoever is
        // signed in.
        signInAsAdmin();
        MemorySecureStorage store;
        // Declared after the store, so it is destroyed before the store it points to.
        ScopedSecureStorage scoped(&store);
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(1280, 720);
        auto *page = new FounderAccountsAdminPage;
        navigator.resetTo(page);
        navigator.show();
        QVERIFY(page->createAction());
        QCOMPARE(page->createAction()->toolTip(), QStringLiteral("إنشاء مؤسس"));
        QCOMPARE(page->addButton()->text(), QStringLiteral("إضافة مؤسس"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isConverting(), 20000);
        // Reads the stored record again on each try, so the rewrite is proved in the backend and
        // not just in the page's list.
        QTRY_COMPARE_WITH_TIMEOUT(readDoc(QStringLiteral("users/") + legacy)->value(QStringLiteral("role")).toString(), QStringLiteral("investor"), 10000);
        QCOMPARE(readDoc(QStringLiteral("users/") + legacy)->value(QStringLiteral("isFounder")), QJsonValue(true));
        QTRY_VERIFY_WITH_TIMEOUT(!shownWith(page, "_documentId", legacy).isEmpty(), 20000);

        // Kept in lower case for the later comparisons. It is typed in capitals with blanks around
        // it, so finding the account under this value shows that the input was trimmed and
        // lowered.
        const QString username = QStringLiteral("fnd") + m_sfx.toLower();
        // Five characters with blanks around them keep the dialog open with the reason.
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(page)), 10000);
        fill(m, "name", QStringLiteral("  مؤسس الرواد  "));
        fill(m, "username", QStringLiteral("  ") + username.toUpper() + QStringLiteral(" "));
        // Nine characters as typed but five once trimmed, so a check on the raw length would
        // wrongly accept it.
        fill(m, "password", QStringLiteral("  12345  "));
        button(m, "confirm")->click();
        QVERIFY(!m->isFinished());
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
        // The password is still too short at this point, yet the message is about the name: the
        // missing name is reported first.
        fill(m, "name", QString());
        button(m, "confirm")->click();
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("اكتب اسم المؤسس واسم المستخدم"));
        fill(m, "name", QStringLiteral("  مؤسس الرواد  "));
        fill(m, "password", QStringLiteral(" Found-pass-1 "));
        button(m, "confirm")->click();
        SeftaModal *picker = nullptr;
        QPointer<SeftaModal> form(m);
        QTRY_VERIFY2_WITH_TIMEOUT((!form || form->isFinished()) && (picker = openModal(page)),
                                  qPrintable(SeftaMessageBar::of(page)->history().join(QLatin1String(" | "))), 30000);
        // Nothing is ticked yet, and an account without a school can't be confirmed.
        QVERIFY(!button(picker, "confirm")->isEnabled());
        QCOMPARE(button(picker, "confirm")->text(), QStringLiteral("اعتماد المدارس"));
        auto *boxA = picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolA);
        QVERIFY(boxA);
        QCOMPARE(boxA->text(), m_nameA);
        boxA->setChecked(true);
        QVERIFY(button(picker, "confirm")->isEnabled());
        button(picker, "confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إنشاء حساب المؤسس وربطه بـ 1 مدارس")), 20000);
        QVERIFY(!page->isBusy());
        QJsonObject founder;
        // The message and the list are separate: the new account shows up once the list has caught
        // up, so this polls.
        QTRY_VERIFY_WITH_TIMEOUT(!(founder = shownWith(page, "username", username)).isEmpty(), 20000);
        const QString uid = founder.value(QStringLiteral("_documentId")).toString();
        const QJsonObject stored = *readDoc(QStringLiteral("users/") + uid);
        // The record's id and its uid field are the same value, which is also the id used for
        // every later read of this account.
        QCOMPARE(stored.value(QStringLiteral("uid")).toString(), uid);
        QCOMPARE(stored.value(QStringLiteral("fullName")).toString(), QStringLiteral("مؤسس الرواد"));
        QCOMPARE(stored.value(QStringLiteral("name")).toString(), QStringLiteral("مؤسس الرواد"));
        QCOMPARE(stored.value(QStringLiteral("email")).toString(), AuthService::usernameToEmail(username));
        QCOMPARE(stored.value(QStringLiteral("role")).toString(), QStringLiteral("investor"));
        QCOMPARE(stored.value(QStringLiteral("appRole")).toString(), QStringLiteral("founder"));
        QCOMPARE(stored.value(QStringLiteral("accountType")).toString(), QStringLiteral("founder"));
        QCOMPARE(stored.value(QStringLiteral("isFounder")), QJsonValue(true));
        QCOMPARE(stored.value(QStringLiteral("readOnly")), QJsonValue(true));
        QCOMPARE(stored.value(QStringLiteral("isActive")), QJsonValue(true));
        QCOMPARE(stored.value(QStringLiteral("mustChangePassword")), QJsonValue(false));
        // With a single school the one-school keys are filled beside the lists; they go empty
        // further down, when more schools are linked.
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_schoolA);
        QCOMPARE(stored.value(QStringLiteral("schoolName")).toString(), m_nameA);
        QCOMPARE(stored.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{m_schoolA});
        QVERIFY(!stored.value(QStringLiteral("createdAt")).toString().isEmpty());
        // The password must live only with the sign-in account: neither as a field of the record
        // nor as a stored hash. The next check signs for the trimmed form, without the blanks
        // typed around it.
        QVERIFY(!stored.contains(QStringLiteral("password")));
        QVERIFY(!passwordHashStored(QStringLiteral("users/") + uid));
        QVERIFY(authPasswordIs(AuthService::usernameToEmail(username), QStringLiteral("Found-pass-1")));

        // While the message shows, the floating button stands above it, in reach.
        if (SeftaMessageBar::current(page)) {
            // childAt() gives the topmost child at the point, so a message covering the button
            // would be found instead. An icon or label inside the button is fine, hence the
            // ancestor test.
            const QPoint centre = page->addButton()->geometry().center();
            QWidget *hit = page->childAt(centre);
            QVERIFY2(hit == page->addButton() || page->addButton()->isAncestorOf(hit), hit ? qPrintable(hit->objectName()) : "nothing");
        }
        // The same username again, typed in capitals: refused with the reason, nothing made.
        picker = createUntilPicker(page, QStringLiteral("مؤسس آخر"), username.toUpper(), QStringLiteral("Other-pass-1"));
        // The form itself accepts the taken username. The clash comes out only when the account is
        // made, after the schools are confirmed.
        QVERIFY(picker);
        picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolB)->setChecked(true);
        button(picker, "confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تعذر إنشاء حساب المؤسس: اسم المستخدم مستخدم سابقاً")),
                                 20000);
        QVERIFY(!page->isBusy());

        // Changing the schools keeps an id of a vanished school; the names follow the school list.
        QJsonObject withGone = stored;
        // Starts from the whole stored record and replaces one key, so the account keeps its other
        // fields.
        withGone.insert(QStringLiteral("schoolIds"), QJsonArray{m_schoolA, "fip_gone_" + m_sfx});
        putDoc(QStringLiteral("users/") + uid, withGone);
        // Waits until the list knows both ids, so that the edit starts from the account with the
        // vanished school.
        QTRY_VERIFY_WITH_TIMEOUT(shownWith(page, "username", username).value(QStringLiteral("schoolIds")).toArray().size() == 2, 20000);
        QWidget *card = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((card = cardOf(page, uid)), 10000);
        auto *edit = card->findChild<QToolButton *>(QStringLiteral("editSchools"));
        QCOMPARE(edit->toolTip(), QStringLiteral("المدارس المرتبطة"));
        QTest::mouseClick(edit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((picker = openModal(page)), 30000);
        QVERIFY(picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolA)->isChecked());
        // Enabled from the start, unlike in creation, because school A is already ticked.
        QVERIFY(button(picker, "confirm")->isEnabled());
        picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolB)->setChecked(true);
        // Meanwhile another administrator links one more school: this save keeps it (only the tick changed goes).
        const QString late = QStringLiteral("fip_late_") + m_sfx;
        putDoc(QStringLiteral("schools/") + late, {{"name", "ي مدرسة لاحقة"}});
        // The second argument holds the ids to add and the third those to remove, so this adds one
        // school and removes none.
        QVERIFY(apptest::await(AdminAccountService::changeUserSchools(uid, {late}, {})));
        button(picker, "confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم تحديث مدارس المؤسس")), 20000);
        const QJsonObject changed = *readDoc(QStringLiteral("users/") + uid);
        // The record had A and the vanished id, the other administrator appended the late one, and
        // this save appended B. Writing back the picker's ticks as a whole would have lost the
        // late school.
        QCOMPARE(changed.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_schoolA, "fip_gone_" + m_sfx, late, m_schoolB}));
        // Four ids but three names: the vanished school has none, and the others stand in the
        // order of the school list, not of the ids.
        QCOMPARE(changed.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{m_nameA, m_nameB, "ي مدرسة لاحقة"}));
        QCOMPARE(changed.value(QStringLiteral("readOnly")), QJsonValue(true));
        QCOMPARE(changed.value(QStringLiteral("schoolId")).toString(), QString());
        QCOMPARE(changed.value(QStringLiteral("schoolName")).toString(), QString());
        // The card is looked up on each try and tested for null first, as it may not be there at
        // that moment. Its count of 4 includes the vanished school.
        QTRY_VERIFY_WITH_TIMEOUT(cardOf(page, uid) && cardOf(page, uid)->findChild<QWidget *>(QStringLiteral("accountSubtitle"))
                                                          ->toolTip()
                                                          .contains(QStringLiteral("4 مدارس")),
                                 20000);
        apptest::signOutLocally();

        // The founder signs in through the sign-in page and lands on the founder home.
        auto *home = qobject_cast<FounderHomePage *>(signInThroughTheLoginPage(navigator, username, QStringLiteral("Found-pass-1")));
        QVERIFY(home);
        // Waits for the sign-out while the memory storage is still in place; the locals go away
        // right after.
        apptest::await(AuthService::signOut());
    }

    void theInquiryPageConvertsFirstThenCreates()
    {
        const QString legacy = QStringLiteral("fip_inq_legacy_") + m_sfx;
        // An earlier reception record: role "inquiry", readOnly true and no scope. After the pass
        // it must be a "monitor" with readOnly false and the scope "directSchools".
        putDoc(QStringLiteral("users/") + legacy, {{"role", "inquiry"}, {"fullName", "استعلامات سابقة " + m_sfx}, {"readOnly", true},
                                                   {"schoolIds", QJsonArray{m_schoolB}}});
        // An account marked only by appRole is not listed (the list follows accountType).
        const QString appRoleOnly = QStringLiteral("fip_inq_app_") + m_sfx;
        putDoc(QStringLiteral("users/") + appRoleOnly, {{"role", "monitor"}, {"appRole", "inquiry"}, {"fullName", "بلا نوع"}});
        signInAsAdmin();
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        navigator.resize(1280, 720);
        auto *page = new InquiryAccountsAdminPage;
        navigator.resetTo(page);
        navigator.show();
        // This page has no create action, unlike the founder page; accounts are added with the
        // button alone.
        QVERIFY(!page->createAction());
        QCOMPARE(page->addButton()->text(), QStringLiteral("إضافة حساب"));
        QTRY_VERIFY_WITH_TIMEOUT(!page->isConverting(), 20000);
        QJsonObject converted;
        QTRY_VERIFY_WITH_TIMEOUT(!(converted = shownWith(page, "_documentId", legacy)).isEmpty(), 20000);
        QCOMPARE(converted.value(QStringLiteral("role")).toString(), QStringLiteral("monitor"));
        QCOMPARE(converted.value(QStringLiteral("monitorScopeType")).toString(), QStringLiteral("directSchools"));
        QCOMPARE(converted.value(QStringLiteral("readOnly")), QJsonValue(false));
        // Checked only after the converted account has shown up. Before that the list might simply
        // be empty and the check would prove nothing.
        QVERIFY(shownWith(page, "_documentId", appRoleOnly).isEmpty());

        const QString username = QStringLiteral("inq") + m_sfx.toLower();
        SeftaModal *picker = createUntilPicker(page, QStringLiteral("استعلامات الرواد"), username, QStringLiteral("Desk-pass-1"));
        QVERIFY(picker);
        // The confirm text carries the number of ticked schools and follows every tick: 0 here, 1
        // after school B, and 2 in the edit below.
        QCOMPARE(button(picker, "confirm")->text(), QStringLiteral("ربط 0 مدرسة"));
        QVERIFY(!button(picker, "confirm")->isEnabled());
        picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolB)->setChecked(true);
        QCOMPARE(button(picker, "confirm")->text(), QStringLiteral("ربط 1 مدرسة"));
        button(picker, "confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم إنشاء حساب الاستعلامات وربطه بـ 1 مدرسة")), 20000);
        QJsonObject account;
        QTRY_VERIFY_WITH_TIMEOUT(!(account = shownWith(page, "username", username)).isEmpty(), 20000);
        const QString uid = account.value(QStringLiteral("_documentId")).toString();
        const QJsonObject stored = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(stored.value(QStringLiteral("role")).toString(), QStringLiteral("monitor"));
        QCOMPARE(stored.value(QStringLiteral("accountType")).toString(), QStringLiteral("inquiry"));
        QCOMPARE(stored.value(QStringLiteral("appRole")).toString(), QStringLiteral("inquiry"));
        QCOMPARE(stored.value(QStringLiteral("readOnly")), QJsonValue(false));
        QCOMPARE(stored.value(QStringLiteral("monitorScopeType")).toString(), QStringLiteral("directSchools"));
        // These keys must be present and hold an empty text. A missing key gives an undefined
        // value, which is not equal to an empty string.
        for (const char *key : {"monitorInvestorId", "monitorInvestorName", "parentInvestorId", "parentInvestorName"})
            QCOMPARE(stored.value(QLatin1String(key)), QJsonValue(QString()));
        QCOMPARE(stored.value(QStringLiteral("schoolId")).toString(), m_schoolB);
        QCOMPARE(stored.value(QStringLiteral("schoolName")).toString(), m_nameB);
        QCOMPARE(stored.value(QStringLiteral("schoolNames")).toArray(), QJsonArray{m_nameB});
        QVERIFY(!stored.contains(QStringLiteral("password")));

        // Two schools: the one-school keys go empty; readOnly stays as it is.
        QTest::mouseClick(cardOf(page, uid)->findChild<QToolButton *>(QStringLiteral("editSchools")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((picker = openModal(page)), 30000);
        picker->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolA)->setChecked(true);
        QCOMPARE(button(picker, "confirm")->text(), QStringLiteral("ربط 2 مدرسة"));
        button(picker, "confirm")->click();
        QTRY_VERIFY_WITH_TIMEOUT(SeftaMessageBar::of(page)->history().contains(QStringLiteral("تم تحديث المدارس المرتبطة بالحساب")), 20000);
        const QJsonObject changed = *readDoc(QStringLiteral("users/") + uid);
        // B was linked first and A added later, so the ids read B, A, while the names follow the
        // school list and read A, B.
        QCOMPARE(changed.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_schoolB, m_schoolA}));
        QCOMPARE(changed.value(QStringLiteral("schoolNames")).toArray(), (QJsonArray{m_nameA, m_nameB}));
        QCOMPARE(changed.value(QStringLiteral("schoolId")).toString(), QString());
        QCOMPARE(changed.value(QStringLiteral("readOnly")), QJsonValue(false));
        apptest::signOutLocally();

        auto *home = qobject_cast<InquiryHomePage *>(signInThroughTheLoginPage(navigator, username, QStringLiteral("Desk-pass-1")));
        QVERIFY(home);
        apptest::await(AuthService::signOut());
    }

    // Signed in as somebody other than the administrator, the passes are refused and the page says so.
    void aRefusedPassIsShown()
    {
        const Account owner = makeAccount(QStringLiteral("fip.owner"), {{"role", "investor"}});
        // An investor who isn't a founder; signed in before the page is made, so the pass runs
        // with that account's rights.
        apptest::signIn(apptest::DbUser{owner.uid, owner.email, owner.token});
        SeftaAppNavigator navigator;
        navigator.setTransitionsEnabled(false);
        auto *page = new InquiryAccountsAdminPage;
        navigator.resetTo(page);
        navigator.show();
        // The flag must also clear after a refused pass, otherwise the page would seem to be
        // converting for ever.
        QTRY_VERIFY_WITH_TIMEOUT(!page->isConverting(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!SeftaMessageBar::of(page)->history().isEmpty(), 10000);
        // Only the beginning is compared, because the reason follows after the colon. It has to be
        // the first message the page shows.
        QVERIFY(SeftaMessageBar::of(page)->history().first().startsWith(QStringLiteral("تعذر تهيئة حسابات الاستعلامات القديمة: ")));
        apptest::signOutLocally();
    }

    void layouts()
    {
        // Long names and three schools stretch the first card, while the second has no schools at
        // all, so both a full and a sparse card are measured.
        const QList<QJsonObject> users{
            {{"_documentId", "u1"}, {"role", "investor"}, {"isFounder", true}, {"fullName", "عبد الرحمن محمود الجبوري"}, {"username", "founder.one"},
             {"schoolIds", QJsonArray{"a", "b", "c"}},
             {"schoolNames", QJsonArray{"مدرسة النور الأهلية", "ثانوية الرافدين للبنين", "متوسطة الفرات للبنات"}}},
            {{"_documentId", "u2"}, {"role", "monitor"}, {"accountType", "inquiry"}, {"fullName", "استعلامات الكرادة"}, {"username", "desk"}}};
        // The element type is written out because the two new expressions have different pointer
        // types, from which a braced list can't deduce a common one.
        for (OversightAccountsAdminPage *page :
             std::initializer_list<OversightAccountsAdminPage *>{new FounderAccountsAdminPage, new InquiryAccountsAdminPage}) {
            SeftaLayoutHost host(page);
            SeftaLayoutCheck::settle();
            // Puts the accounts in directly, so the layout doesn't depend on what the backend
            // holds.
            page->showAccounts(users);
            SEFTA_VERIFY_LAYOUT(host.page());
            QList<QJsonObject> schools;
            // Fourteen schools make a long picker list; "school-1" is passed as already ticked, so
            // both states of the boxes are laid out.
            for (int i = 0; i < 14; ++i)
                schools.append({{"_documentId", QStringLiteral("school-%1").arg(i)}, {"name", QStringLiteral("مدرسة رقم %1").arg(i)}});
            SeftaModal *picker = OversightAccountsAdminPage::openSchoolPicker(page, page->kind(), QStringLiteral("اختيار"), schools, {"school-1"});
            SEFTA_VERIFY_LAYOUT(picker->content());
            // Closes the picker and lets pending events run while the host still exists; the host
            // is destroyed at the end of each round.
            picker->done();
            SeftaLayoutCheck::settle();
        }
    }
};

QTEST_MAIN(FounderInquiryPagesTest)
#include "test_founder_inquiry_pages.moc"
