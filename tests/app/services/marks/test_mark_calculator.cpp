// The marks document's arithmetic (means, derived fields, level words, value coercion), the score input of the
// paper and quiz sheets, the entry lists and the fraction texts, and the lists of the teacher's marks flow.

#include "services/marks/mark_calculator.h"
#include "services/marks/quiz_score_input.h"
#include "services/marks/teacher_marks_flow.h"

#include <QJsonArray>
#include <QtTest>

// Qt Test runs each _data slot before its partner, which then runs once per row. QFETCH finds a
// column by name and type at run time, so a renamed column fails then and not at compile time.
class TestMarkCalculator : public QObject
{
    Q_OBJECT

private slots:
    void derivedFields_data();
    void derivedFields();
    void clearingKeepsTotals();
    void mean_data();
    void mean();
    void levels_data();
    void levels();
    void wholeMark_data();
    void wholeMark();
    void documentId();
    void parse_data();
    void parse();
    void entryList();
    void fraction_data();
    void fraction();
    void flowLists();
};

void TestMarkCalculator::derivedFields_data()
{
    QTest::addColumn<QJsonObject>("marks");
    QTest::addColumn<QJsonObject>("expected");   // key → value; null: the key is absent
    // The two months give (80+75)/2 = 77.5, stored as 78. The annual pursuit fits the mean of 78,
    // 70 and 90, 79.33 stored as 79, and with the exam (79+60)/2 = 69.5 makes the final average
    // 70. The month totals repeat the month marks.
    QTest::newRow("the whole year") << QJsonObject{{"f1Month1", 80}, {"f1Month2", 75}, {"midYear", 70}, {"f2Month1", 90},
                                                   {"f2Month2", 90}, {"finalExam", 60}}
                                    << QJsonObject{{"firstSemesterAverage", 78}, {"secondSemesterAverage", 90},
                                                   {"annualPursuit", 79}, {"finalAverage", 70}, {"level", "جيد"},
                                                   {"f1Month1Total", 80}, {"f2Month2Total", 90}};
    // A semester average needs both months. Without it everything built on it is absent too, even
    // the total of the month that is there.
    QTest::newRow("only the first month") << QJsonObject{{"f1Month1", 80}}
                                          << QJsonObject{{"firstSemesterAverage", QJsonValue::Null}, {"f1Month1Total", QJsonValue::Null},
                                                         {"annualPursuit", QJsonValue::Null}, {"finalAverage", QJsonValue::Null},
                                                         {"level", QJsonValue::Null}};
    QTest::newRow("stored texts and halves") << QJsonObject{{"f1Month1", "85"}, {"f1Month2", 84.5}}
                                             << QJsonObject{{"firstSemesterAverage", 85}};
    // Unlike the number 84.5 above, a text must hold a whole number. The month then counts as
    // missing, and no average is made from the 80 alone.
    QTest::newRow("a fractional text counts as missing") << QJsonObject{{"f1Month1", "85.5"}, {"f1Month2", 80}}
                                                         << QJsonObject{{"firstSemesterAverage", QJsonValue::Null}};
    // The marks give (50+49)/2 = 49.5, rounded to 50 and so still مقبول. What the document already
    // holds under derived keys is overwritten, not used.
    QTest::newRow("a later recalculation replaces a forged average")
        << QJsonObject{{"f1Month1", 50}, {"f1Month2", 50}, {"midYear", 50}, {"f2Month1", 50}, {"f2Month2", 50}, {"finalExam", 49},
                       {"finalAverage", 100}, {"level", "ممتاز"}}
        << QJsonObject{{"finalAverage", 50}, {"level", "مقبول"}};
}

void TestMarkCalculator::derivedFields()
{
    QFETCH(QJsonObject, marks);
    QFETCH(QJsonObject, expected);
    SeftaMarks::recalculate(marks);
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // value() of an absent key is undefined, which is not equal to null, so absence has to be
        // asked through contains(). The other branch compares whole QJsonValues, so an average
        // stored as the text "78" would fail against the number 78.
        if (it.value().isNull())
            QVERIFY2(!marks.contains(it.key()), qPrintable(it.key()));
        else
            QCOMPARE(marks.value(it.key()), it.value());
    }
}

