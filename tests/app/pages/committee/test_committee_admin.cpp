// The administrator's committee accounts page against the local backend: the live list, adding a committee with one
// school of a group (the whole group stored), the refusal of a short password in the dialog and of a taken username,
// the on/off switch and the teachers' visibility, editing and clearing the schools, a refusal in Arabic for a
// manager; and a committee made in the page signing in through the sign-in page and landing on its home.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "modal_test_support.h"
#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/committee/exam_committee_admin_page.h"
#include "pages/committee/exam_committee_home_page.h"
#include "platform/secure_storage.h"
#include "sefta_app_routes.h"
#include "services/auth/auth_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// A value that is not an array gives an empty list, so a missing schoolIds field compares like an
// empty one.
QStringList texts(const QJsonValue &v)
{
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        out << e.toString();
    return out;
}

} // namespace

// The tests share one administrator and three schools, made once in initTestCase(). Each test
// makes its own committee and signs in for itself, so none depends on the records another has
// changed.
class CommitteeAdminEndToEnd : public QObject
{
    Q_OBJECT

    Account m_admin;
    // m_root and m_member form one linked group, and m_other stands alone. m_group holds the root
    // first, the order in which the stored schools are compared.
    QString m_root, m_member, m_other;
    QStringList m_group;

    void signInAsAdmin() { apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token}); }

    // said() searches the bar's history, so a message that has already given way to another still
    // counts. shown() returns an empty object until the page's live list holds the record, which
    // is why callers poll it.
    struct Page : ShownPage<ExamCommitteeAdminPage>
    {
        bool said(const QString &text) const { return SeftaMessageBar::of(page)->history().contains(text); }
        QJsonObject shown(const QString &documentId) const
        {
            for (const QJsonObject &c : page->shownCommittees())
                if (c.value(QStringLiteral("_documentId")).toString() == documentId)
                    return c;
            return {};
        }
    };

    // A committee made straight in the database, with the given schools.
    Account committee(const QStringList &schools)
    {
        // The schools are stored exactly as given, with no widening to a group, and isActive and
        // teacherPortalEnabled are left out. Tests that need the group stored must go through the
        // page.
        return makeAccount(QStringLiteral("cmt"), {{"role", "examCommittee"}, {"fullName", "لجنة " + uniqueSuffix()},
                                                  {"username", "cmt" + uniqueSuffix().toLower()},
                                                  {"schoolIds", QJsonArray::fromStringList(schools)}});
    }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        // The suffix goes into every id and name, so records left by an earlier run are not
        // mistaken for this one's.
        const QString s = uniqueSuffix();
        m_root = "cmt-root-" + s;
        m_member = "cmt-member-" + s;
        m_other = "cmt-other-" + s;
        m_group = {m_root, m_member};
        const QJsonArray group = QJsonArray::fromStringList(m_group);
        const QJsonArray names{"ثانوية الرواد " + s, "متوسطة الرواد " + s};
        // Both members carry the same root and the same full lists, so the group can be found from
        // either one. The school m_other has no linked fields at all.
        putDoc("schools/" + m_root, {{"name", names[0]}, {"linkedSchoolRootId", m_root}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}});
        putDoc("schools/" + m_member, {{"name", names[1]}, {"linkedSchoolRootId", m_root}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}});
        putDoc("schools/" + m_other, {{"name", "مدرسة أخرى " + s}});
        m_admin = makeAccount(QStringLiteral("cmt.admin"), {{"role", "superAdmin"}, {"username", "cmtadmin" + s}});
    }

    // A live list lingers for a moment after its last page closes; each test waits it out, so it never follows a list
    // opened under the previous test's session.
    void init() { apptest::spin(800); }

    // Follows one account from the dialog to its own home: a refused password, a corrected one,
    // the stored record, a second account refused for the same username, then a sign-in as the new
    // committee.
    void addedWithAGroupAndSignsIn()
    {
        signInAsAdmin();
        // The store is declared before the scope that points to it, so it is destroyed after it.
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        Page p;
        QTRY_VERIFY_WITH_TIMEOUT(p.page->stateView()->state() != SeftaStateView::State::Loading, 20000);
        // The capital E matters: the record is looked up in lower case, the duplicate is tried in
        // upper case, and the sign-in uses this mixed form.
        const QString username = QStringLiteral("Exam") + uniqueSuffix();
        QTest::mouseClick(p.page->addButton(), Qt::LeftButton);
        SeftaModal *m = nullptr;
        // The assignment inside the condition is repeated on every poll, so m holds the dialog
        // once it has opened.
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(p.navigator)), 20000);
        // The group's names follow the school's name on its chip.
        auto *chip = button(m, "school_" + m_member);
        QVERIFY(chip);
        QVERIFY(chip->text().contains(QStringLiteral(" • مجموعة: ")));
        fill(m, "name", QStringLiteral("  لجنة الرواد "));
        fill(m, "username", username);
        // Seven characters with the spaces but five without, so the minimum of six is only missed
        // if the spaces are not counted.
        fill(m, "password", QStringLiteral(" 12345 "));
        // Five characters and spaces: the dialog stays open and says why.
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QVERIFY(!m->isFinished());
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("dialogStatus"))->text(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
        // The same dialog is still open, so only the password is replaced; the name and username
        // typed earlier are kept.
        fill(m, "password", QStringLiteral("Exam-pass-1"));
        // Only the member is picked, and the counter says 1. The widening to both schools shows
        // later, in the stored record.
        chip->click();
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("chosenCount"))->text(), QStringLiteral("المحدد: 1"));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::createdWithSchools), 20000);
        QJsonObject shown;
        // The list is live, so the new record may arrive after the success message. The lambda
        // searches it again on each poll and keeps the match for the checks below.
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (const QJsonObject &c : p.page->shownCommittees())
                if (c.value(QStringLiteral("username")).toString() == username.toLower())
                    shown = c;
            return !shown.isEmpty();
        }(), 20000);
        // Root and member are both stored, in the group's order, although only the member was
        // picked.
        QCOMPARE(texts(shown.value("schoolIds")), m_group);
        QCOMPARE(shown.value("fullName").toString(), QStringLiteral("لجنة الرواد"));
        // The password belongs to the sign-in account and must not be copied into the user's
        // document.
        QVERIFY(!readDoc("users/" + shown.value("_documentId").toString())->contains(QStringLiteral("password")));
        QWidget *card = p.page->cardOf(shown.value("_documentId").toString());
        QVERIFY(card);
        QVERIFY(card->findChild<QLabel *>(QStringLiteral("committeeSchools"))->text().startsWith(QStringLiteral("المدارس المرتبطة: ثانوية الرواد")));

        // The same username in capitals is taken.
        QTest::mouseClick(p.page->addButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(p.navigator)), 20000);
        fill(m, "name", QStringLiteral("لجنة ثانية"));
        fill(m, "username", username.toUpper());
        // This password is long enough, so the username is the only reason left for a refusal.
        fill(m, "password", QStringLiteral("Exam-pass-2"));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::createFailed + QStringLiteral("اسم المستخدم مستخدم سابقاً")), 20000);
        apptest::signOutLocally();

        // The committee signs in with its username and lands on its home with the whole group.
        AuthGate *gate = nullptr;
        // The cast gives null if the sign-in lands on any other page, and the next check catches
        // that.
        auto *home = qobject_cast<ExamCommitteeHomePage *>(signInThroughTheLoginPage(p.navigator, username, QStringLiteral("Exam-pass-1"), gate));
        QVERIFY(home);
        QCOMPARE(home->schoolIds(), m_group);
        // The ids are there at once, but the options to choose from are loaded afterwards, so they
        // are polled until both schools appear.
        QTRY_COMPARE_WITH_TIMEOUT(home->schoolOptions().size(), 2, 20000);
        apptest::await(AuthService::signOut());
    }

    // The card is looked up again for each step instead of being kept, and later polls also allow
    // for it being absent, so the test does not rely on one widget outliving a list update.
    void switchesAndVisibility()
    {
        const Account c = committee({m_other});
        signInAsAdmin();
        Page p;
        QTRY_VERIFY_WITH_TIMEOUT(p.page->cardOf(c.uid), 20000);
        // A record without isActive shows as active; the first change switches it off.
        QCOMPARE(p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("activeSwitch"))->isChecked(), true);
        p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("activeSwitch"))->click();
        // Compared with a JSON false, so a field that is still missing does not pass as switched
        // off.
        QTRY_VERIFY_WITH_TIMEOUT(readDoc(c.path())->value("isActive") == QJsonValue(false), 20000);
        // While it is off its visibility switch is disabled.
        QTRY_VERIFY_WITH_TIMEOUT(p.shown(c.uid).value("isActive") == QJsonValue(false), 20000);
        QTRY_VERIFY(p.page->cardOf(c.uid) && !p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("teacherPortalSwitch"))->isEnabled());
        // Switched on again because the visibility switch can only be used while the committee is
        // active.
        p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("activeSwitch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(readDoc(c.path())->value("isActive") == QJsonValue(true), 20000);
        // The stored value can change before the card does. A click on a switch that is still
        // disabled would do nothing, so the test waits for it to be enabled.
        QTRY_VERIFY_WITH_TIMEOUT(p.page->cardOf(c.uid) &&
                                     p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("teacherPortalSwitch"))->isEnabled(),
                                 20000);
        p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("teacherPortalSwitch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::portalOff), 20000);
        // Read once, without polling: by the time the page announces the change, it must already
        // be stored.
        QCOMPARE(readDoc(c.path())->value("teacherPortalEnabled"), QJsonValue(false));
        QVERIFY(!readDoc(c.path())->value("teacherPortalUpdatedAt").toString().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(p.page->cardOf(c.uid) && p.page->cardOf(c.uid)->findChild<QLabel *>(QStringLiteral("teacherPortalText"))->text() ==
                                                              QStringLiteral("اللجنة متوقفة عند المدرسين"),
                                 20000);
        p.page->cardOf(c.uid)->findChild<QCheckBox *>(QStringLiteral("teacherPortalSwitch"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::portalOn), 20000);
        QCOMPARE(readDoc(c.path())->value("teacherPortalEnabled"), QJsonValue(true));
        apptest::signOutLocally();
    }

    // Three edits of one committee, each starting from what the last one left: m_other kept after
    // a cancel, then the group in its place, then no school.
    void editingTheSchools()
    {
        const Account c = committee({m_other});
        signInAsAdmin();
        Page p;
        QTRY_VERIFY_WITH_TIMEOUT(!p.shown(c.uid).isEmpty(), 20000);
        // Cancelling after changing chips writes nothing.
        p.page->editScope(p.shown(c.uid));
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(p.navigator)), 20000);
        // The dialog opens with the stored schools already checked, so the click that follows
        // clears the chip instead of choosing it.
        QVERIFY(button(m, "school_" + m_other)->isChecked());
        button(m, "school_" + m_other)->click();
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("chosenCount"))->text(), QStringLiteral("الحساب سيبقى موجوداً بدون مدرسة مرتبطة."));
        QCOMPARE(button(m, "confirm")->text(), QStringLiteral("حفظ بدون مدرسة"));
        QTest::mouseClick(button(m, "cancel"), Qt::LeftButton);
        // Gives a mistaken write time to reach the database before the schools are read back.
        QTest::qWait(200);
        QCOMPARE(texts(readDoc(c.path())->value("schoolIds")), QStringList{m_other});
        // One member of the group chosen: the whole group is stored.
        p.page->editScope(p.shown(c.uid));
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(p.navigator)), 20000);
        QVERIFY(button(m, "school_" + m_other)->isChecked());
        button(m, "school_" + m_other)->click();
        button(m, "school_" + m_member)->click();
        // The label counts the chips picked, which is 1, while two schools are stored on saving.
        QCOMPARE(m->findChild<QLabel *>(QStringLiteral("chosenCount"))->text(), QStringLiteral("عدد المدارس المحددة: 1"));
        QCOMPARE(button(m, "confirm")->text(), QStringLiteral("حفظ الربط"));
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::scopeSaved), 20000);
        QCOMPARE(texts(readDoc(c.path())->value("schoolIds")), (QStringList{m_root, m_member}));
        // Every chip cleared: saved without a school, still active.
        QTRY_VERIFY_WITH_TIMEOUT(texts(p.shown(c.uid).value("schoolIds")).size() == 2, 20000);
        // editScope() is given the record the page holds, so the wait above for two schools
        // matters: an older record would open the dialog with m_other checked.
        p.page->editScope(p.shown(c.uid));
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(p.navigator)), 20000);
        // Both members were stored, so both chips start checked and each needs its own click.
        button(m, "school_" + m_root)->click();
        button(m, "school_" + m_member)->click();
        QTest::mouseClick(button(m, "confirm"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(p.said(ExamCommitteeAdminPage::scopeCleared), 20000);
        QCOMPARE(readDoc(c.path())->value("schoolIds").toArray().size(), 0);
        // The committee was made without isActive, so a missing field passes here as well as true;
        // only an explicit false fails.
        QVERIFY(readDoc(c.path())->value("isActive") != QJsonValue(false));
        apptest::signOutLocally();
    }

    // Calls the service directly, without the page, so the refusal does not depend on what the
    // page offers a manager. After each refusal the test also checks that nothing was changed.
    void aManagerIsRefusedInArabic()
    {
        // The manager has the same school as the committee, so the refusal comes from the role and
        // not from a foreign school.
        const Account manager = makeAccount(QStringLiteral("cmt.mgr"), {{"role", "manager"}, {"schoolIds", QJsonArray{m_other}}});
        const Account c = committee({m_other});
        apptest::signIn(apptest::DbUser{manager.uid, manager.email, manager.token});
        const QString username = QStringLiteral("mgrmade") + uniqueSuffix().toLower();
        QString failure;
        try {
            apptest::await(ExamCommitteeService::createCommitteeAccountForSchools(QStringLiteral("لجنة"), QStringLiteral("Exam-pass-1"),
                                                                                  {m_other}, username));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, QStringLiteral("إدارة اللجان الامتحانية لمدير النظام فقط"));
        // A refused creation must not leave a sign-in account behind for that username.
        QVERIFY(!authUserExists(AuthService::usernameToEmail(username)));
        // Cleared before each call, so the previous message cannot pass for a new refusal.
        failure.clear();
        try {
            apptest::await(ExamCommitteeService::updateCommitteeSchoolScope(c.uid, {m_root}));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, QStringLiteral("إدارة اللجان الامتحانية لمدير النظام فقط"));
        QCOMPARE(texts(readDoc(c.path())->value("schoolIds")), QStringList{m_other});
        failure.clear();
        try {
            apptest::await(ExamCommitteeService::setTeacherPortalEnabled(c.uid, false));
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // Only the fact of a refusal is required here, not its wording. The field was never
        // written for this committee, so the next check accepts it as missing.
        QVERIFY(!failure.isEmpty());
        QVERIFY(readDoc(c.path())->value("teacherPortalEnabled") != QJsonValue(false));
        apptest::signOutLocally();
    }
};

// The pages are real widgets, so this needs the full application and not the guiless main.
QTEST_MAIN(CommitteeAdminEndToEnd)
#include "test_committee_admin.moc"
