// The refund register's state without widgets, its reads fed by hand and Qt's model tester watching every change:
// a change of the refunds tells only the rows it concerns (one row updated, added, removed or moved, a row the same
// not told at all), a period within the window read keeps the read and one outside it reads its own window, a
// failed read is kept as its message, and the server filter lets through every refund of a window whatever its
// time's offset or field.

#include "pages/tuition/refund_register_state.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimeZone>
#include <QtTest>

#include <stdexcept>

using Rows = QList<QJsonObject>;
using Range = TuitionCorrectionService::Range;
using Period = TuitionCorrectionService::Period;

namespace {

struct Feed {
    QList<std::shared_ptr<LiveStreamCore<Rows>>> cores;
    QList<Range> windows;
    RefundPeriodSource source()
    {
        // The schools asked for are ignored, so rows of another school do reach the state and its
        // own filtering is what the tests see. The lambda holds this, so a Feed must not be moved
        // or copied once its source is in use.
        return [this](QStringList, Range window) {
            cores << std::make_shared<LiveStreamCore<Rows>>();
            windows << window;
            return LiveStream<Rows>(cores.last());
        };
    }
    // Feeds the newest read only; an older one is reached through cores by its index. A read must
    // already be open, since last() needs a list that is not empty.
    void add(const Rows &rows) { cores.last()->add(rows); }
};

// Takes the hour as local wall time and writes it in UTC, so a refund at 9 falls on today's local
// date in whatever zone the tests run.
QString at(int hour, int minute = 0, int daysAgo = 0)
{
    return QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(hour, minute)).toUTC().toString(Qt::ISODateWithMs);
}

// A benefit of 0 counts as already cleared; one above 0, such as r2's 500, is still kept and earns
// the row its deleteBenefit action. The student's name ends in the id, so a row's text can be
// matched to its refund.
QJsonObject refund(const char *id, int hour, double amount, double benefit = 0, const char *school = "A")
{
    return {{"_documentId", id}, {"schoolId", school}, {"studentName", QStringLiteral("طالب ") + QLatin1String(id)},
            {"amount", amount}, {"benefitAmount", benefit}, {"benefitCleared", benefit == 0}, {"refundedAt", at(hour)}};
}

// Listed oldest first, the reverse of the order shown, so the tests notice if sorting is lost.
// School B's refund is the latest of all and has an amount of 7: if it slipped in, it would take
// row 0 and make the total 6007.
Rows day()
{
    return {refund("r1", 9, 1000), refund("r2", 10, 2000, 500), refund("r3", 11, 3000), refund("other", 12, 7, 0, "B")};
}

// Left in row order, unsorted, because the order is part of what is tested.
QStringList ids(const RefundRegisterState &s)
{
    QStringList out;
    for (int r = 0; r < s.rowCount(); ++r)
        out << s.record(r).value(QLatin1String("_documentId")).toString();
    return out;
}

// What one change of the model told: the signals and the rows they named.
struct Told {
    // The spies count from construction on, so build this after the rows whose signals should not
    // be counted.
    QSignalSpy reset, inserted, removed, changed;
    explicit Told(RefundRegisterState *s)
        : reset(s, &QAbstractItemModel::modelReset), inserted(s, &QAbstractItemModel::rowsInserted),
          removed(s, &QAbstractItemModel::rowsRemoved), changed(s, &QAbstractItemModel::dataChanged)
    {
    }
    // Grouped by kind of signal, not by the order they were sent in; an empty text means the model
    // told nothing. Rows are inclusive, so "insert 0-0" is one row.
    QString text() const
    {
        QStringList out;
        if (!reset.isEmpty())
            out << QStringLiteral("reset");
        for (const auto &a : inserted)
            out << QStringLiteral("insert %1-%2").arg(a.at(1).toInt()).arg(a.at(2).toInt());
        for (const auto &a : removed)
            out << QStringLiteral("remove %1-%2").arg(a.at(1).toInt()).arg(a.at(2).toInt());
        for (const auto &a : changed)
            out << QStringLiteral("change %1").arg(a.at(0).toModelIndex().row());
        return out.join(QStringLiteral(", "));
    }
};

} // namespace

// Lets the data tables carry Rows through QVariant, which addColumn and QFETCH rely on.
Q_DECLARE_METATYPE(Rows)

