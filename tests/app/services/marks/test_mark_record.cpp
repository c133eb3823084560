/*
 * Feeds small hand-written documents to MarkRecord::fromJson and checks what the getters read
 * back. A record takes its subject and teacher from alias keys, with a fallback text when none is
 * usable. For the exam marks it chooses between a nested map and the document itself, and it reads
 * the quiz and paper lists by one set of rules. The tables hold the stored shapes and the slots
 * below them the comparisons, so a new shape usually needs just a new row.
 */
#include "services/marks/mark_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

// The marks record read once: subject and teacher from their aliases, the exam marks, the quiz and paper entries.
class TestMarkRecord : public QObject
{
    Q_OBJECT

private slots:
    void subjectAndTeacher_data();
    void subjectAndTeacher();
    void examMarks_data();
    void examMarks();
    void entries_data();
    void entries();
};

void TestMarkRecord::subjectAndTeacher_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("teacher");
    QTest::newRow("nothing stored") << QJsonObject{} << MarkRecord::noSubject << MarkRecord::noTeacher;
    QTest::newRow("first aliases, trimmed") << QJsonObject{{"subjectName", " الرياضيات "}, {"teacherName", "أحمد"}}
                                            << QStringLiteral("الرياضيات") << QStringLiteral("أحمد");
    // Aliases are tried in turn: subjectName is blank and subject holds the word NULL, so
    // materialName wins. The teacher passes over a null, the text "null" and an empty text before
    // enteredByName.
    QTest::newRow("blank and the word null skipped")
        << QJsonObject{{"subjectName", "  "}, {"subject", "NULL"}, {"materialName", "الفيزياء"}, {"teacherName", QJsonValue::Null},
                       {"teacherFullName", "null"}, {"createdByName", ""}, {"enteredByName", "سارة"}}
        << QStringLiteral("الفيزياء") << QStringLiteral("سارة");
    QTest::newRow("numbers as texts") << QJsonObject{{"subject", 101}, {"teacherName", 7}} << QStringLiteral("101") << QStringLiteral("7");
}

void TestMarkRecord::subjectAndTeacher()
{
    QFETCH(QJsonObject, document);
    QFETCH(QString, subject);
    QFETCH(QString, teacher);
    QJsonObject withId = document;
    withId.insert(QStringLiteral("_documentId"), QStringLiteral("m1"));
    const MarkRecord r = MarkRecord::fromJson(withId);
    QCOMPARE(r.subjectName(), subject);
    QCOMPARE(r.teacherName(), teacher);
    QCOMPARE(r.id(), QStringLiteral("m1"));
    // The card key uses the resolved subject, so a document with none gives m1| and the fallback
    // text.
    QCOMPARE(r.cardKey(), QStringLiteral("m1|") + subject);
    // Trimming and the choice of alias must not reach the stored document: it comes back with the
    // spaces still around الرياضيات.
    QCOMPARE(r.toJson(), withId);
}

void TestMarkRecord::examMarks_data()
{
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<bool>("nested");
    QTest::addColumn<bool>("hasMark");
    QTest::newRow("nested map") << QJsonObject{{"marks", QJsonObject{{"f1Month1", 80}}}, {"f1Month1", QJsonValue::Null}} << true << true;
    QTest::newRow("document's own keys, a number as text") << QJsonObject{{"midYear", "75"}} << false << true;
    QTest::newRow("a nested text is not a map") << QJsonObject{{"marks", "90"}, {"finalExam", 60}} << false << true;
    QTest::newRow("blank and null marks") << QJsonObject{{"f2Month1", " "}, {"finalExam", QJsonValue::Null}} << false << false;
    QTest::newRow("a key that is no exam") << QJsonObject{{"month1", 90}} << false << false;
    // Being a map is what decides, not having content: the empty map is chosen, so the 60 beside
    // it does not count.
    QTest::newRow("empty nested map hides the document's keys") << QJsonObject{{"marks", QJsonObject{}}, {"finalExam", 60}} << true << false;
}

void TestMarkRecord::examMarks()
{
    QFETCH(QJsonObject, document);
    QFETCH(bool, nested);
    QFETCH(bool, hasMark);
    const MarkRecord r = MarkRecord::fromJson(document);
    QCOMPARE(r.examMarks(), nested ? document.value(QStringLiteral("marks")).toObject() : document);
    QCOMPARE(r.hasExamMark(), hasMark);
}

void TestMarkRecord::entries_data()
{
    QTest::addColumn<QJsonValue>("stored");
    QTest::addColumn<QStringList>("expected");  // per entry: "number/numberText/title/date/status"
    QTest::newRow("not a list") << QJsonValue(QJsonObject{{"quizNumber", 1}}) << QStringList{};
    // Stored order is kept here, 2 before 1, where QuizEntries::list sorts. The absent entry has
    // no title or date, hence three slashes in a row, and the missing status of the other stays
    // empty.
    QTest::newRow("maps only, empty maps skipped, stored order")
        << QJsonValue(QJsonArray{QJsonObject{{"quizNumber", 2}, {"status", "absent"}}, "x", QJsonObject{},
                                 QJsonObject{{"quizNumber", "1"}, {"title", " ورقة الفصل "}, {"dateText", "2026-03-01"}}})
        << QStringList{"2/2///absent", "1/1/ورقة الفصل/2026-03-01/"};
    // The number falls to 0 but numberText keeps the word that was stored; with no quizNumber it
    // is empty.
    QTest::newRow("unreadable numbers read 0") << QJsonValue(QJsonArray{QJsonObject{{"quizNumber", "ثلاثة"}}, QJsonObject{{"score", 5}}})
                                               << QStringList{"0/ثلاثة///", "0////"};
}

void TestMarkRecord::entries()
{
    QFETCH(QJsonValue, stored);
    QFETCH(QStringList, expected);
    // One value goes in under both keys, so the quiz list and the paper list must give the same
    // result for each row.
    const MarkRecord r = MarkRecord::fromJson(QJsonObject{{"quizzes", stored}, {"paperMarks", stored}});
    for (const bool paper : {false, true}) {
        QStringList got;
        for (const MarkEntry &e : r.entries(paper))
            got << QString::number(e.number()) + QLatin1Char('/') + e.numberText() + QLatin1Char('/') + e.title() + QLatin1Char('/')
                       + e.dateText() + QLatin1Char('/') + e.status();
        QCOMPARE(got, expected);
    }
}

QTEST_GUILESS_MAIN(TestMarkRecord)
#include "test_mark_record.moc"
