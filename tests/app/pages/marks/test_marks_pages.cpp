// The marks sheets signed in as a real teacher against the local backend: a teacher enters an exam mark, changes it
// twice and is refused the third change with its message, while the server's change log and the student's push
// exist; a paper saved and corrected leaves its change log and the student's notice; the marks flow opens the
// sheet of an assigned section from the class its structure names.

#include "message_bar_support.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "route_test_support.h"
#include "page_layout_check.h"

#include "pages/grades/teacher_sections_pages.h"
#include "pages/marks/exam_marks_page.h"
#include "pages/marks/paper_quiz_marks_page.h"
#include "pages/marks/teacher_marks_flow_page.h"
#include "pg/pg_connection.h"
#include "sefta_app_routes.h"
#include "services/marks/mark_calculator.h"
#include "shell/routes/marks_routes.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"

#include <QComboBox>
#include <QLabel>
#include <QJsonArray>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QtTest>
#include <QToolButton>

using namespace sefta::test;

namespace {

// Used for the seeded documents, the assignments and the sheet alike. The mark's document id is
// built from it too, so a different spelling in one place would look up another document.
const QString kSubject = QStringLiteral("رياضيات");

// Ids of the seeded school. The roster is the class the students belong to, the subject section is
// the teacher's own section for one subject; the two ids differ on purpose so that a mix-up fails
// a test.
struct Ctx
{
    QString school, roster, subjectSection, student, liveGrade;
    HarnessUser teacher, studentUser, monitor;
};

// One set of data for the whole run, filled by initTestCase. The tests build on each other through
// it, and Qt Test runs them in the order the slots are declared, not the order in which they are
// defined below.
Ctx &ctx()
{
    static Ctx c;
    return c;
}

// Filled by position: the roster comes before the subject section, and as both are strings the
// compiler would not notice a swap.
MarksSheetArgs sheetArgs()
{
    const Ctx &c = ctx();
    return {c.school, QStringLiteral("الأول المتوسط"), QStringLiteral("أ"), c.roster, c.subjectSection, kSubject};
}

// Reads the first column of the first row as a number, so the query has to be a count. It runs as
// superuser to see documents the signed-in teacher may have no right to read, and the values are
// bound as $1, $2 in the order given.
int rows(const char *sql, const QList<QByteArray> &params)
{
    auto db = Backend::shared().superuser();
    sefta::pg::Params p;
    for (const QByteArray &v : params)
        p.push_back(v);
    return db->exec(QByteArray(sql), p).text(0, 0).toInt();
}

// Replaces the whole content as a user would: select, delete, then type. Going through key events
// lets the field's own input rules apply, which setText would pass by.
void type(QLineEdit *field, const QString &text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    // Key by key with the character as the key's text (Arabic digits have no key code of their own).
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    // The edit ends by leaving the field, since a QLineEdit reports that editing is finished when
    // it loses the focus.
    field->clearFocus();
}

// Awaits the button's own task instead of clicking, so on return the save has ended and its result
// can be checked without polling.
void saveAndWait(SeftaBusyButton *button)
{
    apptest::await(button->run());
}

} // namespace

class TestMarksPages : public QObject
{
    Q_OBJECT

private slots:
    // The order of these slots matters: the paper test reads the exam mark 85 that the test before
    // it leaves behind.
    void initTestCase();
    void examMarkChangedTwiceThenRefused();
    void paperCorrectionIsLoggedAndTheStudentTold();
    void rosterComesFromTheStructure();
    void classPageOpensTheExamSheet();
    void flowGradesAndCountsFollowLive();
};

