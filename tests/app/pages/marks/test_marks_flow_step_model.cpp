/*
 * Feeds the step model school and grade documents by hand and watches which signals come out: a
 * reset when rows come, go or move, a data change when a row alters in its place. Student counts
 * go through a recording follower, which keeps each callback so a test can deliver a number
 * whenever it likes and see whether the model has ended that count. The follower is set before the
 * documents or the follow call, because that is when the rows ask for their counts. Subjects and
 * sections have no documents to wait for and are checked through the assignments alone.
 */
#include "pages/marks/marks_flow_step_model.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// The teacher's assignments at three schools.
QList<QJsonObject> flowModelAssignments()
{
    // Each school has its own grade and section, so a filter that mixes up two rows shows at once.
    // Two details serve the fixed steps: the subject علوم occurs twice, and the last section has
    // no name.
    return {QJsonObject{{"schoolId", "s1"}, {"gradeId", "g1"}, {"gradeName", "الأول"}, {"sectionName", "أ"}, {"sectionId", "x1"}, {"subject", "رياضيات"}},
            QJsonObject{{"schoolId", "s2"}, {"gradeId", "g2"}, {"gradeName", "الثاني"}, {"sectionName", "ب"}, {"sectionId", "x2"}, {"subject", "علوم"}},
            QJsonObject{{"schoolId", "s3"}, {"gradeId", "g3"}, {"gradeName", "الثالث"}, {"sectionName", ""}, {"sectionId", "x3"}, {"subject", "علوم"}}};
}

// School documents from "id:name" entries.
QList<QJsonObject> flowModelSchools(const QStringList &idsAndNames)
{
    // Only the first colon splits an entry, so "s3:" makes a document with the id s3 and an empty
    // name.
    QList<QJsonObject> out;
    for (const QString &s : idsAndNames)
        out.append(QJsonObject{{"_documentId", s.section(QLatin1Char(':'), 0, 0)}, {"name", s.section(QLatin1Char(':'), 1)}});
    return out;
}

QStringList flowModelKeys(const MarksFlowStepModel &m)
{
    QStringList out;
    for (const MarksFlowStepModel::Row &r : m.rows())
        out << r.key;
    return out;
}

// Counts handed out by the test: each follow is recorded, with its filter and whether it was ended.
struct FlowModelCounts
{
    struct Follow
    {
        SeftaStreamFilters filters;
        std::function<void(int)> onCount;
        // Shared rather than a plain bool: copies of a Follow and the subscription given to the
        // model all look at one flag, so the test sees the end of a count from its own list.
        std::shared_ptr<bool> ended = std::make_shared<bool>(false);
    };
    QList<Follow> follows;

    MarksFlowStepModel::CountFollower follower()
    {
        // The function keeps a pointer to this struct, so the struct has to outlive every call of
        // it. The tests declare the counts before the model, which destroys the model first.
        return [this](QObject *, const SeftaStreamFilters &filters, std::function<void(int)> onCount) {
            Follow f{filters, std::move(onCount)};
            // The flag is taken out on its own so that the subscription does not refer to an
            // element of the list, which may move when the list grows.
            std::shared_ptr<bool> ended = f.ended;
            follows.append(f);
            // The first function ends the count, the second tells whether it still runs. Both hold
            // the flag by value and stay valid whatever happens to the list.
            return StreamSubscription([ended] { *ended = true; }, [ended] { return !*ended; });
        };
    }
    // Ended follows stay in the list, so its size tells how many were ever started and this number
    // how many still run.
    int live() const
    {
        return int(std::count_if(follows.begin(), follows.end(), [](const Follow &f) { return !*f.ended; }));
    }
};

} // namespace

// One step of the teacher's marks flow as a model, without widgets: each answer of the followed documents says which
// rows changed, and each row's count says when it moves.
class TestMarksFlowStepModel : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void aNewCountIsOneRowsCountOnly();
    void countsFollowTheRowsShown();
    void failureKeepsRowsUntilTheNextAnswer();
    void fixedSteps_data();
    void fixedSteps();
};

