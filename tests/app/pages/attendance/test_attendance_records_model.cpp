/*
 * Stores two successive answers in an AttendanceRecordsModel and checks which signals the second
 * one causes. Short "id:status" texts are turned into daily records, and a table pairs a first
 * answer with a second one, the ids expected afterwards and the number of each signal. Small
 * differences must come as changed, inserted or removed rows, while a new order must come as a
 * reset. Two further tests put failures between the answers and add up the totals per status. All
 * input is built in memory, so neither a server nor a window takes part.
 */
#include "model_signal_support.h"
#include "pages/attendance/attendance_records_model.h"
#include "pages/attendance/student_attendance_pages.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// A daily record of the manager's register for one day.
QJsonObject recordsModelDaily(const QString &id, const QString &date, const QString &status, const QString &updated = QString())
{
    QJsonObject r{{"_documentId", id}, {"studentId", "st1"}, {"schoolId", "s1"}, {"date", date}, {"status", status},
                  {"attendanceType", "dailyGeneral"}, {"source", "manager"}};
    // Without a time the field is left out altogether, not stored empty. The later-update case
    // relies on this: its b2 has an updatedAt and the b it competes with has none.
    if (!updated.isEmpty())
        r.insert("updatedAt", updated);
    return r;
}

QList<QJsonObject> recordsModelDays(const QStringList &idsAndStatuses)
{
    // "id:status", the days numbered by place so that the newest is first in the order given.
    QList<QJsonObject> out;
    // Days count down from 28, so "a", "b", "c" get 2026-01-28, 2026-01-27 and 2026-01-26. The
    // number is not padded: a list longer than 19 entries would reach "2026-01-9", which as text
    // sorts above "2026-01-28".
    int day = 28;
    for (const QString &s : idsAndStatuses) {
        const QStringList parts = s.split(QLatin1Char(':'));
        out.append(recordsModelDaily(parts.at(0), QStringLiteral("2026-01-%1").arg(day--), parts.at(1)));
    }
    return out;
}

QStringList recordsModelIds(const AttendanceRecordsModel &m)
{
    QStringList out;
    for (const AttendanceRecord &r : m.records())
        out << r.id();
    return out;
}

AttendanceRecordsModel::Pick recordsModelOwnDays()
{
    // The model takes its filter from outside. This one decides which stored records become rows,
    // so the case with a lesson record depends on it.
    return [](const QList<AttendanceRecord> &rows) { return StudentAttendanceViews::ownDailyRecords(rows, {}); };
}

} // namespace

// The student's attendance list as a model, without widgets: each answer of the server is compared with the rows
// shown and says which rows changed, came or went.
class TestAttendanceRecordsModel : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void failureKeepsRowsUntilTheNextAnswer();
    void countsOfTheStatuses();
};

void TestAttendanceRecordsModel::answers_data()
{
    QTest::addColumn<QList<QJsonObject>>("first");
    QTest::addColumn<QList<QJsonObject>>("second");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("changedRows");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("resets");    // after the first answer
    QTest::addColumn<int>("countsChanges");
    const QList<QJsonObject> three = recordsModelDays({"a:حاضر", "b:غائب", "c:حاضر"});
    QList<QJsonObject> bChanged = three;
    bChanged[1].insert("status", QStringLiteral("بعذر"));
    QList<QJsonObject> bNoteOnly = three;
    // The status stays the same, so the row must be reported as changed while countsChanged stays
    // silent.
    bNoteOnly[1].insert("note", QStringLiteral("ملاحظة"));
    QList<QJsonObject> withNew = three;
    // As text "2026-01-27T" is greater than "2026-01-27" and smaller than "2026-01-28". The new
    // record therefore belongs between a and b, and it counts as a day of its own instead of
    // competing with b.
    withNew.insert(1, recordsModelDaily("n", "2026-01-27T", "غائب"));
    QList<QJsonObject> withoutB = three;
    withoutB.removeAt(1);
    QList<QJsonObject> reordered = three;
    // The newest record becomes the oldest, which turns a, b, c into b, c, a with the same records
    // and the same totals.
    reordered[0].insert("date", QStringLiteral("2026-01-01"));
    QList<QJsonObject> lessonAdded = three;
    // Its date is newer than the others, so if the filter let it through it would show up as row
    // 0.
    lessonAdded.append(QJsonObject{{"_documentId", "l"}, {"attendanceType", "lesson"}, {"status", "غائب"}, {"date", "2026-01-29"}});
    QList<QJsonObject> laterUpdate = three;
    // Same day as b but another id, so the row is exchanged: one removed and one inserted, not one
    // changed. The totals move as well, because b was "غائب" and b2 is "حاضر".
    laterUpdate.append(recordsModelDaily("b2", three.at(1).value("date").toString(), "حاضر", "2026-02-01T00:00:00Z"));

    QTest::newRow("the same answer again changes nothing") << three << three << QStringList{"a", "b", "c"} << QList<int>{} << 0 << 0 << 0 << 0;
    QTest::newRow("one status changed: that row") << three << bChanged << QStringList{"a", "b", "c"} << QList<int>{1} << 0 << 0 << 0 << 1;
    QTest::newRow("a field the list does not count: that row, same totals")
        << three << bNoteOnly << QStringList{"a", "b", "c"} << QList<int>{1} << 0 << 0 << 0 << 0;
    QTest::newRow("a new record where it stands") << three << withNew << QStringList{"a", "n", "b", "c"} << QList<int>{} << 1 << 0 << 0 << 1;
    QTest::newRow("a record gone") << three << withoutB << QStringList{"a", "c"} << QList<int>{} << 0 << 1 << 0 << 1;
    QTest::newRow("a new order resets") << three << reordered << QStringList{"b", "c", "a"} << QList<int>{} << 0 << 0 << 1 << 0;
    QTest::newRow("a record the pick leaves out") << three << lessonAdded << QStringList{"a", "b", "c"} << QList<int>{} << 0 << 0 << 0 << 0;
    QTest::newRow("a later record of the same day takes the row's place")
        << three << laterUpdate << QStringList{"a", "b2", "c"} << QList<int>{} << 1 << 1 << 0 << 1;
    QTest::newRow("everything gone") << three << QList<QJsonObject>{} << QStringList{} << QList<int>{} << 0 << 3 << 0 << 1;
    QTest::newRow("from none to some") << QList<QJsonObject>{} << three << QStringList{"a", "b", "c"} << QList<int>{} << 3 << 0 << 0 << 1;
}

