/*
 * Feeds lists of notes to a BehaviorNotesModel and checks which signals come out, because a view
 * keeps its scroll position and selection only when the model reports small changes instead of a
 * reset. The table-driven test stores a first answer, attaches its spies and then stores a second
 * one, comparing rows, changes, insertions, removals and resets. A second test puts an error
 * between two equal answers. Notes are written as short "id:text:date" strings that a helper turns
 * into JSON documents.
 */
#include "model_signal_support.h"
#include "pages/lesson_sheets/behavior_notes_model.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// The subject the model is set to, as grade and subject joined by a bar. Notes with another key
// are expected to be filtered out.
const QString kNotesKey = QStringLiteral("الأول المتوسط|رياضيات");

// Notes from "id:text:date" entries, of the page's subject unless the id starts with "x" (another subject).
QList<QJsonObject> behaviorModelNotes(const QStringList &entries)
{
    QList<QJsonObject> out;
    for (const QString &e : entries) {
        // section() cuts at colons, so a note's text must not contain one; the dates use dashes
        // and are not affected.
        const QString id = e.section(QLatin1Char(':'), 0, 0);
        out.append(QJsonObject{{"_documentId", id}, {"note", e.section(QLatin1Char(':'), 1, 1)},
                               {"date", e.section(QLatin1Char(':'), 2, 2)}, {"studentId", "st1"},
                               {"subjectKey", id.startsWith(QLatin1Char('x')) ? QStringLiteral("الأول المتوسط|علوم") : kNotesKey}});
    }
    return out;
}

// Reads the ids through index() and data(), as a view would, so the result is the order on screen.
QStringList behaviorModelIds(const BehaviorNotesModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.index(i).data(BehaviorNotesModel::IdRole).toString();
    return out;
}

} // namespace

// The teacher's list of a student's behaviour notes as a model, without widgets: each answer of the server is
// compared with the rows shown and says which rows changed, came or went.
class TestBehaviorNotesModel : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void failureKeepsRowsUntilTheNextAnswer();
};

// Each row starts from the same three notes, n1, n2, n3. Changed and removed positions count in
// that old list, inserted ones in the new list.
void TestBehaviorNotesModel::answers_data()
{
    QTest::addColumn<QStringList>("next");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QList<int>>("changed");
    QTest::addColumn<QList<int>>("inserted");
    QTest::addColumn<QList<int>>("removed");
    QTest::addColumn<int>("resets");

    // Must match the first answer stored in answers(), otherwise the case of an unchanged answer
    // would report changes.
    const QStringList three{"n1:مشارك:2026-03-03", "n2:كثير الكلام:2026-03-02", "n3:يحتاج متابعة:2026-03-01"};
    QTest::newRow("the same answer") << three << QStringList{"n1", "n2", "n3"} << QList<int>{} << QList<int>{} << QList<int>{} << 0;
    QTest::newRow("one note's text changed")
        << QStringList{"n1:مشارك:2026-03-03", "n2:هادئ اليوم:2026-03-02", "n3:يحتاج متابعة:2026-03-01"}
        << QStringList{"n1", "n2", "n3"} << QList<int>{1} << QList<int>{} << QList<int>{} << 0;
    // The new note has the latest date, so it goes to row 0 and the others move down without being
    // reported as changed.
    QTest::newRow("a new note on top") << QStringList{"n4:ممتاز:2026-03-04"} + three << QStringList{"n4", "n1", "n2", "n3"}
                                       << QList<int>{} << QList<int>{0} << QList<int>{} << 0;
    QTest::newRow("a note deleted") << QStringList{"n1:مشارك:2026-03-03", "n3:يحتاج متابعة:2026-03-01"}
                                    << QStringList{"n1", "n3"} << QList<int>{} << QList<int>{} << QList<int>{1} << 0;
    // This note is the newest of all and would stand on top if the subject were not checked.
    QTest::newRow("another subject's note is not shown") << three + QStringList{"x1:علوم:2026-03-05"}
                                                         << QStringList{"n1", "n2", "n3"} << QList<int>{} << QList<int>{}
                                                         << QList<int>{} << 0;
    // With its new date n2 falls behind n3, giving n1, n3, n2. A changed order of kept rows is
    // answered with one reset and no row signals.
    QTest::newRow("a date moved a note: the order changed")
        << QStringList{"n1:مشارك:2026-03-03", "n2:كثير الكلام:2026-02-01", "n3:يحتاج متابعة:2026-03-01"}
        << QStringList{"n1", "n3", "n2"} << QList<int>{} << QList<int>{} << QList<int>{} << 1;
    QTest::newRow("every note gone") << QStringList{} << QStringList{} << QList<int>{} << QList<int>{} << QList<int>{0, 1, 2} << 0;
}

void TestBehaviorNotesModel::answers()
{
    QFETCH(QStringList, next);
    QFETCH(QStringList, ids);
    QFETCH(QList<int>, changed);
    QFETCH(QList<int>, inserted);
    QFETCH(QList<int>, removed);
    QFETCH(int, resets);

    BehaviorNotesModel model;
    // Set before the first answer, since the notes are filtered by this key.
    model.setSubjectKey(kNotesKey);
    // Watches the model's signals during the whole test and fails it when they do not fit the
    // rows, for example when a row count changes without an announcement.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy state(&model, &BehaviorNotesModel::stateChanged);
    model.setStored(behaviorModelNotes({"n1:مشارك:2026-03-03", "n2:كثير الكلام:2026-03-02", "n3:يحتاج متابعة:2026-03-01"}));
    QCOMPARE(state.size(), 1);
    QVERIFY(model.isLoaded());

    // Attached only after the first answer, so the three initial rows are not counted.
    QSignalSpy changedSpy(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);
    model.setStored(behaviorModelNotes(next));
    QList<int> changedRows;
    // Takes the first row of each reported range, so a range over several rows would show up here
    // as one number.
    for (const QList<QVariant> &args : changedSpy)
        changedRows << args.at(0).toModelIndex().row();
    QCOMPARE(behaviorModelIds(model), ids);
    QCOMPARE(changedRows, changed);
    // Rows inserted and removed, however the model groups them into runs.
    QCOMPARE(sefta::test::spannedRows(insertedSpy), inserted);
    QCOMPARE(sefta::test::spannedRows(removedSpy), removed);
    QCOMPARE(resetSpy.size(), resets);
    QCOMPARE(state.size(), 1);  // loaded before and after
}

// An error changes the state but keeps the note on screen. The next answer clears the error, which
// is a second state change, and since its content is the same the model is not reset.
void TestBehaviorNotesModel::failureKeepsRowsUntilTheNextAnswer()
{
    BehaviorNotesModel model;
    model.setSubjectKey(kNotesKey);
    model.setStored(behaviorModelNotes({"n1:مشارك:2026-03-03"}));
    QSignalSpy state(&model, &BehaviorNotesModel::stateChanged);
    model.setError(QStringLiteral("حدث خطأ:\nانقطع الاتصال"));
    QCOMPARE(state.size(), 1);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.error().isEmpty());
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setStored(behaviorModelNotes({"n1:مشارك:2026-03-03"}));
    QCOMPARE(state.size(), 2);
    QVERIFY(model.error().isEmpty());
    QCOMPARE(reset.size(), 0);
}

// The model needs no widgets, so the test runs with a core application and no display.
QTEST_GUILESS_MAIN(TestBehaviorNotesModel)
#include "test_behavior_notes_model.moc"
