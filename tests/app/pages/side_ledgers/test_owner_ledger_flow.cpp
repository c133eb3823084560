// The owner's ledgers against the real local backend, signed in as the owner's accounts department: the accounts
// explorer opens both pages through their routes; the salary page fills its teachers from the teacher accounts, adds
// a teacher and salaries through its editors (refusals shown, one payment per teacher and month), lists a teacher's
// payments, deletes after the confirmation page and sends the pickup notice; the payment registry adds a person,
// records and deletes entries (the typed word), archives and restores. Every page passes the layout check.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "pages/investor_home/investor_home_page.h"
#include "pg/pg_connection.h"
#include "widgets/side_ledgers/owner_ledger_widgets.h"
#include "pages/side_ledgers/payment_registry_page.h"
#include "pages/side_ledgers/salary_editors.h"
#include "pages/side_ledgers/teacher_salaries_page.h"
#include "widgets/tuition/tuition_widgets.h"
#include "sefta_app_routes.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;
using OwnerLedgerWidgets::RowCard;

namespace {

// Ids and accounts shared by the tests. initTestCase fills them once; after that they are only
// read.
struct World
{
    QString schoolA, schoolB;
    HarnessUser owner, teacher, monitor;
};

// The function-local static is built on the first call and the same object is returned each time,
// so what initTestCase writes is what later tests see.
World &world()
{
    static World w;
    return w;
}

void signInAs(const HarnessUser &u) { apptest::signIn(apptest::DbUser{u.uid, QString(), u.token}); }

// These maps carry the school id under "id", while the explorer test passes whole documents with
// "_documentId".
QList<QJsonObject> schoolMaps()
{
    return {{{"id", world().schoolA}, {"name", "مدرسة النور"}}, {{"id", world().schoolB}, {"name", "مدرسة الفجر"}}};
}

// The object name chooses the list and the title chooses the card in it. Both are needed because
// one teacher can have a "teacherCard" and a "summaryCard" with the same title. Hidden cards are
// skipped, and null means no visible match.
RowCard *cardTitled(QWidget *page, const QString &objectName, const QString &title)
{
    for (RowCard *c : page->findChildren<RowCard *>(objectName))
        if (c->title() == title && c->isVisibleTo(page))
            return c;
    return nullptr;
}

// Reads the stored documents directly, past the pages and the signed-in account. The jsonb
// operator @> matches a document that holds at least the given keys and values, so further fields
// don't matter, but a listed value must be exactly equal.
QStringList idsWhere(const QString &collection, const QJsonObject &contains)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT document_id FROM public.sefta_documents WHERE collection_path = $1 AND data @> $2::jsonb",
                            {collection.toUtf8(), QJsonDocument(contains).toJson(QJsonDocument::Compact)});
    QStringList out;
    for (int i = 0; i < r.rows(); ++i)
        out << r.text(i, 0);
    return out;
}

// A failed QVERIFY here leaves only this helper; the calling test runs on with the failure
// recorded. That is why callers check the page or dialog that the tap should have opened.
void tap(QWidget *w)
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

} // namespace

class TestOwnerLedgerFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        // The suffix keeps the ids of this run apart from schools that an earlier run may have
        // left in the same database.
        const QString suffix = uniqueSuffix();
        w.schoolA = QStringLiteral("ledger-flow-A-") + suffix;
        w.schoolB = QStringLiteral("ledger-flow-B-") + suffix;
        AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}});
        AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}});
        // The owner has both schools, which is what makes the teacher editor offer a school
        // choice. The teacher account belongs to school A only.
        w.owner = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{w.schoolA, w.schoolB}}, {"fullName", "حسابات"}});
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{w.schoolA}}, {"fullName", "سامر يوسف"}});
        // Made after the owner because it needs the owner's uid: monitorInvestorId ties this
        // account to the owner, and paymentRegistry() counts the notices it receives.
        w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{w.schoolA}}, {"monitorInvestorId", w.owner.uid}});
    }
    // Qt Test calls this before each test function, so each one starts signed in as the owner.
    void init() { signInAs(world().owner); }

    void explorerOpensBothLedgers()
    {
        const QList<QJsonObject> schools{{{"_documentId", world().schoolA}, {"name", "مدرسة النور"}}, {{"_documentId", world().schoolB}}};
        auto *explorer = new InvestorAccountsPage(schools, world().owner.uid, false);
        TestNavigator nav(explorer);
        static_cast<TuitionChoiceCard *>(explorer->card(QStringLiteral("رواتب المدرسين")))->activate();
        auto *salaries = qobject_cast<TeacherSalariesPage *>(nav.top());
        QVERIFY(salaries);
        // A school without a name is handed over as "مدرسة".
        QCOMPARE(salaries->schoolName(world().schoolB), QStringLiteral("مدرسة"));
        // An id that was never handed over gets the same general word as a school without a name,
        // not an empty string.
        QCOMPARE(salaries->schoolName(QStringLiteral("elsewhere")), QStringLiteral("مدرسة"));
        // The pop waits until the page has finished syncing, so that work does not run on into the
        // step for the second ledger.
        QTRY_VERIFY(!salaries->isSyncing());
        nav.navigator.pop();
        static_cast<TuitionChoiceCard *>(explorer->card(QStringLiteral("سجل المدفوعات")))->activate();
        QVERIFY(qobject_cast<PaymentRegistryPage *>(nav.top()));
    }

    void salaryLedger()
    {
        const World &w = world();
        auto *page = new TeacherSalariesPage(w.owner.uid, false, schoolMaps());
        SeftaLayoutHost host(page);
        SeftaAppNavigator &nav = *host.navigator();
        // Without transitions a pushed page is current as soon as the tap returns, so the lines
        // below read currentPage() without waiting.
        nav.setTransitionsEnabled(false);
        // Opening fills the teacher list from the teacher account of the owner's school.
        QTRY_VERIFY_WITH_TIMEOUT(cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف")), 15000);
        // The teacher's card can appear before the sync has ended, so the zero total and the empty
        // text are checked only after it.
        QTRY_VERIFY(!page->isSyncing());
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("0 د.ع")));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("لا توجد رواتب مدفوعة بعد")));
        SEFTA_VERIFY_LAYOUT(page);

        // A teacher by hand: the editor with the school choice (two schools); a blank name is refused on the page.
        tap(page->findChild<QPushButton *>(QStringLiteral("addTeacher")));
        auto *teacherEditor = qobject_cast<TeacherEditorPage *>(nav.currentPage());
        QVERIFY(teacherEditor);
        QVERIFY(teacherEditor->schoolChoice());
        // The first school of the list is chosen beforehand, so picking index 1 below is a real
        // change.
        QCOMPARE(teacherEditor->schoolId(), w.schoolA);
        SEFTA_VERIFY_LAYOUT(teacherEditor);
        // A refusal leaves the editor open, so the save is run and awaited directly and the
        // message can be read at once. Saves that should succeed are tapped instead and followed
        // by a wait for the ledger page.
        QVERIFY(apptest::await(teacherEditor->saveButton()->run()));
        QVERIFY(seftaShownTexts(teacherEditor).contains(QStringLiteral("اكتب اسم المدرس")));
        teacherEditor->nameField()->setText(QStringLiteral("  منى حسن "));
        teacherEditor->schoolChoice()->setCurrentIndex(1);
        // QComboBox sends activated() only for a choice made by the user, not for
        // setCurrentIndex(), so the signal is sent by hand to stand for that choice.
        emit teacherEditor->schoolChoice()->activated(1);
        tap(teacherEditor->saveButton());
        QTRY_COMPARE(nav.currentPage(), page);
        QTRY_VERIFY(cardTitled(page, "teacherCard", QStringLiteral("منى حسن")));
        // The query asks for the exact name, so one match shows that the spaces typed around it
        // were removed before saving.
        const QStringList mona = idsWhere("teacher_salary_teachers", {{"investorKey", w.owner.uid}, {"name", "منى حسن"}});
        QCOMPARE(mona.size(), 1);
        // Index 1 is the second entry of schoolMaps(), school B. Had the choice been ignored, the
        // preselected school A would be stored.
        QCOMPARE(AccessHarness::dataOf("teacher_salary_teachers/" + mona.first()).value("schoolId").toString(), w.schoolB);

        // A salary: a word is refused, a grouped amount saved as a number.
        tap(page->findChild<QPushButton *>(QStringLiteral("addPayment")));
        auto *paymentEditor = qobject_cast<SalaryPaymentEditorPage *>(nav.currentPage());
        QVERIFY(paymentEditor);
        SEFTA_VERIFY_LAYOUT(paymentEditor);
        paymentEditor->amountField()->setText(QStringLiteral("ألف"));
        QVERIFY(apptest::await(paymentEditor->saveButton()->run()));
        QCOMPARE(paymentEditor->errorText(), QStringLiteral("اكتب مبلغاً صحيحاً"));
        // The teacher is found by text, so the test does not depend on the order in which the list
        // shows the two teachers.
        paymentEditor->teacherChoice()->setCurrentIndex(paymentEditor->teacherChoice()->findText(QStringLiteral("سامر يوسف")));
        // The list counts from 0 and months from 1, so index 2 is month 3, the value checked on
        // the saved payment.
        paymentEditor->monthChoice()->setCurrentIndex(2);
        paymentEditor->amountField()->setText(QStringLiteral("1,250,000"));
        tap(paymentEditor->saveButton());
        QTRY_COMPARE(nav.currentPage(), page);
        QTRY_COMPARE(page->payments().size(), 1);
        QCOMPARE(page->payments().first().value("amount").toDouble(), 1250000.0);
        QCOMPARE(page->payments().first().value("month").toInt(), 3);
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("1 دفعة • المجموع 1,250,000 د.ع")));

        // The same teacher and month again: the editor says so and stays.
        tap(page->findChild<QPushButton *>(QStringLiteral("addPayment")));
        paymentEditor = qobject_cast<SalaryPaymentEditorPage *>(nav.currentPage());
        QVERIFY(paymentEditor);
        paymentEditor->teacherChoice()->setCurrentIndex(paymentEditor->teacherChoice()->findText(QStringLiteral("سامر يوسف")));
        paymentEditor->monthChoice()->setCurrentIndex(2);
        // The amount is valid on purpose: the refusal can then come only from the payment already
        // stored for this teacher and month.
        paymentEditor->amountField()->setText(QStringLiteral("5"));
        QVERIFY(apptest::await(paymentEditor->saveButton()->run()));
        QCOMPARE(paymentEditor->errorText(), QStringLiteral("يوجد راتب مسجل لهذا المدرس في الشهر 3. عدّل الدفعة الموجودة."));
        // The refused editor is still on top and has to be popped here before the ledger's cards
        // can be tapped again.
        nav.pop();

        // The teacher's payments.
        tap(cardTitled(page, "summaryCard", QStringLiteral("سامر يوسف")));
        auto *payments = qobject_cast<TeacherPaymentsPage *>(nav.currentPage());
        QVERIFY(payments);
        QTRY_COMPARE(payments->payments().size(), 1);
        QTRY_VERIFY(seftaShownTexts(payments).contains(QStringLiteral("الشهر 3")));
        QVERIFY(seftaShownTexts(payments).contains(QStringLiteral("مجموع المدفوع: 1,250,000 د.ع")));
        SEFTA_VERIFY_LAYOUT(payments);
        nav.pop();

        // The pickup notice to the synchronised teacher.
        RowCard *samer = cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف"));
        tap(samer->findChild<QToolButton *>(QStringLiteral("notify")));
        QTRY_COMPARE_WITH_TIMEOUT(messageOn(page), QStringLiteral("تم إرسال إشعار استلام الراتب إلى سامر يوسف"), 10000);
        // The notice is already stored when the message appears, so it is counted without waiting.
        // The push delivery may follow later and is waited for.
        QCOMPARE(idsWhere("notifications", {{"type", "salaryPickupNotice"}, {"userUid", w.teacher.uid}}).size(), 1);
        QTRY_COMPARE(idsWhere("push_deliveries", {{"recipientUid", w.teacher.uid}}).size(), 1);

        // Deleting a teacher: "إلغاء" keeps it; the confirmation deletes it and its payments stay in the register.
        tap(cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف"))->findChild<QToolButton *>(QStringLiteral("delete")));
        QTRY_VERIFY(qobject_cast<LedgerDeleteConfirmPage *>(nav.currentPage()));
        SEFTA_VERIFY_LAYOUT(nav.currentPage());
        tap(nav.currentPage()->findChild<QPushButton *>(QStringLiteral("cancel")));
        QTRY_COMPARE(nav.currentPage(), page);
        // A wrong deletion would arrive late, and waiting for a card that is already there would
        // succeed at once. The fixed pause gives such a deletion time to show.
        QTest::qWait(300);
        QVERIFY(cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف")));
        tap(cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف"))->findChild<QToolButton *>(QStringLiteral("delete")));
        QTRY_VERIFY(qobject_cast<LedgerDeleteConfirmPage *>(nav.currentPage()));
        tap(nav.currentPage()->findChild<QPushButton *>(QStringLiteral("confirm")));
        // The two lists have different sources: the teacher card goes with the teacher, while the
        // summary card is kept by the payment that remains.
        QTRY_VERIFY(!cardTitled(page, "teacherCard", QStringLiteral("سامر يوسف")));
        QTRY_VERIFY(cardTitled(page, "summaryCard", QStringLiteral("سامر يوسف")));
        QCOMPARE(page->payments().size(), 1);
    }

    void paymentRegistry()
    {
        const World &w = world();
        auto *page = new PaymentRegistryPage(w.owner.uid);
        SeftaLayoutHost host(page);
        SeftaAppNavigator &nav = *host.navigator();
        nav.setTransitionsEnabled(false);
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Empty);
        QCOMPARE(page->stateView()->message(), QStringLiteral("لا يوجد أشخاص في سجل المدفوعات بعد"));
        SEFTA_VERIFY_LAYOUT(page);

        // Adding a person through the dialog.
        tap(page->findChild<QPushButton *>(QStringLiteral("addPerson")));
        QTRY_VERIFY(nav.topModal());
        // The spaces are removed on saving; the card is later looked up by the exact title "خالد".
        inModal<SeftaTextField>(nav, "field")->setText(QStringLiteral(" خالد "));
        tap(inModal<QPushButton>(nav, "confirm"));
        QTRY_COMPARE(page->people().current.size(), 1);
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("الأشخاص الحاليون")));
        SEFTA_VERIFY_LAYOUT(page);

        tap(cardTitled(page, "currentPerson", QStringLiteral("خالد")));
        auto *ledger = qobject_cast<PersonPaymentLedgerPage *>(nav.currentPage());
        QVERIFY(ledger);
        // A new person starts with no entries, so received and paid are both zero and the page
        // calls them equal instead of naming a net amount.
        QTRY_VERIFY(seftaShownTexts(ledger).contains(QStringLiteral("لا توجد عمليات مسجلة لهذا الشخص")));
        QVERIFY(seftaShownTexts(ledger).contains(QStringLiteral("الوارد والصادر متساويان")));
        SEFTA_VERIFY_LAYOUT(ledger);

        // The add dialog: a refused amount keeps it open with its reason; then a received entry.
        SeftaModal *add = ledger->openAddDialog();
        SEFTA_VERIFY_LAYOUT(add->content());
        // Arabic-Indic digits are refused in this dialog, while the grouped "1,500" further down
        // is accepted.
        add->content()->findChild<SeftaTextField *>(QStringLiteral("amount"))->setText(QStringLiteral("١٥٠٠"));
        add->content()->findChild<SeftaTextField *>(QStringLiteral("note"))->setText(QStringLiteral("قرطاسية"));
        tap(add->content()->findChild<QPushButton *>(QStringLiteral("confirm")));
        // Checked straight after the tap, with no wait: the refusal happens within the click
        // itself, and the dialog stays unfinished with its error label visible.
        QVERIFY(!add->isFinished());
        QVERIFY(add->content()->findChild<QLabel *>(QStringLiteral("error"))->isVisibleTo(add->content()));
        // Closes the dialog without recording anything. The next dialog must not open before this
        // one is gone, or nav.topModal() could still return the old one.
        add->done();
        QTRY_VERIFY(!nav.topModal());
        ledger->addEntry();
        QTRY_VERIFY(nav.topModal());
        QWidget *dialog = nav.topModal()->content();
        // Index 1 is the received type: the 1,500 below must appear in received, and with nothing
        // paid out the net is the same 1,500.
        dialog->findChild<QComboBox *>(QStringLiteral("type"))->setCurrentIndex(1);
        dialog->findChild<SeftaTextField *>(QStringLiteral("amount"))->setText(QStringLiteral("1,500"));
        dialog->findChild<SeftaTextField *>(QStringLiteral("note"))->setText(QStringLiteral(" قرطاسية "));
        tap(dialog->findChild<QPushButton *>(QStringLiteral("confirm")));
        QTRY_COMPARE_WITH_TIMEOUT(ledger->ledger().entries.size(), 1, 10000);
        QCOMPARE(ledger->ledger().received, 1500.0);
        QTRY_VERIFY(seftaShownTexts(ledger).contains(QStringLiteral("صافي الوارد 1,500 د.ع")));
        // Taken now because the list is empty after the deletion, while the stored records are
        // still looked up by this id.
        const QString entryId = ledger->ledger().entries.first().value("_documentId").toString();
        QTRY_COMPARE(idsWhere("notifications", {{"type", "investorPaymentRegistry"}, {"userUid", w.monitor.uid}}).size(), 1);
        SEFTA_VERIFY_LAYOUT(ledger);

        // Deleting needs the typed word.
        tap(ledger->findChild<QToolButton *>(QStringLiteral("delete")));
        QTRY_VERIFY(nav.topModal());
        SEFTA_VERIFY_LAYOUT(nav.topModal()->content());
        auto *word = inModal<QLineEdit>(nav, "word");
        auto *confirm = inModal<QPushButton>(nav, "confirm");
        // The button follows the text on each change: empty and the partial "حذ" keep it off, and
        // the whole word turns it on even with spaces around it.
        QVERIFY(!confirm->isEnabled());
        word->setText(QStringLiteral("حذ"));
        QVERIFY(!confirm->isEnabled());
        word->setText(QStringLiteral(" حذف "));
        QVERIFY(confirm->isEnabled());
        tap(confirm);
        QTRY_VERIFY_WITH_TIMEOUT(ledger->ledger().entries.isEmpty(), 10000);
        QTRY_COMPARE(messageOn(ledger), QStringLiteral("تم حذف العملية بنجاح."));
        // Deleting does not remove the entry document. It adds a deletion record under the same
        // id, and the ledger then leaves the entry out. Code that reads the entries directly has
        // to take the deletions into account.
        QVERIFY(AccessHarness::exists("investor_payment_entries/" + entryId));
        QCOMPARE(AccessHarness::dataOf("investor_payment_entry_deletions/" + entryId).value("deletedEntryId").toString(), entryId);
        // The count runs on from the step above: one notice for the recorded entry and one for its
        // deletion.
        QTRY_COMPARE(idsWhere("notifications", {{"type", "investorPaymentRegistry"}, {"userUid", w.monitor.uid}}).size(), 2);

        // Archiving closes the ledger; the registry lists the person as archived and restores it.
        tap(ledger->findChild<QToolButton *>(QStringLiteral("archive")));
        QTRY_VERIFY(nav.topModal());
        tap(inModal<QPushButton>(nav, "confirm"));
        // Confirming the archive also leaves the ledger page, so the registry is current again
        // without a pop in the test.
        QTRY_COMPARE_WITH_TIMEOUT(nav.currentPage(), page, 10000);
        QTRY_COMPARE(page->people().archived.size(), 1);
        // With the only person archived, the heading of the current people must go too, not stand
        // above an empty list.
        QVERIFY(!seftaShownTexts(page).contains(QStringLiteral("الأشخاص الحاليون")));
        SEFTA_VERIFY_LAYOUT(page);
        tap(cardTitled(page, "archivedPerson", QStringLiteral("خالد"))->findChild<QPushButton *>(QStringLiteral("restore")));
        QTRY_VERIFY(nav.topModal());
        tap(inModal<QPushButton>(nav, "confirm"));
        // Restoring moves the person and does not copy: one in the current list and none left in
        // the archived one.
        QTRY_COMPARE(page->people().current.size(), 1);
        QVERIFY(page->people().archived.isEmpty());
    }
};

QTEST_MAIN(TestOwnerLedgerFlow)
#include "test_owner_ledger_flow.moc"