// The grades step shows a renamed grade by its new name and its count pill follows the students, without reopening.
void TestMarksPages::flowGradesAndCountsFollowLive()
{
    const Ctx &c = ctx();
    const QString suffix = uniqueSuffix();
    const QString grade = c.liveGrade;
    // Writes the grade under the id that the teacher's second assignment names, with the name that
    // assignment carries.
    AccessHarness::seed("grades", grade, {{"name", "الثاني المتوسط"}, {"schoolId", c.school}, {"subject", kSubject}});
    const QList<QJsonObject> assignments{QJsonObject{{"schoolId", c.school}, {"gradeId", grade}, {"gradeName", "الثاني المتوسط"},
                                                     {"sectionId", "subj-live-" + c.school}, {"sectionName", "ب"},
                                                     {"subject", kSubject}}};
    auto *page = new MarksFlowStepPage(MarksFlowStepPage::Step::Grades, 0, c.school, QStringLiteral("مدرسة"), {}, {}, assignments);
    SeftaLayoutHost host(page);
    // Searches the page anew on each call, because a live update may replace the labels between
    // two polls.
    const auto titled = [page](const QString &text) {
        for (SeftaClampedText *t : page->findChildren<SeftaClampedText *>())
            if (t->text() == text)
                return true;
        return false;
    };
    // Takes the first pill found, which is enough with a single grade, and gives an empty text
    // while there is none so that the polling goes on.
    const auto count = [page] {
        QLabel *pill = page->findChild<QLabel *>(QStringLiteral("studentCount"));
        return pill ? pill->text() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(titled(QStringLiteral("الثاني المتوسط")), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral("0 طالب"), 10000);
    QCOMPARE(page->cards().size(), 1);
    // A QPointer turns null when its widget is destroyed, so it tells a card that was kept from
    // one that was rebuilt with the same text.
    const QPointer<QWidget> gradeCard = page->cards().first();
    SeftaLayoutCheck::settle();
    SEFTA_VERIFY_LAYOUT(host.page());

    // The student is seeded while the page is open, so the pill can reach 1 only through the
    // followed count.
    AccessHarness::seed("students", "st-live-" + suffix,
                        {{"fullName", "علي حسن"}, {"schoolId", c.school}, {"gradeName", "الثاني المتوسط"}, {"sectionName", "ب"},
                         {"sectionId", "subj-live-" + c.school}});
    // Has the same school, grade and section as the one above but is marked deleted, so of two new
    // documents only one may count.
    AccessHarness::seed("students", "st-gone-" + suffix,
                        {{"fullName", "محذوف"}, {"schoolId", c.school}, {"gradeName", "الثاني المتوسط"}, {"isDeleted", true},
                         {"sectionId", "subj-live-" + c.school}});
    QTRY_COMPARE_WITH_TIMEOUT(count(), QStringLiteral("1 طالب"), 10000);
    // A new count changes the pill of its card, not the card.
    QVERIFY(gradeCard);
    QCOMPARE(page->cards().first(), gradeCard.data());

    // Seeding the same id again renames the grade. The assignments given to the page still hold
    // the old name, so the new title must come from the followed document.
    AccessHarness::seed("grades", grade, {{"name", "الثالث المتوسط"}, {"schoolId", c.school}, {"subject", kSubject}});
    QTRY_VERIFY_WITH_TIMEOUT(titled(QStringLiteral("الثالث المتوسط")), 10000);
    QVERIFY(!titled(QStringLiteral("الثاني المتوسط")));

    // The schools step counts each school's own students (it has no school of its own: it counted none).
    auto *schools = new MarksFlowStepPage(MarksFlowStepPage::Step::Schools, 0, QString(), QString(), {}, {}, assignments);
    TestNavigator schoolsNav(schools);
    const auto schoolCount = [schools] {
        QLabel *pill = schools->findChild<QLabel *>(QStringLiteral("studentCount"));
        return pill ? pill->text() : QString();
    };
    QTRY_VERIFY_WITH_TIMEOUT(schoolCount().endsWith(QStringLiteral(" طالب")), 10000);
    // The number is the part before the first space, as in "1 طالب". The text may pass through 0
    // while the count is still on its way, hence the wait.
    QTRY_VERIFY_WITH_TIMEOUT(schoolCount().section(QLatin1Char(' '), 0, 0).toInt() >= 1, 10000);
}

void TestMarksPages::classPageOpensTheExamSheet()
{
    const Ctx &c = ctx();
    // Made before the click so that it records the arguments with which the exam sheet's route is
    // opened.
    RouteProbe<MarksSheetArgs> probe(SeftaMarksRoutes::examSheet);
    auto *page = new TeacherSectionStudentsPage(QStringLiteral("الأول المتوسط"), QStringLiteral("أ"), kSubject,
                                                QStringLiteral("grade-row"), c.subjectSection, c.roster);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->isLoading(); }));
    // Found by object name, so the test does not depend on the button's label.
    page->findChild<QPushButton *>(QStringLiteral("marks"))->click();
    QTRY_COMPARE(probe.opened.size(), 1);
    const MarksSheetArgs opened = probe.opened.first();
    QCOMPARE(opened.schoolId, c.school);
    // The sheet needs both ids, the roster for its students and the subject section for its marks.
    // Checking them apart catches a page that hands on one of them twice.
    QCOMPARE(opened.sectionId, c.roster);
    QCOMPARE(opened.subjectSectionId, c.subjectSection);
    QCOMPARE(opened.subjectName, kSubject);
}