void TestMarkCalculator::clearingKeepsTotals()
{
    QJsonObject marks{{"f1Month1", 80}, {"f1Month2", 75}, {"midYear", 70}, {"f2Month1", 90}, {"f2Month2", 90}, {"finalExam", 60}};
    // This first pass puts the totals in place; the next one, run with f1Month2 gone, has to take
    // the dependent results away again.
    SeftaMarks::recalculate(marks);
    marks.remove("f1Month2");
    SeftaMarks::recalculate(marks);
    for (const char *gone : {"firstSemesterAverage", "annualPursuit", "finalAverage", "level"})
        QVERIFY2(!marks.contains(QLatin1String(gone)), gone);
    // The totals outlive the mark: f1Month2Total still reads 75 though its month is gone, so
    // recalculate must not clear the totals together with the averages.
    QCOMPARE(marks.value("f1Month1Total").toInt(), 80);
    QCOMPARE(marks.value("f1Month2Total").toInt(), 75);
}

void TestMarkCalculator::mean_data()
{
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<int>("expected");
    QTest::newRow("half rounds up") << QList<int>{80, 75} << 78;
    QTest::newRow("two thirds round up") << QList<int>{70, 70, 72} << 71;      // 70.67
    QTest::newRow("one third rounds down") << QList<int>{70, 70, 71} << 70;    // 70.33
    QTest::newRow("exact") << QList<int>{90, 90} << 90;
    QTest::newRow("69.5") << QList<int>{79, 60} << 70;
}

void TestMarkCalculator::mean()
{
    QFETCH(QList<int>, values);
    QFETCH(int, expected);
    QList<std::optional<int>> in;
    for (int v : values)
        in << v;
    QCOMPARE(SeftaMarks::mean(in).value_or(-1), expected);
    in << std::nullopt;
    // One missing value is enough to void the mean: {80, 75, missing} gives nothing, not the 78 of
    // the two present.
    QVERIFY(!SeftaMarks::mean(in));
}

void TestMarkCalculator::levels_data()
{
    QTest::addColumn<int>("average");
    QTest::addColumn<QString>("level");
    // The pairs 90/89, 80/79 and 50/49 pin both sides of a level's lower bound, so writing > for
    // >= there breaks a row.
    QTest::newRow("100") << 100 << "ممتاز";
    QTest::newRow("90") << 90 << "ممتاز";
    QTest::newRow("89") << 89 << "جيد جداً";
    QTest::newRow("80") << 80 << "جيد جداً";
    QTest::newRow("79") << 79 << "جيد";
    QTest::newRow("60") << 60 << "متوسط";
    QTest::newRow("50") << 50 << "مقبول";
    QTest::newRow("49") << 49 << "راسب";
    QTest::newRow("0") << 0 << "راسب";
}

void TestMarkCalculator::levels()
{
    QFETCH(int, average);
    QFETCH(QString, level);
    QCOMPARE(SeftaMarks::levelWord(average), level);
}

void TestMarkCalculator::wholeMark_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<int>("expected");   // -1: missing
    QTest::newRow("number") << QJsonValue(85) << 85;
    QTest::newRow("half away from zero") << QJsonValue(84.5) << 85;
    QTest::newRow("text") << QJsonValue("85") << 85;
    // A plus sign is accepted in a stored mark, while the score input further down refuses "+3".
    QTest::newRow("signed text") << QJsonValue("+7") << 7;
    QTest::newRow("fractional text") << QJsonValue("85.5") << -1;
    QTest::newRow("word") << QJsonValue("abc") << -1;
    QTest::newRow("null") << QJsonValue() << -1;
    QTest::newRow("list") << QJsonValue(QJsonArray{1}) << -1;
}

void TestMarkCalculator::wholeMark()
{
    QFETCH(QJsonValue, value);
    QFETCH(int, expected);
    QCOMPARE(SeftaMarks::wholeMark(value).value_or(-1), expected);
}

