// The owners' page against the local backend, signed in as the system administrator: the live list with school
// counts and monitor marks, adding and changing an owner (a new password, its schools), deleting one, its
// administrations and its monitor, the messages of refused input and failed saves, and the layouts at three sizes.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "pages/admin_accounts/investors_admin_page.h"
#include "widgets/admin/admin_elided_lines.h"
#include "sefta_app_routes.h"
#include "services/admin/admin_account_service.h"
#include "services/admin/investor_account_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Looks through every modal below the given widget and returns the first one that is still open
// and whose content has the wanted object name, or null. Finished modals are skipped because they
// may still be in the widget tree: deletingAnOwner cancels one DeleteInvestorDialog and then looks
// for the next under the same name.
SeftaModal *openModal(QWidget *within, const QString &contentName)
{
    for (SeftaModal *m : within->findChildren<SeftaModal *>())
        if (!m->isFinished() && m->content() && m->content()->objectName() == contentName)
            return m;
    return nullptr;
}

// A missing field records a failure under the field's name and returns from this helper only; the
// calling slot carries on with its next line.
void fill(SeftaModal *m, const char *field, const QString &text)
{
    auto *f = m->findChild<SeftaTextField *>(QLatin1String(field));
    QVERIFY2(f, field);
    f->setText(text);
}

// Sends a real mouse click instead of calling a slot, so the button's own wiring is tested too.
// Callers compare the error label straight after it, which works only while the dialog checks its
// input within the click.
void press(SeftaModal *m, const char *button)
{
    auto *b = m->findChild<QPushButton *>(QLatin1String(button));
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Gives an empty string for a null card or a missing label, so a comparison fails with a readable
// value instead of a crash.
QString subtitleOf(QWidget *card)
{
    auto *l = card ? card->findChild<AdminElidedLines *>(QStringLiteral("investorSubtitle")) : nullptr;
    return l ? l->text() : QString();
}

// Accepts null like subtitleOf, which matters inside the polling macros: the card is looked up
// again on each try and may be absent for a moment.
QString monitorButtonOf(QWidget *card)
{
    auto *b = card ? card->findChild<QPushButton *>(QStringLiteral("monitor")) : nullptr;
    return b ? b->text() : QString();
}

} // namespace

// Qt Test runs the private slots in the order they are declared, on one object and one signed-in
// client. No slot removes its documents, so the list may hold owners from other slots; each check
// therefore goes by the id of an owner made in that slot and not by the number of cards.
class InvestorsAdminPageTest : public QObject
{
    Q_OBJECT

    Account m_admin;
    // Document ids of two schools made once in initTestCase and handed to several owners in turn.
    // A slot that checks a school being detached makes its own school, so these links cannot
    // disturb it.
    QString m_schoolA, m_schoolB;
    // Read from the backend's settings in initTestCase; emailOf needs it before any password can
    // be checked.
    QString m_emailDomain;

    // A fresh page in its own window for one slot. It lives on the stack, so the window goes when
    // the slot ends. It does not delete the page itself.
    struct Shown
    {
        SeftaAppNavigator navigator;
        InvestorsAdminPage *page = nullptr;
        Shown()
        {
            // Must come before resetTo, so that putting the page in place is not animated and
            // clicks do not meet a moving page.
            navigator.setTransitionsEnabled(false);
            navigator.resize(1280, 720);
            page = new InvestorsAdminPage;
            navigator.resetTo(page);
            navigator.show();
        }
        // Null until the page has a card for this id, so callers poll it. Fetch it again after a
        // change instead of keeping the pointer, as the list may rebuild its cards.
        QWidget *card(const QString &id) const { return page->cardOf(id); }
        // Asks the message history and not the bar's present text, so a short-lived message is not
        // missed between two polls. A text said earlier on the same page would also match, so one
        // slot should not wait twice for the same message.
        bool said(const QString &text) const { return SeftaMessageBar::of(page)->history().contains(text); }
    };

