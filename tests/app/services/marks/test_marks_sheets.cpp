// The exam, paper and quiz sheets over an in-memory store: the changes a save writes (in one save, whole or not at
// all), the edit limit judged again on the stored documents, marks over 100 refused by name, paper and quiz saves that write only their own list,
// emptied scores, numbering, deletion, and the failure messages.

#include "memory_marks_store.h"
#include "sefta_error_of.h"
#include "app_test_support.h"
#include "core/sefta_error.h"
#include "services/marks/exam_marks_sheet.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/paper_quiz_sheet.h"

#include <QJsonArray>
#include <QtTest>

#include <qcorotask.h>

#include <functional>

namespace {

using FakeStore = MemoryMarksStore;

// The awaited task's value, or its error raised again (the shared test wrappers of QCoro's waitFor).
template <typename T>
T run(QCoro::Task<T> task)
{
    return apptest::await(std::move(task));
}

// Task<> is Task<void>; being no template, this overload is the one chosen for it.
void run(QCoro::Task<> task)
{
    apptest::await(std::move(task));
}

// The subject carries spaces around it, so the tests also show that the ids and the stored
// subjectName are trimmed. The two sections are different things: class-1 picks the students,
// subj-1 goes into the marks document's id.
const MarksSheetArgs kArgs{"school-1", QStringLiteral("الأول المتوسط"), QStringLiteral("أ"), "class-1", "subj-1",
                           QStringLiteral(" رياضيات ")};

QString marksId(const QString &student)
{
    return SeftaMarks::documentId(kArgs.subjectSectionId, kArgs.subjectName, student);
}

// Two live students of class-1 and three who must stay off its list: one deleted, one of another
// class, one of another school with an empty section. st-1 is بكر and st-2 is أحمد, so order by id
// and order by name differ.
void seedStudents(FakeStore &fake)
{
    fake.docs["students"]["st-1"] = QJsonObject{{"fullName", "بكر"}, {"schoolId", "school-1"}, {"sectionId", "class-1"}};
    fake.docs["students"]["st-2"] = QJsonObject{{"fullName", "أحمد"}, {"schoolId", "school-1"}, {"sectionId", "class-1"}};
    fake.docs["students"]["st-gone"] = QJsonObject{{"fullName", "محذوف"}, {"schoolId", "school-1"}, {"sectionId", "class-1"},
                                                   {"isDeleted", true}};
    fake.docs["students"]["st-other"] = QJsonObject{{"fullName", "غيره"}, {"schoolId", "school-1"}, {"sectionId", "class-2"}};
    fake.docs["students"]["st-unplaced"] = QJsonObject{{"fullName", "بلا شعبة"}, {"schoolId", "school-9"}, {"sectionId", ""}};
}

} // namespace

class TestMarksSheets : public QObject
{
    Q_OBJECT

private slots:
    void rosterIsTheLiveClass();
    void emptyRosterIdIsNoClassList();
    void examEditLimit();
    void examRefusesOverHundredByName_data();
    void examRefusesOverHundredByName();
    void examRechecksTheLimitOnStoredDocuments();
    void examKeepsACommitteeChangeMadeAfterLoading();
    void examSaveFailureKeepsEntries();
    void paperSaveWritesOnlyItsList();
    void paperValidation_data();
    void paperValidation();
    void emptiedScoreRemovesEntryOnlyWhenAsked();
    void numberingAndDeletion();
    void quizNeedsNoDescription();
};

void TestMarksSheets::rosterIsTheLiveClass()
{
    FakeStore fake;
    seedStudents(fake);
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    QStringList names;
    for (const QJsonObject &s : sheet.students())
        names << s.value("fullName").toString();
    QCOMPARE(names, (QStringList{QStringLiteral("أحمد"), QStringLiteral("بكر")}));
}

void TestMarksSheets::emptyRosterIdIsNoClassList()
{
    FakeStore fake;
    seedStudents(fake);
    MarksSheetArgs args = kArgs;
    // With id and name both empty there is nothing to find the class by. A search for students
    // whose sectionId equals the empty text would match st-unplaced of school-9, so an empty id
    // has to mean an empty list.
    args.sectionId = QString();
    args.sectionName = QString();
    ExamMarksSheet sheet(args, fake.store());
    run(sheet.load());
    QVERIFY(sheet.students().isEmpty());   // never the unplaced students of every school
}

