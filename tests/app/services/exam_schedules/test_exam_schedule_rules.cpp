// The pure rules of the exam and quiz timetables: the weekday names and date texts, the stored items of the editor's
// rows (incomplete rows left out, date order) and the rows of a stored timetable, which timetables each panel lists
// and in which order, the grade and section choices from a school's students, and the student's view of one.

#include "services/exam_schedules/exam_schedule_rules.h"
#include "services/exam_schedules/exam_schedule_service.h"

#include <QJsonArray>
#include <QtTest>

using namespace ExamScheduleRules;

namespace {

// Makes one editor row for the tests. Only the note and the completed flag have defaults, so each
// call spells out the three parts that decide whether a row is complete: date, lesson and subject.
ExamRowDraft row(const QDate &date, const QString &lesson, const QString &subject, const QString &note = {}, bool done = false)
{
    ExamRowDraft r;
    // An invalid QDate must leave the optional empty. Assigning QDate() would give an optional
    // that holds an invalid date, and a check such as !r.date would then take the row for one with
    // a day.
    if (date.isValid())
        r.date = date;
    r.lesson = lesson;
    r.subject = subject;
    r.note = note;
    r.completed = done;
    return r;
}

// Reads one key from each document in list order, so a single comparison checks both order and
// count. A value that is missing or not a string becomes an empty string and still keeps its place
// in the list.
QStringList texts(const QList<QJsonObject> &docs, const char *key)
{
    QStringList out;
    for (const QJsonObject &d : docs)
        out << d.value(QLatin1String(key)).toString();
    return out;
}

} // namespace

// Each slot calls the rules directly with JSON or rows built in place and shares no state with the
// others, so they can run alone or in any order. A slot ending in _data fills the table of the
// slot with the same name, which Qt Test then runs once for each row.
class TestExamScheduleRules : public QObject
{
    Q_OBJECT

private slots:
    void dayNamesAndDateTexts_data();
    void dayNamesAndDateTexts();
    void itemsForSave();
    void rowsOfStoredTimetable();
    void managerListing();
    void newestFirst();
    void choicesFromStudents();
    void studentMatching_data();
    void studentMatching();
    void studentView();
    void saveAndPushData();
};

void TestExamScheduleRules::dayNamesAndDateTexts_data()
{
    // Column names and types must agree with the QFETCH lines of the test. Plain literals streamed
    // into a row are stored as QString, so they fit the QString columns.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("midnight");
    QTest::newRow("monday") << QDate(2026, 3, 2) << QStringLiteral("الاثنين") << "2/3/2026" << "2026-03-02T00:00:00.000";
    QTest::newRow("friday") << QDate(2026, 3, 6) << QStringLiteral("الجمعة") << "6/3/2026" << "2026-03-06T00:00:00.000";
    QTest::newRow("saturday") << QDate(2026, 3, 7) << QStringLiteral("السبت") << "7/3/2026" << "2026-03-07T00:00:00.000";
    // The shown text has no leading zeros and puts the day first, while the stored text is padded
    // and puts the year first. The other rows have one-digit days and months; this one checks that
    // 25 and 10 come through whole.
    QTest::newRow("sunday, two-digit day and month") << QDate(2026, 10, 25) << QStringLiteral("الأحد") << "25/10/2026"
                                                     << "2026-10-25T00:00:00.000";
}

void TestExamScheduleRules::dayNamesAndDateTexts()
{
    QFETCH(QDate, date);
    QFETCH(QString, day);
    QFETCH(QString, text);
    QFETCH(QString, midnight);
    QCOMPARE(dayName(date), day);
    QCOMPARE(dateText(date), text);
    // The stored text carries no "Z" or offset, so it names midnight on the local clock.
    QCOMPARE(localMidnight(date), midnight);
}

