// The day pages against the real local backend, in a UTC+3 zone: the accounts department sends a payment reminder
// (the notice for the student and the push to the student's own account; nothing for a student who owes nothing),
// the student's payments page shows the reminder, the school's due dates and a deleted payment, and the day register
// hands the day's open amount over once: a second hand-over of the same amount is refused by the server.
#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"

#include "pages/tuition/day_register_page.h"
#include "pages/tuition/student_payments_page.h"
#include "services/tuition/daily_summary_model.h"
#include "services/tuition/payment_reminder_service.h"
#include "widgets/common/sefta_message_bar.h"

#include "pg/pg_connection.h"

#include <QApplication>
#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// initTestCase fills this once and the tests read it, so they share one school and one set of
// rows. What a test writes stays in the backend for the tests after it.
struct World
{
    // owner is stored as the school's investorKey and passed again as the owner when the day is
    // handed over. paidStudent has fee and paid sum equal and gets no account of their own.
    QString school, owner, student, paidStudent;
    HarnessUser accounts, studentUser;
};

// A function-local static is built on first call, so no QString is made during static
// initialisation and all callers get the same object.
World &world()
{
    static World w;
    return w;
}

// Reads through the superuser connection, not as the account that is signed in, so the count does
// not depend on what that account may see. The result is the first cell as text, hence comparisons
// with "1" and "0".
QString count(const char *sql, const QString &a, const QString &b = {})
{
    auto db = Backend::shared().superuser();
    // PostgreSQL refuses a statement whose bound values don't match its placeholders, so the
    // second value is sent only when the caller gave one. An empty but non-null b would still be
    // sent.
    return b.isNull() ? db->exec(sql, {a.toUtf8()}).text(0, 0) : db->exec(sql, {a.toUtf8(), b.toUtf8()}).text(0, 0);
}

// Noon lies far from both midnights: 12:00 at UTC+3 is 09:00Z, so the local and the UTC date agree
// and these rows don't depend on how a day is cut.
QString localNoon(int daysAgo)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(12, 0)).toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