void TestMarksSheets::examEditLimit()
{
    FakeStore fake;
    seedStudents(fake);
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    sheet.setCurrentKey("midYear");
    // Types a mark for st-1 and saves, returning the message. The same sheet goes through all
    // these saves, so each one is judged against what the one before it stored.
    const auto saveWith = [&](const QString &text) {
        sheet.setEntry("st-1", text);
        return run(sheet.save());
    };
    QCOMPARE(saveWith("75"), QStringLiteral("تم حفظ نصف السنة لـ 1 طالب."));
    // The first value is free: it fills an empty field and starts no counter. Changes of a stored
    // mark count, 75 to 80 as the first and 80 to 85 as the second.
    QVERIFY(!fake.docs["marks"][marksId("st-1")].value("marks").toObject().contains("teacherEditCounts"));
    saveWith(QStringLiteral("٨٠"));
    QCOMPARE(SeftaMarks::editCount(fake.docs["marks"][marksId("st-1")].value("marks").toObject(), "midYear"), 1);
    saveWith("85");
    QCOMPARE(SeftaMarks::editCount(fake.docs["marks"][marksId("st-1")].value("marks").toObject(), "midYear"), 2);
    // The third change, together with a free first value of another student: nothing is written for either.
    sheet.setEntry("st-2", "60");
    // The number of merges is compared as well as the mark, so a merge that rewrote equal values
    // would show too.
    const int before = fake.merges;
    const QString refused = sefta::test::seftaErrorOf([&] { saveWith("90"); });
    QCOMPARE(refused, QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: بكر. التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة."));
    QCOMPARE(fake.merges, before);
    QCOMPARE(fake.docs["marks"][marksId("st-1")].value("marks").toObject().value("midYear").toInt(), 85);
    // Nothing changed: its own message.
    sheet.setEntry("st-1", "85");
    // st-2 still holds the refused 60. Emptied again it matches the store, where st-2 has no mark,
    // and st-1's 85 equals the stored one, so no change is left.
    sheet.setEntry("st-2", "");
    QCOMPARE(sefta::test::seftaErrorOf([&] { run(sheet.save()); }), ExamMarksSheet::nothingToSave);
    // Clearing is a change; switching the field discards what was typed.
    sheet.setCurrentKey("f1Month1");
    QCOMPARE(sheet.entry("st-1"), QString());
}

void TestMarksSheets::examRefusesOverHundredByName_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("999") << "999";
    QTest::newRow("101") << "101";
    // In range but not whole. Exam marks take whole numbers, while the paper sheet below accepts
    // 7,5.
    QTest::newRow("a fraction") << "7.5";
}

void TestMarksSheets::examRefusesOverHundredByName()
{
    QFETCH(QString, typed);
    FakeStore fake;
    seedStudents(fake);
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    // st-2's 50 is good and st-1's entry is not: the zero merges show that one bad entry stops the
    // save for both.
    sheet.setEntry("st-2", "50");
    sheet.setEntry("st-1", typed);
    QCOMPARE(sefta::test::seftaErrorOf([&] { run(sheet.save()); }), QStringLiteral("درجة بكر يجب أن تكون عدداً صحيحاً بين 0 و 100."));
    QCOMPARE(fake.merges, 0);
}

void TestMarksSheets::examRechecksTheLimitOnStoredDocuments()
{
    FakeStore fake;
    seedStudents(fake);
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"marks", QJsonObject{{"f1Month1", 70}, {"teacherEditCounts", QJsonObject{{"f1Month1", 1}}}}}};
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    // Another save of the same teacher (another window) used the last change meanwhile.
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"marks", QJsonObject{{"f1Month1", 72}, {"teacherEditCounts", QJsonObject{{"f1Month1", 2}}}}}};
    // By the loaded count of 1 this is the second change and allowed; by the stored count of 2 it
    // is the third. Judging by the store makes the save fail and leaves the 72 written meanwhile.
    sheet.setEntry("st-1", "75");
    QVERIFY(sefta::test::seftaErrorOf([&] { run(sheet.save()); }).startsWith(ExamMarksSheet::blockedPrefix));
    QCOMPARE(fake.merges, 0);
    QCOMPARE(fake.docs["marks"][marksId("st-1")].value("marks").toObject().value("f1Month1").toInt(), 72);
}

