// The file-opening fees against the real local backend: the ledger service's register, reads by student and by
// school, duplicate and refund with the token read, its own checks before the backend is asked and the role check;
// the fee dialog's default fee, validation, Arabic-Indic amounts, confirmation and busy guard; the student's fee page
// from the account card; and the file-fees page reading a school's students and fees with its totals.
#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "pages/side_ledgers/sefta_file_fee_dialog.h"
#include "pages/side_ledgers/sefta_file_fee_student_page.h"
#include "pages/side_ledgers/sefta_file_fees_page.h"
#include "widgets/tuition/payment_amount_field.h"
#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "services/side_ledgers/sefta_file_fees_model.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Tests the file-opening fee at three levels: the ledger service, the dialog above it, and the two
// pages that open the dialog. World holds the schools and users that initTestCase creates once,
// and init() signs the accounts user in again before each test, so a test may change the session
// freely. Most checks act through the service or widgets and then read the stored record through
// AccessHarness, independently of what the screen says. Tests sharing a school each seed their own
// students, which keeps their fees apart.
struct World
{
    QString schoolA, schoolB, owner;
    HarnessUser accounts, founder, manager;
};

// Built on first use and kept until the program ends. initTestCase fills it through this
// reference; the tests take it as const.
World &world()
{
    static World w;
    return w;
}

void signInAs(const HarnessUser &u) { apptest::signIn(apptest::DbUser{u.uid, QString(), u.token}); }

// Gives the message of a thrown SeftaError, or an empty string when the call succeeds, so
// comparing with an expected message also fails if nothing was thrown. Exceptions of other types
// pass through.
QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const SeftaError &e) {
        return e.message();
    }
    return {};
}

// The record id is derived from school and student together, so a student has one possible record
// per school, and a test can find it without asking the service.
QString feePath(const QString &school, const QString &student)
{
    return SeftaFileFeeLedger::collection + QLatin1Char('/') + SeftaFileFeeLedger::recordId(school, student);
}

// Null when the modal's content is something else, such as the confirmation that opens above the
// fee dialog.
SeftaFileFeeDialog *dialogOf(SeftaModal *modal) { return qobject_cast<SeftaFileFeeDialog *>(modal->content()); }

// Returns false when the wait runs out, so callers wrap it in QVERIFY and stop before touching a
// half-loaded dialog.
bool loaded(SeftaFileFeeDialog *d) { return apptest::waitUntil([d] { return !d->isLoading(); }); }

QPushButton *button(QWidget *in, const char *name) { return in->findChild<QPushButton *>(QLatin1String(name)); }

} // namespace