void TestMarksFlowStepModel::answers_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("next");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("resets");
    QTest::addColumn<QList<int>>("changedRows");

    // The names are already in the order in which the rows are shown, so each case below can be
    // read as a step away from that order.
    const QStringList three{"s1:الأمل", "s2:البيان", "s3:الرواد"};
    QTest::newRow("the same answer again") << three << three << QStringList{"s1", "s2", "s3"} << 0 << QList<int>{};
    // The new name still sorts between the other two, so row 1 changes where it stands and the
    // model needs no reset.
    QTest::newRow("one school renamed in its place")
        << three << QStringList{"s1:الأمل", "s2:البيان الجديدة", "s3:الرواد"} << QStringList{"s1", "s2", "s3"} << 0 << QList<int>{1};
    // The new name sorts after الرواد, so s2 goes from row 1 to row 2. The case expects one reset
    // and no data change besides.
    QTest::newRow("a rename that moves the school") << three << QStringList{"s1:الأمل", "s2:الياسمين", "s3:الرواد"}
                                                    << QStringList{"s1", "s3", "s2"} << 1 << QList<int>{};
    QTest::newRow("a school came") << QStringList{"s1:الأمل", "s3:الرواد"} << three << QStringList{"s1", "s2", "s3"} << 1
                                   << QList<int>{};
    QTest::newRow("a school went") << three << QStringList{"s1:الأمل", "s3:الرواد"} << QStringList{"s1", "s3"} << 1
                                   << QList<int>{};
    // The id s9 is in none of the assignments, so the answer counts as the same three schools and
    // nothing is signalled.
    QTest::newRow("a school not of the teacher is left out")
        << three << QStringList{"s1:الأمل", "s2:البيان", "s3:الرواد", "s9:الغريبة"} << QStringList{"s1", "s2", "s3"} << 0
        << QList<int>{};
    // The nameless school is kept, not dropped, and its row comes first, which moves the other two
    // down and costs a reset.
    QTest::newRow("a blank name reads as a school") << three << QStringList{"s1:الأمل", "s2:البيان", "s3:"}
                                                    << QStringList{"s3", "s1", "s2"} << 1 << QList<int>{};
}

void TestMarksFlowStepModel::answers()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, next);
    QFETCH(QStringList, keys);
    QFETCH(int, resets);
    QFETCH(QList<int>, changedRows);

    FlowModelCounts counts;
    MarksFlowStepModel model(MarksFlowStep::Schools, TeacherMarksFlow::Mode::Exam, {}, {}, {}, flowModelAssignments());
    // Has to come before the documents: the last comparison expects a running count for every row,
    // also for those of the first answer.
    model.setCountFollower(counts.follower());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDocuments(flowModelSchools(first));
    QVERIFY(model.isLoaded());
    // Sets a number no follower has delivered, so finding it again after the second answer proves
    // it was carried over by key.
    model.setCount(QStringLiteral("s1"), 7);

    // The spies start after the first answer, so they record only what the second one causes.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy state(&model, &MarksFlowStepModel::stateChanged);
    model.setDocuments(flowModelSchools(next));

    QCOMPARE(flowModelKeys(model), keys);
    QCOMPARE(reset.size(), resets);
    QList<int> rows;
    // Takes the first row of each change. A single signal spanning several rows would add only its
    // top row here.
    for (const QList<QVariant> &args : changed)
        rows << args.at(0).toModelIndex().row();
    QCOMPARE(rows, changedRows);
    QCOMPARE(state.size(), 0);  // loaded before and after
    // The count of a school that stays is kept, whatever else happened.
    const int s1 = int(keys.indexOf(QStringLiteral("s1")));
    // The school is looked up by key because its row can move: in the blank name case s1 stands in
    // row 1, not row 0.
    QCOMPARE(model.index(s1).data(MarksFlowStepModel::CountRole).toInt(), 7);
    // Holds in both directions: a school that went must have its count ended, and one that came
    // must have been given one.
    QCOMPARE(counts.live(), int(keys.size()));
}

