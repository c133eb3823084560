// Recording a payment from the account card against the real local backend: the dialog's refusals keep it open, a
// back-dated payment recorded after a newer one prints its own receipt (amount, number, method, accountant), the
// totals and the payment are stored together, the student's app account is told, founders are refused, and the
// accounts search finds the receipt by its number.
#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"
#include "pdf_test_support.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "pages/tuition/paid_installment_badges.h"
#include "widgets/tuition/payment_amount_field.h"
#include "pages/tuition/school_accounts_page.h"
#include "pages/tuition/student_account_card.h"
#include "platform/sefta_pdf_platform.h"
#include "services/tuition/tuition_account_service.h"
#include "services/tuition/tuition_payment_service.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_message_bar.h"

#include "pg/pg_connection.h"

#include <QComboBox>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace sefta::test;

namespace {

// Keeps what would be shown in the preview.
class RecordingPdfNavigator : public SeftaPdfNavigator
{
public:
    // Stands for a navigator that is still on screen, so code that checks this before showing a
    // preview goes on.
    bool isMounted() const override { return true; }
    // Stores the document and its file name and completes without suspending, so the printing code
    // continues at once. The tests clear shown but not names, which is why both are read with
    // last().
    QCoro::Task<> showPreview(QByteArray bytes, QString fileName, QString) override
    {
        shown << bytes;
        names << fileName;
        co_return;
    }
    QList<QByteArray> shown;
    QStringList names;
};

// What all tests of the class share: one school, its owner and three users, filled once in
// initTestCase(). Each test adds its own student, so totals of one do not disturb another.
struct World
{
    QString school, owner;
    HarnessUser accounts, founder, studentUser;
    RecordingPdfNavigator pdf;
};

// A function-local static, so the PDF navigator inside keeps its address until the program ends.
// SeftaPdfPlatform is given a pointer to it.
World &world()
{
    static World w;
    return w;
}

// Reads the student as stored at this moment and adds the id under the key the app's rows use.
// Call it after setFee() or a payment if the row is to hold the new figures.
QJsonObject studentRow(const QString &id)
{
    QJsonObject row = AccessHarness::dataOf(QStringLiteral("students/") + id);
    row.insert(QStringLiteral("_documentId"), id);
    return row;
}

// A page holding one card, on a navigator.
struct CardPage
{
    // Declared before nav on purpose: members are initialised in this order and nav is built from
    // page. The card follows in the constructor body, when both exist.
    QWidget *page = new QWidget;
    StudentAccountCard *card = nullptr;
    TestNavigator nav{page};
    explicit CardPage(const QString &studentId)
    {
        auto *column = new QVBoxLayout(page);
        card = new StudentAccountCard(studentRow(studentId), false, world().owner, page);
        column->addWidget(card);
    }
};

// Takes the text of the whole document and normalises it, so that the tests can look for amounts
// and names with contains().
QString pdfText(const QByteArray &pdf) { return PdfTestSupport::normalised(PdfTestSupport::allText(pdf)); }

} // namespace

