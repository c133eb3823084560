// The committee marks editor: its arithmetic and choices from records given here; against the local backend the
// committee's corrections (stored, recomputed on the server and written to the grade change log), the supervisors'
// read-only view, the server rule of the privileged write as every role, the route from the change log, and the
// page's layout.

#include "access_harness.h"
#include "app_test_support.h"
#include "layout_look_shot.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "pages/oversight/grade_changes_page.h"
#include "pages/results/committee_marks_editor_page.h"
#include "sefta_app_routes.h"
#include "services/results/committee_marks_editor.h"
#include "shell/routes/results_routes.h"
#include "widgets/common/sefta_message_bar.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;
namespace Editor = CommitteeMarksEditor;

namespace {

// The students, their section and the teacher's assignment are seeded with these same two texts,
// and the page's choices are made by them, so a spelling that differed in one place would leave
// the student list empty.
const QString kGrade = QStringLiteral("الرابع الابتدائي");
const QString kSubject = QStringLiteral("رياضيات");

// Ids and users of one run, filled by initTestCase and read by the later tests. The marks behind
// these ids are seeded anew before each test; the users and students stay as they were made.
struct World
{
    QString school, otherSchool, section, s1, s2, s3, legacy;
    HarnessUser committee, otherCommittee, manager, otherManager, teacher, student;
};

// Built at the first call and kept until the program ends, so the helpers and the test class work
// on the same object. Callers that only read bind it to a const reference.
World &world()
{
    static World w;
    return w;
}

// Turns a user made by the harness into the one the app's own client signs in with. The harness's
// seed and dataOf take no user, so checks on stored data do not depend on who is signed in.
void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

// Section, subject and student joined by underscores, the id the page must arrive at by itself.
// The subject stands by its name because the seeded assignment has no subject id; with one, the id
// would take its place, as documentIdsAndRecords shows.
QString markId(const QString &student)
{
    return world().section + "_" + kSubject + "_" + student;
}

// Gives the inner map of marks, not the whole record. Without a marks map it is an empty object,
// so a check that a key is absent passes for a missing record too; tests therefore also compare a
// mark that must be there.
QJsonObject marksOf(const QString &student)
{
    return AccessHarness::dataOf("marks/" + markId(student)).value("marks").toObject();
}

// The change log records of one student, read by the service role.
QList<QJsonObject> logsOf(const QString &student)
{
    return AccessHarness::rowsWhere("grade_change_logs", "studentId", student);
}

// Sets the starting marks of the three students: a complete first term, a single month, and no
// record. The change log is not reset here, so tests that look at it compare counts or search for
// one particular change.
void seedMarks()
{
    const World &w = world();
    // The stored average agrees with the two months: 80 and 85 give 82.5, rounded up to 83.
    // Clearing one month must later make this average disappear.
    AccessHarness::seed("marks", markId(w.s1),
                        {{"studentId", w.s1}, {"schoolId", w.school}, {"subjectName", kSubject}, {"sectionId", w.section},
                         {"subjectSectionId", w.section},
                         {"marks", QJsonObject{{"f1Month1", 80}, {"f1Month2", 85}, {"firstSemesterAverage", 83}}}});
    // One month alone carries no term average, so an average found later in this record can only
    // have come from a write.
    AccessHarness::seed("marks", markId(w.s2),
                        {{"studentId", w.s2}, {"schoolId", w.school}, {"subjectName", kSubject}, {"sectionId", w.section},
                         {"subjectSectionId", w.section}, {"marks", QJsonObject{{"f1Month1", 60}}}});
    // Marks the record as deleted, so that s3 starts without marks even after an earlier test has
    // stored some for this student.
    AccessHarness::seed("marks", markId(w.s3), {{"_deleted", true}});
}

// The page chosen down to the world's section and subject, with the students of the given mark field listed.
void chooseSection(CommitteeMarksEditorPage *page, const QString &field = QStringLiteral("f1Month1"))
{
    const World &w = world();
    // The school and the rows to choose from are there only once the page is ready; choosing
    // earlier would find nothing to choose.
    apptest::await(page->ready());
    QCOMPARE(page->selection().schoolId, w.school);
    // The choices narrow from teacher to grade to section to subject, since each list is drawn
    // from the assignments that fit the choices before it. The order of these calls matters.
    page->chooseTeacher(w.teacher.uid);
    page->chooseGrade(kGrade);
    page->chooseSection(w.section);
    // A subject is chosen by its name and id joined with a bar. The assignment has no subject id,
    // so nothing follows the bar here.
    page->chooseSubject(kSubject + "|");
    QCOMPARE(page->selection().sectionId, w.section);
    QCOMPARE(page->selection().subjectName, kSubject);
    // Choosing the mark field is awaited because it ends with the students and their marks loaded;
    // the boxes can be read only after that.
    apptest::await(page->chooseMarkField(field));
    // A failed check here leaves this helper and not the test that called it. That is why callers
    // look at currentTestFailed before they touch the boxes. The text gives the page's messages,
    // rows and schools, to tell a failed load from an empty choice.
    QVERIFY2(page->students().size() == 3,
             qPrintable(SeftaMessageBar::of(page)->history().join(" / ") + " | rows " + QString::number(page->assignments().size())
                        + " | school " + page->selection().schoolId + " | schools " + QString::number(page->schools().size())));
}

} // namespace