void TestExamScheduleRules::itemsForSave()
{
    // The dates are entered as 9, 1, 4, none and 5 March, so the result cannot be in order by
    // chance. Each of the last three rows lacks just one part, which ties its removal to that
    // part.
    const QList<ExamRowDraft> rows{
        row(QDate(2026, 3, 9), QStringLiteral(" الحصة الثانية "), QStringLiteral(" الفيزياء "), QStringLiteral("  الفصل الأول "), true),
        row(QDate(2026, 3, 1), QStringLiteral("الحصة الأولى"), QStringLiteral("الرياضيات")),
        row(QDate(2026, 3, 4), QStringLiteral("  "), QStringLiteral("الكيمياء")),  // blank lesson: left out
        row(QDate(), QStringLiteral("الحصة الثالثة"), QStringLiteral("الأحياء")),   // no day: left out
        row(QDate(2026, 3, 5), QStringLiteral("الحصة الرابعة"), QString()),         // no subject: left out
    };
    // The namespace is needed here: inside this class the bare name finds the test slot
    // itemsForSave(), which takes no arguments, and hides the rule despite the using directive.
    // The same holds for newestFirst.
    const QJsonArray items = ExamScheduleRules::itemsForSave(rows);
    QCOMPARE(items.size(), 2);
    // Ascending date whatever the rows' order; texts trimmed; the note may be empty.
    QCOMPARE(items.at(0).toObject(), (QJsonObject{{"day", QStringLiteral("الأحد")}, {"date", "2026-03-01T00:00:00.000"}, {"dateText", "1/3/2026"},
                                                  {"lessonName", QStringLiteral("الحصة الأولى")}, {"subjectName", QStringLiteral("الرياضيات")},
                                                  {"note", ""}, {"isCompleted", false}}));
    // The row entered first, 9 March, is now second, behind 1 March. Trimming touches only the
    // ends of a text: the space between the two words of the note stays.
    const QJsonObject second = items.at(1).toObject();
    QCOMPARE(second.value("lessonName").toString(), QStringLiteral("الحصة الثانية"));
    QCOMPARE(second.value("note").toString(), QStringLiteral("الفصل الأول"));
    QCOMPARE(second.value("isCompleted").toBool(), true);
    // With no complete row at all the result is an empty array.
    QCOMPARE(ExamScheduleRules::itemsForSave({rows.at(2), rows.at(3)}).size(), 0);
}

void TestExamScheduleRules::rowsOfStoredTimetable()
{
    // Four entries cover the stored shapes: a full map whose flag is text, a value that is no map,
    // a full map with a real boolean, and a map with an unreadable date and no lesson.
    const QJsonObject doc{{"items", QJsonArray{QJsonObject{{"date", "2026-03-09T00:00:00.000"}, {"lessonName", "b"}, {"subjectName", "B"},
                                                            {"isCompleted", "true"}},
                                               "not a map",
                                               QJsonObject{{"date", "2026-03-01T00:00:00.000"}, {"lessonName", "a"}, {"subjectName", "A"},
                                                           {"note", "n"}, {"isCompleted", true}},
                                               QJsonObject{{"date", "not a date"}, {"subjectName", "C"}}}}};
    const QList<ExamRowDraft> rows = rowsOf(doc);
    QCOMPARE(rows.size(), 3);  // stored order, the entry that is not a map skipped
    // The row of 9 March stays ahead of the row of 1 March: reading does not sort, only
    // itemsForSave does.
    QCOMPARE(rows.at(0).date, std::optional<QDate>(QDate(2026, 3, 9)));
    QCOMPARE(rows.at(0).completed, false);  // only the boolean true is held
    QCOMPARE(rows.at(1).completed, true);
    QCOMPARE(rows.at(1).note, QStringLiteral("n"));
    // An unreadable date does not cost the row its place; it is read with no day, and its missing
    // lesson becomes an empty string.
    QVERIFY(!rows.at(2).date);
    QCOMPARE(rows.at(2).lesson, QString());
    // Saved again, the complete rows come back in date order.
    const QJsonArray again = ExamScheduleRules::itemsForSave(rows);
    // Three rows were read but two are saved, because the third has neither a day nor a lesson.
    // "A" of 1 March now leads "B" of 9 March.
    QCOMPARE(again.size(), 2);
    QCOMPARE(again.at(0).toObject().value("subjectName").toString(), QStringLiteral("A"));
    // A value of "items" that is not an array reads as no rows.
    QCOMPARE(rowsOf(QJsonObject{{"items", "x"}}).size(), 0);
}