void TestMarkCalculator::documentId()
{
    // The id is the section, the trimmed subject and the student joined by underscores. It names
    // the document a save goes to, so a stray space that got through would split one student's
    // marks over two documents.
    QCOMPARE(SeftaMarks::documentId("s1", QStringLiteral(" رياضيات "), "st9"), QStringLiteral("s1_رياضيات_st9"));
    QCOMPARE(SeftaMarks::documentId("s1", QStringLiteral("رياضيات"), "st9"), SeftaMarks::documentId("s1", QStringLiteral("  رياضيات"), "st9"));
    QCOMPARE(SeftaMarks::examLabel("midYear"), QStringLiteral("نصف السنة"));
    QCOMPARE(SeftaMarks::examLabel("other"), QStringLiteral("other"));
}

void TestMarkCalculator::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");   // the text form; empty: nothing
    QTest::newRow("arabic-indic") << QStringLiteral("٧") << "7";
    QTest::newRow("extended") << QStringLiteral("۱۲") << "12";
    QTest::newRow("comma") << QStringLiteral("7,5") << "7.5";
    QTest::newRow("arabic decimal") << QStringLiteral("٧٫٥") << "7.5";
    QTest::newRow("spaces around") << QStringLiteral(" ٩ ") << "9";
    QTest::newRow("leading zeros") << QStringLiteral("007") << "7";
    QTest::newRow("decimal stays decimal") << QStringLiteral("10.0") << "10.0";
    // The comma becomes the point, so 1,000 reads as 1.000 and is written 1.0: one, not a
    // thousand.
    QTest::newRow("a comma is a decimal point") << QStringLiteral("1,000") << "1.0";
    QTest::newRow("empty") << QString() << "";
    QTest::newRow("negative") << QStringLiteral("-1") << "";
    QTest::newRow("plus") << QStringLiteral("+3") << "";
    QTest::newRow("trailing point") << QStringLiteral("7.") << "";
    QTest::newRow("arabic trailing point") << QStringLiteral("9٫") << "";
    QTest::newRow("leading point") << QStringLiteral(".5") << "";
    QTest::newRow("two points") << QStringLiteral("1.2.3") << "";
    QTest::newRow("inner space") << QStringLiteral("7 5") << "";
    // U+066C, the Arabic thousands separator, is refused, while the similar-looking U+066B in the
    // rows above is the decimal separator and is accepted between digits.
    QTest::newRow("thousands separator") << QStringLiteral("٧٬٥") << "";
}

void TestMarkCalculator::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const std::optional<QuizScore> v = QuizScoreInput::parse(text);
    QCOMPARE(v ? v->text() : QString(), expected);
}

void TestMarkCalculator::entryList()
{
    const QJsonArray stored{QJsonObject{{"quizNumber", "3"}}, 5, QJsonObject{}, QJsonObject{{"quizNumber", 1}},
                            QJsonObject{{"quizNumber", "2.0"}}};
    // The bare 5 and the empty map are dropped and the remaining three are sorted by number:
    // stored as "3", 1, "2.0", they come back as 0, 1, 3.
    const QList<QJsonObject> list = QuizEntries::list(stored);
    QCOMPARE(list.size(), 3);
    QCOMPARE(QuizEntries::number(list.at(0)), 0);   // "2.0" sorts as 0
    QCOMPARE(QuizEntries::number(list.at(1)), 1);
    QCOMPARE(QuizEntries::number(list.at(2)), 3);
    // Because "2.0" reads as 0, looking for number 2 finds nothing.
    QVERIFY(!QuizEntries::find(stored, 2));
    QVERIFY(QuizEntries::find(stored, 3));
    QVERIFY(QuizEntries::list(QJsonValue("text")).isEmpty());
    // An entry without a status counts as graded, even with no score.
    QCOMPARE(QuizEntries::status(QJsonObject{{"quizNumber", 1}}), QStringLiteral("graded"));
}

void TestMarkCalculator::fraction_data()
{
    QTest::addColumn<QJsonValue>("score");
    QTest::addColumn<QJsonValue>("max");
    QTest::addColumn<QString>("label");
    QTest::newRow("missing score") << QJsonValue() << QJsonValue(10) << QStringLiteral("— من 10");
    QTest::newRow("decimal score") << QJsonValue(7.5) << QJsonValue(10) << QStringLiteral("7.5 من 10");
    QTest::newRow("whole") << QJsonValue(7) << QJsonValue(10) << QStringLiteral("7 من 10");
    QTest::newRow("both missing") << QJsonValue() << QJsonValue() << QStringLiteral("— من —");
}