// Qt Test runs the private slots in the order they are declared: initTestCase once, then init
// before each test and before each row of a data table. Slots ending in _data fill the table of
// the test they are named after. The first tests call the editor's functions on records written
// here; the later ones drive pages or the server.
class TestCommitteeMarksEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        // The suffix goes into the ids of the schools, section and students, so records left in
        // the backend by another run are not mixed with these.
        const QString s = uniqueSuffix();
        w.school = "cme-school-" + s;
        w.otherSchool = "cme-other-" + s;
        w.section = "cme-sec-" + s;
        w.s1 = "cme-s1-" + s;
        w.s2 = "cme-s2-" + s;
        w.s3 = "cme-s3-" + s;
        AccessHarness::seed("schools", w.school, {{"name", QStringLiteral("مدرسة دجلة")}});
        AccessHarness::seed("schools", w.otherSchool, {{"name", QStringLiteral("مدرسة أخرى")}});
        // The student numbers are a number, a text and missing on purpose. The page must sort 2
        // and "1" as numbers and put the student without one last, giving s2, s1, s3.
        const QList<std::pair<QString, QJsonObject>> students{
            {w.s1, {{"fullName", QStringLiteral("زينب علي")}, {"studentNumber", 2}}},
            {w.s2, {{"fullName", QStringLiteral("أحمد حسن")}, {"studentNumber", "1"}}},
            {w.s3, {{"fullName", QStringLiteral("باقر سالم")}}},
        };
        // Adds what the three students share. Section id and name are both stored, as a student
        // can be matched to a section by either.
        for (const auto &[id, data] : students) {
            QJsonObject d = data;
            d.insert("schoolId", w.school);
            d.insert("gradeName", kGrade);
            d.insert("sectionId", w.section);
            d.insert("sectionName", QStringLiteral("أ"));
            AccessHarness::seed("students", id, d);
        }
        // The students' section as the school stores it: the server files a new marks record only under a section
        // of the student's school and class.
        AccessHarness::seed("sections", w.section, {{"schoolId", w.school}, {"gradeName", kGrade}, {"name", QStringLiteral("أ")}});
        // The teacher's assignment is what makes the grade, section and subject available on the
        // page. It names the subject without an id, which decides the form of the marks record ids
        // in this test.
        const QJsonArray assignments{QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.section},
                                                 {"sectionName", QStringLiteral("أ")}, {"subject", kSubject}}};
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("مدرس الرياضيات")},
                                             {"schoolIds", QJsonArray{w.school}}, {"assignments", assignments}});
        // The full name is needed later: the change log entry of a removed mark must contain it.
        w.committee = AccessHarness::makeUser({{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة دجلة")},
                                               {"schoolIds", QJsonArray{w.school}}});
        // The same two roles in another school, to show that the role alone does not open this
        // school's marks.
        w.otherCommittee = AccessHarness::makeUser({{"role", "examCommittee"}, {"schoolIds", QJsonArray{w.otherSchool}}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        w.otherManager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.otherSchool}}});
        // This student is s1, while the privileged write below is aimed at the marks of s2.
        w.student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.s1}});
    }

    // Runs before each data row as well, so each role in privilegedWriteAsEveryRole starts from
    // the same 60 and is not helped or hindered by the row before.
    void init() { seedMarks(); }

    // ---- arithmetic and choices

    void readsInput_data()
    {
        // Text that is refused and text that clears the mark both show as -1 in the value column;
        // the valid column tells them apart.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");   // -1: cleared
        QTest::newRow("empty clears") << "  " << true << -1;
        QTest::newRow("a mark") << " 75 " << true << 75;
        // A number above the range is accepted and brought down to 100, whereas a sign or a
        // fraction is refused outright.
        QTest::newRow("over 100 is 100") << "150" << true << 100;
        QTest::newRow("zero") << "0" << true << 0;
        QTest::newRow("arabic digits") << QStringLiteral("٩٥") << true << 95;
        QTest::newRow("a fraction") << "7.5" << false << -1;
        QTest::newRow("a sign") << "-3" << false << -1;
        QTest::newRow("a word") << QStringLiteral("ممتاز") << false << -1;
    }
    void readsInput()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const Editor::Input in = Editor::readInput(text);
        QCOMPARE(in.valid, valid);
        // An absent value becomes -1, which no mark can be. Zero therefore stays a real mark and
        // is not confused with a cleared one.
        QCOMPARE(in.value.value_or(-1), value);
    }

    // Each row gives the stored marks, one edited field and the whole patch expected from it. The
    // patch holds the edited field and the results worked out from it, but not the other stored
    // months.
    void patchRecomputes_data()
    {
        QTest::addColumn<QJsonObject>("stored");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");   // -1: cleared
        QTest::addColumn<QJsonObject>("expected");
        const QJsonValue null(QJsonValue::Null);
        // The mean of 80 and 85 is 82.5 and becomes 83. The second term has no months, so its
        // average is null, and so are the results that build on it.
        QTest::newRow("first term rounds half up")
            << QJsonObject{{"f1Month1", 80}} << "f1Month2" << 85
            << QJsonObject{{"f1Month2", 85}, {"firstSemesterAverage", 83}, {"secondSemesterAverage", null}, {"annualPursuit", null},
                           {"finalAverage", null}, {"level", null}};
        // Terms 70 and 70 with a mid-year of 70 give an annual pursuit of 70; with a final exam of 49 the final
        // average is 59.5, rounded up to 60: "متوسط".
        const QJsonObject year{{"f1Month1", 70}, {"f1Month2", 70}, {"midYear", 70}, {"f2Month1", 70}, {"f2Month2", 70}};
        // The final average is (70 + 49) / 2 = 59.5. The level follows the rounded 60, so rounding
        // has to come before the word is picked.
        QTest::newRow("final 59.5 is 60")
            << year << "finalExam" << 49
            << QJsonObject{{"finalExam", 49}, {"firstSemesterAverage", 70}, {"secondSemesterAverage", 70}, {"annualPursuit", 70},
                           {"finalAverage", 60}, {"level", QStringLiteral("متوسط")}};
        // The same year with its final exam already stored, together with the average and level
        // that came from it.
        QJsonObject withFinal = year;
        withFinal.insert("finalExam", 49);
        withFinal.insert("finalAverage", 60);
        withFinal.insert("level", QStringLiteral("متوسط"));
        // Without the final exam the average and level cannot be worked out. They must be sent as
        // null and not just left out, or the stored 60 and its word would remain. The term
        // averages do not depend on the exam and stay 70.
        QTest::newRow("clearing sends no stale average")
            << withFinal << "finalExam" << -1
            << QJsonObject{{"finalExam", null}, {"firstSemesterAverage", 70}, {"secondSemesterAverage", 70}, {"annualPursuit", 70},
                           {"finalAverage", null}, {"level", null}};
    }
    void patchRecomputes()
    {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QJsonObject, expected);
        // A negative value in the table stands for a cleared mark and is passed as an empty
        // optional. Whole objects are compared, so a key too many fails as well as a wrong number.
        QCOMPARE(Editor::patchFor(stored, field, value < 0 ? std::nullopt : std::optional<int>(value)), expected);
    }

    // The rows stand on both sides of two limits: 49 fails and 50 passes, 89 is still the word
    // below the highest and 90 is the highest.
    void levelWords_data()
    {
        QTest::addColumn<int>("annual");
        QTest::addColumn<int>("finalExam");
        QTest::addColumn<QString>("level");
        QTest::newRow("49") << 49 << 49 << QStringLiteral("راسب");
        QTest::newRow("50") << 50 << 50 << QStringLiteral("مقبول");
        QTest::newRow("89") << 89 << 89 << QStringLiteral("جيد جداً");
        QTest::newRow("90") << 90 << 90 << QStringLiteral("ممتاز");
    }
    void levelWords()
    {
        QFETCH(int, annual);
        QFETCH(int, finalExam);
        QFETCH(QString, level);
        // The same number in all five term marks makes both term averages and the annual pursuit
        // equal to it. With an equal final exam the final average is that number too, for example
        // (89 + 89) / 2 = 89, so no rounding blurs the limit.
        const QJsonObject stored{{"f1Month1", annual}, {"f1Month2", annual}, {"midYear", annual}, {"f2Month1", annual}, {"f2Month2", annual}};
        QCOMPARE(Editor::patchFor(stored, "finalExam", finalExam).value("level").toString(), level);
    }

    void choicesFromAssignments()
    {
        // The assignments mix the forms the function must cope with: the subject under "subject"
        // or "subjectName", sections with and without an id, and an entry that is not an object at
        // all.
        const QList<QJsonObject> teachers{
            {{"id", "t2"}, {"fullName", QStringLiteral("ياسر")},
             {"assignments", QJsonArray{QJsonObject{{"schoolId", "A"}, {"gradeName", QStringLiteral("الثاني الابتدائي")},
                                                    {"sectionName", QStringLiteral("ب")}, {"subject", QStringLiteral("علوم")}},
                                        QJsonObject{{"schoolId", "A"}, {"gradeName", QStringLiteral("الأول الابتدائي")},
                                                    {"sectionId", "sec-1"}, {"sectionName", QStringLiteral("أ")},
                                                    {"subjectName", QStringLiteral("عربي")}, {"subjectId", "sub-ar"}},
                                        QJsonObject{{"schoolId", "B"}, {"gradeName", QStringLiteral("الأول الابتدائي")},
                                                    {"sectionName", QStringLiteral("أ")}, {"subject", QStringLiteral("فنية")}},
                                        QJsonObject{{"schoolId", "A"}, {"gradeName", QStringLiteral("الأول الابتدائي")},
                                                    {"sectionName", QStringLiteral("أ")}},
                                        "not a map"}}},
            {{"id", "t1"}, {"name", QStringLiteral("باسم")}, {"isActive", false},
             {"assignments", QJsonArray{QJsonObject{{"schoolId", "A"}, {"gradeName", QStringLiteral("الأول الابتدائي")},
                                                    {"sectionName", QStringLiteral("أ")}, {"subject", QStringLiteral("علوم")}}}}},
        };
        const QList<Editor::Assignment> rows = Editor::assignmentRows(teachers, "A");
        // The switched-off teacher, the other school and the row without a subject are left out; grades in academic order.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(Editor::teachers(rows).size(), 1);
        // The second grade stands first in the input, so this order shows real sorting and not the
        // order of arrival.
        QCOMPARE(Editor::grades(rows, "t2"), (QStringList{QStringLiteral("الأول الابتدائي"), QStringLiteral("الثاني الابتدائي")}));
        // A section known by name only is keyed by its name.
        const QList<Editor::Option> second = Editor::sections(rows, "t2", QStringLiteral("الثاني الابتدائي"));
        QCOMPARE(second.size(), 1);
        QCOMPARE(second.first().id, QStringLiteral("ب"));
        // A section without an id is asked for with an empty id and its name; the next call does
        // the reverse, with the id and no name.
        QCOMPARE(Editor::subjectRows(rows, "t2", QStringLiteral("الثاني الابتدائي"), QString(), QStringLiteral("ب")).size(), 1);
        const QList<Editor::Assignment> first = Editor::subjectRows(rows, "t2", QStringLiteral("الأول الابتدائي"), "sec-1", QString());
        QCOMPARE(first.size(), 1);
        // The value joins name and id with a bar, the form that chooseSubject is given when a
        // section is chosen on the page.
        QCOMPARE(Editor::subjectValue(first.first()), QStringLiteral("عربي|sub-ar"));
    }

    void documentIdsAndRecords()
    {
        Editor::Selection withId;
        withId.sectionId = "sec";
        withId.subjectName = kSubject;
        withId.subjectId = "sub-1";
        // When the subject has an id, the id goes into the document id and the name is left out.
        QCOMPARE(Editor::primaryDocumentId(withId, "st"), QStringLiteral("sec_sub-1_st"));
        Editor::Selection byName;
        byName.sectionName = QStringLiteral("أ");
        byName.subjectName = kSubject;
        // Without a section id its place stays empty and the section's name is not used instead,
        // hence the leading underscore.
        QCOMPARE(Editor::primaryDocumentId(byName, "st"), QStringLiteral("_") + kSubject + "_st");
        // A record without any subject is never taken for the chosen one; another section's record neither.
        QVERIFY(!Editor::recordMatches({{"studentId", "st"}, {"sectionId", "sec"}}, withId));
        QVERIFY(!Editor::recordMatches({{"subjectName", QStringLiteral("علوم")}, {"sectionId", "sec"}}, withId));
        // The right subject is not enough when the record names another section.
        QVERIFY(!Editor::recordMatches({{"subjectName", kSubject}, {"sectionId", "other"}}, withId));
        // The subject may stand under "subject" and the section under "subjectSectionId"; records
        // in either form have to be found.
        QVERIFY(Editor::recordMatches({{"subject", kSubject}, {"subjectSectionId", "sec"}}, withId));
        // A record that names no section is still accepted when its subject id fits: a missing
        // section is no contradiction, a different one is.
        QVERIFY(Editor::recordMatches({{"subjectId", "sub-1"}}, withId));
    }

    void studentsOfTheSection()
    {
        // The cases that decide the list: a student with a number, two without, one of another
        // section whose name is the same, one deleted, and one who has only the section's name.
        const QList<QJsonObject> grade{
            {{"_documentId", "c"}, {"fullName", QStringLiteral("جمال")}, {"sectionId", "s1"}},
            {{"_documentId", "b"}, {"fullName", QStringLiteral("باسل")}, {"sectionId", "s1"}},
            {{"_documentId", "n"}, {"fullName", QStringLiteral("نور")}, {"sectionId", "s1"}, {"studentNumber", 7}},
            {{"_documentId", "x"}, {"fullName", QStringLiteral("أمل")}, {"sectionId", "s2"}, {"sectionName", QStringLiteral("أ")}},
            {{"_documentId", "d"}, {"fullName", QStringLiteral("دعاء")}, {"sectionId", "s1"}, {"isDeleted", true}},
            {{"_documentId", "m"}, {"fullName", QStringLiteral("مريم")}, {"sectionName", QStringLiteral("أ")}},
        };
        QStringList ids;
        for (const QJsonObject &s : Editor::sectionStudents(grade, "s1", QStringLiteral("أ")))
            ids << s.value("_documentId").toString();
        // Numbered students first; the one without a section id is matched by name; another section's id is not.
        QCOMPARE(ids, (QStringList{"n", "b", "c", "m"}));
        // Without a section id the name alone decides. The student of section s2 now counts
        // because her section has that name, while those stored with an id and no section name
        // drop out.
        ids.clear();
        for (const QJsonObject &s : Editor::sectionStudents(grade, QString(), QStringLiteral("أ")))
            ids << s.value("_documentId").toString();
        QCOMPARE(ids, (QStringList{"x", "m"}));
    }

    // ---- against the backend

    void committeeCorrectsMarks()
    {
        const World &w = world();
        signIn(w.committee);
        // The repeated and the unknown school must both vanish, leaving one school, which the page
        // then selects by itself. The second argument is false, so the page can be edited.
        auto *page = new CommitteeMarksEditorPage({w.school, w.school, "no-such-school"}, false);
        SeftaLayoutHost host(page);
        chooseSection(page);
        // The checks in chooseSection cannot end this test. Going on without the students listed
        // would use boxes that may not exist.
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page->schools().size(), 1);
        // Ordered by student number: 1, 2, then the one without a number.
        QCOMPARE(page->students().at(0).value("_documentId").toString(), w.s2);
        // The student with a record shows the stored mark, and the one without a record shows an
        // empty box, not a zero.
        QCOMPARE(page->inputOf(w.s1)->text(), QStringLiteral("80"));
        QCOMPARE(page->inputOf(w.s3)->text(), QString());
        // Every box is the mark of its student to readers (not the student's name, which stands before it).
        QCOMPARE(page->inputOf(w.s1)->accessibleName(), QStringLiteral("درجة زينب علي"));

        // Nothing typed: nothing written.
        apptest::await(page->saveAll());
        QVERIFY(saidOn(page, CommitteeMarksEditorPage::noChangesText));

        // s1 emptied, s2 typed 150, s3 without any marks record gets one under the section, subject and student.
        page->inputOf(w.s1)->setText(QString());
        page->inputOf(w.s2)->setText("150");
        page->inputOf(w.s3)->setText("90");
        apptest::await(page->saveAll());
        QVERIFY(saidOn(page, QStringLiteral("تم حفظ درجات 3 طالب بنجاح.")));
        // After saving, the box shows the mark as stored, 100, and not the 150 that was typed.
        QCOMPARE(page->inputOf(w.s2)->text(), QStringLiteral("100"));

        const QJsonObject m1 = marksOf(w.s1);
        // The cleared key is gone from the record and not stored as zero. The other month must
        // survive, which shows that the patch is merged into the stored marks and does not replace
        // them.
        QVERIFY(!m1.contains("f1Month1"));
        QCOMPARE(m1.value("f1Month2").toInt(), 85);
        QVERIFY2(!m1.contains("firstSemesterAverage"), "a cleared mark leaves no stale average");
        QCOMPARE(marksOf(w.s2).value("f1Month1").toInt(), 100);
        // The new record is read whole, because it must also name its student and school and not
        // just hold the mark.
        const QJsonObject doc3 = AccessHarness::dataOf("marks/" + markId(w.s3));
        QCOMPARE(doc3.value("marks").toObject().value("f1Month1").toInt(), 90);
        QCOMPARE(doc3.value("studentId").toString(), w.s3);
        QCOMPARE(doc3.value("schoolId").toString(), w.school);

        // Each change is in the grade change log, named after the committee.
        bool removed = false;
        // The log is searched for the one entry that fits the removal, from 80 to null, as its
        // order is not relied on. Its name field must contain the committee's full name, although
        // the field is called teacherName.
        for (const QJsonObject &log : logsOf(w.s1))
            if (log.value("markKey") == "f1Month1" && log.value("operation") == QStringLiteral("حذف")
                && log.value("oldValue").toInt() == 80 && log.value("newValue").isNull())
                removed = log.value("teacherName").toString().contains(QStringLiteral("لجنة دجلة"));
        QVERIFY(removed);
        bool replaced = false;
        // The log holds the mark as stored: 60 replaced by 100, not by the typed 150. The school
        // is checked too, since the log can be read by school.
        for (const QJsonObject &log : logsOf(w.s2))
            replaced = replaced || (log.value("oldValue").toInt() == 60 && log.value("newValue").toInt() == 100
                                    && log.value("operation") == QStringLiteral("استبدال") && log.value("schoolId") == w.school);
        QVERIFY(replaced);
        bool entered = false;
        // A mark entered where none was before has its own operation word, different from the one
        // for a replaced mark.
        for (const QJsonObject &log : logsOf(w.s3))
            entered = entered || (log.value("newValue").toInt() == 90 && log.value("operation") == QStringLiteral("إدخال"));
        QVERIFY(entered);

        // The same values again: nothing to write.
        apptest::await(page->saveAll());
        QVERIFY(saidOn(page, CommitteeMarksEditorPage::noChangesText));
    }

    // One unusable text stops the whole save. The mark typed for s2 is valid and s2 stands before
    // s1 in the list, yet it stays 60, so the boxes are all checked before the first write.
    void aTextThatIsNoMarkWritesNothing()
    {
        const World &w = world();
        signIn(w.committee);
        auto *page = new CommitteeMarksEditorPage({w.school}, false);
        SeftaLayoutHost host(page);
        chooseSection(page);
        if (QTest::currentTestFailed())
            return;
        page->inputOf(w.s2)->setText("70");
        page->inputOf(w.s1)->setText("x");   // what a paste past the validator could leave
        apptest::await(page->saveAll());
        // The message names the student, so the user can find the box to correct among many.
        QVERIFY(saidOn(page, QStringLiteral("درجة الطالب زينب علي يجب أن تكون عدداً صحيحاً من 0 إلى 100.")));
        QCOMPARE(marksOf(w.s2).value("f1Month1").toInt(), 60);
    }

    // The page is opened with its read-only argument set. It must show the marks, offer no way to
    // save, and write nothing even when saving is called directly.
    void supervisorsOnlyView()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new CommitteeMarksEditorPage({w.school}, true);
        SeftaLayoutHost host(page);
        chooseSection(page, "f1Month2");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(page->inputOf(w.s1)->text(), QStringLiteral("85"));
        QVERIFY(page->inputOf(w.s1)->isReadOnly());
        // Both accessors give null on a read-only page, so there is neither a button nor an action
        // to save with.
        QVERIFY(!page->saveButton());
        QVERIFY(!page->saveAction());
        // A read-only QLineEdit still takes text set by code. The box now differs from the stored
        // 85, so it is saveAll itself that has to hold back the write.
        page->inputOf(w.s1)->setText("10");
        apptest::await(page->saveAll());
        QCOMPARE(marksOf(w.s1).value("f1Month2").toInt(), 85);
    }

    // The server decides who corrects marks, whatever a page shows.
    void privilegedWriteAsEveryRole_data()
    {
        // The first column is a key into the table of users in the test below; a new row needs an
        // entry there as well. Of the seven callers only the school's own committee may write.
        QTest::addColumn<QString>("who");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("committee of the school") << "committee" << true;
        QTest::newRow("committee of another school") << "otherCommittee" << false;
        QTest::newRow("manager of the school") << "manager" << false;
        QTest::newRow("manager of another school") << "otherManager" << false;
        QTest::newRow("teacher of the subject") << "teacher" << false;
        QTest::newRow("student") << "student" << false;
        QTest::newRow("signed out") << "anonymous" << false;
    }
    void privilegedWriteAsEveryRole()
    {
        QFETCH(QString, who);
        QFETCH(bool, allowed);
        const World &w = world();
        const QHash<QString, HarnessUser> users{{"committee", w.committee}, {"otherCommittee", w.otherCommittee},
                                                {"manager", w.manager},     {"otherManager", w.otherManager},
                                                {"teacher", w.teacher},     {"student", w.student},
                                                {"anonymous", AccessHarness::anonymous()}};
        // Earlier tests and rows leave entries in the log, so only its growth during this call
        // says something.
        const int logsBefore = logsOf(w.s2).size();
        // Calls the server function directly, without a page. The patch carries an average of 99
        // beside the mark, to see whether the server takes over a result sent by the caller.
        const HttpReply r = AccessHarness::rpc(users.value(who), "sefta_privileged_mark_write",
                                {{"p_mark_document_id", markId(w.s2)}, {"p_school_id", w.school}, {"p_student_id", w.s2},
                                 {"p_meta", QJsonObject{{"studentId", w.s2}}},
                                 {"p_marks_patch", QJsonObject{{"f1Month1", 41}, {"firstSemesterAverage", 99}}}});
        QVERIFY2(AccessHarness::succeeded(r) == allowed, r.body.constData());
        const QJsonObject m = marksOf(w.s2);
        // A refused call must leave the seeded 60 untouched; checking the reply alone would not
        // show that.
        QCOMPARE(m.value("f1Month1").toInt(), allowed ? 41 : 60);
        // The server computes the averages itself: one month alone gives no term average, whatever was sent.
        QVERIFY(!m.contains("firstSemesterAverage"));
        // The log grows exactly when the write is allowed, so a refused attempt leaves no entry
        // for a change that never happened.
        QCOMPARE(logsOf(w.s2).size() > logsBefore, allowed);
    }

    void openedFromTheChangeLog()
    {
        const World &w = world();
        signIn(w.committee);
        QVERIFY(SeftaRoutes::isRegistered(SeftaResultRoutes::committeeMarksEditor.name()));
        // The same button is pressed with and without the right to edit, as both kinds of user
        // reach the editor through this route.
        for (const bool canEdit : {true, false}) {
            // The probe records the arguments the route is opened with, so the test can check them
            // without the editor's own page.
            RouteProbe<SeftaResultRoutes::CommitteeMarksEditorArgs> editor(SeftaResultRoutes::committeeMarksEditor);
            auto *log = new MonitorGradeChangesPage({w.school}, canEdit ? w.committee.uid : QString(), canEdit);
            SeftaLayoutHost host(log);
            log->findChild<QToolButton *>("editMarks")->click();
            QTRY_COMPARE(editor.opened.size(), 1);
            QCOMPARE(editor.opened[0].schoolIds, QStringList{w.school});
            // The right to edit on the log page arrives at the editor turned round, as its
            // read-only flag.
            QCOMPARE(editor.opened[0].readOnly, !canEdit);
        }
        // Registers the program's routes again after the probes, so that tests running later get
        // the real pages.
        seftaRegisterAllRoutes();
    }

    // The layout is checked with the students listed, because an empty page would not show whether
    // names and boxes fit.
    void layout()
    {
        const World &w = world();
        signIn(w.committee);
        auto *page = new CommitteeMarksEditorPage({w.school}, false);
        SeftaLayoutHost host(page);
        chooseSection(page);
        if (QTest::currentTestFailed())
            return;
        SEFTA_VERIFY_LAYOUT(host.page());
        saveLookShot(host, QStringLiteral("committee_marks_editor"));
    }
};

// The test class is declared in a source file and not in a header, so the moc output has to be
// included below it; without that its slots could not be found.
QTEST_MAIN(TestCommitteeMarksEditor)
#include "test_committee_marks_editor.moc"