void TestExamScheduleRules::managerListing()
{
    // The variants differ from this document by one step each: untyped drops the type, and spaced
    // also puts a blank before the section id. A changed result therefore points at a single
    // field.
    const QJsonObject quiz{{"scheduleType", "quiz"}, {"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}};
    QJsonObject untyped = quiz;
    untyped.remove("scheduleType");
    QJsonObject spaced = untyped;
    spaced.insert("sectionId", " s1");
    // After the document come type, school, grade and section id. All four are texts, so arguments
    // in the wrong order would still compile.
    QVERIFY(matchesManagerChoice(quiz, "quiz", "A", "G", "s1"));
    QVERIFY(!matchesManagerChoice(quiz, "exam", "A", "G", "s1"));
    QVERIFY(matchesManagerChoice(untyped, "exam", "A", "G", "s1"));  // no type: an exam timetable
    QVERIFY(!matchesManagerChoice(untyped, "quiz", "A", "G", "s1"));
    QVERIFY(!matchesManagerChoice(spaced, "exam", "A", "G", "s1"));  // no trimming
    QVERIFY(!matchesManagerChoice(untyped, "exam", "A", "G", "s2"));
    // A type stored as null counts the same as an absent one.
    QCOMPARE(typeOf(QJsonObject{{"scheduleType", QJsonValue::Null}}), QStringLiteral("exam"));
}

void TestExamScheduleRules::newestFirst()
{
    // The two March stamps are 123 microseconds apart, and the later one must come first. "none"
    // has no stamp and "bad" an unreadable one; both go behind "old", and "none" stays before
    // "bad" because it was delivered first.
    const QList<QJsonObject> docs{{{"title", "none"}},
                                  {{"title", "old"}, {"updatedAt", "2026-01-01T08:00:00.000Z"}},
                                  {{"title", "bad"}, {"updatedAt", "yesterday"}},
                                  {{"title", "new"}, {"updatedAt", "2026-03-01T08:00:00.000123Z"}},
                                  {{"title", "new-ms"}, {"updatedAt", "2026-03-01T08:00:00.000Z"}}};
    // Undated and unreadable ones after every dated one, in their delivered order.
    QCOMPARE(texts(ExamScheduleRules::newestFirst(docs), "title"), (QStringList{"new", "new-ms", "old", "none", "bad"}));
}

void TestExamScheduleRules::choicesFromStudents()
{
    const QList<QJsonObject> students{
        {{"gradeName", QStringLiteral(" الثاني المتوسط")}, {"sectionId", "b"}, {"sectionName", QStringLiteral("ب")}},
        {{"gradeName", QStringLiteral("الأول المتوسط")}, {"sectionId", "a"}, {"sectionName", QStringLiteral("أ")}},
        {{"gradeName", QStringLiteral("الثاني المتوسط")}, {"sectionId", " c "}},        // no name: "بدون شعبة"
        {{"gradeName", QStringLiteral("الثاني المتوسط")}, {"sectionId", "d"}, {"sectionName", ""}},  // empty stays empty
        {{"gradeName", QStringLiteral("الثاني المتوسط")}, {"sectionId", "b"}, {"sectionName", QStringLiteral("ب2")}},  // renames b
        {{"gradeName", QStringLiteral("الثاني المتوسط")}},                              // no section: not offered
        {{"gradeName", "  "}, {"sectionId", "z"}},
    };
    // Seven students give two grades: names are trimmed before they are compared, so the spelling
    // with a leading blank adds no second entry, and the blank grade is left out. The first grade
    // leads although a student of the second was delivered first.
    QCOMPARE(gradeList(students), (QStringList{QStringLiteral("الأول المتوسط"), QStringLiteral("الثاني المتوسط")}));
    const QList<QPair<QString, QString>> sections = sectionsOf(students, QStringLiteral("الثاني المتوسط"));
    // Pairs of section id and name. The id " c " is trimmed, and the later name of b replaces the
    // earlier one without adding a pair. The list is not sorted by name, since the empty name of d
    // would then come first.
    const QList<QPair<QString, QString>> expected{{"b", QStringLiteral("ب2")}, {"c", QStringLiteral("بدون شعبة")}, {"d", ""}};
    QCOMPARE(sections, expected);
    QVERIFY(sectionsOf(students, QStringLiteral("الثالث المتوسط")).isEmpty());
}

void TestExamScheduleRules::studentMatching_data()
{
    QTest::addColumn<QJsonObject>("profile");
    QTest::addColumn<QJsonObject>("doc");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("matches");
    // This document has no scheduleType, so it counts as an exam timetable; that is why the rows
    // using it match on the exam tab and fail on the quiz tab.
    const QJsonObject doc{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}};
    QJsonObject quiz = doc;
    quiz.insert("scheduleType", "quiz");
    QJsonObject spaced = doc;
    spaced.insert("sectionId", " s1 ");
    const QJsonObject student{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}};
    QTest::newRow("own section") << student << doc << "exam" << true;
    QTest::newRow("untyped on the quiz tab") << student << doc << "quiz" << false;
    QTest::newRow("quiz on the quiz tab") << student << quiz << "quiz" << true;
    QTest::newRow("quiz on the exam tab") << student << quiz << "exam" << false;
    // Blanks around the section id are ignored for students, whereas matchesManagerChoice refuses
    // such a document.
    QTest::newRow("trimmed section") << student << spaced << "exam" << true;
    QTest::newRow("another section") << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionId", "s2"}} << doc << "exam" << false;
    // A profile without a section id is matched by section name instead. With neither, as in the
    // next row, nothing matches, so a student without a section does not get the timetables of the
    // whole grade.
    QTest::newRow("by section name") << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}, {"sectionName", QStringLiteral("أ")}} << doc << "exam" << true;
    QTest::newRow("no section at all") << QJsonObject{{"schoolId", "A"}, {"gradeName", "G"}} << doc << "exam" << false;
    QTest::newRow("no school") << QJsonObject{{"gradeName", "G"}, {"sectionId", "s1"}} << doc << "exam" << false;
    QTest::newRow("another grade") << QJsonObject{{"schoolId", "A"}, {"gradeName", "H"}, {"sectionId", "s1"}} << doc << "exam" << false;
}