void TestMarksSheets::examKeepsACommitteeChangeMadeAfterLoading()
{
    FakeStore fake;
    seedStudents(fake);
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"marks", QJsonObject{{"f1Month1", 70}}}};
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    // finalExam and paperMarks arrive after loading, so the sheet's copy lacks them. f1Month1 is
    // still the 70 it was loaded with.
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"marks", QJsonObject{{"f1Month1", 70}, {"finalExam", 95}}},
                                                      {"paperMarks", QJsonArray{QJsonObject{{"quizNumber", 1}}}}};
    sheet.setEntry("st-1", "71");
    run(sheet.save());
    const QJsonObject stored = fake.docs["marks"][marksId("st-1")];
    // The save has to change its one field in the document as stored now; writing the loaded marks
    // map back would drop the 95.
    QCOMPARE(stored.value("marks").toObject().value("finalExam").toInt(), 95);
    QCOMPARE(stored.value("marks").toObject().value("f1Month1").toInt(), 71);
    QCOMPARE(stored.value("paperMarks").toArray().size(), 1);
    QCOMPARE(stored.value("subjectName").toString(), QStringLiteral("رياضيات"));
    QCOMPARE(stored.value("subjectSectionId").toString(), QStringLiteral("subj-1"));
}

void TestMarksSheets::examSaveFailureKeepsEntries()
{
    FakeStore fake;
    seedStudents(fake);
    ExamMarksSheet sheet(kArgs, fake.store());
    run(sheet.load());
    sheet.setEntry("st-1", "80");
    sheet.setEntry("st-2", "90");
    // Setting 1 makes the coming save fail, and -1 below lets saves through again.
    fake.failMergeFrom = 1;
    QCOMPARE(sefta::test::seftaErrorOf([&] { run(sheet.save()); }), QStringLiteral("تعذر حفظ الدرجات: انقطع الاتصال"));
    fake.failMergeFrom = -1;
    // A save is written whole or not at all: nobody was written, and the retry writes both.
    QVERIFY(!fake.docs["marks"].contains(marksId("st-1")));
    // Both entries are still pending after the failure, so a retry needs no retyping; a successful
    // save empties the list.
    QCOMPARE(sheet.changes().size(), 2);
    QCOMPARE(run(sheet.save()), QStringLiteral("تم حفظ الفصل الأول - الشهر الأول لـ 2 طالب."));
    QCOMPARE(sheet.changes().size(), 0);
}

void TestMarksSheets::paperSaveWritesOnlyItsList()
{
    FakeStore fake;
    seedStudents(fake);
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"marks", QJsonObject{{"f1Month1", 70}}}, {"sectionName", "أ"}};
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Paper, kArgs, fake.store());
    run(sheet.load());
    QCOMPARE(sheet.number(), 1);
    // The exam sheet changes the marks and the edit counts after the paper sheet loaded.
    fake.beforeFirstMerge = [&] {
        // The document now differs from the one loaded: 75 instead of 70, an edit count and a
        // quiz. A paper save that wrote its loaded copy back would undo all three, and losing the
        // count would give the teacher an extra change.
        fake.docs["marks"][marksId("st-1")].insert("marks", QJsonObject{{"f1Month1", 75},
                                                                       {"teacherEditCounts", QJsonObject{{"f1Month1", 1}}}});
        fake.docs["marks"][marksId("st-1")].insert("quizzes", QJsonArray{QJsonObject{{"quizNumber", 4}}});
    };
    sheet.setDescription(QStringLiteral(" ورقة الشهر "));
    // Arabic digits and a decimal comma are accepted as typed: ١٠ is stored as the number 10, and
    // 7,5 as 7.5.
    sheet.setFullMarkText(QStringLiteral("١٠"));
    sheet.setScore("st-1", "7,5");
    // An absent student needs no score and still counts, which makes the message say 2.
    sheet.setStatus("st-2", PaperQuizSheet::absent);
    QCOMPARE(run(sheet.save(false)), QStringLiteral("تم حفظ درجات ورقة رقم 1 لـ 2 طالب"));
    const QJsonObject stored = fake.docs["marks"][marksId("st-1")];
    QCOMPARE(SeftaMarks::editCount(stored.value("marks").toObject(), "f1Month1"), 1);
    QCOMPARE(stored.value("marks").toObject().value("f1Month1").toInt(), 75);
    QCOMPARE(stored.value("quizzes").toArray().size(), 1);
    const QJsonObject entry = stored.value("paperMarks").toArray().at(0).toObject();
    QCOMPARE(entry.value("score").toDouble(), 7.5);
    QCOMPARE(entry.value("maxScore").toInt(), 10);
    QCOMPARE(entry.value("title").toString(), QStringLiteral("ورقة الشهر"));
    QCOMPARE(entry.value("status").toString(), QStringLiteral("graded"));
    const QJsonObject absentEntry = fake.docs["marks"][marksId("st-2")].value("paperMarks").toArray().at(0).toObject();
    // isNull() is false for an absent key, so this asks for a score that is stored as null, not
    // left out.
    QVERIFY(absentEntry.value("score").isNull());
    QCOMPARE(absentEntry.value("status").toString(), QStringLiteral("absent"));
    QVERIFY(!fake.docs["marks"].contains(marksId("st-gone")));
}