void TestMarksPages::initTestCase()
{
    // The shared client has to exist before the sign-in at the end, and the routes before the
    // class page opens a sheet.
    SeftaLayoutCheck::useProgramTheme();
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
    Ctx &c = ctx();
    // Every id carries this suffix, so documents left in the database by an earlier run do not
    // enter the counts.
    const QString suffix = uniqueSuffix();
    c.school = "school-" + suffix;
    c.roster = "class-" + suffix;
    c.subjectSection = "subj-" + suffix;
    c.student = "st-" + suffix;
    c.liveGrade = "grade-live-" + suffix;
    // The same owner id stands in the school and in the monitor's account and ties the two
    // together; the monitor's notice is checked after the exam mark changes.
    const QString owner = "owner-" + suffix;
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة"}, {"investorId", owner}});
    // Made before the student's document, which needs the uid of this account. The account in turn
    // names the student's id, so each points to the other.
    c.studentUser = AccessHarness::makeUser({{"role", "student"}, {"schoolId", c.school}, {"studentId", c.student}});
    c.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{c.school}}, {"monitorInvestorId", owner}});
    AccessHarness::seed("students", c.student,
                        {{"fullName", "سعد ناصر"}, {"schoolId", c.school}, {"gradeName", "الأول المتوسط"}, {"sectionId", c.roster},
                         {"sectionName", "أ"}, {"userUid", c.studentUser.uid}});
    // This document joins the two section ids: it is stored under the subject section and names
    // the roster. The roster test relies on that field to get from one to the other.
    AccessHarness::seed("sections", c.subjectSection, {{"name", "أ"}, {"schoolId", c.school}, {"rosterSectionId", c.roster},
                                                      {"subject", kSubject}, {"gradeId", "grade-row"}});
    // The first assignment belongs to the class whose marks are entered, the second to the grade
    // that the live flow test seeds later on.
    c.teacher = AccessHarness::makeUser(
        {{"role", "teacher"}, {"fullName", "أستاذ سالم"}, {"schoolIds", QJsonArray{c.school}},
         {"assignments", QJsonArray{QJsonObject{{"schoolId", c.school}, {"gradeId", "grade-row"}, {"gradeName", "الأول المتوسط"},
                                                {"sectionId", c.subjectSection}, {"sectionName", "أ"}, {"subject", kSubject}},
                                    QJsonObject{{"schoolId", c.school}, {"gradeId", c.liveGrade}, {"gradeName", "الثاني المتوسط"},
                                                {"sectionId", "subj-live-" + c.school}, {"sectionName", "ب"}, {"subject", kSubject}}}}});
    // Comes last because the account must exist first; the pages below then act as this teacher.
    apptest::signIn(apptest::DbUser{c.teacher.uid, QString(), c.teacher.token});
}