class TestPaymentFlow : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Set before the application object exists, so that local dates such as
        // QDate::currentDate() are meant in this zone from the start.
        qputenv("TZ", "Asia/Baghdad");
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Baghdad");
        apptest::initSharedClient();
        World &w = world();
        const QString suffix = uniqueSuffix();
        w.school = QStringLiteral("flow-school-") + suffix;
        w.owner = QStringLiteral("flow-owner-") + suffix;
        AccessHarness::seed("schools", w.school, {{"name", "مدرسة النور"}, {"investorKey", w.owner}});
        // Tied to the school through the shared investorKey, not by a school id. The tests look
        // accountants up by school and rely on finding just this one.
        AccessHarness::seed("ostrel_accountants", QStringLiteral("flow-acc-") + suffix, {{"name", "سعاد"}, {"investorKey", w.owner}});
        w.accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{w.school}}, {"fullName", "حسابات"}});
        // Differs from the accounts user in the isFounder flag; role and school are the same. The
        // refusal of founders therefore depends on that flag alone.
        w.founder = AccessHarness::makeUser({{"role", "investor"}, {"isFounder", true}, {"schoolIds", QJsonArray{w.school}}});
        w.studentUser = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}});
        // Previews from here on land in the recording navigator instead of a window.
        SeftaPdfPlatform::setNavigator(&w.pdf);
    }
    // Signs the accounts user in again before each test, since two of the tests end with a founder
    // or a stranger signed in.
    void init() { apptest::signIn(apptest::DbUser{world().accounts.uid, QString(), world().accounts.token}); }

    void backDatedPaymentPrintsItsOwnReceipt()
    {
        World &w = world();
        // userUid links the student to the app account that must later receive the notice of the
        // payment.
        const QString sid = seedSectionStudent("flow-student-", w.school, "الأول", "sec-1", "مريم حسن",
                                               {{"schoolName", "مدرسة النور"}, {"tuitionFee", 0}, {"userUid", w.studentUser.uid}});
        // The fee through its procedure (a direct write may not set it).
        apptest::await(TuitionAccountService::setFee(sid, false, 1000000));
        // A payment dated today first.
        const QList<TuitionPaymentService::Accountant> accountants = apptest::await(TuitionPaymentService::accountants(w.school));
        // Exactly one accountant is also what makes the dialog choose by itself further down.
        QCOMPARE(accountants.size(), 1);
        QCOMPARE(accountants.first().name, QStringLiteral("سعاد"));
        // The parts are the method, the cash and the card amount, in that order: 100000 in cash,
        // nothing by card.
        TuitionPaymentService::Parts today{QStringLiteral("cash"), 100000, 0};
        // This payment stays the newest by date although the next one is recorded after it. Code
        // that printed the receipt of the latest payment day would print this one, and the checks
        // below would catch it.
        const TuitionPaymentService::Recorded first = apptest::await(TuitionPaymentService::record(sid, today, QDate::currentDate(), accountants.first().id));

        CardPage view(sid);
        // The wait for the receipt is for a non-empty list, so documents of earlier tests have to
        // go first.
        w.pdf.shown.clear();
        view.card->addPayment();
        // addPayment() returns before its dialog is up. Waiting for a control inside the modal,
        // and not just for a modal, makes sure that it is the payment dialog.
        QVERIFY(apptest::waitUntil([&] { return view.nav.navigator.topModal() && inModal<QComboBox>(view.nav.navigator, "paymentMethod"); }));
        SeftaAppNavigator &nav = view.nav.navigator;
        // The one accountant is chosen already; an amount is still missing.
        QTest::mouseClick(inModal<QPushButton>(nav, "confirm"), Qt::LeftButton);
        QLabel *error = inModal<QLabel>(nav, "error");
        QVERIFY(error && error->isVisibleTo(nav.topModal()));
        // The refusal is about the amount and not the accountant, which shows that the single
        // accountant really was preselected.
        QCOMPARE(error->text(), TuitionPaymentService::amountProblem);
        // Mixed: cash typed in Arabic-Indic digits, card from the fixed amounts; dated ten days ago.
        auto *method = inModal<QComboBox>(nav, "paymentMethod");
        // Looks the method up by its data, so the order of the entries may change without breaking
        // the test.
        method->setCurrentIndex(method->findData(QStringLiteral("mixed")));
        // Arabic-Indic digits with their own thousands separator have to be read as 200000.
        inModal<QLineEdit>(nav, "cashAmount")->setText(QStringLiteral("٢٠٠٬٠٠٠"));
        auto *cardField = inModal<SeftaPaymentAmountField>(nav, "cardField");
        QVERIFY(cardField);
        // With the 200000 in cash this makes one payment of 250000.
        cardField->choose(QStringLiteral("50000"));
        const QDate backDate = QDate::currentDate().addDays(-10);
        inModal<QDateEdit>(nav, "paymentDay")->setDate(backDate);
        QTest::mouseClick(inModal<QPushButton>(nav, "confirm"), Qt::LeftButton);
        // The receipt: A5.
        QVERIFY(apptest::waitUntil([&] { return nav.topModal() && inModal<QPushButton>(nav, "choice0"); }, 15000));
        // choice0 prints A5 and choice1, used in a later test, A4; the file names checked
        // afterwards tell them apart.
        QTest::mouseClick(inModal<QPushButton>(nav, "choice0"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return !w.pdf.shown.isEmpty(); }, 15000));

        const QJsonObject stored = AccessHarness::dataOf(QStringLiteral("students/") + sid);
        // 100000 from today plus 250000 back-dated is 350000; the fee of 1000000 less that leaves
        // 650000.
        QCOMPARE(stored.value("tuitionPaid").toDouble(), 350000.0);
        QCOMPARE(stored.value("tuitionRemaining").toDouble(), 650000.0);
        auto db = Backend::shared().superuser();
        // Asks for this student's payments other than the first one. It goes through the superuser
        // connection, so the access rules for app users do not shape the result. One row is
        // expected, as a mixed payment is stored once with both parts and not as two payments.
        const sefta::pg::PgResult rows = db->exec(
            "SELECT data->>'receiptNumber', data->>'paymentMethod', data->>'paymentDate' FROM public.sefta_documents"
            " WHERE collection_path = 'tuition_payments' AND data->>'studentId' = $1 AND data->>'receiptNumber' <> $2",
            {sid.toUtf8(), first.receiptNumber.toUtf8()});
        QCOMPARE(rows.rows(), 1);
        const QString receipt = rows.text(0, 0);
        QCOMPARE(rows.text(0, 1), QStringLiteral("mixed"));
        // Compares the beginning only, so the stored text may carry a time after the day.
        QVERIFY(rows.text(0, 2).startsWith(backDate.toString(Qt::ISODate)));
        const QString t = pdfText(w.pdf.shown.last());
        // The receipt names its own sum and both parts, and next to them the totals after both
        // payments, 350,000 and 650,000.
        for (const QString &expected : {receipt, QStringLiteral("250,000"), QStringLiteral("200,000"), QStringLiteral("50,000"),
                                        QStringLiteral("سعاد"), QStringLiteral("مريم حسن"), QStringLiteral("350,000"), QStringLiteral("650,000"),
                                        backDate.toString(QStringLiteral("yyyy/MM/dd"))})
            QVERIFY2(t.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + t));
        // The number of today's payment must not appear, which would mean that the wrong receipt
        // was printed.
        QVERIFY(!t.contains(first.receiptNumber));
        QVERIFY(w.pdf.names.last().startsWith(QStringLiteral("وصل تسديد A5 - مريم حسن")));
        QVERIFY(SeftaMessageBar::of(view.page)->history().contains(QStringLiteral("تم تسجيل التسديد بنجاح")));
        // The student's app account was told, with the amount and what remains.
        QVERIFY(apptest::waitUntil([&] {
            // The amounts are cast to numeric, so 250000 and 250000.0 count as equal. Filtering on
            // this amount and remainder keeps the notice of the first payment out, so the count
            // has to be 1.
            return db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'push_deliveries'"
                            " AND data->>'recipientUid' = $1 AND data->'data'->>'type' = 'tuitionPayment'"
                            " AND (data->'data'->>'amount')::numeric = 250000 AND (data->'data'->>'remaining')::numeric = 650000",
                            {w.studentUser.uid.toUtf8()}).text(0, 0) == QLatin1String("1");
        }));
        // The chips count both payments.
        PaidInstallmentBadges badges(w.school, sid);
        // Two chips for two payments: the mixed one counts once, although it has a cash and a card
        // part.
        QVERIFY(apptest::waitUntil([&] { return badges.shown().size() == 2; }));
        QCOMPARE(badges.shown().last(), QStringLiteral("الدفعة الثانية"));
    }

    // A fee typed on the card is saved and told on the page; a fee the server cannot save (a student it does not
    // know) is told with the failure's prefix, and the card can be used again.
    void feeSaveIsTold_data()
    {
        QTest::addColumn<bool>("known");
        QTest::newRow("saved") << true;
        QTest::newRow("refused") << false;
    }
    void feeSaveIsTold()
    {
        QFETCH(bool, known);
        World &w = world();
        // In the refused case the id belongs to no stored student. The row is then written by
        // hand, because there is no document for studentRow() to read, and the card accepts it
        // until the server is asked to save.
        const QString sid = known ? seedSectionStudent("flow-fee-", w.school, "الأول", "sec-1", "زينب", {{"tuitionFee", 0}})
                                  : QStringLiteral("flow-missing-") + uniqueSuffix();
        auto *page = new QWidget;
        TestNavigator nav(page);
        auto *column = new QVBoxLayout(page);
        const QJsonObject row = known ? studentRow(sid)
                                      : QJsonObject{{"_documentId", sid}, {"fullName", "غير موجود"}, {"schoolId", w.school}};
        auto *card = new StudentAccountCard(row, false, w.owner, page);
        column->addWidget(card);
        // The second round does the same on the same card, which proves that neither a success nor
        // a failure leaves it blocked.
        for (int round = 0; round < 2; ++round) {
            card->setTuitionFee();
            QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(nav.navigator, QStringLiteral("feeAmount")) != nullptr; }));
            inModal<QLineEdit>(nav.navigator, QStringLiteral("feeAmount"))->setText(QStringLiteral("750000"));
            inModal<QPushButton>(nav.navigator, QStringLiteral("confirm"))->click();
            if (known) {
                QVERIFY(saidOn(page, QStringLiteral("تم حفظ القسط اليدوي للطالب")));
                QVERIFY(apptest::waitUntil(
                    [&] { return AccessHarness::dataOf(QStringLiteral("students/") + sid).value("tuitionFee").toDouble() == 750000.0; }));
            } else {
                // Only the prefix is compared, as the rest of the message is the reason for the
                // failure.
                QVERIFY(QTest::qWaitFor([&] { return messageOn(page).startsWith(QStringLiteral("تعذر حفظ القسط: ")); }, 15000));
            }
            // The old dialog has to be gone before the next round, or inModal() could find its fee
            // field and fill in the wrong dialog.
            QVERIFY(QTest::qWaitFor([&] { return !nav.navigator.topModal(); }, 5000));
        }
    }

    void founderIsRefused()
    {
        World &w = world();
        const QString sid = seedSectionStudent("flow-founder-", w.school, "الأول", "sec-1", "علي", {{"tuitionFee", 0}});
        // Has to come before the sign-in below: the fee is set as the accounts user, and the
        // founder then meets a student who does owe something.
        apptest::await(TuitionAccountService::setFee(sid, false, 500000));
        apptest::signIn(apptest::DbUser{w.founder.uid, QString(), w.founder.token});
        CardPage view(sid);
        view.card->addPayment();
        QVERIFY(apptest::waitUntil([&] { return messageOn(view.page) == TuitionAccountService::refusedRoleMessage; }));
        // No dialog behind the message: the founder is turned away before anything can be typed.
        QVERIFY(!view.nav.navigator.topModal());
        // And the server refuses the same call made directly.
        bool refused = false;
        // await() passes the coroutine's exception on to the caller. An exception of either kind
        // counts as a refusal, and the unchanged total below confirms that nothing was recorded.
        try {
            apptest::await(TuitionPaymentService::record(sid, TuitionPaymentService::Parts{QStringLiteral("cash"), 1000, 0}, QDate::currentDate(),
                                                         QStringLiteral("x")));
        } catch (const SeftaError &) {
            refused = true;
        } catch (...) {
            refused = true;
        }
        QVERIFY(refused);
        QCOMPARE(AccessHarness::dataOf(QStringLiteral("students/") + sid).value("tuitionPaid").toDouble(), 0.0);
    }

    void searchFindsTheReceipt()
    {
        // The body awaits several calls that may throw. Catching here turns an exception into a
        // failed test with a readable message, instead of letting it escape from the slot.
        try {
            searchFindsTheReceiptBody();
        } catch (...) {
            QFAIL(qPrintable(seftaErrorMessage(std::current_exception())));
        }
    }

    void accountsPageFindsTheReceiptAndPrintsTheStatement()
    {
        World &w = world();
        const QString sid = seedSectionStudent("flow-page-", w.school, "الثاني", "sec-2", "حيدر سالم", {{"tuitionFee", 0}});
        apptest::await(TuitionAccountService::setFee(sid, false, 900000));
        const QList<TuitionPaymentService::Accountant> accountants = apptest::await(TuitionPaymentService::accountants(w.school));
        // 120000 by card out of a fee of 900000 leaves 780000, the figure looked for in the
        // receipt and again in the statement.
        const TuitionPaymentService::Recorded r = apptest::await(TuitionPaymentService::record(
            sid, TuitionPaymentService::Parts{QStringLiteral("card"), 0, 120000}, QDate::currentDate(), accountants.first().id));
        SeftaSchoolAccountsArgs args;
        args.schoolId = w.school;
        args.schoolName = QStringLiteral("مدرسة النور");
        args.investorKey = w.owner;
        auto *page = new SchoolAccountsPage(args);
        TestNavigator view(page);
        // The page loads its students asynchronously. Searching before this student is in the
        // folder could miss him.
        QVERIFY(apptest::waitUntil([&] {
            for (const QJsonObject &s : page->folder().students)
                if (s.value("_documentId").toString() == sid)
                    return true;
            return false;
        }));
        // The receipt by its number, typed with a space inside.
        w.pdf.shown.clear();
        page->showAccountSearch();
        QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(view.navigator, "searchText") != nullptr; }));
        // Puts a space after the third character, so a number such as 123456 would be typed as 123
        // 456 and must still match.
        inModal<QLineEdit>(view.navigator, "searchText")->setText(r.receiptNumber.left(3) + QStringLiteral(" ") + r.receiptNumber.mid(3));
        QTest::mouseClick(inModal<QPushButton>(view.navigator, "confirm"), Qt::LeftButton);
        // Waits for the content named foundReceipt, because the search dialog is itself a modal
        // and would satisfy a plain test for one.
        QVERIFY(apptest::waitUntil([&] { return view.navigator.topModal() && view.navigator.topModal()->content()->objectName() == QLatin1String("foundReceipt"); }));
        QTest::mouseClick(inModal<QPushButton>(view.navigator, "choice1"), Qt::LeftButton);   // A4
        QVERIFY(apptest::waitUntil([&] { return !w.pdf.shown.isEmpty(); }, 15000));
        const QString receipt = pdfText(w.pdf.shown.last());
        for (const QString &expected : {QStringLiteral("حيدر سالم"), QStringLiteral("120,000"), QStringLiteral("بطاقة"), QStringLiteral("780,000")})
            QVERIFY2(receipt.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + receipt));
        QVERIFY(w.pdf.names.last().startsWith(QStringLiteral("وصل تسديد A4")));
        // A number that is no receipt and no name.
        page->showAccountSearch();
        QVERIFY(apptest::waitUntil([&] { return inModal<QLineEdit>(view.navigator, "searchText") != nullptr; }));
        inModal<QLineEdit>(view.navigator, "searchText")->setText(QStringLiteral("00000"));
        QTest::mouseClick(inModal<QPushButton>(view.navigator, "confirm"), Qt::LeftButton);
        // Reads the history and not the current message, so the refusal is still found if another
        // message has followed it.
        QVERIFY(apptest::waitUntil([&] { return SeftaMessageBar::of(page)->history().contains(QStringLiteral("لا يوجد طالب أو رقم وصل مطابق للبحث")); }));

        // Today's statement of the grade: the student who paid today, with the amount paid in it.
        w.pdf.shown.clear();
        // The day is left as the dialog offers it, which has to be today, the day of the payment
        // above.
        page->printSchoolReport();
        QVERIFY(apptest::waitUntil([&] { return inModal<QComboBox>(view.navigator, "statementPeriod") != nullptr; }));
        auto *grade = inModal<QComboBox>(view.navigator, "statementGrade");
        // The other tests put their students into a different grade of the same school, so
        // choosing the grade keeps them out of this statement.
        grade->setCurrentIndex(grade->findData(QStringLiteral("الثاني")));
        auto *period = inModal<QComboBox>(view.navigator, "statementPeriod");
        period->setCurrentIndex(period->findData(QStringLiteral("day")));
        QTest::mouseClick(inModal<QPushButton>(view.navigator, "confirm"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return !w.pdf.shown.isEmpty(); }, 15000));
        const QString statement = pdfText(w.pdf.shown.last());
        for (const QString &expected : {QStringLiteral("حيدر سالم"), QStringLiteral("120,000"), QStringLiteral("780,000"),
                                        QStringLiteral("مدرسة النور")})
            QVERIFY2(statement.contains(expected), qPrintable(expected + QStringLiteral(" not in ") + statement));
        // A day nobody paid in: the statement's refusal, no document.
        w.pdf.shown.clear();
        page->printSchoolReport();
        QVERIFY(apptest::waitUntil([&] { return inModal<QComboBox>(view.navigator, "statementPeriod") != nullptr; }));
        // Fetched anew, since the earlier pointer belongs to the dialog that was confirmed before.
        period = inModal<QComboBox>(view.navigator, "statementPeriod");
        period->setCurrentIndex(period->findData(QStringLiteral("day")));
        // A day years before any payment these tests record, which makes the period empty whatever
        // ran earlier.
        inModal<QDateEdit>(view.navigator, "statementDay")->setDate(QDate(2021, 3, 3));
        QTest::mouseClick(inModal<QPushButton>(view.navigator, "confirm"), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return SeftaMessageBar::of(page)->history().contains(QStringLiteral("لا توجد دفعات ضمن الفترة المحددة")); }));
        // Checked after the refusal has been said, when a document would already have been a
        // mistake.
        QVERIFY(w.pdf.shown.isEmpty());
    }