void TestMarksSheets::paperValidation_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("fullMark");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("message");
    QTest::newRow("no description") << "" << "10" << "5" << PaperQuizSheet::descriptionMissing;
    QTest::newRow("no full mark") << "ورقة" << "" << "5" << QStringLiteral("حدد الدرجة الكاملة للورقة أولاً، مثلاً 5 أو 10.");
    QTest::newRow("full mark 0") << "ورقة" << "0" << "5" << QStringLiteral("حدد الدرجة الكاملة للورقة أولاً، مثلاً 5 أو 10.");
    QTest::newRow("over the full mark") << "ورقة" << "10" << "11" << QStringLiteral("درجة بكر يجب أن تكون بين 0 و 10.");
    // 7. has no digit after the point, so it is unreadable and not taken as 7. It is reported in
    // the same words as a score out of range.
    QTest::newRow("unreadable") << "ورقة" << "10" << "7." << QStringLiteral("درجة بكر يجب أن تكون بين 0 و 10.");
    QTest::newRow("nothing entered") << "ورقة" << "10" << "" << PaperQuizSheet::nothingEntered;
}

void TestMarksSheets::paperValidation()
{
    QFETCH(QString, description);
    QFETCH(QString, fullMark);
    QFETCH(QString, score);
    QFETCH(QString, message);
    FakeStore fake;
    seedStudents(fake);
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Paper, kArgs, fake.store());
    run(sheet.load());
    sheet.setDescription(description);
    sheet.setFullMarkText(fullMark);
    // st-2 gets a good score in the rows where st-1 has one, so a refusal must hold back the good
    // score too. In the last row both stay empty, which is what nothingEntered needs.
    sheet.setScore("st-2", score.isEmpty() ? QString() : QStringLiteral("3"));
    if (score.isEmpty())
        sheet.setScore("st-2", QString());
    sheet.setScore("st-1", score);
    QCOMPARE(sefta::test::seftaErrorOf([&] { run(sheet.save(false)); }), message);
    QCOMPARE(fake.merges, 0);
}