    // Writes the school directly and returns its document id, not its name. The unique suffix
    // keeps repeated runs against the same backend from overwriting each other's schools.
    QString school(const QString &name)
    {
        const QString id = QStringLiteral("invp_school_") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + id, {{"name", name}});
        return id;
    }

    // Makes the owner through the service and not with putDoc, so that a sign-in account exists
    // beside the record and the password checks have something to test. The returned id names the
    // record under users/; the username is handed out only when the caller asks for it.
    QString owner(const QStringList &schools, QString *username = nullptr)
    {
        InvestorAccountInput in;
        in.name = QStringLiteral("مالك الاختبار ") + uniqueSuffix();
        in.username = QStringLiteral("invp_") + uniqueSuffix().toLower();
        in.password = QStringLiteral("Owner-pass-1");
        in.schoolIds = schools;
        if (username)
            *username = in.username;
        return apptest::await(InvestorAccountService::createInvestor(in));
    }

    // The sign-in address is the username at the internal domain; the authentication helpers look
    // accounts up by this address, not by the record's id.
    QString emailOf(const QString &username) const { return username + QStringLiteral("@") + m_emailDomain; }

private slots:
    void initTestCase()
    {
        // The theme comes before any widget is built, and the shared client before the sign-in
        // that uses it. Qt Test calls this slot once, ahead of all the others.
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        m_emailDomain = setting(QStringLiteral("internal_email_domain"));
        m_schoolA = school(QStringLiteral("مدرسة الصفحة أ"));
        m_schoolB = school(QStringLiteral("مدرسة الصفحة ب"));
        m_admin = makeAccount(QStringLiteral("invp.admin"), {{"role", "superAdmin"}});
        // From here on the services and the page work through the shared client as this
        // superAdmin.
        apptest::signIn(apptest::DbUser{m_admin.uid, m_admin.email, m_admin.token});
    }

    // The list holds the owners' main accounts only, each with its school count, username and monitor mark.
    void listShowsMainAccountsWithCountsAndMonitorMarks()
    {
        QString username;
        const QString id = owner({m_schoolA, m_schoolB}, &username);
        // Has no schoolIds field at all, which must read as a count of 0 and not drop the owner
        // from the list.
        const QString bare = QStringLiteral("invp_bare_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + bare, {{"role", "investor"}, {"fullName", "بلا مدارس"}, {"username", "bare"}});
        // Also has the investor role, so only isFounder can keep it out of the list.
        const QString founder = QStringLiteral("invp_founder_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + founder, {{"role", "investor"}, {"isFounder", true}, {"fullName", "مؤسس"}});
        InvestorSubAccountInput sub{id, m_schoolA, QStringLiteral("إدارة أ"), QStringLiteral("invp_adm_") + uniqueSuffix().toLower(),
                                    QStringLiteral("Adm-pass-1")};
        // The pair's first part is the new account's id, needed to show that an administration
        // gets no card of its own.
        const QString administration = apptest::await(InvestorAccountService::createAdministration(sub)).first;

        Shown s;
        // Waiting for both expected cards first gives the two absence checks below their meaning:
        // on a list not yet loaded they would pass for any id.
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id) && s.card(bare), 20000);
        QVERIFY(!s.card(founder));
        QVERIFY(!s.card(administration));
        // The count comes to 2 although school A has just been given to an administration: the
        // owner's own list still names both schools.
        QCOMPARE(subtitleOf(s.card(id)), QStringLiteral("عدد المدارس: 2\nاسم المستخدم: ") + username);
        QCOMPARE(subtitleOf(s.card(bare)), QStringLiteral("عدد المدارس: 0\nاسم المستخدم: bare"));
        QCOMPARE(monitorButtonOf(s.card(id)), QStringLiteral("إضافة حساب متابعة"));

        // A monitor made elsewhere shows on the card by itself.
        InvestorSubAccountInput mon{id, {}, QStringLiteral("المتابع"), QStringLiteral("invp_mon_") + uniqueSuffix().toLower(),
                                    QStringLiteral("Mon-pass-1")};
        // The page is not told about this call, so the button text can change only through its
        // live list.
        apptest::await(InvestorAccountService::createMonitor(mon));
        QTRY_COMPARE_WITH_TIMEOUT(monitorButtonOf(s.card(id)), QStringLiteral("حساب المتابعة فعال"), 20000);
        // The monitor mark is a third line, added after the school count and the username.
        QVERIFY(subtitleOf(s.card(id)).endsWith(QStringLiteral("\nالمتابعة: فعالة")));
        // Its entry shows the monitor and never makes a second one.
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("monitor")), Qt::LeftButton);
        SeftaModal *shown = nullptr;
        // The assignment sits inside the polled expression, so the pointer found by the successful
        // try stays in the variable for the lines after it. The extra parentheses mark the
        // assignment as intended.
        QTRY_VERIFY((shown = openModal(&s.navigator, QStringLiteral("MonitorAccountDialog"))));
        QCOMPARE(shown->findChild<QLabel *>(QStringLiteral("monitorName"))->text(), QStringLiteral("المتابع"));
        QCOMPARE(shown->findChild<QLabel *>(QStringLiteral("monitorState"))->text(), QStringLiteral("الحساب فعال"));
        QCOMPARE(shown->findChild<QLabel *>(QStringLiteral("monitorUsername"))->text(), QStringLiteral("اسم المستخدم: ") + mon.username);
        QVERIFY(!openModal(&s.navigator, QStringLiteral("AddInvestorMonitorDialog")));
        SEFTA_VERIFY_LAYOUT(shown->content());
    }

    // Adding through the dialog: refused input keeps the dialog open with an Arabic reason; a valid form makes the
    // account (its password opens it, no document holds it) and links the ticked school.
    void addingAnOwnerThroughTheDialog()
    {
        Shown s;
        // Called without a record, the dialog opens empty for a new owner.
        s.page->openInvestorDialog();
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("InvestorDialog"))), 10000);
        SEFTA_VERIFY_LAYOUT(m->content());
        auto *error = m->findChild<QLabel *>(QStringLiteral("error"));
        // The form names one problem at a time: first the missing name and username, then the
        // password, then the schools. The presses below mend one problem each to reach the next
        // message.
        press(m, "confirm");
        QCOMPARE(error->text(), QStringLiteral("اكتب اسم المستثمر واسم المستخدم"));
        const QString username = QStringLiteral("invp_new_") + uniqueSuffix().toLower();
        fill(m, "name", QStringLiteral("مستثمر جديد"));
        // Typed in capitals; the stored username is compared with the lower-case form further
        // down, so the save has to fold the case.
        fill(m, "username", username.toUpper());
        // Seven characters as typed but five without the outer spaces, so it is refused only if
        // the length is taken after trimming: 5 is below 6.
        fill(m, "password", QStringLiteral(" 12345 "));
        press(m, "confirm");
        QCOMPARE(error->text(), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
        fill(m, "password", QStringLiteral("New-owner-1"));
        press(m, "confirm");
        QCOMPARE(error->text(), QStringLiteral("اختر مدرسة واحدة على الأقل للمستثمر"));
        QVERIFY(!m->isFinished());
        const QString fresh = school(QStringLiteral("مدرسة المستثمر الجديد"));
        Q_UNUSED(fresh);
        // Each school's box is named after its document id, so two schools with the same display
        // name stay apart.
        auto *box = m->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolB);
        QVERIFY(box);
        box->setChecked(true);
        press(m, "confirm");
        // The save runs asynchronously; the backend is read only once the page has said it is
        // done.
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::saved), 20000);
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("New-owner-1")));
        const std::optional<QJsonObject> school = readDoc(QStringLiteral("schools/") + m_schoolB);
        // The dialog does not hand back the new id, so it is taken from the school that was
        // ticked. This also proves the link from school to owner.
        const QString uid = school->value(QStringLiteral("investorId")).toString();
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + uid);
        QCOMPARE(doc.value(QStringLiteral("username")).toString(), username);
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), QJsonArray{m_schoolB});
        QVERIFY(!doc.contains(QStringLiteral("password")));
        QTRY_VERIFY_WITH_TIMEOUT(s.card(uid), 20000);

        // The same username again: the owner's message, nothing made.
        s.page->openInvestorDialog();
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("InvestorDialog"))), 10000);
        fill(m, "name", QStringLiteral("مكرر"));
        fill(m, "username", username);
        fill(m, "password", QStringLiteral("Other-pass-1"));
        // A school is ticked so that the form passes its own checks and the refusal comes from the
        // save, because of the taken username.
        m->findChild<QCheckBox *>(QStringLiteral("school_") + m_schoolA)->setChecked(true);
        press(m, "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::ownerUsernameTaken), 20000);
        // The first password still opens the account, so the refused attempt did not overwrite it
        // with the second one.
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("New-owner-1")));
        // A failed save must also clear the busy state, or the page would stay blocked after an
        // error.
        QVERIFY(!s.page->isBusy());
    }

    // Editing: the username cannot change, a new password replaces the old, the unticked school is detached and the
    // ticked one linked.
    void editingAnOwnerWithANewPassword()
    {
        const QString c = school(QStringLiteral("مدرسة التعديل"));
        QString username;
        // The owner starts with schools A and c; d is made afterwards and belongs to nobody until
        // the dialog ticks it.
        const QString id = owner({m_schoolA, c}, &username);
        const QString d = school(QStringLiteral("مدرسة مضافة"));
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id), 20000);
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("edit")), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("InvestorDialog"))), 10000);
        auto *user = m->findChild<SeftaTextField *>(QStringLiteral("username"));
        QCOMPARE(user->text(), username);
        // The sign-in address is built from the username, so the field shows it but does not let
        // it be edited.
        QVERIFY(!user->isEnabled());
        QVERIFY(m->findChild<QCheckBox *>(QStringLiteral("school_") + c)->isChecked());
        m->findChild<QCheckBox *>(QStringLiteral("school_") + c)->setChecked(false);
        m->findChild<QCheckBox *>(QStringLiteral("school_") + d)->setChecked(true);
        fill(m, "name", QStringLiteral("اسم معدل"));
        fill(m, "password", QStringLiteral("Changed-pass-9"));
        press(m, "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::saved), 20000);
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Changed-pass-9")));
        // Detaching removes the investorId key itself; an empty value left behind would fail here.
        QVERIFY(!readDoc(QStringLiteral("schools/") + c)->contains(QStringLiteral("investorId")));
        QCOMPARE(readDoc(QStringLiteral("schools/") + d)->value(QStringLiteral("investorId")).toString(), id);
        const QJsonObject doc = *readDoc(QStringLiteral("users/") + id);
        // The comparison minds the order: A and c, less c, plus d, gives A then d. The outer
        // parentheses keep the macro from splitting the braces at the comma.
        QCOMPARE(doc.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_schoolA, d}));
        QCOMPARE(doc.value(QStringLiteral("fullName")).toString(), QStringLiteral("اسم معدل"));
        // The card is tested before its label is read, because it can be missing during a poll
        // while the list is being renewed.
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id) && s.card(id)->findChild<AdminElidedLines *>(QStringLiteral("investorName"))->text() == QStringLiteral("اسم معدل"),
                                 20000);
    }

    // A save the server refuses is said in the dialog, never dropped in silence: the owner deleted while the dialog
    // was open is said in its band, the dialog stays with what was typed and nothing is made again.
    void aFailedSaveIsShown()
    {
        const QString id = owner({m_schoolA});
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id), 20000);
        const QJsonObject investor = *readDoc(QStringLiteral("users/") + id);
        QJsonObject shown = investor;
        // The stored record does not carry its own id, so it is added under the key by which the
        // page knows which owner is being edited.
        shown.insert(QStringLiteral("_documentId"), id);
        // The record goes away while the dialog is open.
        s.page->openInvestorDialog(shown);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("InvestorDialog"))), 10000);
        // Must follow the opening of the dialog: the case needs a dialog that still holds a copy
        // of a record no longer stored.
        apptest::await(InvestorAccountService::deleteInvestor(id));
        fill(m, "name", QStringLiteral("اسم بعد الحذف"));
        press(m, "confirm");
        auto *band = m->findChild<SeftaStaleNotice *>();
        // The band is part of the dialog even while hidden, so finding it proves nothing yet; its
        // becoming visible is the sign of the refusal.
        QVERIFY(band);
        QTRY_VERIFY_WITH_TIMEOUT(band->isVisible(), 20000);
        QCOMPARE(band->text(), QStringLiteral("حُذف حساب المستثمر منذ فتحه، أعد التحميل"));
        QVERIFY(!m->isFinished());
        QCOMPARE(m->findChild<SeftaTextField *>(QStringLiteral("name"))->text(), QStringLiteral("اسم بعد الحذف"));
        // The save must not write the record back: a plain overwrite would bring the deleted owner
        // to life again.
        QVERIFY(!readDoc(QStringLiteral("users/") + id));
        QVERIFY(!s.page->isBusy());
        press(m, "cancel");
    }

    // A dialog opened before another administrator switched the owner off and added a school: its save is refused in
    // the band, the typing kept and nothing stored; "إعادة التحميل" reads the owner again, keeps the typed name and the
    // unticking, ticks the school added meanwhile; the save then goes through (every edit makes the account active).
    void anEditOnAnOldCopyIsRefusedAndTheTypingKept()
    {
        const QString c = school(QStringLiteral("مدرسة النسخة القديمة"));
        const QString d = school(QStringLiteral("مدرسة أضيفت أثناء الفتح"));
        const QString id = owner({m_schoolA, c});
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id), 20000);
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("edit")), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("InvestorDialog"))), 10000);
        // Meanwhile: a school linked from another dialog, then the account switched off on the user form.
        const QJsonObject before = *readDoc(QStringLiteral("users/") + id);
        InvestorAccountInput other;
        // The name is carried over unchanged, so this save differs from the stored record only by
        // the added school d.
        other.name = InvestorRules::displayName(before, QString());
        other.schoolIds = QStringList{m_schoolA, c, d};
        apptest::await(InvestorAccountService::saveInvestor(id, before, other));
        // Read again because the save above has changed the record; handing over the earlier copy
        // would make this second change a stale one itself.
        const QJsonObject linked = *readDoc(QStringLiteral("users/") + id);
        apptest::await(AdminAccountService::saveUserChanges(id, linked, QJsonObject{{QStringLiteral("isActive"), false}}));
        const QJsonObject meanwhile = *readDoc(QStringLiteral("users/") + id);
        // Makes sure both outside changes are really stored, since the comparison after the
        // refusal uses this copy as its reference.
        QCOMPARE(meanwhile.value(QStringLiteral("isActive")), QJsonValue(false));
        QCOMPARE(meanwhile.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_schoolA, c, d}));

        fill(m, "name", QStringLiteral("مالك على نسخة قديمة"));
        m->findChild<QCheckBox *>(QStringLiteral("school_") + c)->setChecked(false);
        // The open dialog does not follow the backend: d was linked after it opened and is still
        // unticked, which makes its copy an old one.
        QVERIFY(!m->findChild<QCheckBox *>(QStringLiteral("school_") + d)->isChecked());
        press(m, "confirm");
        auto *band = m->findChild<SeftaStaleNotice *>();
        QTRY_VERIFY_WITH_TIMEOUT(band->isVisible(), 20000);
        QCOMPARE(band->text(), QStringLiteral("تغيّر حساب المستثمر منذ فتحه، أعد التحميل"));
        QVERIFY(!m->isFinished());
        // The whole record is compared, so a refused save may not leave even one field changed.
        // The next line checks the same for the school the dialog had unticked.
        QCOMPARE(*readDoc(QStringLiteral("users/") + id), meanwhile);
        QCOMPARE(readDoc(QStringLiteral("schools/") + c)->value(QStringLiteral("investorId")).toString(), id);

        // Reloading merges instead of replacing. The dialog opened with A and c, the user unticked
        // c, and the backend now has A, c and d; the result is A and d, with the typed name kept.
        QTest::mouseClick(band->reloadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!band->isVisible(), 20000);
        QCOMPARE(m->findChild<SeftaTextField *>(QStringLiteral("name"))->text(), QStringLiteral("مالك على نسخة قديمة"));
        QVERIFY(!m->findChild<QCheckBox *>(QStringLiteral("school_") + c)->isChecked());
        QVERIFY(m->findChild<QCheckBox *>(QStringLiteral("school_") + d)->isChecked());
        press(m, "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::saved), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!openModal(&s.navigator, QStringLiteral("InvestorDialog")), 10000);
        const QJsonObject saved = *readDoc(QStringLiteral("users/") + id);
        QCOMPARE(saved.value(QStringLiteral("fullName")).toString(), QStringLiteral("مالك على نسخة قديمة"));
        QCOMPARE(saved.value(QStringLiteral("schoolIds")).toArray(), (QJsonArray{m_schoolA, d}));
        // The account was switched off meanwhile and the form was never told to switch it on, yet
        // the save stores true.
        QCOMPARE(saved.value(QStringLiteral("isActive")), QJsonValue(true));
        QVERIFY(!readDoc(QStringLiteral("schools/") + c)->contains(QStringLiteral("investorId")));
        // The school keeps a copy of the owner's name beside the id, so a renamed owner has to be
        // written to the linked schools as well.
        QCOMPARE(readDoc(QStringLiteral("schools/") + d)->value(QStringLiteral("investorName")).toString(), QStringLiteral("مالك على نسخة قديمة"));
    }

    // Deleting: confirmed, the record goes and its school is detached; declined, nothing changes.
    void deletingAnOwner()
    {
        const QString e = school(QStringLiteral("مدرسة الحذف"));
        QString username;
        const QString id = owner({e}, &username);
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id), 20000);
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("delete")), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("DeleteInvestorDialog"))), 10000);
        press(m, "cancel");
        // After a cancel there is no message or change to wait for, so a short pause gives a
        // wrongly started deletion time to show before the record is read.
        QTest::qWait(300);
        QVERIFY(readDoc(QStringLiteral("users/") + id));
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("delete")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("DeleteInvestorDialog"))), 10000);
        press(m, "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::deleted), 20000);
        QVERIFY(!readDoc(QStringLiteral("users/") + id));
        QVERIFY(!readDoc(QStringLiteral("schools/") + e)->contains(QStringLiteral("investorId")));
        // Deletion takes away the record and the school link but leaves the sign-in account, so
        // the username's address is still known to the authentication service.
        QVERIFY(authUserExists(emailOf(username)));
        QTRY_VERIFY_WITH_TIMEOUT(!s.card(id), 20000);
    }

    // The administrations dialog: empty at first, one added through its add button (bound to the chosen school), the
    // list read again.
    void administrationsOfAnOwner()
    {
        const QString f = school(QStringLiteral("مدرسة الفرع"));
        const QString id = owner({f});
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id), 20000);
        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("administrations")), Qt::LeftButton);
        SeftaModal *list = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((list = openModal(&s.navigator, QStringLiteral("AdministrationsDialog"))), 10000);
        // Checked without polling: the empty text has to be there as soon as the dialog is found.
        QVERIFY(list->findChild<QLabel *>(QStringLiteral("administrationsEmpty")));
        SEFTA_VERIFY_LAYOUT(list->content());
        QTest::mouseClick(list->findChild<QPushButton *>(QStringLiteral("addAdministration")), Qt::LeftButton);
        SeftaModal *add = nullptr;
        // The add dialog opens above the list, which stays open beneath it; the two have different
        // content names, so openModal can tell them apart.
        QTRY_VERIFY_WITH_TIMEOUT((add = openModal(&s.navigator, QStringLiteral("AddAdministrationDialog"))), 10000);
        const QString username = QStringLiteral("invp_branch_") + uniqueSuffix().toLower();
        fill(add, "name", QStringLiteral("إدارة الفرع"));
        fill(add, "username", username);
        fill(add, "password", QStringLiteral("Branch-pass-1"));
        press(add, "confirm");
        QCOMPARE(add->findChild<QLabel *>(QStringLiteral("error"))->text(), QStringLiteral("اختر المدرسة التابعة لهذه الإدارة"));
        // Index 0 is what the refused press had and stands for no choice; index 1 is the owner's
        // only school.
        add->findChild<QComboBox *>(QStringLiteral("school"))->setCurrentIndex(1);
        press(add, "confirm");
        QTRY_VERIFY_WITH_TIMEOUT(s.said(QStringLiteral("تم إنشاء مستثمر فرعي مستقل لمدرسة مدرسة الفرع")), 20000);
        // The list dialog is never reopened here, so the row can appear only if it reads its
        // administrations again after the save.
        QTRY_VERIFY_WITH_TIMEOUT(list->findChild<QWidget *>(QStringLiteral("administrationRow")), 20000);
        QVERIFY(!list->isFinished());
        // The school now points to the administration and no longer to the owner; the
        // administration's parentInvestorId leads back to the owner.
        const QString uid = readDoc(QStringLiteral("schools/") + f)->value(QStringLiteral("investorId")).toString();
        QCOMPARE(readDoc(QStringLiteral("users/") + uid)->value(QStringLiteral("parentInvestorId")).toString(), id);
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Branch-pass-1")));
    }

    // The monitor: made once through its dialog; an owner without schools gets the message instead of a dialog.
    void monitorOfAnOwner()
    {
        const QString g = school(QStringLiteral("مدرسة المتابعة"));
        const QString id = owner({g});
        // No schoolIds, so there is nothing for a monitor to follow; the card still offers the
        // button, and the press is answered by a message.
        const QString bare = QStringLiteral("invp_nomon_") + uniqueSuffix();
        putDoc(QStringLiteral("users/") + bare, {{"role", "investor"}, {"fullName", "بلا مدارس"}});
        Shown s;
        QTRY_VERIFY_WITH_TIMEOUT(s.card(id) && s.card(bare), 20000);
        QTest::mouseClick(s.card(bare)->findChild<QPushButton *>(QStringLiteral("monitor")), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::noMonitorSchools), 10000);
        QVERIFY(!openModal(&s.navigator, QStringLiteral("AddInvestorMonitorDialog")));
        // Called directly because administrations have no card to click. The record is cut down to
        // the id and the flag that causes the refusal.
        s.page->createMonitorAccount(QJsonObject{{"_documentId", bare}, {"isInvestorAdministration", true}});
        QTRY_VERIFY_WITH_TIMEOUT(s.said(InvestorsAdminPage::monitorFromMainOnly), 10000);

        QTest::mouseClick(s.card(id)->findChild<QPushButton *>(QStringLiteral("monitor")), Qt::LeftButton);
        SeftaModal *m = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((m = openModal(&s.navigator, QStringLiteral("AddInvestorMonitorDialog"))), 10000);
        SEFTA_VERIFY_LAYOUT(m->content());
        const QString username = QStringLiteral("invp_watch_") + uniqueSuffix().toLower();
        fill(m, "name", QStringLiteral("متابع المالك"));
        fill(m, "username", username);
        fill(m, "password", QStringLiteral("Watch-pass-1"));
        press(m, "confirm");
        // The message ends with the owner's full name, which owner() makes with a random suffix,
        // so it is read back from the record.
        QTRY_VERIFY_WITH_TIMEOUT(s.said(QStringLiteral("تم إنشاء حساب متابعة لـ ") + readDoc(QStringLiteral("users/") + id)->value(QStringLiteral("fullName")).toString()),
                                 20000);
        QTRY_COMPARE_WITH_TIMEOUT(monitorButtonOf(s.card(id)), QStringLiteral("حساب المتابعة فعال"), 20000);
        QVERIFY(authPasswordIs(emailOf(username), QStringLiteral("Watch-pass-1")));
        // Asked again before the card knows: the stored monitor is found and shown, no second one is made.
        QJsonObject investor = *readDoc(QStringLiteral("users/") + id);
        investor.insert(QStringLiteral("_documentId"), id);
        // Goes past the card, whose button already shows the monitor as active, to test the lookup
        // that the page does itself before offering a new one.
        s.page->createMonitorAccount(investor);
        QTRY_VERIFY_WITH_TIMEOUT(openModal(&s.navigator, QStringLiteral("MonitorAccountDialog")), 10000);
        QVERIFY(!openModal(&s.navigator, QStringLiteral("AddInvestorMonitorDialog")));
    }

    // The administrations' order: schoolName, else fullName, compared as plain text; only the owner's own ones.
    void administrationsOrderAndOwnership()
    {
        // Builds an administration's record without a backend. The texts go through fromUtf8
        // because they are Arabic in plain char strings.
        const auto adm = [](const char *school, const char *name, const char *parent) {
            QJsonObject o{{"role", "investor"}, {"isInvestorAdministration", true}, {"parentInvestorId", QString::fromUtf8(parent)},
                          {"fullName", QString::fromUtf8(name)}};
            // An empty school leaves the key out altogether, so the order has to fall back on
            // fullName.
            if (*school)
                o.insert(QStringLiteral("schoolName"), QString::fromUtf8(school));
            return o;
        };
        // Three of the five belong to o1: the parent id with spaces around it still counts, while
        // the row of o2 and the last row, which lacks the administration flag, do not.
        const QList<QJsonObject> rows{adm("ج", "x", "o1"), adm("", "ب", " o1 "), adm("أ", "z", "o1"), adm("د", "y", "o2"),
                                      QJsonObject{{"role", "investor"}, {"parentInvestorId", "o1"}, {"schoolName", "ا"}}};
        QList<QJsonObject> mine;
        for (const QJsonObject &r : rows)
            if (InvestorRules::isAdministrationOf(r, QStringLiteral("o1")))
                mine << r;
        QStringList order;
        for (const QJsonObject &r : InvestorRules::sortedAdministrations(mine))
            order << r.value(QStringLiteral("fullName")).toString();
        // The sort keys are أ for z, ب for the row without a school, and ج for x, which is their
        // code point order; the list shows the full names in that order.
        QCOMPARE(order, (QStringList{"z", "ب", "x"}));
        // The count is not the plain length of the array: of its three entries two are counted.
        QCOMPARE(InvestorRules::cardSubtitle(QJsonObject{{"schoolIds", QJsonArray{"a", "", 3}}, {"username", "u"}}, false),
                 QStringLiteral("عدد المدارس: 2\nاسم المستخدم: u"));
        // A schoolIds that is not an array counts as 0, and a missing username leaves its line in
        // place with nothing after the colon. The true argument adds the monitor line.
        QCOMPARE(InvestorRules::cardSubtitle(QJsonObject{{"schoolIds", "a"}}, true),
                 QStringLiteral("عدد المدارس: 0\nاسم المستخدم: \nالمتابعة: فعالة"));
    }

    void pageLayout()
    {
        // Owners with a long unbreakable username, and with a name of one long word (as accounts made elsewhere may
        // carry), among them: their cards must not widen the page at 480 wide.
        const QString longName = QStringLiteral("invl_") + uniqueSuffix().toLower() + QStringLiteral("_owner_account_of_a_long_school_group");
        putDoc(QStringLiteral("users/") + longName,
               {{"role", "investor"}, {"fullName", "مالك باسم مستخدم طويل"}, {"username", longName}});
        const QString longWord = QStringLiteral("invw_") + uniqueSuffix().toLower();
        putDoc(QStringLiteral("users/") + longWord,
               {{"role", "investor"}, {"fullName", longWord + QStringLiteral("_harness_owner@test.sefta.local")}, {"username", "w"}});
        SeftaLayoutHost host(new InvestorsAdminPage);
        auto *page = static_cast<InvestorsAdminPage *>(host.page());
        // An empty list would pass the layout check without testing a single card, so the
        // measuring waits until at least one is there.
        QTRY_VERIFY_WITH_TIMEOUT(!page->cards().isEmpty(), 20000);
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

// Makes the QApplication that the widgets need and runs the slots. The moc include below is
// required because a class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(InvestorsAdminPageTest)
#include "test_investors_admin_page.moc"
