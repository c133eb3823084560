// The paid-installment chips: one backend call shared by every badge of a school within its 45 seconds, a new call
// after them, a failure shown as the reload button on every badge and not kept, the ordinal chips and the empty
// school id that never calls.
#include "core/clock.h"
#include "core/sefta_error.h"
#include "pages/tuition/paid_installment_badges.h"
#include "services/tuition/paid_installment_counts.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <qcorotimer.h>

#include <memory>

namespace {

// State behind the fake backend. The tests and the fetch coroutine both reach it through server(),
// because setFetch() takes a function and not an object carrying rows.
struct FakeServer
{
    int calls = 0;
    bool fail = false;
    QJsonArray rows;
};

FakeServer &server()
{
    static FakeServer s;
    return s;
}

// Counts the call before it suspends, so calls is the number of fetches begun, answered or not.
// The 30 ms wait keeps the answer pending while a test builds further badges; fail and rows are
// read after it, so the values at answering time decide.
QCoro::Task<QJsonValue> fakeFetch(QString)
{
    ++server().calls;
    QTimer timer;
    timer.start(30);
    co_await timer;
    if (server().fail)
        throw SeftaError::state(QStringLiteral("الخادم غير متاح"));
    co_return QJsonValue(server().rows);
}

// Runs the event loop in steps of 10 ms until done() holds, giving up after 300 steps, about 3
// seconds. The badges load asynchronously, so without it their texts would be compared while still
// loading.
bool settle(const std::function<bool()> &done)
{
    for (int i = 0; i < 300 && !done(); ++i)
        QTest::qWait(10);
    return done();
}

} // namespace

class TestPaidInstallmentBadges : public QObject
{
    Q_OBJECT

public:
    // Before the application object is made.
    static void initMain()
    {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

private slots:
    void init()
    {
        // Starts each test at zero calls and no failure. The tests that load counts use different
        // school ids, so one cannot be answered with what another loaded.
        server() = FakeServer{};
        // s5 has a fractional count, 5.7, which is to give five chips. s2 appears twice, with 1
        // and then 2, and the later row is to win.
        server().rows = QJsonArray{QJsonObject{{"student_id", "s1"}, {"paid_count", 1}}, QJsonObject{{"student_id", "s5"}, {"paid_count", 5.7}},
                                   QJsonObject{{"student_id", "s2"}, {"paid_count", 1}}, QJsonObject{{"student_id", "s2"}, {"paid_count", 2}}};
        PaidInstallmentCounts::setFetch(fakeFetch);
    }
    void cleanup() { PaidInstallmentCounts::setFetch({}); }

    void chipTexts_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("text");
        QTest::newRow("first") << 1 << "الدفعة الأولى";
        QTest::newRow("fourth") << 4 << "الدفعة الرابعة";
        QTest::newRow("fifth is a number") << 5 << "الدفعة 5";
    }
    void chipTexts()
    {
        QFETCH(int, n);
        QFETCH(QString, text);
        QCOMPARE(PaidInstallmentBadges::chipText(n), text);
    }

