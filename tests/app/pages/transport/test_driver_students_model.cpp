// The driver's student list as a model, without widgets: Qt's model tester over every change, and a table of changes
// each with the signal it must give: which rows change (dataChanged, once per run of rows), or a reset when the rows
// shown are other rows; numbering and the filter's rows.
#include "pages/transport/driver_students_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

// Lets the function type be a column of a test table. The macro has to stand outside any
// namespace, ahead of the Change alias, so the type is written out in full.
Q_DECLARE_METATYPE(std::function<void(DriverStudentsModel &)>)

namespace {

using Change = std::function<void(DriverStudentsModel &)>;
using Runs = QList<QPair<int, int>>;  // the runs of rows said changed, first and last

// The section name has blanks around it on purpose: the subtitle checked in rows() ends in "أ"
// without them.
QJsonObject student(const QString &id, const QString &name)
{
    return {{"studentId", id}, {"studentName", name}, {"schoolName", "ثانوية النقل"}, {"gradeName", "الأول"}, {"sectionName", " أ "}};
}

// The order matters: the expected row numbers below take s1 to s4 as rows 0 to 3.
TransportRows roster()
{
    return {student("s1", "علي حسين"), student("s2", "زينب كاظم"), student("s3", "حسن جواد"), student("s4", "نور صادق")};
}

// A trip that has started and not ended. A student left out of the marks is read back as
// "waiting".
DriverTripDay outbound(QHash<QString, QString> marks = {})
{
    DriverTripDay day;
    day.outboundStarted = true;
    day.outbound = std::move(marks);
    return day;
}

// A model on the roster with the outbound trip running and s2 arrived, under the model tester.
struct Fixture
{
    // Declared before the tester, which points at it: members are built in this order and
    // destroyed in reverse.
    DriverStudentsModel model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::QtTest};
    Fixture()
    {
        // Done in the body, when the tester is already attached, so these first two changes are
        // checked as well.
        model.setRoster(roster());
        model.setDay(outbound({{"s2", "arrived"}}));
    }
};

// Reads the ids through the model's own rows, so the result follows the search and filter and
// keeps the order shown.
QStringList idsShown(const DriverStudentsModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.data(m.index(i), DriverStudentsModel::IdRole).toString();
    return out;
}

} // namespace

class TestDriverStudentsModel : public QObject
{
    Q_OBJECT

private slots:
    void rows()
    {
        Fixture f;
        QCOMPARE(idsShown(f.model), QStringList({"s1", "s2", "s3", "s4"}));
        const QModelIndex second = f.model.index(1);
        QCOMPARE(f.model.data(second).toString(), QString("زينب كاظم"));
        // Numbers start at 1 while rows start at 0, so row 1 is number 2.
        QCOMPARE(f.model.data(second, DriverStudentsModel::NumberRole).toInt(), 2);
        QCOMPARE(f.model.data(second, DriverStudentsModel::OutboundRole).toString(), QString("arrived"));
        QCOMPARE(f.model.data(f.model.index(0), DriverStudentsModel::OutboundRole).toString(), QString("waiting"));
        QCOMPARE(f.model.data(second, DriverStudentsModel::SubtitleRole).toString(), QString("ثانوية النقل • الأول • أ"));
        QCOMPARE(f.model.rowOf("s3"), 2);
        QCOMPARE(f.model.rowOf("nobody"), -1);
        // A student without a name is called "طالب".
        QCOMPARE(DriverStudentsModel::titleOf(QJsonObject{{"studentId", "x"}}), QString("طالب"));
    }

    // Every row starts from a fresh Fixture, where s2 has arrived and the others wait. The
    // expected signals are therefore the difference from that state, not from an empty day.
    void changes_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<Runs>("changed");
        QTest::addColumn<QStringList>("shown");
        const QStringList all{"s1", "s2", "s3", "s4"};

