// The day pages on the offscreen platform with their data fed by hand: the day register's hand-over (asked first, sent
// once however often it is pressed, refused amounts read again, nothing for founders), its scope and a failed read
// that ends in a message instead of a spinner; the daily summary's totals, the newest of two loads and a failed one;
// the student's payments page (figures, reminder, due dates, the timeline, a failed read); the check of earlier days
// that runs once per opening; and the pages' layouts at the three window sizes.
#include "page_layout_check.h"

#include "core/sefta_error.h"
#include "widgets/tuition/accounting_reminder_widget.h"
#include "pages/tuition/daily_summary_page.h"
#include "pages/tuition/day_register_page.h"
#include "pages/tuition/student_payments_page.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroTimer>
#include <QJsonArray>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QApplication>
#include <QtTest>

namespace {

// Being at namespace scope, it can be used inside the source lambdas without a capture.
const QString kSchool = QStringLiteral("school-noor");

// Two schools, so that a page has to choose one instead of taking the only one there is.
QList<QJsonObject> schools()
{
    return {{{"_documentId", kSchool}, {"name", "مدرسة النور"}}, {{"_documentId", "school-fajr"}, {"name", "مدرسة الفجر"}}};
}

// A local hour of today written as UTC, the form the pages read: today(12) gives 09:00Z in the
// UTC+3 zone that main sets.
QString today(int hour) { return QDateTime(QDate::currentDate(), QTime(hour, 0)).toUTC().toString(Qt::ISODateWithMs); }

// The sums the register tests expect: cash 100,000, card 50,000 + 40,000 = 90,000, together
// 190,000; less the 20,000 refund, 170,000 is open. The benefit of 5,000 is shown but doesn't
// change the open amount.
SeftaDayRegister::Records todayRecords()
{
    SeftaDayRegister::Records r;
    // The first payment is split by its cash and card parts. The second has no parts, so its whole
    // amount goes by paymentMethod, and no paymentDate, so createdAt must place it in the day.
    r.payments = {{{"schoolId", kSchool}, {"amount", 150000}, {"paymentMethod", "mixed"}, {"cashAmount", 100000}, {"cardAmount", 50000},
                   {"studentName", "مريم حسن"}, {"paymentDate", today(12)}},
                  {{"schoolId", kSchool}, {"amount", 40000}, {"paymentMethod", "card"}, {"studentName", "علي"}, {"createdAt", today(9)}}};
    r.refunds = {{{"schoolId", kSchool}, {"amount", 20000}, {"benefitAmount", 5000}, {"studentName", "زينب"}, {"refundedAt", today(10)}}};
    return r;
}

// Lets queued work run without waiting for a condition, for checks that something did not happen.
// Several rounds are made because handling one event can post another.
void flush()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A register fed by hand: records, an answer to the confirmation, a hand-over that records what it was given.
struct Register
{
    // Read afresh on each call of the records source, so a test can change it and reload the page.
    // The fake hand-over adds its closing here too.
    SeftaDayRegister::Records records = todayRecords();
    // Looked up when the question is asked, so it can be changed between two presses.
    bool answer = true;
    int asked = 0;
    QList<double> handedOver;
    // When set, the fake hand-over fails with this text and records nothing.
    std::optional<QString> refusal;
    bool failRead = false;
    // The lambdas keep a pointer to this object, so a Register must outlive the page and must not
    // be moved or copied after this call. The tests declare it before the page, which destroys the
    // page first.
    SeftaDailyAccountantPage::Sources sources()
    {
        SeftaDailyAccountantPage::Sources s;
        s.profile = []() -> QCoro::Task<QJsonObject> { co_return QJsonObject{{"schoolIds", QJsonArray{kSchool, "school-fajr"}}}; };
        s.records = [this](QString) -> QCoro::Task<SeftaDayRegister::Records> {
            if (failRead)
                throw SeftaError::state(QStringLiteral("الشبكة غير متاحة"));
            // A copy: GCC 12 moves a member named in co_return.
            SeftaDayRegister::Records copy = records;
            co_return copy;
        };
        s.accountant = [](QString) -> QCoro::Task<QString> { co_return QStringLiteral("سعاد"); };
        // Counts the question before answering, so asked covers the declined ones as well.
        s.confirm = [this](QWidget *, QString) -> QCoro::Task<bool> {
            ++asked;
            co_return answer;
        };
        // The parameters are taken by value because a coroutine keeps copies of them in its frame;
        // references could dangle after a suspension. The refusal is checked first, so a refused
        // amount leaves no closing behind.
        s.handOver = [this](QString school, QDate day, double amount, QString) -> QCoro::Task<double> {
            if (refusal)
                throw SeftaError::state(*refusal);
            handedOver << amount;
            // The next read of the records finds this closing, and the open amount falls to
            // 170,000 - 170,000 = 0, as it would after a real hand-over.
            records.closings << QJsonObject{{"schoolId", school}, {"date", day.toString("yyyy-MM-dd")}, {"delivered", true}, {"deliveredAmount", amount}};
            co_return amount;
        };
        return s;
    }
};

} // namespace

