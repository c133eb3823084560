// The accounts department's pages without a backend: the financial summary's student figures and school matching as
// tables of the cases that decide them, the summary page's texts, failed read and retry and its schools opening their
// students read-only; the students per school; the school search; one school's students by grade with the search,
// the reminders (one student, a batch that a search never narrows, one batch at a time), the locks, the guardian
// phone check, the address and the WhatsApp link; the routes from the owner's home; and the pages' layouts.
#include "page_layout_check.h"
#include "task_wait.h"
#include "core/coro_copy.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "pages/owner/owner_schools_pages.h"
#include "pages/owner/owner_summary_pages.h"
#include "sefta_app_routes.h"
#include "services/owner/owner_students.h"
#include "services/owner/owner_summary.h"
#include "services/tuition/school_accounts_model.h"
#include "shell/routes/tuition_routes.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using Rows = QList<QJsonObject>;

namespace {

// An empty name leaves the key out, which gives the pages a school without a name, so the tests
// can check the title they fall back to.
QJsonObject school(const QString &id, const QString &name)
{
    QJsonObject o{{"_documentId", id}};
    if (!name.isEmpty())
        o.insert("name", name);
    return o;
}

// Works on its own copy of the record and replaces an id already in it; readAgain relies on this
// to answer under the id it was asked for.
QJsonObject withId(QJsonObject o, const QString &id)
{
    o.insert("_documentId", id);
    return o;
}

// The first name comes down to "النور" once the generic word is dropped. The belonging and summary
// tests use this to match students of another school id by name.
const Rows kSchools{school("s1", "مدرسة النور"), school("s2", "ثانوية الرواد")};

// A page's hooks that record what they were asked and answer as the test says.
struct FakeWorld {
    // Every stream the students hook hands out reads from this one core, so a test feeds the page
    // by adding rows or an error here.
    std::shared_ptr<LiveStreamCore<Rows>> core = std::make_shared<LiveStreamCore<Rows>>();
    QList<QString> streamed;
    // An empty date stands for a date prompt that was cancelled.
    std::optional<QDate> date = QDate(2027, 1, 10);
    bool confirm = true;
    // Holds the ids whose reminder went through; an id in failFor throws before it is recorded
    // here.
    QStringList sentTo;
    QStringList failFor;
    // Student id and fields of each accepted write, from both the write hook (the locks) and
    // saveFields (the contact data), in the order they came.
    QList<QPair<QString, QJsonObject>> writes;
    bool failWrite = false;
    QList<QJsonObject> readCopies;   // the student each contact save was judged against
    int staleSaves = 0;              // contact saves still to refuse as made on an old copy
    QJsonObject storedNow;           // what reading the student again answers
    // No value means the prompt was cancelled, while an empty or blank text is an answer, which
    // for the address means removing it.
    std::optional<QString> typed;
    QList<QUrl> urls;
    QList<QPair<QString, QString>> asked;   // each prompt's label and the text it opened with