// A student arriving changes one row's pill and nothing else.
void TestMarksFlowStepModel::aNewCountIsOneRowsCountOnly()
{
    FlowModelCounts counts;
    MarksFlowStepModel model(MarksFlowStep::Schools, TeacherMarksFlow::Mode::Quiz, {}, {}, {}, flowModelAssignments());
    model.setCountFollower(counts.follower());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setDocuments(flowModelSchools({"s1:الأمل", "s2:البيان", "s3:الرواد"}));
    // The follows are recorded in row order, so index 1 in the list is the count of row 1, the
    // school s2.
    QCOMPARE(counts.follows.size(), 3);
    QCOMPARE(counts.follows.at(1).filters.equals, (QJsonObject{{"schoolId", "s2"}}));

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Plays the part of the server by calling the stored callback, with no event loop in between.
    // The changes below must therefore be there as soon as it returns.
    counts.follows.at(1).onCount(4);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
    // Only the count role is named, which lets a view update the pill without reading the title
    // again.
    QCOMPARE(changed.at(0).at(2).value<QList<int>>(), QList<int>{MarksFlowStepModel::CountRole});
    QCOMPARE(model.index(1).data(MarksFlowStepModel::CountRole).toInt(), 4);
    counts.follows.at(1).onCount(4);  // the same number again: nothing
    QCOMPARE(changed.size(), 1);
    QCOMPARE(reset.size(), 0);
}

// One count per row shown; the count of a row that went ends, a row that came gets its own.
void TestMarksFlowStepModel::countsFollowTheRowsShown()
{
    FlowModelCounts counts;
    MarksFlowStepModel model(MarksFlowStep::Schools, TeacherMarksFlow::Mode::Exam, {}, {}, {}, flowModelAssignments());
    model.setCountFollower(counts.follower());
    model.setDocuments(flowModelSchools({"s1:الأمل", "s2:البيان"}));
    model.setDocuments(flowModelSchools({"s1:الأمل", "s2:البيان الجديدة"}));
    QCOMPARE(counts.follows.size(), 2);  // a renamed school keeps its count
    // s2 goes and s3 comes in one answer: the second follow is ended and a third started, so three
    // are recorded and two run. The follow of s1 goes on untouched.
    model.setDocuments(flowModelSchools({"s1:الأمل", "s3:الرواد"}));
    QCOMPARE(counts.follows.size(), 3);
    QVERIFY(*counts.follows.at(1).ended);
    QVERIFY(!*counts.follows.at(0).ended);
    QCOMPARE(counts.live(), 2);
    counts.follows.at(1).onCount(9);  // a late answer of an ended count changes nothing shown
    QCOMPARE(flowModelKeys(model), (QStringList{"s1", "s3"}));
    // Row 1 belongs to s3 now. It would show 9 if the late number were placed by row and not by
    // the school it was asked for.
    QCOMPARE(model.index(1).data(MarksFlowStepModel::CountRole).toInt(), 0);
}