private:
    // Kept among the private methods and not the slots, so QtTest does not run it a second time by
    // itself.
    void searchFindsTheReceiptBody()
    {
        World &w = world();
        const QString sid = seedSectionStudent("flow-search-", w.school, "الأول", "sec-1", "زينب", {{"tuitionFee", 0}});
        apptest::await(TuitionAccountService::setFee(sid, false, 500000));
        const QList<TuitionPaymentService::Accountant> accountants = apptest::await(TuitionPaymentService::accountants(w.school));
        const TuitionPaymentService::Recorded r = apptest::await(
            TuitionPaymentService::record(sid, TuitionPaymentService::Parts{QStringLiteral("card"), 0, 70000}, QDate::currentDate(), accountants.first().id));
        // Loads the school's payments once; findReceipt() then searches this list without another
        // call.
        const QList<QJsonObject> payments = apptest::await(TuitionPaymentService::schoolPayments(w.school));
        // The space after the second character checks that receiptKey() brings a typed number to
        // the form findReceipt() compares.
        const QString spaced = r.receiptNumber.left(2) + QStringLiteral(" ") + r.receiptNumber.mid(2);
        const std::optional<QJsonObject> hit = TuitionPaymentService::findReceipt(payments, TuitionPaymentService::receiptKey(spaced));
        QVERIFY(hit);
        // Compares the document id, so the hit is the very payment recorded above and not another
        // with a similar number.
        QCOMPARE(hit->value("_documentId").toString(), r.paymentId);
        // Goes from the payment back to its student among the rows it is given; no match would
        // give an empty optional.
        const std::optional<QJsonObject> owner = TuitionPaymentService::studentOfPayment(*hit, {studentRow(sid)});
        QVERIFY(owner);
        // Another owner's accounts department reads none of this school's payments.
        const HarnessUser stranger = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{QStringLiteral("elsewhere")}}});
        apptest::signIn(apptest::DbUser{stranger.uid, QString(), stranger.token});
        // The stranger has the same role but another school. The answer is an empty list and not
        // an error, so callers cannot tell a school without payments from one they may not read.
        QVERIFY(apptest::await(TuitionPaymentService::schoolPayments(w.school)).isEmpty());
    }
};

QTEST_MAIN(TestPaymentFlow)

#include "test_payment_flow.moc"
