// The exam, paper and quiz sheets against the local backend as a signed-in teacher: a save is one request, read back
// by a sheet opened afresh; a full mark and a score keep the form they were typed in (10.0 stays 10.0) on the
// sheet's history, when a paper is opened again and in the student's fraction; older entries that carry the
// numbers alone still read.

#include "access_harness.h"
#include "app_test_support.h"
#include "sefta_error_of.h"
#include "services/marks/exam_marks_sheet.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/paper_quiz_sheet.h"
#include "services/marks/quiz_score_input.h"

#include <QJsonArray>
#include <QtTest>

using namespace sefta::test;

namespace {

// Runs the exam, paper and quiz sheets against the local backend, with one school, one teacher and
// two students that `initTestCase` seeds. The ids live in one shared `Ctx`, and its `args()` opens
// each sheet on the same section and subject. A test usually loads a sheet, types into it, starts
// a request log just before the save or deletion, and then checks the result through a second
// sheet or the stored document. What one test writes stays for the next, so the paper and quiz
// tests find their sessions by number and not by position.
const QString kSubject = QStringLiteral("رياضيات");

// Filled once by `initTestCase` and only read afterwards. `roster` is the section the students sit
// in, while `subjectSection` is the one marks documents are keyed by.
struct Ctx
{
    QString school, roster, subjectSection, st1, st2;
    HarnessUser teacher;
    // The values are positional, and the grade and section names must equal the ones seeded in
    // `initTestCase`.
    MarksSheetArgs args() const { return {school, QStringLiteral("الأول"), QStringLiteral("أ"), roster, subjectSection, kSubject}; }
};

// The static is local to the function, so its strings are built on the first call and not during
// program start-up.
Ctx &ctx()
{
    static Ctx c;
    return c;
}

// Adds one for each logged method whose bytes equal `method`. `QByteArray` compares contents here,
// not pointers.
int requestsOf(const apptest::RequestLog &log, const char *method)
{
    int n = 0;
    for (const QByteArray &m : log.methods)
        n += m == method;
    return n;
}

} // namespace

// Qt Test calls the private slots in the order they are declared, with `initTestCase` before the
// tests, so moving a slot changes which documents already exist when it runs.
class TestMarksSheetsBackend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void examSaveIsOneRequest();
    // Qt Test pairs this with the slot of the same name without `_data` and runs that slot once
    // per row.
    void typedNumbersKeepTheirForm_data();
    void typedNumbersKeepTheirForm();
    void olderEntriesStillRead();
    void paperDeletionIsOneRequest();
};

// The client has to exist before anything is seeded, and the sign-in comes last because it needs
// the uid and token of the user made just above it.
void TestMarksSheetsBackend::initTestCase()
{
    apptest::initSharedClient();
    Ctx &c = ctx();
    const QString s = uniqueSuffix();
    c.school = "sch-" + s;
    c.roster = "class-" + s;
    c.subjectSection = "subj-" + s;
    c.st1 = "st1-" + s;
    c.st2 = "st2-" + s;
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة"}});
    AccessHarness::seed("sections", c.roster, {{"name", "أ"}, {"schoolId", c.school}, {"gradeName", "الأول"}});
    // `rosterSectionId` links the subject section to the roster. The students below carry only the
    // roster's id, so a sheet for the subject section has to reach them through this link.
    AccessHarness::seed("sections", c.subjectSection, {{"name", "أ"}, {"schoolId", c.school}, {"gradeName", "الأول"},
                                                       {"rosterSectionId", c.roster}});
    for (const auto &[id, name] : {std::pair{c.st1, QStringLiteral("أحمد")}, std::pair{c.st2, QStringLiteral("بكر")}})
        AccessHarness::seed("students", id, {{"fullName", name}, {"schoolId", c.school}, {"gradeName", "الأول"},
                                             {"sectionId", c.roster}, {"sectionName", "أ"}});
    // Names both section ids and the subject, matching what `args()` hands to the sheets.
    const QJsonObject assignment{{"schoolId", c.school}, {"gradeId", "grade-row"}, {"gradeName", "الأول"},
                                 {"sectionId", c.subjectSection}, {"rosterSectionId", c.roster}, {"sectionName", "أ"},
                                 {"subject", kSubject}};
    c.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "أستاذ"}, {"schoolIds", QJsonArray{c.school}},
                                         {"assignments", QJsonArray{assignment}}});
    apptest::signIn(apptest::DbUser{c.teacher.uid, QString(), c.teacher.token});
}