// The tests build their own pages and fake data, so none relies on rows that another one left.
class TestDayPages : public QObject
{
    Q_OBJECT

private slots:
    // The layout checks measure real text and margins, so the theme has to be in place before the
    // first page is built.
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void registerShowsTheDayAndHandsOverOnce()
    {
        Register fake;
        SeftaDailyAccountantPage page({schools(), kSchool, "owner-1", false}, fake.sources());
        QVERIFY(QTest::qWaitFor([&] { return page.state() == "ready"; }));
        QCOMPARE(page.accountantName(), QStringLiteral("سعاد"));
        QCOMPARE(page.boxTexts(), (QStringList{"المسدد نقداً: 100,000", "المسدد بالبطاقة: 90,000", "إجمالي التسديد: 190,000",
                                               "المبالغ المسترجعة للطلاب: 20,000 / المستفاد من الاسترجاع: 5,000", "تم تسليمه: 0",
                                               "باقي للتسليم: 170,000"}));
        QVERIFY(page.movementLines().contains("+ مريم حسن | وارد 150,000 د.ع • نقداً 100,000 + بطاقة 50,000"));
        QVERIFY(page.movementLines().contains("- زينب | مبلغ مسترجع للطالب 20,000 د.ع"));
        QVERIFY(page.handOverButton());
        QCOMPARE(page.handOverButton()->text(), QStringLiteral("تسليم 170,000 د.ع للمؤسسة"));

        // Declined: nothing is sent.
        fake.answer = false;
        QTest::mouseClick(page.handOverButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return fake.asked == 1; }));
        // The question has been answered by now; these rounds give the page the chance to send
        // something by mistake before the list is checked.
        flush();
        QVERIFY(fake.handedOver.isEmpty());
        // Confirmed, pressed twice: one hand-over of the open amount.
        fake.answer = true;
        page.handOverOpenAmount();
        // Called before the event loop runs again, so it meets the first hand-over still under
        // way.
        page.handOverOpenAmount();
        QVERIFY(QTest::qWaitFor([&] { return !page.pendingText().isEmpty(); }));
        QCOMPARE(fake.handedOver, QList<double>{170000});
        // One declined and one confirmed question. The second of the two quick calls therefore
        // stopped before asking, not just before sending.
        QCOMPARE(fake.asked, 2);
        QVERIFY(!page.handOverButton());
        QCOMPARE(page.pendingText(), SeftaDayRegister::noPendingText);
        // The fake closing holds no name, so the name in this line is the accountant's from the
        // page's own source.
        QCOMPARE(page.handOverLines(), QStringList{"1    170,000 د.ع    تم التسليم بواسطة سعاد"});
        QVERIFY(SeftaMessageBar::of(&page)->history().contains("تم تسجيل تسليم 170,000 د.ع للمؤسسة"));
        // A later payment the same day opens just its own amount.
        fake.records.payments << QJsonObject{{"schoolId", kSchool}, {"amount", 5000}, {"createdAt", today(15)}};
        // 195,000 received - 20,000 refunded - 170,000 delivered = 5,000.
        page.reload();
        QVERIFY(QTest::qWaitFor([&] { return page.handOverButton() != nullptr; }));
        QCOMPARE(page.handOverButton()->text(), QStringLiteral("تسليم 5,000 د.ع للمؤسسة"));
    }

    void refusedHandOverIsSaidAndTheDayReadAgain()
    {
        Register fake;
        SeftaDailyAccountantPage page({schools(), kSchool, "owner-1", false}, fake.sources());
        QVERIFY(QTest::qWaitFor([&] { return page.state() == "ready"; }));
        // Set only after the page is ready, so the open amount is on display when the hand-over is
        // refused.
        fake.refusal = QStringLiteral("لا يوجد مبلغ معلّق للتسليم حالياً");
        page.handOverOpenAmount();
        QVERIFY(QTest::qWaitFor([&] { return SeftaMessageBar::of(&page)->history().size() == 1; }));
        QCOMPARE(SeftaMessageBar::of(&page)->history().first(), SeftaDayRegister::handOverErrorPrefix + *fake.refusal);
        (void)QTest::qWaitFor([&] { return page.state() == "ready" && page.handOverButton(); });
        // The wait above drops its result, so these checks decide. The button must be there and
        // enabled again, with the unchanged 170,000, or the accountant could not try once more.
        QVERIFY(page.handOverButton());
        QVERIFY(page.handOverButton()->isEnabled());
        QCOMPARE(page.handOverButton()->text(), QStringLiteral("تسليم 170,000 د.ع للمؤسسة"));
    }

    void readOnlyRegisterHasNoHandOver()
    {
        Register fake;
        SeftaDailyAccountantPage page({schools(), kSchool, "founder-1", true}, fake.sources());
        QVERIFY(QTest::qWaitFor([&] { return page.state() == "ready"; }));
        QVERIFY(!page.handOverButton());
        QVERIFY(page.pendingText().isEmpty());  // an open amount, but nothing to press
        // Calls the method directly, as there is no button to press: the read-only rule has to
        // hold inside the page and not just in what it shows.
        page.handOverOpenAmount();
        flush();
        QCOMPARE(fake.asked, 0);
        QVERIFY(page.previewButton() && page.rangeButton() && page.printButton());
    }

    // An empty id and an unknown id must both end in "noSchool": the page may not quietly pick one
    // of the two schools. The third row joins the page's prefix to the text of the exception.
    void registerWithoutSchoolOrData_data()
    {
        QTest::addColumn<QString>("passed");
        QTest::addColumn<bool>("failRead");
        QTest::addColumn<QString>("state");
        QTest::newRow("no school settles") << "" << false << "noSchool";
        QTest::newRow("a school not among those given") << "school-else" << false << "noSchool";
        QTest::newRow("a failed read ends in a message") << kSchool << true << "error: تعذر تحميل السجل اليومي: الشبكة غير متاحة";
    }

    void registerWithoutSchoolOrData()
    {
        QFETCH(QString, passed);
        QFETCH(bool, failRead);
        QFETCH(QString, state);
        Register fake;
        fake.failRead = failRead;
        SeftaDailyAccountantPage page({schools(), passed, "owner-1", false}, fake.sources());
        // Waits for the end of loading, not for the expected state, so a wrong state fails in the
        // comparison with its name and not as a timeout.
        QVERIFY(QTest::qWaitFor([&] { return page.state() != "loading"; }));
        QCOMPARE(page.state(), state);
        QVERIFY(page.boxTexts().isEmpty());
        // A widget given to deleteLater stays a child until its DeferredDelete event is handled.
        // Sending these events now keeps a spinner already on its way out from being found below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(page.findChildren<QProgressBar *>().isEmpty());
    }

    void summaryShowsTheNewestLoad()
    {
        // Captured by reference in the load source, so it is declared before the page and outlives
        // it.
        int calls = 0;
        SeftaDailySummaryPage::Sources s;
        s.load = [&calls](QStringList, QString chosen, QDate day) -> QCoro::Task<SeftaDailySummary::Data> {
            // Taken before the suspension, so a load keeps its own number. Reading calls after the
            // sleep would give 2 for both of the overlapping loads.
            const int call = ++calls;
            if (chosen == "school-fajr")
                throw SeftaError::state(QStringLiteral("انقطع الاتصال"));
            // The first load answers last.
            co_await QCoro::sleepFor(std::chrono::milliseconds(call == 1 ? 200 : 10));
            SeftaDailySummary::Data d;
            d.day = day;
            // The amount tells which load is on display: 1,000 for the first, 2,000 for the
            // second.
            d.payments = {{{"amount", call * 1000}}};
            co_return d;
        };
        SeftaDailySummaryPage page({schools(), "unknown"}, s);
        // An id that is not in the list falls back to all schools.
        QCOMPARE(page.chosenSchool(), SeftaDailySummary::allSchools);
        // Starts the second load while the first, begun when the page was made, is still in its
        // 200 ms sleep.
        page.setDay(QDate(2024, 5, 10));
        QVERIFY(QTest::qWaitFor([&] { return page.state() == "ready"; }));
        // Longer than the first load's 200 ms, so its late answer has arrived by now. If the page
        // took it, the box would fall back from 2,000 to 1,000.
        QTest::qWait(300);
        QCOMPARE(page.boxTexts().at(1), QStringLiteral("التسديدات: 2,000"));
        QCOMPARE(page.previewLines().last(), QStringLiteral("الصافي: 2,000 دينار"));
        page.chooseSchool("school-fajr");
        QVERIFY(QTest::qWaitFor([&] { return page.state().startsWith("error: "); }));
        QCOMPARE(page.state(), QStringLiteral("error: تعذر تحميل ملخص اليوم: انقطع الاتصال"));
        // The chosen school stays selected after the failure.
        QCOMPARE(page.schoolLabel(), QStringLiteral("مدرسة الفجر"));
    }

    void summaryPdfIsBuiltOnceWhilePressedTwice()
    {
        int previews = 0;
        // Joined with && on each preview, so one bad document or file name keeps it false to the
        // end.
        bool pdfBytes = true;
        SeftaDailySummaryPage::Sources s;
        s.load = [](QStringList, QString, QDate day) -> QCoro::Task<SeftaDailySummary::Data> {
            SeftaDailySummary::Data d;
            d.day = day;
            co_return d;
        };
        s.preview = [&previews, &pdfBytes](QByteArray bytes, QString name, QString) -> QCoro::Task<> {
            ++previews;
            pdfBytes = pdfBytes && bytes.startsWith("%PDF") && name.startsWith("Daily_Accounting_Summary_");
            // Keeps the first preview open for a while, so the run is not over when openPdf is
            // called again.
            co_await QCoro::sleepFor(std::chrono::milliseconds(50));
        };
        SeftaDailySummaryPage page({schools(), kSchool}, s);
        QVERIFY(QTest::qWaitFor([&] { return page.state() == "ready"; }));
        QCOMPARE(page.previewLines(), QStringList{"لا توجد عمليات مسجلة في هذا اليوم."});
        page.openPdf();
        page.openPdf();
        // The button is enabled again when the run has ended, so a second preview would have been
        // counted by then.
        QVERIFY(QTest::qWaitFor([&] { return page.pdfButton()->isEnabled(); }));
        QCOMPARE(previews, 1);
        QVERIFY(pdfBytes);
    }

    // Follows one linked student through the whole page: figures with a discount, notice, due
    // dates, timeline and layout. Only the reads are faked; the timeline and the due dates go
    // through the program's own functions.
    void studentSeesTheirAccount()
    {
        StudentPaymentsPage::Sources s;
        s.student = [](QString id) -> QCoro::Task<QJsonObject> {
            // A discount of 200,000 brings the fee from 1,000,000 to 800,000. With 300,000 paid,
            // 500,000 remains after the discount and 700,000 before it; the last tile shows both.
            QJsonObject st{{"tuitionFee", 1000000}, {"tuitionPaid", 300000}, {"tuitionDiscountEnabled", true}, {"tuitionDiscountType", "amount"},
                           {"tuitionDiscountValue", 200000}, {"tuitionDiscountNote", "أخوة"}};
            Q_UNUSED(id)
            co_return st;
        };
        s.timeline = [](QString) -> QCoro::Task<QList<SeftaStudentPayments::Entry>> {
            co_return SeftaStudentPayments::timeline(
                {{{"amount", 300000}, {"paymentDate", "2024-05-10T12:00:00+03:00"}}},
                {{{"amount", 50000}, {"originalPaymentDate", "2024-04-02T12:00:00+03:00"}, {"deletedAt", "2024-04-03T09:00:00Z"},
                  {"deletedByName", "الحسابات"}}});
        };
        s.reminder = [](QString) -> QCoro::Task<std::optional<QJsonObject>> {
            // 21:00Z on 14 June is midnight on 15 June at UTC+3, so the notice must name
            // 2024/06/15. Taking the date from the UTC text would show a day too early.
            co_return QJsonObject{{"dueDate", "2024-06-14T21:00:00.000Z"}};
        };
        s.dueDates = []() -> QCoro::Task<QList<QDateTime>> {
            // Given out of order, so the numbering 1, 2 below also tests the sorting.
            co_return SeftaStudentPayments::dueDates({"2024-09-01T09:00:00Z", "2024-01-15T09:00:00Z"});
        };
        // The user carries linkedStudentId and no studentId, so this also covers finding the
        // student by that field.
        SeftaLayoutHost host(new StudentPaymentsPage({{"role", "student"}, {"linkedStudentId", "st-1"}, {"fullName", "مريم حسن"}}, s));
        auto *page = qobject_cast<StudentPaymentsPage *>(host.page());
        QVERIFY(QTest::qWaitFor([&] { return !page->isLoading(); }));
        QCOMPARE(page->studentId(), QStringLiteral("st-1"));
        QCOMPARE(page->tileTexts(), (QStringList{"قيمة القسط: 800,000 د.ع", "المدفوع: 300,000 د.ع", "المتبقي: 500,000 د.ع / 700,000 د.ع"}));
        QCOMPARE(page->tileColour(), QStringLiteral("green"));
        QCOMPARE(page->discountLine(),
                 QStringLiteral("القسط قبل الخصم: 1,000,000 د.ع • مقدار الخصم: 200,000 د.ع • القسط بعد الخصم: 800,000 د.ع • أخوة"));
        QCOMPARE(page->noticeText(), QStringLiteral("مطلوب تسديد دفعة جديدة قبل 2024/06/15."));
        QCOMPARE(page->dueDateLines(), (QStringList{"الدفعة 1    2024/01/15", "الدفعة 2    2024/09/01"}));
        QCOMPARE(page->timelineLines(), (QStringList{"300,000 دينار | تاريخ التسديد: 2024/05/10",
                                                     "50,000 دينار | تاريخ التسديد: 2024/04/02 | تاريخ الحذف: 2024/04/03 | حذفها: الحسابات"}));
        SEFTA_VERIFY_LAYOUT(page);
    }

    void studentPageStates_data()
    {
        QTest::addColumn<QJsonObject>("student");
        QTest::addColumn<bool>("failTimeline");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("colour");
        QTest::addColumn<QString>("timeline");
        // The source below always supplies a reminder, yet the notice must be empty here, as
        // nothing is left to pay.
        QTest::newRow("fully paid: no reminder, green")
            << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 100}} << false << "" << "green" << "empty";
        QTest::newRow("no fee at all: amber") << QJsonObject{} << false << "" << "amber" << "empty";
        // The timeline fails alone: the notice and the tile must still appear, with the error kept
        // to the timeline's own state.
        QTest::newRow("a failed timeline read is said")
            << QJsonObject{{"tuitionFee", 100}, {"tuitionPaid", 0}} << true << "مطلوب تسديد دفعة جديدة." << "amber"
            << "error: تعذر تحميل سجل المدفوعات: لا اتصال";
    }

    void studentPageStates()
    {
        QFETCH(QJsonObject, student);
        QFETCH(bool, failTimeline);
        QFETCH(QString, notice);
        QFETCH(QString, colour);
        QFETCH(QString, timeline);
        StudentPaymentsPage::Sources s;
        s.student = [student](QString) -> QCoro::Task<QJsonObject> {
            QJsonObject copy = student;
            co_return copy;
        };
        s.timeline = [failTimeline](QString) -> QCoro::Task<QList<SeftaStudentPayments::Entry>> {
            if (failTimeline)
                throw SeftaError::state(QStringLiteral("لا اتصال"));
            co_return QList<SeftaStudentPayments::Entry>{};
        };
        // "x" is not a date, so the notice must leave out the "before ..." part and still ask for
        // the payment.
        s.reminder = [](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return QJsonObject{{"dueDate", "x"}}; };
        s.dueDates = []() -> QCoro::Task<QList<QDateTime>> { co_return QList<QDateTime>{}; };
        StudentPaymentsPage page({{"studentId", "st-2"}}, s);
        QVERIFY(QTest::qWaitFor([&] { return !page.isLoading(); }));
        QCOMPARE(page.noticeText(), notice);
        QCOMPARE(page.tileColour(), colour);
        QCOMPARE(page.timelineState(), timeline);
        QVERIFY(page.dueDateLines().isEmpty());
        // Without due dates there is nothing to unfold, so the toggle is not made at all.
        QVERIFY(!page.dueDatesToggle());
    }

    void unlinkedStudentSeesOnlyTheNotice()
    {
        // The user has neither studentId nor linkedStudentId. No Sources are needed, because the
        // page has no account to read.
        StudentPaymentsPage page({{"role", "student"}, {"fullName", "x"}});
        QVERIFY(page.studentId().isEmpty());
        // Looked up by object name. This check must come before the next line, which uses the
        // pointer.
        QVERIFY(page.findChild<QLabel *>("notLinked"));
        QCOMPARE(page.findChild<QLabel *>("notLinked")->text(), SeftaStudentPayments::notLinkedText);
        QVERIFY(!page.refreshButton());
    }

    void earlierDaysAreCheckedOncePerOpening()
    {
        int reads = 0, asks = 0;
        QList<QPair<QDate, double>> handed;
        SeftaAccountingReminder::Sources s;
        // A fixed day makes 1 May and 3 May earlier days whenever the test is run.
        s.today = [] { return QDate(2024, 5, 5); };
        s.records = [&reads](QString) -> QCoro::Task<SeftaDayRegister::Records> {
            ++reads;
            SeftaDayRegister::Records r;
            // Two earlier days are open: 100 on 1 May and 300 on 3 May.
            r.payments = {{{"schoolId", kSchool}, {"amount", 100}, {"paymentDate", "2024-05-01T12:00:00+03:00"}},
                          {{"schoolId", kSchool}, {"amount", 300}, {"paymentDate", "2024-05-03T12:00:00+03:00"}}};
            co_return r;
        };
        s.ask = [&asks](QWidget *, QString question) -> QCoro::Task<bool> {
            ++asks;
            // Says yes to 3 May only. As a single question is expected in the end, the reminder
            // must go straight to the latest open day; asking about 1 May would get a no and hand
            // nothing over.
            co_return question.contains("2024-05-03");
        };
        s.handOver = [&handed](QString, QDate day, double amount, QString) -> QCoro::Task<double> {
            handed << qMakePair(day, amount);
            co_return amount;
        };
        // Declared after the counters and lists that the sources refer to, so it is destroyed
        // before them and takes the reminder, its child, with it.
        QWidget home;
        auto *reminder = new SeftaAccountingReminder({}, kSchool, "owner-1", s, &home);
        home.show();
        flush();
        QCOMPARE(reminder->checks(), 0);  // no schools yet
        // The first non-empty list starts the check that showing the widget without schools did
        // not.
        reminder->setSchools(schools());
        QVERIFY(QTest::qWaitFor([&] { return handed.size() == 1; }));
        QCOMPARE(handed.first(), qMakePair(QDate(2024, 5, 3), 300.0));
        QCOMPARE(reads, 1);  // the active school alone
        // Rebuilding the home with new school data, or showing it again, asks nothing more.
        reminder->setSchools(schools());
        home.hide();
        home.show();
        flush();
        // Gives a repeated check time to start, since the counts below would otherwise be read too
        // early to notice it.
        QTest::qWait(50);
        QCOMPARE(reminder->checks(), 1);
        QCOMPARE(asks, 1);
    }

    void pagesAtTheThreeSizes()
    {
        Register fake;
        // The same day as in the register tests, with an open amount, so the hand-over button
        // takes part in the layout check.
        SeftaLayoutHost host(new SeftaDailyAccountantPage({schools(), kSchool, "owner-1", false}, fake.sources()));
        auto *page = qobject_cast<SeftaDailyAccountantPage *>(host.page());
        QVERIFY(QTest::qWaitFor([&] { return page->state() == "ready"; }));
        SEFTA_VERIFY_LAYOUT(page);
        SeftaDailySummaryPage::Sources s;
        s.load = [](QStringList, QString, QDate day) -> QCoro::Task<SeftaDailySummary::Data> {
            SeftaDailySummary::Data d;
            d.day = day;
            // Payments, a refund and a benefit are all present, so the boxes are measured with
            // figures in them and not as an empty day.
            d.payments = {{{"amount", 250000}}};
            d.refunds = {{{"amount", 20000}, {"benefitAmount", 5000}}};
            co_return d;
        };
        SeftaLayoutHost summaryHost(new SeftaDailySummaryPage({schools(), ""}, s));
        auto *summary = qobject_cast<SeftaDailySummaryPage *>(summaryHost.page());
        QVERIFY(QTest::qWaitFor([&] { return summary->state() == "ready"; }));
        SEFTA_VERIFY_LAYOUT(summary);
    }
};

// Written out instead of using QTEST_MAIN, to set the environment before the application object
// exists. Expected dates such as 2024/06/15 hold only in this zone.
int main(int argc, char **argv)
{
    // Local days of a UTC+3 zone.
    qputenv("TZ", "Asia/Baghdad");
    // Qt picks its platform plugin when QApplication is made, so a later setting would have no
    // effect; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestDayPages t;
    // qExec returns the number of failed tests, so any failure gives a non-zero exit code.
    return QTest::qExec(&t, argc, argv);
}
#include "test_day_pages.moc"