void TestMarkCalculator::fraction()
{
    QFETCH(QJsonValue, score);
    QFETCH(QJsonValue, max);
    QFETCH(QString, label);
    QCOMPARE(QuizEntries::fractionLabel(score, max), label);
}

void TestMarkCalculator::flowLists()
{
    // The items cover a school id with spaces, a section held twice, a grade with no document, an
    // item with no school and one that is not a map. The last two are dropped at once, leaving
    // five of seven.
    const QJsonObject profile{{"assignments", QJsonArray{
        QJsonObject{{"schoolId", " s1 "}, {"gradeId", "g1"}, {"sectionId", "x"}, {"sectionName", "أ"}},
        QJsonObject{{"schoolId", "s1"}, {"gradeId", "g2"}, {"sectionId", "a"}, {"sectionName", "أ"}, {"subject", "علوم"}},
        QJsonObject{{"schoolId", "s1"}, {"gradeId", "g1"}, {"sectionId", "b"}, {"sectionName", " ب "}},
        QJsonObject{{"schoolId", "s1"}, {"gradeId", "g1"}, {"sectionId", "b"}, {"sectionName", "ب"}},
        QJsonObject{{"schoolId", "s1"}, {"gradeId", "gone"}, {"sectionId", "c"}},
        QJsonObject{{"gradeId", "g1"}}, QJsonValue("text")}}};
    const QList<QJsonObject> all = TeacherMarksFlow::assignments(profile);
    QCOMPARE(all.size(), 5);
    // Ids are trimmed for this set, so " s1 " and "s1" give one id, while ofSchool below compares
    // them as stored.
    QCOMPARE(TeacherMarksFlow::schoolIds(all), (QSet<QString>{"s1"}));
    const QList<QJsonObject> s1 = TeacherMarksFlow::ofSchool(all, "s1");
    QCOMPARE(s1.size(), 4);   // the one with spaces around its school id is not the school's
    const QList<QJsonObject> gradeDocs{
        QJsonObject{{"_documentId", "g1"}, {"name", "الثاني المتوسط"}, {"subject", "رياضيات"}},
        QJsonObject{{"_documentId", "g2"}, {"name", "الأول المتوسط"}, {"subject", ""}}};
    // The grade "gone" matches no grade document and gets no group, so four assignments make two
    // groups. The result puts الأول before الثاني although gradeDocs lists them the other way
    // round.
    const QList<TeacherMarksFlow::GradeGroup> grades = TeacherMarksFlow::grades(s1, gradeDocs);
    QCOMPARE(grades.size(), 2);
    QCOMPARE(grades.at(0).gradeName, QStringLiteral("الأول المتوسط"));
    QCOMPARE(grades.at(1).gradeName, QStringLiteral("الثاني المتوسط"));
    // Neither assignment of g1 names a subject, so both take رياضيات from the grade document and
    // fall into one subject.
    const auto subjects = TeacherMarksFlow::subjects(grades.at(1).assignments);
    QCOMPARE(subjects.size(), 1);
    QCOMPARE(subjects.at(0).first, QStringLiteral("رياضيات"));
    QCOMPARE(TeacherMarksFlow::sections(subjects.at(0).second).size(), 1);   // the same section twice gives one card
    QCOMPARE(TeacherMarksFlow::sectionTitle("  "), QStringLiteral("بدون شعبة"));
    QCOMPARE(TeacherMarksFlow::sectionTitle(" أ "), QStringLiteral("الشعبة أ"));
    QCOMPARE(TeacherMarksFlow::rosterFromStructure(QJsonObject{{"rosterSectionId", "r1"}}, {}), QStringLiteral("r1"));
    QCOMPARE(TeacherMarksFlow::rosterFromStructure({}, QJsonObject{{"rosterSectionId", "r2"}}), QStringLiteral("r2"));
    QVERIFY(TeacherMarksFlow::rosterFromStructure({}, {}).isEmpty());
}

// Runs on a QCoreApplication, so no display is needed. The moc include below has to stay, since
// Q_OBJECT sits in a .cpp file.
QTEST_GUILESS_MAIN(TestMarkCalculator)
#include "test_mark_calculator.moc"
