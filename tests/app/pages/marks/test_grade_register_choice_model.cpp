/*
 * Drives the register's choice model with a hand-written loader, so no backend is needed and every
 * expected row can be worked out from two teachers. Each data row is a list of text steps played
 * on a freshly loaded model, after which the rows, the number of resets, the choice signals and
 * the heading are compared. The loading has to finish before the first step, since the starting
 * grade and section come from what was loaded. A second test gives the loader a failure text
 * instead of teachers.
 */
#include "core/sefta_error.h"
#include "pages/marks/grade_register_choice_model.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <QCoro/QCoroTask>

namespace {

// The school id is the same "s1" the tests hand to the model, and the section id is left empty, so
// the expected rows rest on grade and section names alone.
QJsonObject choiceModelEntry(const char *grade, const char *section, const char *subject)
{
    return {{"schoolId", "s1"}, {"gradeName", grade}, {"sectionName", section}, {"sectionId", ""}, {"subject", subject}};
}

// Two teachers of the school: سالم teaches mathematics in أ and ب of the first grade, هدى science in أ and
// physics in the second grade.
QList<QJsonObject> choiceModelTeachers()
{
    return {QJsonObject{{"id", "t1"}, {"fullName", "سالم"}, {"isActive", true},
                        {"assignments", QJsonArray{choiceModelEntry("الأول المتوسط", "أ", "رياضيات"),
                                                   choiceModelEntry("الأول المتوسط", "ب", "رياضيات")}}},
            QJsonObject{{"id", "t2"}, {"fullName", "هدى"}, {"isActive", true},
                        {"assignments", QJsonArray{choiceModelEntry("الأول المتوسط", "أ", "علوم"),
                                                   choiceModelEntry("الثاني المتوسط", "أ", "فيزياء")}}}};
}

GradeRegisterChoiceModel::TeacherLoader choiceModelLoader(QList<QJsonObject> teachers, QString failure = {})
{
    // The lambda is itself a coroutine, and its captures live in the lambda object rather than in
    // the coroutine's frame. Whoever holds the loader must keep it until the task has ended.
    return [teachers, failure](QString) -> QCoro::Task<QList<QJsonObject>> {
        // The throw happens inside the coroutine, so the error is kept in the task and comes out
        // where the task is awaited, not where the loader is called.
        if (!failure.isEmpty())
            throw SeftaError::state(failure);
        co_return QList<QJsonObject>(teachers);  // a copy: the capture stays for another call
    };
}

// Flattens each row to "subject/teacher" so that one list comparison covers content and order. The
// title before the teacher's name is not in the loaded data, it comes with TeacherRole.
QStringList choiceModelShown(const GradeRegisterChoiceModel &m)
{
    QStringList out;
    for (int i = 0; i < m.rowCount(); ++i)
        out << m.index(i).data().toString() + QLatin1Char('/') + m.index(i).data(GradeRegisterChoiceModel::TeacherRole).toString();
    return out;
}

} // namespace

// The general register's choice as a model, without widgets: a choice that gives other tables resets the rows,
// one that keeps them says nothing.
class TestGradeRegisterChoiceModel : public QObject
{
    Q_OBJECT

private slots:
    void choices_data();
    void choices();
    void aFailedLoadKeepsNothingAndSaysWhy();
};

void TestGradeRegisterChoiceModel::choices_data()
{
    QTest::addColumn<QStringList>("steps");  // "grade:…", "section:…", "teacher:…"
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("resets");
    QTest::addColumn<QString>("heading");

    const QString all = QStringLiteral("المواد والمدرسون في السجل");
    const QString one = QStringLiteral("مواد المدرس المختار");
    QTest::newRow("as loaded") << QStringList{} << QStringList{"رياضيات/أ. سالم", "علوم/أ. هدى"} << 0 << all;
    QTest::newRow("one teacher") << QStringList{"teacher:t2"} << QStringList{"علوم/أ. هدى"} << 1 << one;
    // An empty teacher id takes the filter off: the first step narrows two rows to one and the
    // second brings both back, which makes two resets.
    QTest::newRow("all teachers again") << QStringList{"teacher:t2", "teacher:"} << QStringList{"رياضيات/أ. سالم", "علوم/أ. هدى"}
                                        << 2 << all;
    QTest::newRow("the same section again keeps the tables") << QStringList{"section:أ"}
                                                             << QStringList{"رياضيات/أ. سالم", "علوم/أ. هدى"} << 0 << all;
    QTest::newRow("another section") << QStringList{"section:ب"} << QStringList{"رياضيات/أ. سالم"} << 1 << all;
    // Teacher t1 has nothing in the second grade. Were the teacher kept, the list would be empty
    // under the heading for one teacher; the physics row of t2 shows that the grade step cleared
    // it.
    QTest::newRow("another grade takes its first section and all teachers")
        << QStringList{"teacher:t1", "grade:الثاني المتوسط"} << QStringList{"فيزياء/أ. هدى"} << 2 << all;
    // Section ب leaves only mathematics (first reset), then t2, who teaches nothing there, empties
    // the list (second reset). The heading still speaks of one teacher although no row is left.
    QTest::newRow("a teacher of another section has no table") << QStringList{"section:ب", "teacher:t2"} << QStringList{} << 2
                                                               << one;
}

void TestGradeRegisterChoiceModel::choices()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(int, resets);
    QFETCH(QString, heading);

    GradeRegisterChoiceModel model(QStringLiteral("s1"), choiceModelLoader(choiceModelTeachers()));
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy loaded(&model, &GradeRegisterChoiceModel::loaded);
    QCoro::waitFor(model.load());
    QCOMPARE(loaded.size(), 1);
    QVERIFY(model.failure().isNull());
    QCOMPARE(model.gradeOptions(), (QStringList{"الأول المتوسط", "الثاني المتوسط"}));

    // These spies are made after the load, so a reset made by the loading itself does not enter
    // the counts.
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy choice(&model, &GradeRegisterChoiceModel::choiceChanged);
    for (const QString &step : steps) {
        // The value is everything after the first colon, so "teacher:" gives the name "teacher"
        // and an empty value.
        const QString what = step.section(QLatin1Char(':'), 0, 0), value = step.section(QLatin1Char(':'), 1);
        if (what == QLatin1String("grade"))
            model.chooseGrade(value);
        else if (what == QLatin1String("section"))
            model.chooseSection(value);
        else
            model.chooseTeacher(value);
    }
    QCOMPARE(choiceModelShown(model), shown);
    QCOMPARE(reset.size(), resets);
    // The choice signal comes once for each step, even for the repeated section that resets
    // nothing.
    QCOMPARE(choice.size(), steps.size());
    QCOMPARE(model.heading(), heading);
}

void TestGradeRegisterChoiceModel::aFailedLoadKeepsNothingAndSaysWhy()
{
    GradeRegisterChoiceModel model(QStringLiteral("s1"), choiceModelLoader({}, QStringLiteral("انقطع الاتصال")));
    QSignalSpy loaded(&model, &GradeRegisterChoiceModel::loaded);
    QCoro::waitFor(model.load());
    QCOMPARE(loaded.size(), 1);
    // Looks for the loader's text within the message, so other words may stand around it.
    QVERIFY(model.failure().contains(QStringLiteral("انقطع الاتصال")));
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.isLoading());
}

QTEST_GUILESS_MAIN(TestGradeRegisterChoiceModel)
#include "test_grade_register_choice_model.moc"
