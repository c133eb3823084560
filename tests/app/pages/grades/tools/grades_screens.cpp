// Screens of the grades area, drawn offscreen from real data: the tool starts a throw-away local backend (as the tests
// do), writes one school's grades, subjects, sections and students into it, signs in as its manager and as a teacher,
// and saves each page at 1280x720, 480x400 and 1920x1080. Usage: sefta_grades_screens <output folder>

#include "access_harness.h"
#include "app_test_support.h"
#include "screen_backend.h"

#include "pages/grades/grade_forms.h"
#include "pages/grades/grades_page.h"
#include "pages/grades/section_forms.h"
#include "pages/grades/sections_page.h"
#include "pages/grades/teacher_sections_pages.h"
#include "sefta_app_routes.h"
#include "screen_frame.h"
#include "screen_shots.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using screens::signIn;

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

// What the shots need to find the seeded rows again: document ids, the two accounts and one ready
// assignment. The shot list keeps pointers to manager and teacher, so the World must outlive the
// run that saves the shots.
struct World
{
    QString school, grade4, math4, grade1, secA, secB, secC;
    HarnessUser manager, teacher;
    QJsonObject assignment;
};

// Writes the school first and the accounts last, because each later row carries ids made earlier:
// sections name their grade, students their section, and the teacher's assignments name the
// school, a subject row and a section.
World seed()
{
    World w;
    // One suffix is shared by the school, grade, subject and section ids of this run, so the index
    // in front of it is what tells rows of one kind apart.
    const QString s = uniqueSuffix();
    w.school = "shot-school-" + s;
    const QString name = QStringLiteral("ثانوية الرافدين للبنين");
    AccessHarness::seed("schools", w.school, {{"name", name}});
    const QStringList grades{"الأول المتوسط", "الثاني المتوسط", "الثالث المتوسط", "الرابع العلمي", "الرابع الأدبي", "الخامس العلمي",
                             "السادس العلمي"};
    // The seven grade headers share sortOrder 9999, so that field gives them no order among
    // themselves.
    for (int i = 0; i < grades.size(); ++i) {
        const QString id = "shot-g" + QString::number(i) + "-" + s;
        AccessHarness::seed("grades", id, {{"name", grades.at(i)}, {"subject", ""}, {"isGradeHeader", true}, {"sortOrder", 9999},
                                           {"schoolId", w.school}, {"schoolName", name}});
        // Index 3 is "الرابع العلمي", the grade the sections, subjects and students below belong
        // to. Reordering the list would make grade4 point at another grade while the rows below
        // still carry this name.
        if (i == 3)
            w.grade4 = id;
    }
    const QStringList subjects{"التربية الإسلامية", "اللغة العربية", "اللغة الإنكليزية", "الرياضيات", "الفيزياء", "الكيمياء",
                               "الأحياء", "الحاسوب"};
    // Subjects live in the same "grades" collection as the headers. They differ by isGradeHeader
    // false and a filled subject, and they are tied to their grade by repeating its name, not by
    // its id.
    for (int i = 0; i < subjects.size(); ++i) {
        const QString id = "shot-s" + QString::number(i) + "-" + s;
        // The first six subjects get 1 to 6 and the last two get 9999. Mathematics, at index 3,
        // gets 4, the same number the edit-subject shot passes to its page.
        AccessHarness::seed("grades", id, {{"name", "الرابع العلمي"}, {"subject", subjects.at(i)}, {"isGradeHeader", false},
                                           {"sortOrder", i < 6 ? i + 1 : 9999}, {"schoolId", w.school}, {"schoolName", name}});
        if (i == 3)
            w.math4 = id;
    }
    const QStringList sections{"أ", "ب", "ج", "د"};
    for (int i = 0; i < sections.size(); ++i) {
        const QString id = "shot-sec" + QString::number(i) + "-" + s;
        // Only the first section has a teacher's name, so the sections page is drawn with both a
        // filled and an empty one.
        AccessHarness::seed("sections", id, {{"name", sections.at(i)}, {"gradeId", w.grade4}, {"gradeName", "الرابع العلمي"},
                                             {"schoolId", w.school}, {"schoolName", name}, {"sortOrder", i}, {"subject", ""},
                                             {"teacherName", i == 0 ? "أ. حيدر كاظم" : ""}});
        if (i == 0)
            w.secA = id;
        if (i == 1)
            w.secB = id;
    }
    const QStringList pupils{"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله", "مريم كريم سعيد", "حسين فاضل عباس",
                             "نور الهدى سامي", "يوسف ماجد حميد", "سارة عادل نعمة", "عمر خالد رشيد", "فاطمة جبار ناصر"};
    // The pupils all go into the first section, the one the teacher's students page is opened for.
    for (const QString &p : pupils)
        AccessHarness::seed("students", "shot-st-" + uniqueSuffix(),
                            {{"fullName", p}, {"schoolId", w.school}, {"gradeName", "الرابع العلمي"}, {"sectionId", w.secA},
                             {"sectionName", "أ"}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", "مدير المدرسة"}, {"schoolIds", QJsonArray{w.school}}});
    // Builds one teacher assignment. The gradeId passed in below is the id of the subject's row
    // (math4), not of the grade header.
    auto entry = [&](const QString &section, const QString &sectionName, const QString &gradeId, const QString &subject) {
        return QJsonObject{{"schoolId", w.school}, {"schoolName", name}, {"gradeId", gradeId}, {"gradeName", "الرابع العلمي"},
                           {"sectionId", section}, {"sectionName", sectionName}, {"subject", subject}};
    };
    w.assignment = entry(w.secA, "أ", w.math4, "الرياضيات");
    // The teacher has mathematics in two sections, so pages that list assigned sections have more
    // than one to show.
    w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", "حيدر كاظم"}, {"schoolIds", QJsonArray{w.school}},
                                         {"assignments", QJsonArray{w.assignment, entry(w.secB, "ب", w.math4, "الرياضيات")}}});
    return w;
}

} // namespace