void TestExamScheduleRules::studentMatching()
{
    QFETCH(QJsonObject, profile);
    QFETCH(QJsonObject, doc);
    QFETCH(QString, type);
    QFETCH(bool, matches);
    // The document goes first and the profile second. Both are QJsonObject, so the compiler would
    // not notice a swap.
    QCOMPARE(matchesStudent(doc, profile, type), matches);
}

void TestExamScheduleRules::studentView()
{
    // The stored text wins over the date: the text says 1 March, the date 1 April, and the trimmed
    // text is shown. Only without a text is the date formatted, and an unreadable date gives an
    // empty string.
    QCOMPARE(shownDate(QJsonObject{{"dateText", " 1/3/2026 "}, {"date", "2026-04-01T00:00:00.000"}}), QStringLiteral("1/3/2026"));
    QCOMPARE(shownDate(QJsonObject{{"date", "2026-04-01T00:00:00.000"}}), QStringLiteral("1/4/2026"));
    QCOMPARE(shownDate(QJsonObject{{"date", "soon"}}), QString());
    QCOMPARE(shownDate(QJsonObject{}), QString());
    const QJsonObject doc{{"items", QJsonArray{QJsonObject{{"date", "2026-03-09T00:00:00.000"}, {"subjectName", "B"}}, 7,
                                               QJsonObject{{"subjectName", "none"}},
                                               QJsonObject{{"date", "2026-03-01T00:00:00.000"}, {"subjectName", "A"}}}}};
    // Undated items lead here, unlike newestFirst, which puts undated documents last. The dated
    // ones follow in ascending order, 1 March before 9 March, and the number 7 is dropped.
    QCOMPARE(texts(detailItems(doc), "subjectName"), (QStringList{"none", "A", "B"}));
    QCOMPARE(itemCount(doc), 4);  // entries that are not maps count on the card
    QCOMPARE(itemCount(QJsonObject{{"items", "x"}}), 0);
}

void TestExamScheduleRules::saveAndPushData()
{
    const QJsonObject data = ExamScheduleService::saveData("quiz", "A", "", "G", "s1", QStringLiteral("بدون شعبة"), "T", QJsonArray{});
    // QJsonObject::keys() returns the keys sorted, hence the alphabetical list. The comparison is
    // exact: an added field fails it, and schoolName must be present even though its value is
    // empty.
    QCOMPARE(data.keys(), (QStringList{"gradeName", "items", "scheduleType", "schoolId", "schoolName", "sectionId", "sectionName", "title"}));
    const QJsonObject push = ExamScheduleService::pushData("123", "A", "G", "s1", "T");
    QCOMPARE(push.value("type").toString(), QStringLiteral("examScheduleUpdate"));
    QCOMPARE(push.value("senderRole").toString(), QStringLiteral("manager"));
    QCOMPARE(push.value("examScheduleId").toString(), QStringLiteral("123"));
    // The anchors make the whole id match: the prefix, exactly 16 digits, then the timetable id
    // "123" that was passed in.
    QVERIFY(QRegularExpression("^examSchedule_\\d{16}_123$").match(push.value("eventId").toString()).hasMatch());
    // Each value has to be a string; a number, boolean or null added to the push data fails here.
    for (const QJsonValue &v : push)
        QVERIFY(v.isString());
}

// Runs the slots with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExamScheduleRules)
#include "test_exam_schedule_rules.moc"