void TestMarksPages::examMarkChangedTwiceThenRefused()
{
    const Ctx &c = ctx();
    TeacherExamBulkMarksPage page(sheetArgs());
    page.show();
    QVERIFY(apptest::waitUntil([&] { return page.sheet().loaded(); }));
    page.fieldChoice()->setCurrentIndex(2);   // نصف السنة
    QCOMPARE(page.sheet().currentKey(), QStringLiteral("midYear"));
    QLineEdit *entry = page.entryOf(c.student);
    QVERIFY(entry);
    QCOMPARE(entry->accessibleName(), QStringLiteral("درجة سعد ناصر"));
    const QString docId = SeftaMarks::documentId(c.subjectSection, kSubject, c.student);
    // Reads the stored mark straight from the document, not from the page. A missing mark gives -1
    // and so cannot be taken for a stored 0.
    const auto storedMark = [&] { return AccessHarness::dataOf("marks/" + docId).value("marks").toObject().value("midYear").toInt(-1); };

    // The first entry is not a change. The marks go 75, then 80 as the first change and 85 as the
    // second, so 90 is the third and is refused.
    type(entry, "75");
    saveAndWait(page.saveButton());
    QVERIFY(said(&page, QStringLiteral("تم حفظ نصف السنة لـ 1 طالب.")));
    QCOMPARE(storedMark(), 75);
    // The title bar's save runs the same save.
    type(entry, "80");
    QVERIFY(page.barSaveButton()->isEnabled());
    // A click returns before the save has ended, so the stored mark and both buttons are polled.
    // Typing the next mark while the save still ran could mix the two.
    page.barSaveButton()->click();
    QVERIFY(apptest::waitUntil([&] { return storedMark() == 80 && !page.saveButton()->isBusy() && page.barSaveButton()->isEnabled(); }));
    // Typed in Arabic digits and stored as the number 85, so the field's text is converted before
    // it is sent.
    type(entry, QStringLiteral("٨٥"));
    saveAndWait(page.saveButton());
    QCOMPARE(storedMark(), 85);
    type(entry, "90");
    saveAndWait(page.saveButton());
    QVERIFY(said(&page, QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: سعد ناصر. التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة.")));
    // The refusal leaves the second change in the database, while the field below still shows 90:
    // page and store differ here on purpose.
    QCOMPARE(storedMark(), 85);
    QCOMPARE(entry->text(), QStringLiteral("90"));   // the typed value stays for the teacher to see

    // The change log of the second change, written by the server with the teacher from the session.
    QCOMPARE(rows("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'grade_change_logs' "
                  "AND data->>'studentId' = $1 AND data->>'markKey' = 'midYear' AND data->>'oldValue' = '80' "
                  "AND data->>'newValue' = '85' AND data->>'teacherUid' = $2",
                  {c.student.toUtf8(), c.teacher.uid.toUtf8()}),
             1);
    // The monitor's notice, and the student's pushes with their own event ids.
    QCOMPARE(rows("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'notifications' "
                  "AND data->>'monitorUid' = $1 AND data->>'type' = 'gradeChange'",
                  {c.monitor.uid.toUtf8()}),
             1);
    // Counts distinct event ids, so several deliveries of one event count once. The saves of 75,
    // 80 and 85 make three, the refused 90 adds none.
    QCOMPARE(rows("SELECT count(DISTINCT data->'data'->>'eventId') FROM public.sefta_documents WHERE collection_path = "
                  "'push_deliveries' AND data->>'recipientUid' = $1 AND data->'data'->>'type' = 'marks'",
                  {c.studentUser.uid.toUtf8()}),
             3);
}

void TestMarksPages::paperCorrectionIsLoggedAndTheStudentTold()
{
    const Ctx &c = ctx();
    PaperQuizMarksPage page(PaperQuizSheet::Kind::Paper, sheetArgs());
    page.show();
    // The score field appears only once the class list has loaded, and typing needs it to exist.
    QVERIFY(apptest::waitUntil([&] { return page.scoreOf(c.student) != nullptr; }));
    type(page.descriptionField(), QStringLiteral("ورقة الشهر"));
    type(page.fullMarkField(), "10");
    type(page.scoreOf(c.student), "7");
    saveAndWait(page.saveButton());
    QVERIFY(said(&page, QStringLiteral("تم حفظ درجات ورقة رقم 1 لـ 1 طالب")));
    QVERIFY(page.sheet().saved());
    // The sheet stays on the paper just saved, so a second save corrects paper 1 and does not
    // start paper 2; the log's key paper1 confirms it.
    type(page.scoreOf(c.student), "8");
    saveAndWait(page.saveButton());
    // A paper's log keeps score and full mark together, so the change from 7 to 8 reads '7 / 10'
    // and '8 / 10'.
    QCOMPARE(rows("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'grade_change_logs' "
                  "AND data->>'studentId' = $1 AND data->>'markKey' = 'paper1' AND data->>'oldValue' = '7 / 10' "
                  "AND data->>'newValue' = '8 / 10'",
                  {c.student.toUtf8()}),
             1);
    // The first save and the correction each tell the student, which makes two notices.
    QCOMPARE(rows("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'notifications' "
                  "AND data->>'studentId' = $1 AND data->>'type' = 'paperMark' AND data->>'userUid' = $2",
                  {c.student.toUtf8(), c.studentUser.uid.toUtf8()}),
             2);
    // The exam marks of the same document are untouched by the paper saves.
    const QString docId = SeftaMarks::documentId(c.subjectSection, kSubject, c.student);
    // The 85 was left by the exam test, so this line fails when the paper test is run by itself.
    QCOMPARE(AccessHarness::dataOf("marks/" + docId).value("marks").toObject().value("midYear").toInt(), 85);
}

void TestMarksPages::rosterComesFromTheStructure()
{
    const Ctx &c = ctx();
    const QJsonObject assignment{{"schoolId", c.school}, {"sectionId", c.subjectSection}, {"sectionName", "أ"}};
    // The assignment names the subject section. The answer has to be the roster that the section's
    // document points to, not the id that was passed in.
    QCOMPARE(apptest::await(MarksFlowStepPage::rosterOf(assignment, c.school, QStringLiteral("الأول المتوسط"))), c.roster);
    // A section that names no class and whose name has no live student gives no class list.
    const QJsonObject orphan{{"schoolId", c.school}, {"sectionId", "nothing"}, {"sectionName", "ي"}};
    QVERIFY(apptest::await(MarksFlowStepPage::rosterOf(orphan, c.school, QStringLiteral("الأول المتوسط"))).isEmpty());
}

// Widgets are shown and typed into, so this needs the full application object and not the one
// without a GUI.
QTEST_MAIN(TestMarksPages)
#include "test_marks_pages.moc"