void TestMarksFlowStepModel::failureKeepsRowsUntilTheNextAnswer()
{
    FlowModelCounts counts;
    MarksFlowStepModel model(MarksFlowStep::Grades, TeacherMarksFlow::Mode::Exam, QStringLiteral("s1"), QStringLiteral("الأمل"),
                             {}, flowModelAssignments());
    model.setCountFollower(counts.follower());
    model.setDocuments({QJsonObject{{"_documentId", "g1"}, {"name", "الأول"}, {"schoolId", "s1"}}});
    // At the grades step the key is the grade's name, not the document id g1, and the count filter
    // below uses that same name next to the school.
    QCOMPARE(flowModelKeys(model), QStringList{"الأول"});
    QCOMPARE(counts.follows.at(0).filters.equals, (QJsonObject{{"schoolId", "s1"}, {"gradeName", "الأول"}}));

    QSignalSpy state(&model, &MarksFlowStepModel::stateChanged);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // A failure is a change of state, not of rows: one signal and a message, while the grade that
    // was shown stays.
    model.setError(QStringLiteral("حدث خطأ: انقطع الاتصال"));
    QCOMPARE(state.size(), 1);
    QCOMPARE(model.error(), QStringLiteral("حدث خطأ: انقطع الاتصال"));
    QCOMPARE(model.rowCount(), 1);
    // The same document again is enough to clear the message. That is the second state change, and
    // since the rows are equal to those kept through the failure there is no reset.
    model.setDocuments({QJsonObject{{"_documentId", "g1"}, {"name", "الأول"}, {"schoolId", "s1"}}});
    QCOMPARE(state.size(), 2);
    QVERIFY(model.error().isEmpty());
    QCOMPARE(reset.size(), 0);
}

void TestMarksFlowStepModel::fixedSteps_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("titles");
    QTest::addColumn<QList<bool>>("counted");

    // Three assignments give two titles because علوم is listed once, and with no count for a
    // subject none of its rows asks the follower for one.
    QTest::newRow("subjects") << int(MarksFlowStep::Subjects) << QStringList{"رياضيات", "علوم"} << QList<bool>{false, false};
    // The third section has an empty name and still gets a row, with a title that says so.
    QTest::newRow("sections") << int(MarksFlowStep::Sections) << QStringList{"الشعبة أ", "الشعبة ب", "بدون شعبة"}
                              << QList<bool>{true, true, true};
}

// The subjects and sections come from the assignments handed on, at once; only sections count students.
void TestMarksFlowStepModel::fixedSteps()
{
    QFETCH(int, step);
    QFETCH(QStringList, titles);
    QFETCH(QList<bool>, counted);

    QList<QJsonObject> working;
    // Iterates over copies, so the added fields go only into the working list. The step takes that
    // list as it stands: sections from all three schools appear although the model is made for s1.
    for (QJsonObject a : flowModelAssignments()) {
        a.insert("_gradeName", a.value("gradeName"));
        a.insert("_subjectName", a.value("subject"));
        working.append(a);
    }
    FlowModelCounts counts;
    MarksFlowStepModel model(MarksFlowStep(step), TeacherMarksFlow::Mode::Paper, QStringLiteral("s1"), QStringLiteral("الأمل"),
                             QStringLiteral("الأول"), working);
    model.setCountFollower(counts.follower());
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy state(&model, &MarksFlowStepModel::stateChanged);
    // There is nothing to wait for at these steps, so the single state change must have come
    // before the call returns.
    model.follow();
    QCOMPARE(state.size(), 1);
    QVERIFY(model.isLoaded());
    QStringList shown;
    QList<bool> counts_;
    for (int i = 0; i < model.rowCount(); ++i) {
        shown << model.index(i).data().toString();
        // An invalid value means that the row has no count at all. A counted row gives a valid one
        // even here, where the follower never delivers a number.
        counts_ << model.index(i).data(MarksFlowStepModel::CountRole).isValid();
    }
    QCOMPARE(shown, titles);
    QCOMPARE(counts_, counted);
    // No subject starts a count and each of the three sections does, so this is 0 in the first
    // case and 3 in the second.
    QCOMPARE(counts.live(), int(counted.count(true)));
    if (MarksFlowStep(step) == MarksFlowStep::Sections)
        QCOMPARE(counts.follows.at(0).filters.equals,
                 (QJsonObject{{"schoolId", "s1"}, {"gradeName", "الأول"}, {"sectionName", "أ"}}));
}

QTEST_GUILESS_MAIN(TestMarksFlowStepModel)
#include "test_marks_flow_step_model.moc"