// Follows one field, `f1Month1`, through its first entry, two allowed changes and a refused third,
// with a second month saved in between to give the average two marks.
void TestMarksSheetsBackend::examSaveIsOneRequest()
{
    const Ctx &c = ctx();
    ExamMarksSheet sheet(c.args());
    apptest::await(sheet.load());
    QCOMPARE(sheet.students().size(), 2);
    sheet.setCurrentKey("f1Month1");
    sheet.setEntry(c.st1, "80");
    sheet.setEntry(c.st2, "75");
    // Created after the load, so the count below covers the save alone: two students, one request.
    apptest::RequestLog log;
    QCOMPARE(apptest::await(sheet.save()), QStringLiteral("تم حفظ الفصل الأول - الشهر الأول لـ 2 طالب."));
    QCOMPARE(log.count(), 1);
    // The sheet holds what the server stored; a second change of both, and the first-term average comes from it.
    sheet.setCurrentKey("f1Month2");
    sheet.setEntry(c.st1, "75");
    sheet.setEntry(c.st2, "70");
    apptest::await(sheet.save());
    // st1 has 80 and 75, a mean of 77.5 that is expected as 78. `toInt()` returns 0 for a number
    // with a fraction, so an unrounded average would fail too.
    QCOMPARE(sheet.document(c.st1).value("marks").toObject().value("firstSemesterAverage").toInt(), 78);
    ExamMarksSheet again(c.args());
    apptest::await(again.load());
    // `entry` answers for the current key, so the key is set before reading.
    again.setCurrentKey("f1Month1");
    QCOMPARE(again.entry(c.st1), QStringLiteral("80"));
    QCOMPARE(again.entry(c.st2), QStringLiteral("75"));
    // Two changes of st1's field use its limit; the third is refused for everybody, with nothing written.
    for (const char *v : {"81", "82"}) {
        // Takes st1 from 80 to 81, then from 81 to 82, each with its own save, since changes are
        // counted per save.
        again.setEntry(c.st1, v);
        apptest::await(again.save());
    }
    again.setEntry(c.st1, "83");
    // This would be st2's first change to the field, so only st1's entry can be the cause of the
    // refusal.
    again.setEntry(c.st2, "60");
    QVERIFY(sefta::test::seftaErrorOf([&] { apptest::await(again.save()); }).startsWith(ExamMarksSheet::blockedPrefix));
    // Read from the stored document and not from the sheet, which still holds the typed 60. A
    // partial write would show 60 here in place of 75.
    QCOMPARE(AccessHarness::dataOf("marks/" + SeftaMarks::documentId(c.subjectSection, kSubject, c.st2))
                 .value("marks").toObject().value("f1Month1").toInt(), 75);
}

// Each row gives what is typed and then what must be shown, for the full mark and the score.
void TestMarksSheetsBackend::typedNumbersKeepTheirForm_data()
{
    QTest::addColumn<QString>("fullMark");
    QTest::addColumn<QString>("score");
    QTest::addColumn<QString>("shownFullMark");
    QTest::addColumn<QString>("shownScore");
    QTest::newRow("10") << "10" << "5" << "10" << "5";
    // Going through a plain number would turn 10.0 into 10, so this row passes only if the typed
    // text is kept.
    QTest::newRow("10.0") << "10.0" << "9.0" << "10.0" << "9.0";
    QTest::newRow("7.5") << "7.5" << "7.5" << "7.5" << "7.5";
    // Guards whole numbers: dropping trailing zeros without looking for a decimal point would turn
    // 100 into 1.
    QTest::newRow("100") << "100" << "100" << "100" << "100";
    // The full mark uses the Arabic decimal separator and the score an ordinary comma. Both come
    // back in Latin digits with a point, the trailing zero still there.
    QTest::newRow("typed in Arabic digits with a comma") << QStringLiteral("١٠٫٠") << QStringLiteral("٨,٠") << "10.0" << "8.0";
}

// Runs each row for a paper and for a quiz, and reads the result in three places: the list of
// sessions, the reopened sheet and the student's stored entry.
void TestMarksSheetsBackend::typedNumbersKeepTheirForm()
{
    QFETCH(QString, fullMark);
    QFETCH(QString, score);
    QFETCH(QString, shownFullMark);
    QFETCH(QString, shownScore);
    const Ctx &c = ctx();
    for (const PaperQuizSheet::Kind kind : {PaperQuizSheet::Kind::Paper, PaperQuizSheet::Kind::Quiz}) {
        PaperQuizSheet sheet(kind, c.args());
        apptest::await(sheet.load());
        // Taken before the save, because it is the only handle the later checks have on this
        // session among those left by earlier rows.
        const int number = sheet.number();
        sheet.setDescription(QStringLiteral("ورقة"));
        sheet.setFullMarkText(fullMark);
        sheet.setScore(c.st1, score);
        apptest::RequestLog log;
        apptest::await(sheet.save(false));
        // Only POST requests are counted here, unlike the exam and deletion tests, which count
        // every request.
        QCOMPARE(requestsOf(log, "POST"), 1);

        PaperQuizSheet again(kind, c.args());
        apptest::await(again.load());
        const QList<PaperQuizSheet::Summary> sessions = again.sessions();
        const auto it = std::find_if(sessions.begin(), sessions.end(), [number](const auto &s) { return s.number == number; });
        // Must come before `it` is dereferenced; a failed `QVERIFY` leaves the test at once.
        QVERIFY(it != sessions.end());
        QCOMPARE(it->maxScoreText, shownFullMark);   // the history card
        again.openExisting(*it);
        QCOMPARE(again.fullMarkText(), shownFullMark);
        QCOMPARE(again.score(c.st1), shownScore);
        // The student's fraction reads the stored document the same way.
        const QString list = kind == PaperQuizSheet::Kind::Paper ? QStringLiteral("paperMarks") : QStringLiteral("quizzes");
        const QJsonObject stored = AccessHarness::dataOf("marks/" + SeftaMarks::documentId(c.subjectSection, kSubject, c.st1));
        const std::optional<QJsonObject> entry = QuizEntries::find(stored.value(list), number);
        QVERIFY(entry);
        // `shown` is given the plain field name and picks the form to display. For the row 10.0
        // the label is "9.0 من 10.0".
        QCOMPARE(QuizEntries::fractionLabel(QuizEntries::shown(*entry, "score"), QuizEntries::shown(*entry, "maxScore")),
                 shownScore + QStringLiteral(" من ") + shownFullMark);
    }
}