class TestRefundRegisterState : public QObject
{
    Q_OBJECT

private slots:
    void firstReadFillsTheRows()
    {
        Feed feed;
        RefundRegisterState s({"A"}, true, feed.source());
        // Attached before any rows arrive, so the first fill is checked too; in this mode a broken
        // model rule fails the test.
        QAbstractItemModelTester tester(&s, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(s.status(), RefundRegisterState::Status::Loading);
        // The constructor opens the read by itself, for today, without a call to setPeriod.
        QCOMPARE(feed.windows.size(), 1);
        QCOMPARE(feed.windows[0].start, TuitionCorrectionService::todayRange(QDateTime::currentDateTime()).start);
        QSignalSpy told(&s, &RefundRegisterState::registerChanged);
        feed.add(day());
        QCOMPARE(s.status(), RefundRegisterState::Status::Loaded);
        QCOMPARE(ids(s), (QStringList{"r3", "r2", "r1"}));
        // 1000 + 2000 + 3000, with school B's 7 left out.
        QCOMPARE(s.shown().refunded, 6000.0);
        QCOMPARE(s.shown().benefit, 500.0);
        QCOMPARE(told.size(), 1);
        QCOMPARE(s.index(1, RefundRegisterState::AmountColumn).data().toString(), QStringLiteral("2,000 د.ع"));
        // Row 1 is r2, whose 500 is not cleared; r3 in row 0 has nothing kept and so lacks the
        // last action.
        QCOMPARE(s.index(1, RefundRegisterState::ActionsColumn).data(RefundRegisterState::ActionsRole).toStringList(),
                 (QStringList{"preview", "download", "print", "deleteBenefit"}));
        QCOMPARE(s.rowActions(0), (QStringList{"preview", "download", "print"}));
        QCOMPARE(s.headerData(RefundRegisterState::ReceiptColumn, Qt::Horizontal).toString(), QStringLiteral("رقم الوصل"));
    }

    // Each next is the whole list that replaces day(), not a difference; told is in the form
    // Told::text() writes.
    void changesTellOnlyTheirRows_data()
    {
        QTest::addColumn<Rows>("next");
        QTest::addColumn<QString>("told");
        QTest::addColumn<QStringList>("shown");
        QJsonObject cleared = refund("r2", 10, 2000, 500);
        // Amounts and time stay as they were, so the row keeps its place and only its content is
        // told.
        cleared.insert("benefitCleared", true);
        Rows one = day();
        one[1] = cleared;
        QTest::newRow("the same rows again") << day() << QString() << QStringList{"r3", "r2", "r1"};
        QTest::newRow("a kept amount cleared") << one << QStringLiteral("change 1") << QStringList{"r3", "r2", "r1"};
        QTest::newRow("another school's refund changed") << Rows{day()[0], day()[1], day()[2], refund("other", 12, 9, 0, "B")}
                                                         << QString() << QStringList{"r3", "r2", "r1"};
        QTest::newRow("a new refund, newest") << (day() << refund("r4", 13, 10)) << QStringLiteral("insert 0-0")
                                              << QStringList{"r4", "r3", "r2", "r1"};
        // refund() sets whole hours only, so the time is overwritten to fall between r2 at 10:00
        // and r3 at 11:00.
        QJsonObject halfPast = refund("r25", 10, 30);
        halfPast.insert("refundedAt", at(10, 30));
        // The second insert is numbered with the first already in place: r25 makes the list r3,
        // r25, r2, r1, so r0 lands at 4, not at 3.
        QTest::newRow("two new refunds apart") << (day() << refund("r0", 8, 10) << halfPast)
                                               << QStringLiteral("insert 1-1, insert 4-4") << QStringList{"r3", "r25", "r2", "r1", "r0"};
        QTest::newRow("a refund gone") << Rows{day()[0], day()[2]} << QStringLiteral("remove 1-1") << QStringList{"r3", "r1"};
        QTest::newRow("all gone") << Rows{} << QStringLiteral("remove 0-2") << QStringList{};
        // r1 goes from 9:00 to 12:00, from the last row to the first; a change of order among kept
        // rows is told as a reset.
        QTest::newRow("a refund's time moved it") << Rows{refund("r1", 12, 1000), day()[1], day()[2]} << QStringLiteral("reset")
                                                  << QStringList{"r1", "r3", "r2"};
        // Here r3 keeps its time but now belongs to school B, so the school filter is what takes
        // row 0 away.
        QTest::newRow("a refund left the day") << Rows{day()[0], day()[1], refund("r3", 11, 3000, 0, "B")} << QStringLiteral("remove 0-0")
                                               << QStringList{"r2", "r1"};
    }

    void changesTellOnlyTheirRows()
    {
        QFETCH(Rows, next);
        QFETCH(QString, told);
        QFETCH(QStringList, shown);
        Feed feed;
        RefundRegisterState s({"A"}, true, feed.source());
        QAbstractItemModelTester tester(&s, QAbstractItemModelTester::FailureReportingMode::QtTest);
        feed.add(day());
        // Created between the two feeds, so the first fill is not counted as part of the change.
        Told spy(&s);
        feed.add(next);
        QCOMPARE(spy.text(), told);
        QCOMPARE(ids(s), shown);
        // The ids alone could be right while a cell still showed another refund, so each name is
        // checked against the id expected in its row.
        for (int r = 0; r < s.rowCount(); ++r)
            QCOMPARE(s.index(r, RefundRegisterState::StudentColumn).data().toString(),
                     QStringLiteral("طالب ") + shown.at(r));
    }

    void periodsWithinTheReadKeepIt()
    {
        Feed feed;
        RefundRegisterState s({"A"}, true, feed.source());
        QAbstractItemModelTester tester(&s, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const Range year = TuitionCorrectionService::yearRange(QDateTime::currentDateTime());
        s.setPeriod(Period::Year, year);
        QCOMPARE(feed.windows.size(), 2);   // the year reaches outside the day read first
        QCOMPARE(feed.windows[1].start, year.start);
        QCOMPARE(feed.windows[1].end, year.end);
        QCOMPARE(s.status(), RefundRegisterState::Status::Loading);
        Rows rows = day();
        // 400 days back is longer than any year, so this refund falls before the current one
        // whatever day the test runs.
        rows << QJsonObject{{"_documentId", "old"}, {"schoolId", "A"}, {"amount", 5}, {"refundedAt", at(9, 0, 400)}};
        feed.add(rows);
        QCOMPARE(s.rowCount(), 3);   // last year's refund is not this year's
        // The late stream of the day read is ignored once the year is read.
        feed.cores[0]->add({refund("late", 9, 1)});
        QVERIFY(!ids(s).contains("late"));
        // Of the three refunds only r2 at 10:00 lies between 9:30 and 10:30; r1 at 9:00 and r3 at
        // 11:00 fall outside.
        const std::optional<Range> morning = TuitionCorrectionService::customRange(QDate::currentDate(), QTime(9, 30), QDate::currentDate(), QTime(10, 30));
        Told spy(&s);
        s.setPeriod(Period::Custom, *morning);
        // Still two reads: the morning lies within the year, so its rows are picked from those
        // already held.
        QCOMPARE(feed.windows.size(), 2);
        QCOMPARE(ids(s), QStringList{"r2"});
        QVERIFY(spy.reset.isEmpty());
        // Widening again brings r3 and r1 back with nothing fed in between, so the narrower period
        // must not have discarded them.
        s.setPeriod(Period::Today, TuitionCorrectionService::todayRange(QDateTime::currentDateTime()));
        QCOMPARE(feed.windows.size(), 2);
        QCOMPARE(ids(s), (QStringList{"r3", "r2", "r1"}));
        QCOMPARE(s.period(), Period::Today);
    }

    // A failure empties the rows and totals even though a good read came before it, and the next
    // rows delivered clear the failure.
    void failedReadIsKept()
    {
        Feed feed;
        RefundRegisterState s({"A"}, true, feed.source());
        feed.add(day());
        feed.cores.last()->addError(std::make_exception_ptr(std::runtime_error("انقطع الاتصال")));
        QCOMPARE(s.status(), RefundRegisterState::Status::Failed);
        QVERIFY(s.error().contains(QStringLiteral("انقطع الاتصال")));
        QCOMPARE(s.rowCount(), 0);
        QCOMPARE(s.shown().refunded, 0.0);
        feed.add(day());
        QCOMPARE(s.status(), RefundRegisterState::Status::Loaded);
        QCOMPARE(s.rowCount(), 3);
    }

    // The quick reading of a refund's time gives what Qt's reading gives, in every form the stores hold.
    void refundTimesAgree_data()
    {
        // The pinned rows all name one instant, 09:15:30 UTC: 12:15:30 less 3 hours, or 04:45:30
        // plus 4 hours 30. Only the row without milliseconds ends in 000 instead of 250.
        QTest::addColumn<QJsonObject>("refund");
        QTest::addColumn<qint64>("expected");   // -1: Qt's own reading decides
        QTest::newRow("UTC with milliseconds") << QJsonObject{{"refundedAt", "2026-03-01T09:15:30.250Z"}} << qint64(1772356530250);
        QTest::newRow("UTC without milliseconds") << QJsonObject{{"refundedAt", "2026-03-01T09:15:30Z"}} << qint64(1772356530000);
        QTest::newRow("an offset") << QJsonObject{{"refundedAt", "2026-03-01T12:15:30.250+03:00"}} << qint64(1772356530250);
        QTest::newRow("a negative offset") << QJsonObject{{"refundedAt", "2026-03-01T04:45:30.250-04:30"}} << qint64(1772356530250);
        QTest::newRow("spaces around") << QJsonObject{{"refundedAt", " 2026-03-01T09:15:30.250Z "}} << qint64(1772356530250);
        QTest::newRow("created only") << QJsonObject{{"createdAt", "2026-03-01T09:15:30.250Z"}} << qint64(1772356530250);
        QTest::newRow("refunded null") << QJsonObject{{"refundedAt", QJsonValue::Null}, {"createdAt", "2026-03-01T09:15:30.250Z"}}
                                       << qint64(1772356530250);
        QTest::newRow("local time, no zone") << QJsonObject{{"refundedAt", "2026-03-01T09:15:30"}} << qint64(-1);
        QTest::newRow("microseconds") << QJsonObject{{"refundedAt", "2026-03-01T09:15:30.250123Z"}} << qint64(-1);
        // Well formed digit by digit but no real date, so a quick reading that only does
        // arithmetic on the digits could part from Qt's here.
        QTest::newRow("no such day") << QJsonObject{{"refundedAt", "2026-02-30T09:15:30.000Z"}} << qint64(-1);
        QTest::newRow("hour 24") << QJsonObject{{"refundedAt", "2026-03-01T24:00:00.000Z"}} << qint64(-1);
        QTest::newRow("a day only") << QJsonObject{{"refundedAt", "2026-03-01"}} << qint64(-1);
        QTest::newRow("empty") << QJsonObject{{"refundedAt", ""}, {"createdAt", "2026-03-01T09:15:30.250Z"}} << qint64(-1);
        QTest::newRow("a number") << QJsonObject{{"refundedAt", 1772356530250.0}} << qint64(-1);
        QTest::newRow("nothing") << QJsonObject{} << qint64(-1);
    }

    void refundTimesAgree()
    {
        QFETCH(QJsonObject, refund);
        QFETCH(qint64, expected);
        const qint64 quick = TuitionCorrectionService::refundMsecs(refund);
        // Holds for every row, the -1 ones included; the fixed value below also guards against
        // both readings being wrong in the same way.
        QCOMPARE(quick, TuitionCorrectionService::refundTime(refund).toMSecsSinceEpoch());
        if (expected >= 0)
            QCOMPARE(quick, expected);
    }

    void serverFilterBounds_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QStringList>("filters");
        const QTimeZone baghdad("Asia/Baghdad");
        // Bounds are bare dates compared with the stored text, whose date can be a day off the UTC
        // one because of its offset. The window runs from 28 February 21:00 to 1 March 20:59 in
        // UTC; one day before its first date gives 02-27, and two days after its last gives the
        // exclusive 03-03. The second filter reaches createdAt only where refundedAt is missing or
        // null.
        QTest::newRow("a day in UTC+3") << QDateTime(QDate(2026, 3, 1), QTime(0, 0), baghdad) << QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 999), baghdad)
                                        << QStringList{"and(data->>refundedAt.gte.2026-02-27,data->>refundedAt.lt.2026-03-03),"
                                                       "and(data->>refundedAt.is.null,data->>createdAt.gte.2026-02-27,data->>createdAt.lt.2026-03-03)"};
        QTest::newRow("a year") << QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc()) << QDateTime(QDate(2026, 12, 31), QTime(23, 59), QTimeZone::utc())
                                << QStringList{"and(data->>refundedAt.gte.2025-12-31,data->>refundedAt.lt.2027-01-02),"
                                               "and(data->>refundedAt.is.null,data->>createdAt.gte.2025-12-31,data->>createdAt.lt.2027-01-02)"};
        // Refunds without a readable time count as 1970: a window reaching back to then is read whole.
        QTest::newRow("back to 1970") << QDateTime(QDate(1969, 12, 1), QTime(0, 0), QTimeZone::utc()) << QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                                      << QStringList{};
    }

    void serverFilterBounds()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QStringList, filters);
        // Needs no state or feed, and compares the filters as exact text in order; an empty list
        // means the server is given no time limit.
        QCOMPARE(RefundRegisterState::serverFilters({start, end}), filters);
    }
};

// No time zone is set for this run: at() and the periods both follow the machine's own, and the
// filter tests name theirs.
QTEST_MAIN(TestRefundRegisterState)
#include "test_refund_register_state.moc"