    void fiftyBadgesShareOneCall()
    {
        // The clock stands still until advance(), so the age of the counts is exact however long
        // the real waits take. It counts microseconds: 44 * 1000000 is 44 seconds. ScopedClock
        // holds its address and is declared after it, so it goes first.
        ManualClock clock(1'000'000'000'000);
        ScopedClock scoped(&clock);
        const QString school = QStringLiteral("school-fifty");
        QWidget holder;
        QList<PaidInstallmentBadges *> badges;
        for (int i = 0; i < 50; ++i)
            badges << new PaidInstallmentBadges(school, i % 2 ? QStringLiteral("s5") : QStringLiteral("s1"), &holder);
        // The event loop has not run yet, so the badge must still show its loading text.
        QCOMPARE(badges.first()->shown(), QStringList{PaidInstallmentBadges::loadingText});
        QVERIFY(settle([&] { return badges.last()->shown() != QStringList{PaidInstallmentBadges::loadingText}; }));
        QCOMPARE(server().calls, 1);
        // Even positions are s1 with one chip, odd ones s5 with five, so one answer serves
        // different students.
        QCOMPARE(badges[0]->shown(), QStringList{QStringLiteral("الدفعة الأولى")});
        QCOMPARE(badges[1]->shown(), (QStringList{QStringLiteral("الدفعة الأولى"), QStringLiteral("الدفعة الثانية"), QStringLiteral("الدفعة الثالثة"),
                                                 QStringLiteral("الدفعة الرابعة"), QStringLiteral("الدفعة 5")}));
        // Within the 45 seconds the counts are served again without a call; after them a badge calls anew.
        clock.advance(44 * 1000000LL);
        auto *again = new PaidInstallmentBadges(school, QStringLiteral("s2"), &holder);
        QVERIFY(settle([&] { return again->shown() != QStringList{PaidInstallmentBadges::loadingText}; }));
        QCOMPARE(server().calls, 1);
        QCOMPARE(again->shown().size(), 2);   // a later row of a student replaces an earlier one
        // 44 + 2 = 46 seconds since the counts were fetched, past the limit of 45.
        clock.advance(2 * 1000000LL);
        auto *later = new PaidInstallmentBadges(school, QStringLiteral("nobody"), &holder);
        QVERIFY(settle([&] { return later->shown() != QStringList{PaidInstallmentBadges::loadingText}; }));
        QCOMPARE(server().calls, 2);
        // A student without a row in a good answer gets the "none" text, not the reload button.
        QCOMPARE(later->shown(), QStringList{PaidInstallmentBadges::noneText});
    }

    void failureOffersReloadAndIsNotKept()
    {
        server().fail = true;
        const QString school = QStringLiteral("school-failing");
        QWidget holder;
        auto *a = new PaidInstallmentBadges(school, QStringLiteral("s1"), &holder);
        auto *b = new PaidInstallmentBadges(school, QStringLiteral("s2"), &holder);
        // Waits for the badge made last; the other shares its call and is then checked without a
        // wait.
        QVERIFY(settle([&] { return b->shown() == QStringList{PaidInstallmentBadges::reloadText}; }));
        QCOMPARE(a->shown(), QStringList{PaidInstallmentBadges::reloadText});
        QCOMPARE(server().calls, 1);
        server().fail = false;
        // The reload button invalidates the school: every badge of it loads again, with one new call.
        QTest::mouseClick(a->findChild<QPushButton *>(QStringLiteral("reloadBadges")), Qt::LeftButton);
        QVERIFY(settle([&] { return a->shown() == QStringList{QStringLiteral("الدفعة الأولى")}; }));
        // b reloads although only a was clicked. The two calls in total are the failed one and the
        // one both now share.
        QVERIFY(settle([&] { return b->shown().size() == 2; }));
        QCOMPARE(server().calls, 2);
    }

    void badAnswersAreFailures_data()
    {
        QTest::addColumn<QJsonValue>("answer");
        QTest::newRow("not a list") << QJsonValue(QJsonObject{{"rows", 1}});
        // A count sent as the text "2" is refused, not converted.
        QTest::newRow("a count that is no number") << QJsonValue(QJsonArray{QJsonObject{{"student_id", "s"}, {"paid_count", "2"}}});
    }
    void badAnswersAreFailures()
    {
        QFETCH(QJsonValue, answer);
        QVERIFY_THROWS_EXCEPTION(SeftaError, PaidInstallmentCounts::countsOf(answer));
    }

    void emptySchoolNeverCalls()
    {
        QWidget holder;
        auto *badge = new PaidInstallmentBadges(QString(), QStringLiteral("s1"), &holder);
        // The rows do hold s1, so the "none" text comes from the empty school id and not from a
        // missing student.
        QVERIFY(settle([&] { return badge->shown() == QStringList{PaidInstallmentBadges::noneText}; }));
        QCOMPARE(server().calls, 0);
    }
};

QTEST_MAIN(TestPaidInstallmentBadges)

#include "test_paid_installment_badges.moc"