// Seeds a quiz document for st2 directly, bypassing the sheet's save, so that the entries can have
// shapes a save of today might not produce.
void TestMarksSheetsBackend::olderEntriesStillRead()
{
    const Ctx &c = ctx();
    // Entries stored before the typed form was kept: numbers alone, a full mark stored as a text, and a typed form
    // that disagrees with its number (the number wins).
    const QString docId = SeftaMarks::documentId(c.subjectSection, kSubject, c.st2);
    QJsonObject doc{{"studentId", c.st2}, {"studentName", "بكر"}, {"sectionId", c.subjectSection},
                    {"subjectSectionId", c.subjectSection}, {"subjectName", kSubject}, {"schoolId", c.school}};
    doc.insert("quizzes", QJsonArray{
        QJsonObject{{"quizNumber", 901}, {"score", 7}, {"maxScore", 10}, {"status", "graded"}},
        QJsonObject{{"quizNumber", 902}, {"score", 7.5}, {"maxScore", "20.0"}, {"status", "graded"}},
        QJsonObject{{"quizNumber", 903}, {"score", 4}, {"scoreText", "5.0"}, {"maxScore", 10}, {"maxScoreText", "10.0"}}});
    // The id comes from the same `documentId` call the other tests use to find a marks document,
    // so the sheet finds the seeded entries.
    AccessHarness::seed("marks", docId, doc);
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Quiz, c.args());
    apptest::await(sheet.load());
    // Keyed by number, so the checks depend neither on the order of the sessions nor on quizzes
    // saved by earlier rows.
    QHash<int, PaperQuizSheet::Summary> byNumber;
    for (const PaperQuizSheet::Summary &s : sheet.sessions())
        byNumber.insert(s.number, s);
    QCOMPARE(byNumber.value(901).maxScoreText, QStringLiteral("10"));
    QCOMPARE(byNumber.value(902).maxScoreText, QStringLiteral("20.0"));
    // Here 10 and "10.0" are the same number, so the typed form is shown.
    QCOMPARE(byNumber.value(903).maxScoreText, QStringLiteral("10.0"));
    sheet.openExisting(byNumber.value(903));
    // 4 and "5.0" disagree, so the score is shown from the number.
    QCOMPARE(sheet.score(c.st2), QStringLiteral("4"));
    sheet.openExisting(byNumber.value(902));
    // The same sheet now holds quiz 902, so opening a session must replace the scores of the one
    // opened before.
    QCOMPARE(sheet.score(c.st2), QStringLiteral("7.5"));
}

// Saves a paper first so that there is something to delete, then checks the message, the request
// count, the sheet's next number and the stored document.
void TestMarksSheetsBackend::paperDeletionIsOneRequest()
{
    const Ctx &c = ctx();
    PaperQuizSheet sheet(PaperQuizSheet::Kind::Paper, c.args());
    apptest::await(sheet.load());
    const int number = sheet.number();
    sheet.setDescription(QStringLiteral("للحذف"));
    sheet.setFullMarkText("10");
    sheet.setScore(c.st1, "3");
    apptest::await(sheet.save(false));
    apptest::RequestLog log;
    QCOMPARE(apptest::await(sheet.deleteCurrent()),
             QStringLiteral("تم حذف ورقة رقم ") + QString::number(number) + QStringLiteral(". الورقة الجديدة ستأخذ أول رقم متاح تلقائياً."));
    QCOMPARE(log.count(), 1);
    // The deleted number is free again, so the sheet offers it for the next paper.
    QCOMPARE(sheet.number(), number);
    const QJsonObject stored = AccessHarness::dataOf("marks/" + SeftaMarks::documentId(c.subjectSection, kSubject, c.st1));
    QVERIFY(!QuizEntries::find(stored.value("paperMarks"), number));
}

// Runs without a GUI application but still with an event loop. The moc file is included below
// because the `Q_OBJECT` class is defined in this source file.
QTEST_GUILESS_MAIN(TestMarksSheetsBackend)
#include "test_marks_sheets_backend.moc"