void TestMarksSheets::emptiedScoreRemovesEntryOnlyWhenAsked()
{
    FakeStore fake;
    seedStudents(fake);
    const QJsonArray paper{QJsonObject{{"quizNumber", 1}, {"title", "ورقة"}, {"score", 7}, {"status", "graded"}, {"maxScore", 10}}};
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"paperMarks", paper}};
    fake.docs["marks"][marksId("st-2")] = QJsonObject{{"paperMarks", paper}};
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Paper, kArgs, fake.store());
    run(sheet.load());
    // Both students hold paper 1, which makes one session, since entries with the same number are
    // gathered over the class.
    QCOMPARE(sheet.sessions().size(), 1);
    sheet.openExisting(sheet.sessions().at(0));
    QCOMPARE(sheet.score("st-1"), QStringLiteral("7"));
    sheet.setScore("st-1", QString());
    // بكر is listed because a stored score was emptied on the sheet; st-2 still has its 7 and is
    // not.
    QCOMPARE(sheet.clearedStudents(), QStringList{QStringLiteral("بكر")});
    // false keeps the stored entry and true deletes it. The emptied score stays pending between
    // the two saves, so the second one can still remove the entry. That save counts st-2's 7 as
    // saved and st-1's entry as deleted.
    run(sheet.save(false));
    QCOMPARE(fake.docs["marks"][marksId("st-1")].value("paperMarks").toArray().size(), 1);
    QCOMPARE(run(sheet.save(true)), QStringLiteral("تم حفظ درجات ورقة رقم 1 لـ 1 طالب، وحُذفت درجة 1 طالب"));
    QCOMPARE(fake.docs["marks"][marksId("st-1")].value("paperMarks").toArray().size(), 0);
    QCOMPARE(fake.docs["marks"][marksId("st-2")].value("paperMarks").toArray().size(), 1);
}

void TestMarksSheets::numberingAndDeletion()
{
    FakeStore fake;
    seedStudents(fake);
    const auto entry = [](int n) { return QJsonObject{{"quizNumber", n}, {"title", "ورقة"}, {"score", 1}, {"maxScore", "10.0"}}; };
    fake.docs["marks"][marksId("st-1")] = QJsonObject{{"paperMarks", QJsonArray{entry(1), entry(2), entry(3)}}};
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Paper, kArgs, fake.store());
    run(sheet.load());
    // 1, 2 and 3 are taken, so the first free number is 4.
    QCOMPARE(sheet.number(), 4);
    QCOMPARE(sheet.sessions().at(0).maxScoreText, QStringLiteral("10.0"));
    sheet.openExisting(sheet.sessions().at(1));   // paper 2
    QCOMPARE(sheet.number(), 2);
    QCOMPARE(run(sheet.deleteCurrent()),
             QStringLiteral("تم حذف ورقة رقم 2. الورقة الجديدة ستأخذ أول رقم متاح تلقائياً."));
    // Paper 3 keeps its number and the gap becomes the first free one: the sheet is again on 2,
    // now for a new paper.
    QCOMPARE(sheet.number(), 2);
    QCOMPARE(fake.docs["marks"][marksId("st-1")].value("paperMarks").toArray().size(), 2);
    sheet.setDescription("جديدة");
    sheet.setFullMarkText("5");
    sheet.setScore("st-2", "5");
    run(sheet.save(false));
    sheet.startNew();
    // The new paper 2 is held by st-2, papers 1 and 3 by st-1. Numbers are taken across the class,
    // so the next one is 4, not a number that is free for one student alone.
    QCOMPARE(sheet.number(), 4);
    // Deleting a paper nobody holds.
    PaperQuizSheet other(PaperQuizSheet::Kind::Paper, kArgs, fake.store());
    run(other.load());
    // A summary built by hand opens a paper that no document holds. Deleting it raises no error:
    // the result is a message of its own.
    PaperQuizSheet::Summary ghost;
    ghost.number = 9;
    other.openExisting(ghost);
    QCOMPARE(run(other.deleteCurrent()), QStringLiteral("لم توجد درجات محفوظة لهذه الورقة."));
}

void TestMarksSheets::quizNeedsNoDescription()
{
    FakeStore fake;
    seedStudents(fake);
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Quiz, kArgs, fake.store());
    run(sheet.load());
    sheet.setFullMarkText("5");
    sheet.setScore("st-1", "5");
    // No description was set, which would stop a paper with descriptionMissing.
    QCOMPARE(run(sheet.save(false)), QStringLiteral("تم حفظ درجات كوز رقم 1 لـ 1 طالب"));
    const QJsonObject e = fake.docs["marks"][marksId("st-1")].value("quizzes").toArray().at(0).toObject();
    // The title key is left out entirely, not stored as an empty text. The date was not set
    // either, and today's is written.
    QVERIFY(!e.contains("title"));
    QCOMPARE(e.value("dateText").toString(), PaperQuizSheet::dateText(QDate::currentDate()));
}

QTEST_GUILESS_MAIN(TestMarksSheets)
#include "test_marks_sheets.moc"