class TestFileFeeFlow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        World &w = world();
        const QString suffix = uniqueSuffix();
        w.schoolA = QStringLiteral("fee-flow-A-") + suffix;
        w.schoolB = QStringLiteral("fee-flow-B-") + suffix;
        w.owner = QStringLiteral("fee-flow-owner-") + suffix;
        // Only school A has an investorKey; it equals the owner key that the tests pass when
        // registering.
        AccessHarness::seed("schools", w.schoolA, {{"name", "مدرسة النور"}, {"investorKey", w.owner}});
        AccessHarness::seed("schools", w.schoolB, {{"name", "مدرسة الفجر"}});
        // School A's default fee of 65000 differs from the 50000 that school B shows without
        // preferences, so the dialog tests can tell the two sources apart.
        AccessHarness::seed("sefta_account_payment_preferences", w.schoolA,
                            {{"fileOpeningFee", 65000}, {"fixedPaymentAmounts", QJsonArray{50000, 100000}}, {"schoolId", w.schoolA}});
        const QJsonArray both{w.schoolA, w.schoolB};
        w.accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", both}, {"fullName", "حسابات"}});
        // Same role and schools as the accounts user; only isFounder differs, which isolates that
        // flag in the refund test.
        w.founder = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolIds", both}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolId", w.schoolA}});
    }
    // Qt Test calls this before every test function and every data row, which undoes a switch to
    // the manager or founder in the test before.
    void init() { signInAs(world().accounts); }

    // Follows one record through its life: registered, read, registered twice, refunded, refunded
    // again. The steps build on each other, and the copy read into fee is used for all three
    // refund attempts.
    void serviceRegistersReadsAndRefunds()
    {
        const World &w = world();
        // An id with Arabic letters, a quote and a backslash: the program and the server derive the same record id.
        const QString sid = QStringLiteral("طالب \"١\" \\ ") + uniqueSuffix();
        AccessHarness::seed("students", sid, {{"fullName", "ليلى"}, {"schoolId", w.schoolA}, {"gradeName", "الثاني"}, {"section", "ب"}});
        apptest::await(SeftaFileFeeLedger::registerFee(70000, w.owner, w.schoolA, sid));
        const std::optional<QJsonObject> fee = apptest::await(SeftaFileFeeLedger::forStudent(w.schoolA, sid));
        QVERIFY(fee);
        QCOMPARE(SeftaFileFeeLedger::amountOf(*fee), 70000);
        // The section was not passed to registerFee. It comes from the student's document, where
        // the field is called section, and is stored in the fee as sectionName.
        QCOMPARE(fee->value("sectionName").toString(), QStringLiteral("ب"));
        QCOMPARE(fee->value("investorKey").toString(), w.owner);
        // The same student asked for under school B has no record, so the lookup depends on both
        // ids.
        QVERIFY(!apptest::await(SeftaFileFeeLedger::forStudent(w.schoolB, sid)));
        const QList<QJsonObject> listed = apptest::await(SeftaFileFeeLedger::forSchool(w.schoolA));
        // Other tests register fees in school A too, so this looks for its own student instead of
        // counting the rows.
        QVERIFY(std::any_of(listed.begin(), listed.end(), [&](const QJsonObject &f) { return f.value("studentId").toString() == sid; }));
        for (const QJsonObject &f : listed)
            QCOMPARE(f.value("schoolId").toString(), w.schoolA);

        // A second registration: the duplicate message, the first record kept.
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::registerFee(90000, w.owner, w.schoolA, sid)); }),
                 SeftaFileFeeLedger::duplicateMessage);
        // Read from the backend directly: still 70000, not the 90000 of the second attempt.
        QCOMPARE(AccessHarness::dataOf(feePath(w.schoolA, sid)).value("amount").toInt(), 70000);

        // The refund deletes the row; the same record refunded again reports that nothing was deleted.
        apptest::await(SeftaFileFeeLedger::refund(*fee));
        QVERIFY(!AccessHarness::exists(feePath(w.schoolA, sid)));
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::refund(*fee)); }), SeftaFileFeeLedger::notDeletedMessage);
        // The row is already gone here, yet the answer is the invalid-record message and not the
        // not-deleted one, so the missing token is noticed before the row matters.
        QJsonObject tokenless = *fee;
        tokenless.remove("recordToken");
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::refund(tokenless)); }), SeftaFileFeeLedger::invalidRecordMessage);
    }

    // Each row breaks one rule only: the blank student comes with a valid amount, and the bad
    // amounts come with a usable id. 9007199254740992 is 2^53, one above the largest accepted
    // amount.
    void serviceChecksBeforeAsking_data()
    {
        QTest::addColumn<qint64>("amount");
        QTest::addColumn<QString>("studentId");
        QTest::newRow("zero") << qint64(0) << "someone";
        QTest::newRow("negative") << qint64(-1) << "someone";
        QTest::newRow("above 2^53 - 1") << qint64(9007199254740992LL) << "someone";
        QTest::newRow("blank student") << qint64(50000) << "  ";
    }
    void serviceChecksBeforeAsking()
    {
        QFETCH(qint64, amount);
        QFETCH(QString, studentId);
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::registerFee(amount, QString(), world().schoolA, studentId)); }),
                 SeftaFileFeeLedger::invalidDataMessage);
    }

    // Compares what a manager and a founder may do with a fee that the accounts user registered
    // first.
    void otherRolesAreRefusedAndSeeNothing()
    {
        const World &w = world();
        const QString sid = seedSectionStudent("fee-flow-role-", w.schoolA, "الأول", "أ", "سامي");
        apptest::await(SeftaFileFeeLedger::registerFee(50000, QString(), w.schoolA, sid));
        signInAs(w.manager);
        // The student already has a fee, so getting the refusal rather than the duplicate message
        // shows that the role is decided first.
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::registerFee(50000, QString(), w.schoolA, sid)); }),
                 SeftaFileFeeLedger::refusedMessage);
        // Reads by a manager come back empty instead of throwing, which is why these calls are not
        // wrapped in errorOf.
        QVERIFY(!apptest::await(SeftaFileFeeLedger::forStudent(w.schoolA, sid)));
        QVERIFY(apptest::await(SeftaFileFeeLedger::forSchool(w.schoolA)).isEmpty());
        // A founder reads the fee but the server refuses a refund.
        signInAs(w.founder);
        // The founder's own read supplies the complete record, so the refund below is turned down
        // for the role and not for a missing token.
        const std::optional<QJsonObject> fee = apptest::await(SeftaFileFeeLedger::forStudent(w.schoolA, sid));
        QVERIFY(fee);
        QCOMPARE(errorOf([&] { apptest::await(SeftaFileFeeLedger::refund(*fee)); }), SeftaFileFeeLedger::refusedMessage);
        QVERIFY(AccessHarness::exists(feePath(w.schoolA, sid)));
    }

    // Walks one student through the dialog: register without an amount, register 75,000, decline
    // the refund, then confirm it. The stored record is checked after each step, because a message
    // alone does not prove that anything was written or kept.
    void dialogRegistersAndRefunds()
    {
        const World &w = world();
        const QString sid = seedSectionStudent("fee-flow-dialog-", w.schoolA, "الأول", "أ", "مريم");
        // Stands in for the page under the dialog; the success messages appear on it after the
        // dialog has closed.
        auto *page = new QWidget;
        TestNavigator nav(page);
        SeftaModal *modal = openSeftaFileFeeDialog(page, w.owner, false, w.schoolA, sid, QStringLiteral("مريم"));
        SeftaFileFeeDialog *d = dialogOf(modal);
        QVERIFY(loaded(d));
        // The school's default fee is the one fixed amount, chosen.
        QCOMPARE(d->defaultFee(), 65000);
        QCOMPARE(d->amountText()->text(), QStringLiteral("65000"));
        // isVisibleTo(d) asks whether the button would show whenever the dialog does, so the
        // answer does not depend on a window being on screen.
        QVERIFY(button(d, "register")->isVisibleTo(d));
        QVERIFY(!button(d, "refund")->isVisibleTo(d));
        SEFTA_VERIFY_LAYOUT(modal->content());

        // The manual choice empties the amount: registering asks for an amount and writes nothing.
        d->amountField()->choose(SeftaPaymentAmountField::manualValue);
        QVERIFY(d->amountText()->text().isEmpty());
        QTest::mouseClick(button(d, "register"), Qt::LeftButton);
        QCOMPARE(d->error().value_or(QString()), SeftaFileFeeDialog::amountProblem);
        QVERIFY(!AccessHarness::exists(feePath(w.schoolA, sid)));

        // Arabic-Indic digits with a thousands separator; while the registration runs nothing closes the dialog.
        d->amountText()->setText(QStringLiteral("٧٥٬٠٠٠"));
        QTest::mouseClick(button(d, "register"), Qt::LeftButton);
        // The click is delivered at once and the registration starts inside it. This check and the
        // two attempts to close must come before any wait, since a running event loop could let
        // the registration finish.
        QVERIFY(d->isBusy());
        QCOMPARE(nav.navigator.handleBackRequest(), SeftaAppNavigator::BackOutcome::ModalKept);
        QTest::mouseClick(button(d, "close"), Qt::LeftButton);
        QVERIFY(!modal->isFinished());
        QVERIFY(apptest::waitUntil([modal] { return modal->isFinished(); }));
        QCOMPARE(messageOn(page), SeftaFileFeeDialog::registeredMessage);
        // The text ٧٥٬٠٠٠ is stored as the number 75000: the digits are converted and the
        // separator is dropped.
        QCOMPARE(AccessHarness::dataOf(feePath(w.schoolA, sid)).value("amount").toInt(), 75000);

        // Opened again: the paid amount and the refund; declining the confirmation keeps everything.
        modal = openSeftaFileFeeDialog(page, w.owner, false, w.schoolA, sid, QStringLiteral("مريم"));
        // The new modal has its own dialog, so d must be fetched again; the old pointer belongs to
        // the closed one.
        d = dialogOf(modal);
        QVERIFY(loaded(d));
        QVERIFY(seftaShownTexts(d).contains(QStringLiteral("المدفوع: 75,000 د.ع")));
        QVERIFY(!button(d, "register")->isVisibleTo(d));
        QTest::mouseClick(button(d, "refund"), Qt::LeftButton);
        // The confirmation opens as a second modal above the dialog, so a change of the top modal
        // is the sign that it is there.
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != modal; }));
        QVERIFY(seftaShownTexts(nav.navigator.topModal()->content())
                    .contains(QStringLiteral("استرجاع 75,000 د.ع وحذف تسجيل فتح الفايل لهذا الطالب؟")));
        QTest::mouseClick(inModal<QPushButton>(nav.navigator, "cancel"), Qt::LeftButton);
        // Waiting for the dialog to be on top again makes sure the confirmation has closed before
        // the checks that nothing changed.
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() == modal; }));
        QVERIFY(!modal->isFinished());
        QVERIFY(AccessHarness::exists(feePath(w.schoolA, sid)));
        // Confirmed: the row is gone and the dialog closes with its message.
        QTest::mouseClick(button(d, "refund"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return nav.navigator.topModal() != modal; }));
        QTest::mouseClick(inModal<QPushButton>(nav.navigator, "confirm"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([modal] { return modal->isFinished(); }));
        // Shown once the registration's message has had its time.
        QTRY_COMPARE_WITH_TIMEOUT(messageOn(page), SeftaFileFeeDialog::refundedMessage, 10000);
        QVERIFY(!AccessHarness::exists(feePath(w.schoolA, sid)));
    }

    // Produces a conflict by registering the fee behind an open dialog. The dialog has to be
    // loaded first: had it seen the record, it would offer the refund instead of the registration.
    void dialogShowsServerRefusalsAndReloads()
    {
        const World &w = world();
        const QString sid = seedSectionStudent("fee-flow-dup-", w.schoolB, "الأول", "أ", "هدى");
        auto *page = new QWidget;
        TestNavigator nav(page);
        SeftaModal *modal = openSeftaFileFeeDialog(page, QString(), false, w.schoolB, sid, QStringLiteral("هدى"));
        SeftaFileFeeDialog *d = dialogOf(modal);
        QVERIFY(loaded(d));
        // No preferences for the school: 50,000 offered.
        QCOMPARE(d->defaultFee(), 50000);
        // Meanwhile registered elsewhere: the duplicate message, then the reload shows the record with its refund.
        apptest::await(SeftaFileFeeLedger::registerFee(40000, QString(), w.schoolB, sid));
        QTest::mouseClick(button(d, "register"), Qt::LeftButton);
        // The dialog is busy from the moment of the click, so this wait ends only when the
        // server's answer has been handled.
        QVERIFY(apptest::waitUntil([d] { return !d->isBusy(); }));
        QCOMPARE(d->error().value_or(QString()), SeftaFileFeeLedger::duplicateMessage);
        QVERIFY(!modal->isFinished());
        QPushButton *reload = button(d, "reload");
        QVERIFY(reload->isVisibleTo(d));
        QTest::mouseClick(reload, Qt::LeftButton);
        QVERIFY(loaded(d));
        QVERIFY(d->record());
        QVERIFY(button(d, "refund")->isVisibleTo(d));
        // The dialog stays open after the reload, so the test closes it itself.
        modal->done();
    }

    // The accounts user is signed in and could register or refund, so the hidden buttons come from
    // the read-only argument, the true in both calls, and not from the role.
    void readOnlyDialogOnlyShows()
    {
        const World &w = world();
        const QString paid = seedSectionStudent("fee-flow-ro-", w.schoolA, "الأول", "أ", "رنا");
        const QString unpaid = seedSectionStudent("fee-flow-ro-", w.schoolA, "الأول", "أ", "زيد");
        apptest::await(SeftaFileFeeLedger::registerFee(30000, QString(), w.schoolA, paid));
        auto *page = new QWidget;
        TestNavigator nav(page);
        SeftaModal *modal = openSeftaFileFeeDialog(page, QString(), true, w.schoolA, paid, QStringLiteral("رنا"));
        SeftaFileFeeDialog *d = dialogOf(modal);
        QVERIFY(loaded(d));
        QVERIFY(seftaShownTexts(d).contains(QStringLiteral("فتح الفايل مسجّل لهذا الطالب")));
        QVERIFY(button(d, "close")->isVisibleTo(d));
        QVERIFY(!button(d, "refund")->isVisibleTo(d));
        QVERIFY(!button(d, "register")->isVisibleTo(d));
        modal->done();
        modal = openSeftaFileFeeDialog(page, QString(), true, w.schoolA, unpaid, QStringLiteral("زيد"));
        d = dialogOf(modal);
        QVERIFY(loaded(d));
        QVERIFY(seftaShownTexts(d).contains(QStringLiteral("لم يُسجّل فتح فايل لهذا الطالب")));
        QVERIFY(!button(d, "register")->isVisibleTo(d));
        modal->done();
    }

    // Opens the student page three times on the same navigator: without a school, as a manager and
    // as the accounts user. The first two must end in a notice with no dialog behind it.
    void studentPageFromTheAccountCard()
    {
        const World &w = world();
        const QString sid = seedSectionStudent("fee-flow-card-", w.schoolA, "الأول", "أ", "نور");
        auto *root = new QWidget;
        TestNavigator nav(root);
        // A student without a school gets the notice, no dialog.
        nav.navigator.push(new SeftaFileFeeStudentPage(w.owner, false, QStringLiteral("  "), sid, QStringLiteral("نور")));
        auto *noSchool = qobject_cast<SeftaFileFeeStudentPage *>(nav.top());
        // The school id given is two spaces, so a blank id counts as no school just as an empty
        // one would.
        QVERIFY(apptest::waitUntil([noSchool] { return noSchool->notice()->isVisibleTo(noSchool); }));
        QCOMPARE(noSchool->notice()->text(), SeftaFileFeeStudentPage::noSchoolMessage);
        QVERIFY(!noSchool->dialog());
        // Each page is popped before the next is pushed, so that root lies directly below the last
        // one and is on top when that page closes itself.
        nav.navigator.pop();
        // A manager is refused before any dialog.
        signInAs(w.manager);
        // The same arguments as in the successful case further down; only the signed-in user
        // differs.
        nav.navigator.push(new SeftaFileFeeStudentPage(w.owner, false, w.schoolA, sid, QStringLiteral("نور")));
        auto *refused = qobject_cast<SeftaFileFeeStudentPage *>(nav.top());
        QVERIFY(apptest::waitUntil([refused] { return refused->notice()->isVisibleTo(refused); }));
        QVERIFY(!refused->dialog());
        nav.navigator.pop();
        // The accounts department registers; the page closes and the card's page shows the message.
        signInAs(w.accounts);
        nav.navigator.push(new SeftaFileFeeStudentPage(w.owner, false, w.schoolA, sid, QStringLiteral("نور")));
        auto *page = qobject_cast<SeftaFileFeeStudentPage *>(nav.top());
        QVERIFY(apptest::waitUntil([page] { return page->dialog() && !page->dialog()->isLoading(); }));
        SEFTA_VERIFY_LAYOUT(page);
        QTest::mouseClick(button(page->dialog(), "register"), Qt::LeftButton);
        // Asked straight after the click, while the registration is running: true means the page
        // takes the back request itself and stays.
        QVERIFY(page->interceptBackRequest());
        QVERIFY(apptest::waitUntil([&] { return nav.top() == root; }));
        QCOMPARE(messageOn(root), SeftaFileFeeDialog::registeredMessage);
        // The amount was never touched, so the stored 65000 is school A's default fee.
        QCOMPARE(AccessHarness::dataOf(feePath(w.schoolA, sid)).value("amount").toInt(), 65000);
    }

    // Checks the figures of the file-fees page for four names and two payments, then narrows them
    // by grade, section and search, refunds one fee and leaves the school. The steps share one
    // page, so each starts from the choices left by the one before.
    void pageReadsTheSchoolWithItsTotals()
    {
        const World &w = world();
        // A school of its own, so the figures are this test's only.
        const QString school = QStringLiteral("fee-flow-page-") + uniqueSuffix();
        AccessHarness::seed("schools", school, {{"name", "مدرسة الأمل"}});
        const HarnessUser accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{school}}});
        signInAs(accounts);
        const QString huda = seedSectionStudent("fee-page-", school, "الأول", "أ", "هدى", {{"sectionName", "أ"}});
        const QString ali = seedSectionStudent("fee-page-", school, "الأول", "أ", "علي", {{"sectionName", "أ"}});
        // This student has no fee and is in another grade, so he raises the number of names but
        // not the totals.
        seedSectionStudent("fee-page-", school, "الثاني", "ب", "سعد", {{"sectionName", "ب"}});
        apptest::await(SeftaFileFeeLedger::registerFee(50000, QString(), school, huda));
        // A fee of a student who has since moved away stays under the previous records.
        AccessHarness::seed("students", ali + "-moved", {{"fullName", "كريم"}, {"schoolId", school}, {"gradeName", "الأول"}, {"sectionName", "أ"}});
        apptest::await(SeftaFileFeeLedger::registerFee(25000, QString(), school, ali + "-moved"));
        // Written after the registration: the fee keeps the first school while the student's
        // document now names school B, which makes it a previous record.
        AccessHarness::seed("students", ali + "-moved", {{"fullName", "كريم"}, {"schoolId", w.schoolB}});

        const QList<QJsonObject> schools{{{"_documentId", school}, {"name", "مدرسة الأمل"}}};
        auto *page = new SeftaFileFeesPage(accounts.uid, schools);
        SeftaLayoutHost host(page);
        page->chooseSchool(school);
        QVERIFY(apptest::waitUntil([page] { return !page->isLoading(); }));
        QVERIFY2(!page->error(), qPrintable(page->error().value_or(QString())));
        const QStringList shown = seftaShownTexts(page);
        // 50,000 from the current student and 25,000 from the moved one make 75,000 with two
        // payers. The four names are the three current students and the previous record.
        QVERIFY(shown.contains(QStringLiteral("مجموع فتح الفايل للمدرسة: 75,000 د.ع")));
        QVERIFY(shown.contains(QStringLiteral("الدافعون: 2")));
        QVERIFY(shown.contains(QStringLiteral("عدد الأسماء: 4")));
        page->chooseGrade(QStringLiteral("الأول"));
        page->chooseSection(QStringLiteral("أ"));
        // Of the two students in this section one has paid 50,000. The moved student's 25,000 was
        // registered for the same grade and section but is not counted here.
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("مجموع الشعبة: 50,000 د.ع")));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("الأول • أ • فتح فايل: لم يدفع")));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("الأول • أ • فتح فايل: 50,000 د.ع")));
        SEFTA_VERIFY_LAYOUT(page);
        // The search filters the cards only; the section total stays.
        page->searchField()->setText(QStringLiteral(" هدى "));
        // The spaces around the typed name are trimmed before it is used as the query.
        QCOMPARE(page->query(), QStringLiteral("هدى"));
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("الأول • أ • فتح فايل: 50,000 د.ع")));
        QVERIFY(!seftaShownTexts(page).contains(QStringLiteral("الأول • أ • فتح فايل: لم يدفع")));
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("مجموع الشعبة: 50,000 د.ع")));
        page->searchField()->setText(QStringLiteral("غير موجود"));
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("لا توجد أسماء")));
        // The lists keep the choice; their entries carry the counts.
        page->setCardMode(false);
        QCOMPARE(page->grade().value_or(QString()), QStringLiteral("الأول"));
        QCOMPARE(page->section().value_or(QString()), QStringLiteral("أ"));
        auto *grades = page->findChild<QComboBox *>(QStringLiteral("gradeList"));
        QVERIFY(grades);
        // The number in brackets counts names and not payers: two students are in this grade, and
        // only one has paid.
        QCOMPARE(grades->currentText(), QStringLiteral("الأول (2)"));
        QCOMPARE(grades->count(), 3);
        page->setCardMode(true);
        page->chooseGrade(SeftaFileFeesModel::previousGrade);
        page->chooseSection(QStringLiteral("أ"));
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("سجلات سابقة • أ • فتح فايل: 25,000 د.ع • سجل محفوظ لطالب نُقل أو حُذف")));
        // The previous record's refund from its card: the dialog, then the page reads again.
        QPushButton *action = page->findChild<QPushButton *>(QStringLiteral("feeAction"));
        // findChild returns the first match. With the previous records and this section chosen,
        // the moved student's fee is the one on show, so the button belongs to it.
        QVERIFY(action);
        QCOMPARE(action->text(), QStringLiteral("عرض / استرجاع"));
        QTest::mouseClick(action, Qt::LeftButton);
        SeftaAppNavigator &nav = *host.navigator();
        // The null test comes first because dialogOf reads the modal's content, and no modal may
        // be open yet.
        QVERIFY(apptest::waitUntil([&] { return nav.topModal() && !dialogOf(nav.topModal())->isLoading(); }));
        SeftaFileFeeDialog *d = dialogOf(nav.topModal());
        // Kept so that the next wait can tell the confirmation from the fee dialog beneath it.
        SeftaModal *feeModal = nav.topModal();
        QTest::mouseClick(button(d, "refund"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return nav.topModal() != feeModal; }));
        QTest::mouseClick(inModal<QPushButton>(nav, "confirm"), Qt::LeftButton);
        // Both conditions are needed: the modals can be gone before the page has read the fees
        // again and dropped from two payers to one.
        QVERIFY(apptest::waitUntil([&] { return !nav.topModal() && seftaShownTexts(page).contains(QStringLiteral("الدافعون: 1")); }));
        // 75,000 less the refunded 25,000.
        QVERIFY(seftaShownTexts(page).contains(QStringLiteral("مجموع فتح الفايل للمدرسة: 50,000 د.ع")));
        // Back to the schools: choice and lists cleared.
        page->chooseSchool(std::nullopt);
        QVERIFY(!page->grade() && !page->section());
        QTRY_VERIFY(seftaShownTexts(page).contains(QStringLiteral("اختر المدرسة")));
        // The school's total must disappear too, or its figures would stand beside the request to
        // choose a school.
        QVERIFY(!seftaShownTexts(page).contains(QStringLiteral("مجموع فتح الفايل للمدرسة: 50,000 د.ع")));
    }
};

// The class with Q_OBJECT is defined in this source file, so the moc output has to be included
// below it.
QTEST_MAIN(TestFileFeeFlow)
#include "test_file_fee_flow.moc"