void TestAttendanceRecordsModel::answers()
{
    QFETCH(QList<QJsonObject>, first);
    QFETCH(QList<QJsonObject>, second);
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, changedRows);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, resets);
    QFETCH(int, countsChanges);

    AttendanceRecordsModel model(recordsModelOwnDays());
    // Checks the model's indexes and signals by itself while the test runs, and reports a breach
    // as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy state(&model, &AttendanceRecordsModel::stateChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setStored(first);
    QCOMPARE(state.count(), 1);   // the first answer: loaded
    QCOMPARE(reset.count(), 1);   // and drawn whole
    QVERIFY(model.isLoaded());

    // These spies are attached only after the first answer, and the reset spy is cleared, so the
    // numbers below belong to the second answer alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy counts(&model, &AttendanceRecordsModel::countsChanged);
    reset.clear();
    model.setStored(second);
    QCOMPARE(recordsModelIds(model), ids);
    QList<int> rows;
    // Only the first row of each dataChanged is read. That is enough here, since no case of the
    // table expects more than one changed row.
    for (const QList<QVariant> &args : changed)
        rows << args.at(0).value<QModelIndex>().row();
    QCOMPARE(rows, changedRows);
    // Rows inserted and removed, however the model groups them into runs.
    QCOMPARE(sefta::test::spannedRows(insertedSpy).size(), inserted);
    QCOMPARE(sefta::test::spannedRows(removedSpy).size(), removed);
    QCOMPARE(reset.count(), resets);
    QCOMPARE(counts.count(), countsChanges);
    QCOMPARE(state.count(), 1);   // nothing to say about the state after the first answer
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.data(model.index(row), AttendanceRecordsModel::IdRole).toString(), ids.at(row));
}

void TestAttendanceRecordsModel::failureKeepsRowsUntilTheNextAnswer()
{
    AttendanceRecordsModel model(recordsModelOwnDays());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy state(&model, &AttendanceRecordsModel::stateChanged);
    QVERIFY(!model.isLoaded());
    model.setError(QStringLiteral("انقطع الاتصال"));
    QCOMPARE(state.count(), 1);
    QCOMPARE(model.error(), QStringLiteral("انقطع الاتصال"));
    model.setStored(recordsModelDays({"a:حاضر", "b:غائب"}));
    QCOMPARE(model.error(), QString());
    QCOMPARE(model.rowCount(), 2);
    model.setError(QStringLiteral("انقطع الاتصال"));
    QCOMPARE(model.rowCount(), 2);   // the rows shown stay
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setStored(recordsModelDays({"a:حاضر", "b:غائب"}));
    // One change of state for each step: error, answer, error, answer. A plain second answer would
    // add none, as answers() checks; here each answer also clears an error.
    QCOMPARE(state.count(), 4);
    QCOMPARE(reset.count(), 1);      // the answer after a failure is drawn whole
    QVERIFY(model.error().isEmpty());
}

void TestAttendanceRecordsModel::countsOfTheStatuses()
{
    AttendanceRecordsModel model(recordsModelOwnDays());
    model.setStored(recordsModelDays({"a:حاضر", "b:غائب", "c:بعذر", "d:مجاز", "e:متأخر", "f:حاضر"}));
    QCOMPARE(model.count({QStringLiteral("حاضر")}), 2);
    // Several statuses are added together: c is "بعذر" and d is "مجاز", which makes 2.
    QCOMPARE(model.count({QStringLiteral("مجاز"), QStringLiteral("بعذر")}), 2);
    QCOMPARE(model.count({QStringLiteral("متأخر")}), 1);
    QCOMPARE(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("مجاز"));   // "بعذر" shown as "مجاز"
    // The role gives the status as stored, so code that compares statuses must use it and not the
    // display text.
    QCOMPARE(model.data(model.index(2), AttendanceRecordsModel::StatusRole).toString(), QStringLiteral("بعذر"));
}

// Runs with a QCoreApplication only, so a test added here must not create widgets.
QTEST_GUILESS_MAIN(TestAttendanceRecordsModel)
#include "test_attendance_records_model.moc"