// Qt Test runs the slots in the order they are declared, and here that order matters: the
// student's page needs the reminder sent by the first test, and the daily summary needs the
// hand-over made by the third. Moving a test or running one alone breaks these expectations.
class TestDayFlow : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        // The zone must be set before any local time is worked out, as the seeded dates and the
        // pages' day borders both rest on it.
        qputenv("TZ", "Asia/Baghdad");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        World &w = world();
        // Put into the ids so that rows left in the backend by another run don't mix with the
        // counts of this one.
        const QString suffix = uniqueSuffix();
        w.school = QStringLiteral("dayflow-school-") + suffix;
        w.owner = QStringLiteral("dayflow-owner-") + suffix;
        AccessHarness::seed("schools", w.school, {{"name", "مدرسة النور"}, {"investorKey", w.owner}});
        // The dates are given latest first on purpose: the student's page must list 2024/12/01 as
        // payment 1. The accountant's name here is the one the day register shows.
        AccessHarness::seed("ostrel_payment_schedules", w.school,
                            {{"schoolId", w.school}, {"accountantName", "سعاد"},
                             {"dates", QJsonArray{"2025-03-01T09:00:00.000Z", "2024-12-01T09:00:00.000Z"}}});
        // 1,000,000 less 400,000 leaves the 600,000 that the student's last tile must show.
        w.student = seedSectionStudent("dayflow-st-", w.school, "الأول", "sec-1", "مريم حسن",
                                       {{"tuitionFee", 1000000}, {"tuitionPaid", 400000}, {"schoolName", "مدرسة النور"}});
        w.paidStudent = seedSectionStudent("dayflow-paid-", w.school, "الأول", "sec-1", "علي",
                                           {{"tuitionFee", 500000}, {"tuitionPaid", 500000}});
        // The account is given this one school only, which the daily summary test relies on when
        // it also asks for a school outside the list.
        w.accounts = AccessHarness::makeUser({{"role", "investor"}, {"schoolIds", QJsonArray{w.school}}, {"fullName", "حسابات"}});
        w.studentUser = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.student}});
        // Today's payments of the school: 300,000 in cash and 100,000 by card; a refund of 50,000 at 00:30 local.
        AccessHarness::seed("tuition_payments", QStringLiteral("dayflow-p1-") + suffix,
                            {{"schoolId", w.school}, {"studentId", w.student}, {"studentName", "مريم حسن"}, {"amount", 300000},
                             {"cashAmount", 300000}, {"cardAmount", 0}, {"paymentMethod", "cash"}, {"paymentDate", localNoon(0)},
                             {"createdAt", QDateTime::currentDateTimeUtc().addSecs(-120).toString(Qt::ISODateWithMs)}});
        // Together with the cash payment this makes 400,000 received today; less the 50,000
        // refund, 350,000 is open for hand-over. Both createdAt values lie in the past, so a
        // reminder sent later is newer than the payments.
        AccessHarness::seed("tuition_payments", QStringLiteral("dayflow-p2-") + suffix,
                            {{"schoolId", w.school}, {"studentId", w.student}, {"studentName", "مريم حسن"}, {"amount", 100000},
                             {"cashAmount", 0}, {"cardAmount", 100000}, {"paymentMethod", "card"}, {"paymentDate", localNoon(0)},
                             {"createdAt", QDateTime::currentDateTimeUtc().addSecs(-60).toString(Qt::ISODateWithMs)}});
        // 00:30 local is 21:30Z of the day before. A day cut at UTC midnight would miss this
        // refund and leave 400,000 open instead of 350,000.
        AccessHarness::seed("tuition_payment_refunds", QStringLiteral("dayflow-r1-") + suffix,
                            {{"schoolId", w.school}, {"studentId", w.student}, {"studentName", "مريم حسن"}, {"amount", 50000},
                             {"refundedAt", QDateTime(QDate::currentDate(), QTime(0, 30)).toUTC().toString(Qt::ISODateWithMs)}});
        // Paid 20 days ago and deleted 19 days ago: it belongs in the student's timeline but not
        // in today's summary.
        AccessHarness::seed("tuition_payment_deletions", QStringLiteral("dayflow-d1-") + suffix,
                            {{"schoolId", w.school}, {"studentId", w.student}, {"studentName", "مريم حسن"}, {"amount", 70000},
                             {"originalPaymentDate", localNoon(20)}, {"deletedAt", localNoon(19)}, {"deletedByName", "الحسابات"}});
    }

    void reminderReachesTheStudentsOwnAccount()
    {
        World &w = world();
        apptest::signIn(apptest::DbUser{w.accounts.uid, QString(), w.accounts.token});
        const QJsonObject owing = AccessHarness::dataOf(QStringLiteral("students/") + w.student);
        // The student's page test works out the same date again, ten days from today, to check the
        // notice text.
        const QDate due = QDate::currentDate().addDays(10);
        QVERIFY(apptest::await(SeftaPaymentReminderService::send(due, w.school, "مدرسة النور", owing, w.student)));
        // Matching on both studentId and userUid shows that the notice is about the student and is
        // also addressed to the account linked to them.
        QCOMPARE(count("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'notifications'"
                       " AND data->>'studentId' = $1 AND data->>'userUid' = $2 AND data->>'type' = 'seftaPaymentReminder'",
                       w.student, w.studentUser.uid),
                 QStringLiteral("1"));
        // Polled instead of counted once, because the push row need not be there yet when send
        // returns.
        QVERIFY(apptest::waitUntil([&] {
            return count("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'push_deliveries'"
                         " AND data->>'recipientUid' = $1 AND data->'data'->>'type' = 'seftaPaymentReminder'"
                         " AND data->'data'->>'studentId' = $2",
                         w.studentUser.uid, w.student) == QLatin1String("1");
        }));
        // A student who owes nothing: no notice, no call.
        const QJsonObject paid = AccessHarness::dataOf(QStringLiteral("students/") + w.paidStudent);
        // send answers false when the student owes nothing, and the count below confirms that no
        // notice was written.
        QVERIFY(!apptest::await(SeftaPaymentReminderService::send(due, w.school, "مدرسة النور", paid, w.paidStudent)));
        QCOMPARE(count("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'notifications' AND data->>'studentId' = $1",
                       w.paidStudent),
                 QStringLiteral("0"));
    }

    void studentSeesTheReminderDueDatesAndTimeline()
    {
        World &w = world();
        apptest::signIn(apptest::DbUser{w.studentUser.uid, QString(), w.studentUser.token});
        // No Sources are passed, so the page reads the backend as the signed-in student, which
        // also tests that this account may read its own data.
        StudentPaymentsPage page({{"role", "student"}, {"studentId", w.student}, {"fullName", "مريم حسن"}});
        QVERIFY(apptest::waitUntil([&] { return !page.isLoading(); }, 15000));
        QCOMPARE(page.accountState(), QStringLiteral("ready"));
        QCOMPARE(page.tileTexts().last(), QStringLiteral("المتبقي: 600,000 د.ع"));
        // The reminder stands: the payments were recorded before it.
        QCOMPARE(page.noticeText(), QStringLiteral("مطلوب تسديد دفعة جديدة قبل ") +
                                        QDate::currentDate().addDays(10).toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral("."));
        QCOMPARE(page.dueDateLines(), (QStringList{"الدفعة 1    2024/12/01", "الدفعة 2    2025/03/01"}));
        QCOMPARE(page.timelineState(), QStringLiteral("ready"));
        // Two payments and one deletion.
        QCOMPARE(page.timelineLines().size(), 3);
        // The deletion is the oldest entry, so finding it last shows that the timeline runs from
        // newest to oldest.
        QVERIFY(page.timelineLines().last().contains(QStringLiteral("حذفها: الحسابات")));
    }

    void dayRegisterHandsOverOnce()
    {
        World &w = world();
        apptest::signIn(apptest::DbUser{w.accounts.uid, QString(), w.accounts.token});
        SeftaDailyAccountantPage::Sources s;
        // Only the question is replaced, as a real dialog would wait for a person. The reads and
        // the hand-over keep the page's own sources and reach the backend.
        s.confirm = [](QWidget *, QString) -> QCoro::Task<bool> { co_return true; };
        SeftaDailyAccountantPage page({{{{"_documentId", w.school}, {"name", "مدرسة النور"}}}, w.school, w.owner, false}, s);
        QVERIFY(apptest::waitUntil([&] { return page.state() == QLatin1String("ready"); }, 15000));
        QCOMPARE(page.accountantName(), QStringLiteral("سعاد"));
        // 300,000 + 100,000 - 50,000 = 350,000.
        QCOMPARE(page.boxTexts().last(), QStringLiteral("باقي للتسليم: 350,000"));
        QVERIFY(page.handOverButton());
        QTest::mouseClick(page.handOverButton(), Qt::LeftButton);
        // The text for "nothing pending" shows up only after the page has taken in the recorded
        // hand-over, so the row can be counted from here on.
        QVERIFY(apptest::waitUntil([&] { return page.pendingText() == SeftaDayRegister::noPendingText; }, 15000));
        // deliveredAmount is cast to numeric so that 350000 and 350000.0 compare equal; a text
        // comparison would depend on how the number was written.
        QCOMPARE(count("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'ostrel_accountant_daily_closings'"
                       " AND data->>'schoolId' = $1 AND (data->>'deliveredAmount')::numeric = 350000",
                       w.school),
                 QStringLiteral("1"));
        // The same amount again, as a second press from a stale page would send it: refused by the server.
        bool refused = false;
        try {
            // Calls the service directly, past the page, which no longer offers a hand-over. The
            // open amount is now 0, so 350,000 can't be covered; await passes the refusal on as an
            // exception.
            apptest::await(SeftaDayRegister::handOver(w.school, QDate::currentDate(), 350000, w.owner));
        } catch (const std::exception &) {
            refused = true;
        }
        QVERIFY(refused);
        // This time without a condition on the amount, so a second closing of a different sum
        // would be noticed too.
        QCOMPARE(count("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'ostrel_accountant_daily_closings'"
                       " AND data->>'schoolId' = $1",
                       w.school),
                 QStringLiteral("1"));
    }

    void dailySummaryOfTheSchool()
    {
        World &w = world();
        apptest::signIn(apptest::DbUser{w.accounts.uid, QString(), w.accounts.token});
        const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        // Of the two students added here just this one, created from accounts, is counted; the one
        // made by a manager is not, hence newStudents has size 1.
        seedSectionStudent("dayflow-new-", w.school, "الأول", "sec-1", "طالب جديد", {{"createdFrom", "accounts"}, {"createdAt", now}});
        seedSectionStudent("dayflow-mgr-", w.school, "الأول", "sec-1", "من المدير", {{"createdByRole", "manager"}, {"createdAt", now}});
        // Another owner's school on the same day is never counted.
        AccessHarness::seed("tuition_payments", QStringLiteral("dayflow-foreign-") + uniqueSuffix(),
                            {{"schoolId", "dayflow-elsewhere"}, {"amount", 999000}, {"createdAt", now}});
        // The foreign school is named in the request itself, so its 999,000 has to be kept out by
        // the load and not by the caller's list.
        const SeftaDailySummary::Data d =
            apptest::await(SeftaDailySummary::load({w.school, "dayflow-elsewhere"}, SeftaDailySummary::allSchools, QDate::currentDate()));
        QCOMPARE(d.newStudents.size(), 1);
        QCOMPARE(d.paymentTotal(), 400000.0);
        QCOMPARE(d.refundTotal(), 50000.0);
        QCOMPARE(d.deletions.size(), 0);  // deleted on an earlier day
        // Comes from the closing that dayRegisterHandsOverOnce recorded.
        QCOMPARE(d.deliveredTotal(), 350000.0);
        // 400,000 - 50,000 = 350,000. The delivered amount is not taken off: handing money over
        // doesn't change the day's net.
        QCOMPARE(d.netTotal(), 350000.0);
    }
};

QTEST_MAIN(TestDayFlow)

#include "test_day_flow.moc"