// Returns the code of a failed start, 1 when the backend does not start or a shot fails, and 0
// otherwise.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    QApplication::setLayoutDirection(Qt::RightToLeft);

    // Has to be running before seed() writes to it. As a local of main it also stays alive until
    // the last shot is saved.
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const World w = seed();
    // Must stay equal to the name used inside seed(), since the pages are given this text while
    // the rows carry that one.
    const QString schoolName = QStringLiteral("ثانوية الرافدين للبنين");

    // Each entry holds a file name, the account it is seen by and a function that builds the page,
    // so no page is created while the list is made. The functions capture by reference, which
    // holds because w and schoolName live until main returns. GradesPage appears twice, with true
    // for the manager and false for the teacher.
    const QList<screens::Shot> shots{
        {"grades", &w.manager, [&] { return new GradesPage(w.school, schoolName, true); }},
        {"grade-folder", &w.manager, [&] { return new GradeContentsPage(w.school, schoolName, "الرابع العلمي", w.grade4); }},
        {"grade-subjects", &w.manager, [&] { return new GradeSubjectsPage(w.school, schoolName, "الرابع العلمي"); }},
        {"add-grade", &w.manager, [&] { return new AddGradePage(w.school, schoolName); }},
        {"add-subject", &w.manager, [&] { return new AddSubjectPage(w.school, schoolName, "الرابع العلمي"); }},
        {"edit-subject", &w.manager, [&] { return new EditSubjectPage(w.math4, "الرابع العلمي", "الرياضيات", 4); }},
        {"sections", &w.manager, [&] { return new SectionsPage(w.grade4, "الرابع العلمي", true); }},
        {"add-section", &w.manager, [&] { return new AddSectionPage(w.grade4, "الرابع العلمي", QString(), true); }},
        {"edit-section", &w.manager, [&] { return new EditSectionPage(w.secA, "أ"); }},
        {"teacher-grades", &w.teacher, [&] { return new GradesPage(w.school, schoolName, false); }},
        {"teacher-subject", &w.teacher, [&] {
             // A copy of the first assignment with its two section fields replaced, which gives
             // the same content as the second assignment seeded for the teacher.
             QJsonObject second = w.assignment;
             second.insert("sectionId", w.secB);
             second.insert("sectionName", "ب");
             return new TeacherSubjectPage(w.school, "الرابع العلمي", "الرياضيات", {w.assignment, second});
         }},
        {"teacher-assigned-sections", &w.teacher, [&] { return new TeacherAssignedSectionsPage(w.math4, "الرابع العلمي"); }},
        {"teacher-section-students", &w.teacher, [&] {
             return new TeacherSectionStudentsPage("الرابع العلمي", "أ", "الرياضيات", w.math4, w.secA, w.secA);
         }},
    };
    bool ok = screens::saveShots(folder, QStringLiteral("grades-"), shots);
    return ok ? 0 : 1;
}
