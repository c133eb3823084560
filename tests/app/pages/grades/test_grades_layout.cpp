// The grades pages at the window's default size, its minimum and a large desktop, with a school's real data loaded:
// every button, field and label reachable and not squeezed, nothing scrolling sideways.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/grades/grade_forms.h"
#include "pages/grades/grades_page.h"
#include "pages/grades/section_forms.h"
#include "pages/grades/sections_page.h"
#include "pages/grades/teacher_sections_pages.h"
#include "sefta_app_routes.h"

#include <QJsonArray>
#include <QtTest>

#include <functional>

using namespace sefta::test;

namespace {

// The ids and accounts shared by the page rows. They are filled once in initTestCase and only read
// afterwards, so the rows do not depend on each other's order.
struct World
{
    QString school, header, math, sectionA;
    HarnessUser manager, teacher;
    QJsonObject assignment;
};

// The static inside the function is created on first use, after the application has started, and
// not during static initialisation.
World &world()
{
    static World w;
    return w;
}

const QString kGrade = QStringLiteral("الرابع العلمي");
const QString kSchool = QStringLiteral("ثانوية الرافدين للبنين للعلوم والرياضيات");

} // namespace

class TestGradesLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        // One ending for all fixed ids keeps this school apart from the data of earlier runs, on
        // which the exact counts in pages() depend.
        const QString s = uniqueSuffix();
        w.school = "lay-school-" + s;
        w.header = "lay-h-" + s;
        w.math = "lay-m-" + s;
        w.sectionA = "lay-sa-" + s;
        // Four grade headers are written, the number the manager's list waits for. Only the one
        // named kGrade gets the fixed id, because the sections below refer to it; the others need
        // no more than to be unique.
        for (const QString &g : {QStringLiteral("الأول المتوسط"), QStringLiteral("الثاني المتوسط"), kGrade, QStringLiteral("السادس الأدبي")})
            AccessHarness::seed("grades", g == kGrade ? w.header : "lay-g-" + uniqueSuffix(),
                                {{"name", g}, {"subject", ""}, {"isGradeHeader", true}, {"schoolId", w.school}, {"schoolName", kSchool}});
        // This subject and the next one share the name of the grade but are no headers, which
        // makes two subjects for that grade. The long text tests the width of the cards.
        AccessHarness::seed("grades", w.math, {{"name", kGrade}, {"subject", "الرياضيات التطبيقية والإحصاء"}, {"sortOrder", 1},
                                               {"schoolId", w.school}, {"schoolName", kSchool}});
        AccessHarness::seed("grades", "lay-p-" + s, {{"name", kGrade}, {"subject", "الفيزياء"}, {"schoolId", w.school}});
        // Section 0 gets the fixed id used by the students and the assignment. The names are
        // consecutive characters from U+0623, so i = 0 gives أ and i = 5 gives ب (U+0628).
        for (int i = 0; i < 6; ++i)
            AccessHarness::seed("sections", i ? "lay-s" + QString::number(i) + "-" + s : w.sectionA,
                                {{"name", QString(QChar(0x0623 + i))}, {"gradeId", w.header}, {"gradeName", kGrade}, {"schoolId", w.school},
                                 {"schoolName", kSchool}, {"sortOrder", i}, {"teacherName", "أ. عبد الرحمن محمد الجبوري"}});
        // All twelve students go into the first section, the one the teacher is assigned to, so
        // the teacher's student page has a full list.
        for (int i = 0; i < 12; ++i)
            AccessHarness::seed("students", "lay-st-" + uniqueSuffix(),
                                {{"fullName", "طالب رقم " + QString::number(i) + " من أهل المدينة"}, {"schoolId", w.school},
                                 {"gradeName", kGrade}, {"sectionId", w.sectionA}, {"sectionName", "أ"}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        // gradeId is the id of the subject's document, while the sections above carry the id of
        // the grade header. The entry is also handed to the teacher pages directly, so it must
        // match what the account stores.
        w.assignment = {{"schoolId", w.school}, {"gradeId", w.math}, {"gradeName", kGrade}, {"sectionId", w.sectionA},
                        {"sectionName", "أ"}, {"subject", "الرياضيات التطبيقية والإحصاء"}};
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{w.school}},
                                             {"assignments", QJsonArray{w.assignment}}});
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        // The names have two jobs: they choose the branch in pages(), and the prefix "teacher"
        // chooses the account. A new page needs a branch there as well.
        for (const char *name : {"grades", "contents", "subjects", "addGrade", "addSubject", "editSubject", "sections", "addSection",
                                 "editSection", "teacherGrades", "teacherGradeSubjects", "teacherSubject", "teacherAssigned",
                                 "teacherStudents"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pages()
    {
        QFETCH(QString, page);
        const World &w = world();
        const bool teacher = page.startsWith("teacher");
        // Each row signs in again, because the manager's and the teacher's pages alternate within
        // one process.
        const HarnessUser &who = teacher ? w.teacher : w.manager;
        apptest::signIn(apptest::DbUser{who.uid, QString(), who.token});
        QWidget *made = nullptr;
        // Pages that are given all they show keep this default and count as ready at once. The
        // others replace it with a test on the seeded data, so that a page still loading or half
        // filled is not measured.
        std::function<bool()> ready = [] { return true; };
        if (page == "grades") {
            auto *p = new GradesPage(w.school, kSchool, true);
            ready = [p] { return p->groups().size() == 4; };
            made = p;
        } else if (page == "contents") {
            made = new GradeContentsPage(w.school, kSchool, kGrade, w.header);
        } else if (page == "subjects") {
            auto *p = new GradeSubjectsPage(w.school, kSchool, kGrade);
            ready = [p] { return p->subjects().size() == 2; };
            made = p;
        } else if (page == "addGrade") {
            made = new AddGradePage(w.school, kSchool);
        } else if (page == "addSubject") {
            made = new AddSubjectPage(w.school, kSchool, kGrade);
        } else if (page == "editSubject") {
            made = new EditSubjectPage(w.math, kGrade, "الرياضيات التطبيقية والإحصاء", 1);
        } else if (page == "sections") {
            auto *p = new SectionsPage(w.header, kGrade, true);
            ready = [p] { return p->listed().size() == 6; };
            made = p;
        } else if (page == "addSection") {
            auto *p = new AddSectionPage(w.header, kGrade, QString(), true);
            ready = [p] { return !p->isLoading(); };
            made = p;
        } else if (page == "editSection") {
            made = new EditSectionPage(w.sectionA, "أ");
        } else if (page == "teacherGrades") {
            auto *p = new GradesPage(w.school, kSchool, false);
            // The manager sees four grades, but the teacher is assigned within one only, so one
            // group is the finished state here.
            ready = [p] { return !p->isLoading() && p->groups().size() == 1; };
            made = p;
        } else if (page == "teacherGradeSubjects") {
            made = new TeacherGradeSubjectsPage(w.school, kGrade, {w.assignment});
        } else if (page == "teacherSubject") {
            auto *p = new TeacherSubjectPage(w.school, kGrade, "الرياضيات التطبيقية والإحصاء", {w.assignment});
            ready = [p] { return !p->isLoading(); };
            made = p;
        } else if (page == "teacherAssigned") {
            auto *p = new TeacherAssignedSectionsPage(w.math, kGrade);
            ready = [p] { return !p->isLoading() && p->assignments().size() == 1; };
            made = p;
        } else if (page == "teacherStudents") {
            // The header's id is not used: the page is opened with the subject's id and the
            // section's, matching the assignment, and is ready once all twelve students are
            // listed.
            auto *p = new TeacherSectionStudentsPage(kGrade, "أ", "الرياضيات التطبيقية والإحصاء", w.math, w.sectionA, w.sectionA);
            ready = [p] { return !p->isLoading() && p->students().size() == 12; };
            made = p;
        }
        // A name in the table without a branch above leaves the pointer null and fails here,
        // before the host would use it.
        QVERIFY(made);
        SeftaLayoutHost host(made);
        // The host is created first, so the page already sits in its window while it loads. The
        // wait ends as soon as the condition holds and fails after 15 seconds, for instance when a
        // count differs from the seeded one.
        QVERIFY(apptest::waitUntil(ready, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestGradesLayout)
#include "test_grades_layout.moc"