        QTest::newRow("a mark changes its row")
            << Change([](DriverStudentsModel &m) { m.setDay(outbound({{"s2", "boarded"}})); }) << false << Runs{{1, 1}} << all;
        // s2 had already arrived, so row 1 is not reported, and it parts rows 0 and 3 into two
        // separate runs.
        QTest::newRow("two marks apart, two runs")
            << Change([](DriverStudentsModel &m) { m.setDay(outbound({{"s1", "arrived"}, {"s2", "arrived"}, {"s4", "absent"}})); })
            << false << Runs{{0, 0}, {3, 3}} << all;
        QTest::newRow("the same day again says nothing")
            << Change([](DriverStudentsModel &m) { m.setDay(outbound({{"s2", "arrived"}})); }) << false << Runs{} << all;
        QTest::newRow("a busy student changes its row")
            << Change([](DriverStudentsModel &m) { m.setBusy({"s3"}); }) << false << Runs{{2, 2}} << all;
        QTest::newRow("a home coming near changes its row")
            << Change([](DriverStudentsModel &m) { m.setNear({"s4"}); }) << false << Runs{{3, 3}} << all;
        // The marks stay as they were, yet all four rows are reported, as one run from 0 to 3.
        QTest::newRow("the trip ending changes every row")
            << Change([](DriverStudentsModel &m) {
                   DriverTripDay day = outbound({{"s2", "arrived"}});
                   day.outboundEnded = true;
                   m.setDay(day);
               })
            << false << Runs{{0, 3}} << all;
        QTest::newRow("a search shows other rows")
            << Change([](DriverStudentsModel &m) { m.setSearch("زينب"); }) << true << Runs{} << QStringList{"s2"};
        QTest::newRow("the filter shows other rows")
            << Change([](DriverStudentsModel &m) { m.setFilter("waiting"); }) << true << Runs{} << QStringList{"s1", "s3", "s4"};
        // Two steps in one change: under "boarded" the list is empty at first, since s2 has only
        // arrived, and the new mark then brings s2 into it.
        QTest::newRow("a mark under a filter moves its student out")
            << Change([](DriverStudentsModel &m) {
                   m.setFilter("boarded");
                   m.setDay(outbound({{"s2", "boarded"}}));
               })
            << true << Runs{} << QStringList{"s2"};
        QTest::newRow("a new roster")
            << Change([](DriverStudentsModel &m) { m.setRoster({student("s9", "طالب جديد")}); }) << true << Runs{} << QStringList{"s9"};
        // The ids shown are the same before and after, so the reset is the one sign that the new
        // name reached the view.
        QTest::newRow("a roster row whose text changed is shown again")
            << Change([](DriverStudentsModel &m) {
                   TransportRows rows = roster();
                   rows[0] = student("s1", "علي حسين جاسم");
                   m.setRoster(rows);
               })
            << true << Runs{} << all;
    }

    void changes()
    {
        QFETCH(Change, change);
        QFETCH(bool, reset);
        QFETCH(Runs, changed);
        QFETCH(QStringList, shown);
        Fixture f;
        // The spies are attached after the fixture is built, so the signals of its own setup are
        // not counted.
        QSignalSpy resets(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy data(&f.model, &QAbstractItemModel::dataChanged);
        change(f.model);
        // One reset or several count the same; the table asks whether there was one at all.
        QCOMPARE(resets.size() > 0, reset);
        Runs runs;
        // The first two arguments of dataChanged are the top left and bottom right cells, and
        // their rows give the run. Rows of the table that expect a reset also expect this list to
        // be empty.
        for (const QList<QVariant> &signal : std::as_const(data))
            runs << QPair<int, int>{signal.at(0).toModelIndex().row(), signal.at(1).toModelIndex().row()};
        QCOMPARE(runs, changed);
        QCOMPARE(idsShown(f.model), shown);
    }

    void waitingFilterKeepsArrivedOut()
    {
        // "waiting" is a student with no outbound status: one who has arrived is not waiting.
        Fixture f;
        f.model.setDay(outbound({{"s2", "arrived"}, {"s3", "boarded"}}));
        f.model.setFilter("waiting");
        QCOMPARE(idsShown(f.model), QStringList({"s1", "s4"}));
        // The number counts the rows shown, not the place in the roster: s4 is fourth in the
        // roster and second here.
        QCOMPARE(f.model.data(f.model.index(1), DriverStudentsModel::NumberRole).toInt(), 2);
        QCOMPARE(f.model.cardState(1).outbound, QString("waiting"));
    }
};

// Runs on a core application without a window system, which is enough for a model.
QTEST_GUILESS_MAIN(TestDriverStudentsModel)
#include "test_driver_students_model.moc"