    // The hooks capture this world by pointer, so it has to outlive the page. The tests declare
    // the world before the page or its host, and so it is destroyed after them.
    InvestorSchoolStudentsPage::Hooks hooks()
    {
        InvestorSchoolStudentsPage::Hooks h;
        h.students = [this](QString id) {
            streamed << id;
            return LiveStream<Rows>(core);
        };
        // Reads the member when the prompt opens, not when the hooks are made, so a test can
        // change the answer between two actions of the same page.
        h.pickDueDate = [this](QWidget *) -> QCoro::Task<std::optional<QDate>> { co_return seftaCopy(date); };
        h.confirmBatch = [this](QWidget *, QString) -> QCoro::Task<bool> { co_return confirm; };
        // Throws for a listed id before noting it, so sentTo can be compared directly with the
        // students who should have been reached.
        h.send = [this](QDate, QString, QString, QJsonObject, QString id) -> QCoro::Task<bool> {
            if (failFor.contains(id))
                throw SeftaError::state(QStringLiteral("رفض"));
            sentTo << id;
            co_return true;
        };
        h.write = [this](QString id, QJsonObject fields) -> QCoro::Task<> {
            if (failWrite)
                throw SeftaError::state(QStringLiteral("ممنوع"));
            writes.append({id, fields});
            co_return;
        };
        // A refused save records nothing: failWrite is looked at first, then the stale count. The
        // last entry of readCopies therefore belongs to the save that was accepted.
        h.saveFields = [this](QJsonObject read, QJsonObject fields) -> QCoro::Task<bool> {
            if (failWrite)
                throw SeftaError::state(QStringLiteral("ممنوع"));
            if (staleSaves > 0) {
                // Each refusal uses up one count, so staleSaves = 1 refuses the first save and
                // lets the second through.
                --staleSaves;
                throw BackendError(409, QStringLiteral("40001"), QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"));
            }
            readCopies.append(read);
            writes.append({read.value("_documentId").toString(), fields});
            co_return true;
        };
        // The stored record takes the id that was asked for, so a test can set storedNow without
        // one.
        h.readAgain = [this](QString id) -> QCoro::Task<QJsonObject> { co_return withId(storedNow, id); };
        // Notes the label and opening text of each prompt before answering, which lets a test see
        // that a second prompt came and what it started with. The answer stays the same until the
        // test changes typed.
        h.askText = [this](QWidget *, QString, QString label, QString, QString current) -> QCoro::Task<std::optional<QString>> {
            asked.append({label, current});
            co_return seftaCopy(typed);
        };
        h.openUrl = [this](QUrl url) -> QCoro::Task<bool> {
            urls << url;
            co_return true;
        };
        return h;
    }
};

// Runs one of the page's actions to its end.
void run(QCoro::Task<> task)
{
    // Returns once the action has finished, so the message and the world's records can be checked
    // on the next line without polling.
    apptest::await(std::move(task));
}

} // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one named after it with
// _data. Pages and worlds are made anew inside each test, so the tests don't depend on their
// order; what they share is the theme and routes set up first.
class TestOwnerPages : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this once before the first test. The routes test creates its pages through the
    // registered routes, and the layout test measures them under the program's theme.
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        seftaRegisterAllRoutes();
    }

    // Per case: one student record, the sum of its recorded payments, and the figures the summary takes.
    void studentFigures_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<double>("payments");
        QTest::addColumn<double>("fee");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("remaining");
        QTest::addColumn<bool>("completed");
        // Nothing remains to be paid, yet the student isn't completed: without a fee, a remainder
        // of 0 doesn't count as paid up.
        QTest::newRow("no figures waits") << QJsonObject{} << 0.0 << 0.0 << 0.0 << 0.0 << false;
        // With no fee stored, it is put together from the two other figures: 300,000 + 200,000 =
        // 500,000.
        QTest::newRow("fee from paid and remaining")
            << QJsonObject{{"tuitionPaid", 300000}, {"tuitionRemaining", 200000}} << 0.0 << 500000.0 << 300000.0 << 200000.0 << false;
        // The 10 percent discount brings 1,000,000 down to 900,000. The recorded 950,000 is more
        // than the stored 900,000 and is taken; the remainder would be -50,000 and stops at 0.
        QTest::newRow("discount and payments above stored paid")
            << QJsonObject{{"tuitionFee", 1000000}, {"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "percent"},
                           {"tuitionDiscountValue", 10}, {"tuitionPaid", 900000}}
            << 950000.0 << 900000.0 << 950000.0 << 0.0 << true;
        // The fee is found under another key and read from text: 400,000 - 100,000 leaves 300,000.
        QTest::newRow("older spelling, text number") << QJsonObject{{"annual_fee", "400000"}, {"paidAmount", 100000}} << 0.0 << 400000.0
                                                     << 100000.0 << 300000.0 << false;
        // totalFee is present but 0, so the search goes on to fee. Paid is the text "250", which
        // covers the fee in full.
        QTest::newRow("a zero key is passed over") << QJsonObject{{"totalFee", 0}, {"fee", 250}, {"paid", "250"}} << 0.0 << 250.0 << 250.0
                                                   << 0.0 << true;
        // The larger of the two paid figures counts, never their sum: 80 against 30 gives 80 and
        // leaves 20, where adding them would give 110.
        QTest::newRow("stored paid above payments wins") << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 80}} << 30.0 << 100.0 << 80.0
                                                         << 20.0 << false;
        // The comma makes the text unreadable as a number, so it is neither 1,500 nor 1; with a
        // fee of 0 the student isn't completed.
        QTest::newRow("unreadable text counts 0") << QJsonObject{{"tuitionFee", "1,500"}} << 0.0 << 0.0 << 0.0 << 0.0 << false;
    }
    void studentFigures()
    {
        QFETCH(QJsonObject, student);
        QFETCH(double, payments);
        const OwnerSummary::StudentFigures f = OwnerSummary::studentFigures(student, payments);
        QTEST(f.fee, "fee");
        QTEST(f.paid, "paid");
        QTEST(f.remaining, "remaining");
        QTEST(f.completed, "completed");
    }

    // The amount of 0 is passed over for paidAmount, so student a gets 50,000 + 25,000 (read from
    // text under value) = 75,000. The payment of 99 names no student and adds no entry, which
    // leaves two sums.
    void paymentAmounts()
    {
        const Rows payments{{{"studentId", "a"}, {"amount", 0}, {"paidAmount", 50000}},
                            {{"studentId", "a"}, {"value", "25000"}},
                            {{"studentId", "b"}, {"paymentAmount", 7}},
                            {{"amount", 99}}};
        const QHash<QString, double> sums = OwnerSummary::paymentSums(payments);
        QCOMPARE(sums.value("a"), 75000.0);
        QCOMPARE(sums.value("b"), 7.0);
        QCOMPARE(sums.size(), 2);
    }

    // What was given back of a payment is no longer received: a refund lowers its student's sum; refunds of payments
    // not read (a deleted one) or without a payment are passed over, and a sum stops at 0.
    void paymentSumsLessRefunds()
    {
        const Rows payments{{{"_documentId", "p1"}, {"studentId", "a"}, {"amount", 500000}},
                            {{"_documentId", "p2"}, {"studentId", "a"}, {"amount", 100000}},
                            {{"_documentId", "p3"}, {"studentId", "b"}, {"amount", 50000}}};
        // For a, 600,000 less 100,000 (p1) and 25,000 (p2, matched although its id has spaces
        // around it) is 475,000; the 70,000 and the 1,000 take nothing off. For b, 50,000 less
        // 90,000 stops at 0.
        const Rows refunds{{{"paymentId", "p1"}, {"studentId", "a"}, {"amount", 100000}},
                           {{"paymentId", " p2 "}, {"studentId", "a"}, {"amount", "25000"}},
                           {{"paymentId", "gone"}, {"studentId", "a"}, {"amount", 70000}},
                           {{"studentId", "a"}, {"amount", 1000}},
                           {{"paymentId", "p3"}, {"studentId", "b"}, {"amount", 90000}}};
        const QHash<QString, double> sums = OwnerSummary::paymentSums(payments, refunds);
        QCOMPARE(sums.value("a"), 475000.0);
        QCOMPARE(sums.value("b"), 0.0);
        // The student's stored paid amount after the refund and the payments less the refund agree.
        const OwnerSummary::StudentFigures f = OwnerSummary::studentFigures(
            QJsonObject{{"tuitionFee", 1500000}, {"tuitionPaid", 400000}}, OwnerSummary::paymentSums(payments.mid(0, 1), refunds).value("a"));
        // mid(0, 1) keeps p1 alone, so the refund of p2 now names a payment not read and is passed
        // over: 500,000 - 100,000 = 400,000, equal to the stored figure. The remainder is
        // 1,500,000 - 400,000.
        QCOMPARE(f.paid, 400000.0);
        QCOMPARE(f.remaining, 1100000.0);
    }

    // Per case: a school name and its canonical form.
    void canonicalNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        // The word for the kind of school goes from the front and the girls' or boys' suffix from
        // the end, so schools that differ in nothing else come down to the same form.
        QTest::newRow("girls' secondary") << "ثانوية النور للبنات" << "النور";
        QTest::newRow("preparatory after the name") << "مدرسة النور الاعدادية للبنين" << "النور";
        QTest::newRow("preparatory before the name") << "اعدادية النور" << "النور";
        // Nothing is left of a name made of generic words alone, so callers have to expect an
        // empty form.
        QTest::newRow("generic words only") << "مدرسة" << "";
    }
    void canonicalNames()
    {
        QFETCH(QString, name);
        QTEST(SchoolAccountsModel::canonicalSchoolName(name), "canonical");
    }

    // Per case: a student's school keys, whether it belongs to s1 "مدرسة النور".
    void belonging_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<bool>("belongs");
        // Ids are compared without the spaces around them.
        QTest::newRow("by id") << QJsonObject{{"schoolId", " s1 "}} << true;
        QTest::newRow("by current id") << QJsonObject{{"currentSchoolId", "s1"}} << true;
        QTest::newRow("by id list") << QJsonObject{{"school_ids", QJsonArray{"x", "s1"}}} << true;
        QTest::newRow("by school map id") << QJsonObject{{"school", QJsonObject{{"schoolId", "s1"}}}} << true;
        // A different id doesn't settle the matter: both names come down to "النور", so the
        // student still belongs to s1.
        QTest::newRow("other id, same name") << QJsonObject{{"schoolId", "s2"}, {"schoolName", "ثانوية النور للبنات"}} << true;
        QTest::newRow("by school map name") << QJsonObject{{"school", QJsonObject{{"name", "النور"}}}} << true;
        // "نو" is part of "النور", but a name this short has to be equal to match; otherwise a few
        // letters would draw in students of unrelated schools.
        QTest::newRow("short name matches only equal") << QJsonObject{{"schoolName", "نو"}} << false;
        QTest::newRow("other school") << QJsonObject{{"schoolId", "s9"}, {"schoolName", "الأمل"}} << false;
    }
    void belonging()
    {
        QFETCH(QJsonObject, student);
        QTEST(OwnerSummary::studentBelongsToSchool(student, kSchools.first()), "belongs");
    }

    // Sums per school and over all: a student of two schools counts in both, an overpayment lowers the school's open
    // amount, and the totals never show a negative amount.
    void summary()
    {
        // Student b carries the id of s2 and the name of s1 and so belongs to both. Student c has
        // no stored paid figure; its 10 comes from the payment sums passed in.
        const Rows students{withId({{"schoolId", "s1"}, {"tuitionFee", 100}, {"tuitionPaid", 150}}, "a"),
                            withId({{"schoolId", "s2"}, {"schoolName", "مدرسة النور"}, {"tuitionFee", 40}}, "b"),
                            withId({{"schoolId", "s2"}, {"tuitionFee", 10}}, "c")};
        const FinancialOversight::Summary s = OwnerSummary::summarise(kSchools, students, {{"c", 10}});
        QCOMPARE(s.schools.size(), 2);
        QCOMPARE(s.schools.at(0).students, 2);
        // Students a and b: 100 + 40 in fees against 150 paid by a. The difference is -10, so a's
        // overpayment swallows what b owes and the school shows 0.
        QCOMPARE(s.schools.at(0).fees, 140.0);
        QCOMPARE(s.schools.at(0).paid, 150.0);
        QCOMPARE(s.schools.at(0).remaining, 0.0);
        QCOMPARE(s.schools.at(1).students, 2);
        QCOMPARE(s.schools.at(1).fees, 50.0);
        QCOMPARE(s.schools.at(1).paid, 10.0);
        QCOMPARE(s.fees, 190.0);
        QCOMPARE(s.paid, 160.0);
        // Taken from the totals, 190 - 160 = 30, and not by adding up the schools' shown
        // remainders, which would give 0 + 40 because the first one stopped at 0.
        QCOMPARE(s.remaining, 30.0);
        QCOMPARE(s.completed, 2);  // a in s1, c in s2
        QCOMPARE(s.waiting, 2);    // b in both
        // Students count through the schools given, so an empty school list yields zeros even with
        // students present.
        const FinancialOversight::Summary none = OwnerSummary::summarise({}, students, {});
        QCOMPARE(none.schools.size(), 0);
        QCOMPARE(none.fees, 0.0);
    }

    // Takes the page through a failed load, the retry and the loaded content, then opens a school
    // from it.
    void summaryPage()
    {
        int calls = 0;
        bool fail = true;
        // The loader reads fail by reference on each call, so the test turns a failing load into a
        // working one by changing the flag before it clicks retry.
        auto *page = new InvestorFinancialSummaryPage(kSchools, [&](Rows schools) -> QCoro::Task<OwnerSummary::Loaded> {
            ++calls;
            if (fail)
                throw SeftaError::state(QStringLiteral("انقطع الاتصال"));
            OwnerSummary::Loaded loaded;
            loaded.summary = OwnerSummary::summarise(schools, {withId({{"schoolId", "s1"}, {"tuitionFee", 1250000}, {"tuitionPaid", 1000000}}, "a")}, {});
            // A failed read of the payments alone doesn't fail the load: the page still reaches
            // Content and shows this text behind its payments note.
            loaded.paymentsError = QStringLiteral("مهلة");
            co_return loaded;
        });
        TestNavigator nav(page);
        // Polled, because the load is a coroutine and its error may reach the page only after the
        // event loop has run.
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(page->stateView()->message(), QStringLiteral("تعذر تحميل الملخص: انقطع الاتصال"));
        fail = false;
        page->stateView()->retryButton()->click();
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Content);
        // One call for the first load and one for the click: the page doesn't repeat a failed load
        // by itself.
        QCOMPARE(calls, 2);
        const QStringList texts = page->shownTexts();
        // The remainder is 1,250,000 - 1,000,000 = 250,000. The second school has no students and
        // is still listed, with 0.
        for (const char *t : {"1,250,000 دينار", "1,000,000 دينار", "250,000 دينار", "مكتمل", "بانتظار التسديد", "تفصيل المدارس",
                              "مدرسة النور", "الطلاب: 1", "المستلم: 1,000,000 — المتبقي: 250,000", "ثانوية الرواد", "الطلاب: 0"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
        QVERIFY(texts.contains(InvestorFinancialSummaryPage::paymentsNotePrefix + QStringLiteral("مهلة")));

        // Has to be in place before openSchool, so that the opening is recorded with its
        // arguments.
        RouteProbe<SeftaOwnerSchoolStudentsArgs> students(SeftaOwnerRoutes::schoolStudents);
        // The index counts from 0 in the school list, so 1 is s2; from the summary its students
        // open read-only.
        page->openSchool(1);
        QCOMPARE(students.opened.size(), 1);
        QVERIFY(students.opened.first().readOnly);
        QCOMPARE(students.opened.first().schoolId, QStringLiteral("s2"));
        QCOMPARE(students.opened.first().schoolName, QStringLiteral("ثانوية الرواد"));
    }

    void studentsStatsPage()
    {
        bool fail = true;
        // s2 has no name and s3 gets no entry in the loaded counts, which covers the two gaps the
        // page has to fill.
        const Rows schools{school("s1", "مدرسة النور"), school("s2", ""), school("s3", "الأمل")};
        auto *page = new InvestorStudentsStatsPage(schools, [&](Rows) -> QCoro::Task<QHash<QString, int>> {
            if (fail)
                throw SeftaError::state(QStringLiteral("خطأ"));
            co_return QHash<QString, int>{{"s1", 12}, {"s2", 3}};
        });
        TestNavigator nav(page);
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Error);
        QCOMPARE(page->stateView()->message(), QStringLiteral("تعذر تحميل الإحصائيات: خطأ"));
        fail = false;
        page->stateView()->retryButton()->click();
        QTRY_COMPARE(page->stateView()->state(), SeftaStateView::State::Content);
        const QStringList texts = page->shownTexts();
        // The total is 12 + 3 = 15. The nameless s2 appears under the plain word for school, and
        // s3 shows 0 instead of being left out.
        for (const char *t : {"إجمالي الطلاب", "15", "مدرسة النور", "عدد الطلاب: 12", "مدرسة", "عدد الطلاب: 3", "الأمل", "عدد الطلاب: 0"})
            QVERIFY2(texts.contains(QString::fromUtf8(t)), t);
    }

    void schoolsPage()
    {
        auto *page = new InvestorSchoolsPage({school("s1", "مدرسة الإمام"), school("s2", "ثانوية الرواد"), school("s3", "")});
        TestNavigator nav(page);
        QCOMPARE(page->shown().size(), 3);
        // The spaces in front are dropped as well, so this text finds "مدرسة الإمام" and neither
        // of the other two.
        page->search()->setText(QStringLiteral("  الامام"));  // the hamza form of alef is searched plainly
        QCOMPARE(page->shown().size(), 1);
        QCOMPARE(page->shown().first().value("_documentId").toString(), QStringLiteral("s1"));
        page->search()->setText(QStringLiteral("غير موجود"));
        QCOMPARE(page->stateView()->message(), InvestorSchoolsPage::emptyText);
        // Brings the whole list back, so index 2 below is the nameless s3, which opens under the
        // fallback name and, unlike from the summary, not read-only.
        page->search()->clear();
        RouteProbe<SeftaOwnerSchoolStudentsArgs> students(SeftaOwnerRoutes::schoolStudents);
        page->openSchool(2);
        QCOMPARE(students.opened.size(), 1);
        QCOMPARE(students.opened.first().schoolName, QStringLiteral("مدرسة"));
        QVERIFY(!students.opened.first().readOnly);

        // A page without schools shows the same text as a search without a match.
        InvestorSchoolsPage none({});
        QCOMPARE(none.stateView()->message(), InvestorSchoolsPage::emptyText);
    }

    // Per case: a phone as typed and the WhatsApp number (empty: no chat), and whether the phone dialog takes it.
    void phones_data()
    {
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("accepted");
        // Spaces are dropped and the leading 0 gives way to the country code: 0770 123 4567
        // becomes 964 followed by 7701234567.
        QTest::newRow("leading 0") << "0770 123 4567" << "9647701234567" << true;
        QTest::newRow("leading 00964") << "00964 770 123 4567" << "9647701234567" << true;
        QTest::newRow("leading +964") << "+964 7701234567" << "9647701234567" << true;
        QTest::newRow("starting with 7") << "770 1234567" << "9647701234567" << true;
        // Making a number and accepting it are separate checks: a chat number still comes out of a
        // phone that is too short, but the dialog refuses it.
        QTest::newRow("nine digits") << "077012345" << "96477012345" << false;
        QTest::newRow("no digits") << "لا يوجد" << "" << false;
    }
    void phones()
    {
        QFETCH(QString, phone);
        QTEST(OwnerStudents::whatsAppNumber(phone), "number");
        QTEST(OwnerStudents::phoneAccepted(phone), "accepted");
    }

    void whatsAppLink()
    {
        // The & in the name is there for the link: left unencoded in the query, it would end the
        // text right after the first name.
        const QJsonObject student{{"fullName", "علي & حسن"}, {"tuitionFee", 1500000}, {"tuitionPaid", 250000}};
        const QString message = OwnerStudents::whatsAppMessage(student, QStringLiteral("مدرسة النور"));
        QCOMPARE(message, QStringLiteral("السلام عليكم، ولي أمر الطالب علي & حسن.\nنود تذكيركم بأن المبلغ المتبقي من القسط المدرسي هو "
                                         "1,250,000 دينار.\nمع التقدير - إدارة مدرسة النور"));
        const QUrl url = OwnerStudents::whatsAppLink(QStringLiteral("https://wa.me/"), QStringLiteral("9647701234567"), message);
        QCOMPARE(url.host(), QStringLiteral("wa.me"));
        QCOMPARE(url.path(), QStringLiteral("/9647701234567"));
        // Decoding the query item has to give back the whole message, with the &, the line breaks
        // and the Arabic text intact.
        QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), message);
    }

    // The school's students by grade: the other-school record left out, the search narrowing the cards but never a
    // reminder, the first grade open, an empty result said.
    void studentsListing()
    {
        FakeWorld world;
        InvestorSchoolStudentsPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"), false, world.hooks());
        // The stream is asked for while the page is being built, once and with the page's own
        // school id; until the first rows arrive the page stays in Loading.
        QCOMPARE(world.streamed, QStringList{"s1"});
        QCOMPARE(page.stateView()->state(), SeftaStateView::State::Loading);
        // The rows cover a paid-up student (a), two who owe 100 (z and b), one with neither grade
        // nor fee (s) and one whose id and school name both point elsewhere (x).
        world.core->add(Rows{withId({{"schoolId", "s1"}, {"fullName", "زينب"}, {"gradeName", "الثاني"}, {"tuitionFee", 100}}, "z"),
                             withId({{"schoolId", "s1"}, {"fullName", "أحمد"}, {"gradeName", "الأول"}, {"tuitionFee", 100}, {"tuitionPaid", 100}}, "a"),
                             withId({{"schoolId", "s1"}, {"fullName", "علي"}, {"gradeName", "الأول"}, {"tuitionFee", 100}}, "b"),
                             withId({{"schoolId", "s1"}, {"fullName", "سارة"}}, "s"),
                             withId({{"schoolId", "s9"}, {"fullName", "غريب"}, {"schoolName", "الأمل"}}, "x")});
        // Checked without polling: rows added to the core reach the page within the call.
        QCOMPARE(page.stateView()->state(), SeftaStateView::State::Content);
        QCOMPARE(page.listing().all.size(), 4);
        QStringList grades;
        for (const OwnerStudents::Grade &g : page.listing().grades)
            grades << g.name;
        // The student without a grade gets a group of their own, which comes after the two named
        // ones.
        QCOMPARE(grades.size(), 3);
        // The student of the second grade arrived first, so the groups follow the order of the
        // grades and not of the rows.
        QCOMPARE(grades.at(0), QStringLiteral("الأول"));
        QCOMPARE(grades.at(1), QStringLiteral("الثاني"));
        QCOMPARE(page.listing().grades.at(0).shown.first().value("fullName").toString(), QStringLiteral("أحمد"));
        QVERIFY(page.shownTexts().contains(QStringLiteral("القسط مكتمل")));
        QVERIFY(page.shownTexts().contains(QStringLiteral("رقم ولي الأمر غير مسجل")));

        page.search()->setText(QStringLiteral("علي"));
        QCOMPARE(page.listing().grades.size(), 1);
        // The search narrows shown, while the grade's all keeps both of its students and the
        // page's all keeps the four; reminders are built from the full lists.
        QCOMPARE(page.listing().grades.first().shown.size(), 1);
        QCOMPARE(page.listing().grades.first().all.size(), 2);
        QCOMPARE(page.listing().all.size(), 4);

        // The school-wide reminder covers every due student although the search shows one.
        run(page.sendReminderBatch(QStringLiteral("المدرسة كاملة"), page.listing().all));
        // Student a has paid and s has no fee, so two of the four are due; the name typed in the
        // search, which fits b alone, has no say.
        QCOMPARE(world.sentTo, (QStringList{"z", "b"}));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم إرسال 2 إشعار تسديد"));

        page.search()->setText(QStringLiteral("لا أحد"));
        QCOMPARE(page.stateView()->message(), InvestorSchoolStudentsPage::emptyText);
        // Polled, because the old button can stay a child of the page until the event loop has
        // run.
        QTRY_VERIFY(!page.findChild<QPushButton *>(QStringLiteral("remindSchool")));
    }

    // The students are handed straight to the actions, so the page needs no rows: one who owes,
    // one paid up, one without a fee and one whose reminder is refused.
    void reminders()
    {
        FakeWorld world;
        InvestorSchoolStudentsPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"), false, world.hooks());
        const QJsonObject due = withId({{"schoolId", "s1"}, {"tuitionFee", 100}}, "d");
        const QJsonObject paid = withId({{"schoolId", "s1"}, {"tuitionFee", 100}, {"tuitionPaid", 100}}, "p");
        const QJsonObject noFee = withId({{"schoolId", "s1"}}, "n");
        const QJsonObject failing = withId({{"schoolId", "s1"}, {"tuitionFee", 50}}, "f");

        run(page.sendStudentReminder(paid));
        QCOMPARE(page.lastMessage(), QStringLiteral("هذا الطالب لا توجد عليه دفعة مستحقة"));
        run(page.sendStudentReminder(due));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم إرسال تذكير التسديد للطالب"));
        world.failFor = {"f"};
        run(page.sendStudentReminder(failing));
        QCOMPARE(page.lastMessage(), QStringLiteral("تعذر إرسال التذكير: رفض"));

        // Neither student owes anything, so the batch ends with a message that repeats the label
        // it was given.
        run(page.sendReminderBatch(QStringLiteral("صف الأول"), {paid, noFee}));
        QCOMPARE(page.lastMessage(), QStringLiteral("لا يوجد طلاب مستحقون للتسديد ضمن صف الأول"));
        // Drops the id noted by the single reminder above, so the empty checks below speak for the
        // batches alone.
        world.sentTo.clear();
        world.confirm = false;
        run(page.sendReminderBatch(QStringLiteral("صف الأول"), {due, failing}));
        QVERIFY(world.sentTo.isEmpty());
        world.confirm = true;
        // The confirmation is granted again, so it is the missing date alone that has to stop this
        // batch.
        world.date.reset();
        run(page.sendReminderBatch(QStringLiteral("صف الأول"), {due, failing}));
        QVERIFY(world.sentTo.isEmpty());
        world.date = QDate(2027, 2, 1);
        // The refused student comes first to show that one failure doesn't end the batch: d is
        // still reached. The paid-up student is counted neither as sent nor as failed.
        run(page.sendReminderBatch(QStringLiteral("صف الأول"), {failing, due, paid}));
        QCOMPARE(world.sentTo, QStringList{"d"});
        QCOMPARE(page.lastMessage(), QStringLiteral("تم إرسال 1 إشعار تسديد، وتعذر الإرسال إلى 1 طالب"));
    }

    void locksPhoneAddressWhatsApp()
    {
        FakeWorld world;
        InvestorSchoolStudentsPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"), false, world.hooks());
        const QJsonObject student =
            withId({{"schoolId", "s1"}, {"fullName", "علي"}, {"gradesLocked", true}, {"parentPhone", "0770 123 4567"},
                    {"studentAddress", "البصرة"}, {"tuitionFee", 100}},
                   "a");
        // The record has no account lock key, which counts as open, so the toggle writes true.
        // Below, gradesLocked is true and the toggle writes false.
        run(page.toggleAccountLock(student));
        QCOMPARE(world.writes.last().second, (QJsonObject{{"ostrelStudentAccountLocked", true}}));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم قفل حساب الطالب بالكامل"));
        run(page.toggleGradesLock(student));
        QCOMPARE(world.writes.last().second, (QJsonObject{{"gradesLocked", false}}));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم فتح الدرجات للطالب"));
        world.failWrite = true;
        // The record passed in is unchanged by the earlier write, so this is the same unlock
        // again, refused this time; the message names the lock and carries the reason.
        run(page.toggleGradesLock(student));
        QCOMPARE(page.lastMessage(), QStringLiteral("تعذر تحديث قفل الدرجات: ممنوع"));
        world.failWrite = false;

        // Emptied so that the check below proves that a refused phone never reaches the save.
        world.writes.clear();
        world.typed = QStringLiteral("077012345");
        run(page.editGuardianPhone(student));
        QCOMPARE(page.lastMessage(), QStringLiteral("اكتب رقم هاتف صحيحاً"));
        QVERIFY(world.writes.isEmpty());
        // The spaces around the phone are trimmed but those inside stay: it is stored as typed,
        // not in the form used for the chat.
        world.typed = QStringLiteral(" +964 770 000 1111 ");
        run(page.editGuardianPhone(student));
        QCOMPARE(world.writes.last().first, QStringLiteral("a"));
        // Compares the whole object: the phone goes under guardianPhone, though the record held it
        // under parentPhone, and no other field is sent along.
        QCOMPARE(world.writes.last().second, (QJsonObject{{"guardianPhone", "+964 770 000 1111"}}));
        QCOMPARE(world.readCopies.last(), student);   // judged against the card as read; the server stamps the time
        QCOMPARE(page.lastMessage(), QStringLiteral("تم حفظ رقم ولي الأمر"));

        // Someone changed the student since the card was read: the prompt comes back with the reason and the typing,
        // and the second save is judged against the student as read again.
        world.staleSaves = 1;
        // The stored phone differs from both the card and the typing, so the checks below can tell
        // which of the three the page used.
        world.storedNow = QJsonObject{{"fullName", "تغير"}, {"guardianPhone", "07709998888"}};
        world.asked.clear();
        world.typed = QStringLiteral("07701230000");
        run(page.editGuardianPhone(student));
        QCOMPARE(world.asked.size(), 2);
        // The second prompt opens with what was typed, not with the phone now stored, so the
        // user's input survives the refusal.
        QCOMPARE(world.asked.at(1).second, QStringLiteral("07701230000"));
        QVERIFY(world.asked.at(1).first.startsWith(QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل")));
        QCOMPARE(world.readCopies.last().value("guardianPhone").toString(), QStringLiteral("07709998888"));
        QCOMPARE(world.writes.last().second, (QJsonObject{{"guardianPhone", "07701230000"}}));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم حفظ رقم ولي الأمر"));

        world.typed = QStringLiteral("  ");
        run(page.editAddress(student));
        QCOMPARE(world.writes.last().second.value("address").toString(), QString());
        QCOMPARE(world.writes.last().second.value("studentAddress").toString(), QString());
        // Reading a missing key gives an empty string too, so this check proves that the key was
        // really written. Both address keys are cleared; otherwise the old "البصرة" under
        // studentAddress would remain.
        QVERIFY(world.writes.last().second.contains("studentAddress"));
        QCOMPARE(page.lastMessage(), QStringLiteral("تم حذف عنوان الطالب"));
        // Cancelling has to differ from the blank text above: blank removes the address, no answer
        // leaves it alone.
        world.typed.reset();
        const int before = world.writes.size();
        run(page.editAddress(student));
        QCOMPARE(world.writes.size(), before);  // cancelled: nothing written

        run(page.openWhatsApp(student));
        QCOMPARE(world.urls.size(), 1);
        // The record has no guardianPhone, so the number comes from parentPhone, with 964 in place
        // of the leading 0.
        QCOMPARE(world.urls.first().path(), QStringLiteral("/9647701234567"));
    }

    // A read-only page keeps the button for the history and offers no reminder, chat or account
    // lock.
    void readOnlyStudents()
    {
        FakeWorld world;
        InvestorSchoolStudentsPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"), true, world.hooks());
        world.core->add(Rows{withId({{"schoolId", "s1"}, {"fullName", "علي"}, {"tuitionFee", 100}}, "a")});
        QVERIFY(page.findChild<QPushButton *>(QStringLiteral("history")));
        QTRY_VERIFY(!page.findChild<QPushButton *>(QStringLiteral("remindSchool")));
        QVERIFY(!page.findChild<QPushButton *>(QStringLiteral("whatsApp")));
        QVERIFY(!page.findChild<QToolButton *>(QStringLiteral("accountLock")));
        // An error that arrives after the rows replaces the list with the message, even though
        // students were already shown.
        world.core->addError(std::make_exception_ptr(SeftaError::state(QStringLiteral("انقطع"))));
        QCOMPARE(page.stateView()->message(), QStringLiteral("تعذر تحميل الطلاب: انقطع"));
    }

    // The owner's home reaches every page through its route.
    void routes()
    {
        // The three routes take the same arguments, so one value serves them all.
        const SeftaPaymentScheduleArgs args{kSchools};
        QWidget *summary = SeftaRoutes::create(SeftaOwnerRoutes::financialSummary, args);
        // The cast gives null for a page of another type as well as for no page, so this checks
        // the route and its target together.
        QVERIFY(qobject_cast<InvestorFinancialSummaryPage *>(summary));
        // The page was given no parent here, so the test deletes it itself.
        delete summary;
        QWidget *stats = SeftaRoutes::create(SeftaOwnerRoutes::studentsStats, args);
        QVERIFY(qobject_cast<InvestorStudentsStatsPage *>(stats));
        delete stats;
        QWidget *schools = SeftaRoutes::create(SeftaOwnerRoutes::schools, args);
        QVERIFY(qobject_cast<InvestorSchoolsPage *>(schools));
        delete schools;
    }

    // Each block has its own scope, so a page's host is gone before the next page is built and
    // measured.
    void layouts()
    {
        {
            auto *page = new InvestorFinancialSummaryPage(kSchools, [](Rows schools) -> QCoro::Task<OwnerSummary::Loaded> {
                OwnerSummary::Loaded loaded;
                loaded.summary = OwnerSummary::summarise(schools, {withId({{"schoolId", "s1"}, {"tuitionFee", 1250000}}, "a")}, {});
                co_return loaded;
            });
            SeftaLayoutHost host(page);
            // The figures come from a coroutine; the wait gives the page time to replace its
            // loading state, so the layout is measured with content.
            QTest::qWait(200);
            SEFTA_VERIFY_LAYOUT(page);
        }
        {
            auto *page = new InvestorStudentsStatsPage(kSchools, [](Rows) -> QCoro::Task<QHash<QString, int>> {
                co_return QHash<QString, int>{{"s1", 120}, {"s2", 45}};
            });
            SeftaLayoutHost host(page);
            QTest::qWait(200);
            SEFTA_VERIFY_LAYOUT(page);
        }
        {
            // The schools are passed in directly and nothing is loaded, so this page can be
            // measured without a wait.
            auto *page = new InvestorSchoolsPage(kSchools);
            SeftaLayoutHost host(page);
            SEFTA_VERIFY_LAYOUT(page);
        }
        {
            FakeWorld world;
            auto *page = new InvestorSchoolStudentsPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور"), false, world.hooks());
            // Added before the host is made, so the page is measured with a filled card; the long
            // name, address and amounts put the layout under strain.
            world.core->add(Rows{withId({{"schoolId", "s1"}, {"fullName", "علي حسين عبد الله"}, {"gradeName", "الأول المتوسط"},
                                         {"tuitionFee", 1500000}, {"tuitionPaid", 250000}, {"guardianPhone", "07701234567"},
                                         {"address", "البصرة - الجزائر - قرب الجامع الكبير"}},
                                        "a")});
            SeftaLayoutHost host(page);
            SEFTA_VERIFY_LAYOUT(page);
        }
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestOwnerPages)
#include "test_owner_pages.moc"
