// End to end against the local backend: a manager signs in on the sign-in page, opens "إدارة الصفوف والشعب" from the
// home, adds a grade, a subject and two sections through the pages; a teacher assigned to one of the sections signs in
// and sees that section only, both through the pages and through the server's rules.

#include "account_fixtures.h"
#include "app_test_support.h"

#include "pages/auth/auth_gate.h"
#include "pages/auth/login_page.h"
#include "pages/auth/sefta_auth_gate_services.h"
#include "pages/grades/grade_forms.h"
#include "pages/grades/grades_page.h"
#include "pages/grades/section_forms.h"
#include "pages/grades/sections_page.h"
#include "pages/grades/teacher_sections_pages.h"
#include "pages/manager_home/manager_home_page.h"
#include "platform/secure_storage.h"
#include "sefta_app_routes.h"
#include "services/auth/auth_service.h"
#include "shell/routes/grades_routes.h"
#include "shell/sefta_app_navigator.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_text_field.h"
#include "widgets/home/sefta_home_tile.h"

#include <QJsonArray>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Gives null when another type of page is on top, so the same call serves as a wait condition
// inside QTRY_VERIFY and as access to the page afterwards.
template <typename Page>
Page *topAs(SeftaAppNavigator &nav)
{
    return qobject_cast<Page *>(nav.currentPage());
}

// The click sends the form at once, so other fields of the same form have to be filled before this
// call.
void fillAndSave(SeftaTextField *field, const QString &text, SeftaBusyButton *save)
{
    field->setText(text);
    QTest::mouseClick(save, Qt::LeftButton);
}

} // namespace

class TestGradesEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The shared client comes first, ahead of the routes and of the pages that read through
        // it.
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
    }

    void aManagerBuildsTheGradeAndATeacherSeesOnlyTheirSection()
    {
        // The unique ending keeps the school apart from data of earlier runs, so the exact counts
        // below hold.
        const QString school = QStringLiteral("grades e2e ") + uniqueSuffix();
        putDoc(QStringLiteral("schools/") + school, {{"name", "مدرسة دجلة"}});
        const Account manager = makeAccount(QStringLiteral("grades.manager"),
                                            {{"role", "manager"}, {"fullName", "مدير دجلة"}, {"schoolId", school},
                                             {"schoolIds", QJsonArray{school}}, {"isActive", true}});

        // The store is declared before the scope that points to it, so it is destroyed after it.
        // The sign-in thus works with memory instead of the machine's own secure storage.
        MemorySecureStorage store;
        ScopedSecureStorage scoped(&store);
        SeftaAppNavigator nav;
        // Without transitions a pushed page is current right away; several steps below read the
        // top page directly after a click.
        nav.setTransitionsEnabled(false);
        nav.resize(1280, 720);
        auto *gate = new AuthGate(AuthGate::Options{SeftaAuthGateServices::create()});
        nav.push(gate);
        nav.show();
        // Both conditions are needed: the gate has to have decided for the login, and the screen
        // it shows has to be the sign-in page that is used next.
        QTRY_VERIFY_WITH_TIMEOUT(gate->shown() == AuthGate::Shown::Login && qobject_cast<LoginPage *>(gate->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage *>(gate->currentScreen());
        login->usernameField()->setText(manager.email);
        login->passwordField()->setText(manager.password);
        QTest::mouseClick(login->signInButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(gate->shown(), AuthGate::Shown::Home, 20000);
        auto *home = qobject_cast<ManagerHomePage *>(gate->homePage());
        QVERIFY(home);
        // Reaching the home is not enough, since the home page loads its own data afterwards; its
        // tiles are looked up once it is ready.
        QTRY_COMPARE_WITH_TIMEOUT(home->state(), ManagerHomePage::State::Ready, 20000);

        // The home's tile opens the school's grades.
        SeftaHomeTile *tile = nullptr;
        // The tile is found by its title and not by its position, so other tiles may be added or
        // moved without breaking the test.
        for (SeftaHomeTile *t : home->tiles())
            if (t->title() == QStringLiteral("إدارة الصفوف والشعب"))
                tile = t;
        QVERIFY(tile);
        tile->activate();
        QTRY_VERIFY_WITH_TIMEOUT(topAs<GradesPage>(nav), 5000);
        auto *grades = topAs<GradesPage>(nav);
        QVERIFY(grades->managerMode());
        QTRY_VERIFY_WITH_TIMEOUT(!grades->isLoading(), 10000);

        // A grade.
        QTest::mouseClick(grades->addButton(), Qt::LeftButton);
        QTRY_VERIFY(topAs<AddGradePage>(nav));
        fillAndSave(topAs<AddGradePage>(nav)->nameField(), QStringLiteral("الخامس الأدبي"), topAs<AddGradePage>(nav)->saveButton());
        // A successful save closes the form and brings the same GradesPage back to the top, so the
        // pointer taken earlier is still good. The count then waits for the list to show the new
        // grade.
        QTRY_VERIFY_WITH_TIMEOUT(topAs<GradesPage>(nav) && grades->groups().size() == 1, 10000);
        QTest::mouseClick(grades->cardAt(0), Qt::LeftButton);
        auto *contents = topAs<GradeContentsPage>(nav);
        QVERIFY(contents);

        // A subject.
        QTest::mouseClick(contents->subjectsFolder(), Qt::LeftButton);
        auto *subjects = topAs<GradeSubjectsPage>(nav);
        QVERIFY(subjects);
        QTRY_VERIFY_WITH_TIMEOUT(subjects->hasList(), 10000);
        QTest::mouseClick(subjects->addButton(), Qt::LeftButton);
        QTRY_VERIFY(topAs<AddSubjectPage>(nav));
        // The position is filled in first because fillAndSave submits the form straight after the
        // subject.
        topAs<AddSubjectPage>(nav)->positionField()->setText(QStringLiteral("1"));
        fillAndSave(topAs<AddSubjectPage>(nav)->subjectField(), QStringLiteral("التاريخ"), topAs<AddSubjectPage>(nav)->saveButton());
        QTRY_VERIFY_WITH_TIMEOUT(topAs<GradeSubjectsPage>(nav) && subjects->subjects().size() == 1, 10000);
        // The id of the subject's document is kept: the teacher's assignment refers to it, and the
        // last page is opened with it.
        const QString subjectId = subjects->subjects().first().value("_documentId").toString();
        // Goes back to the contents page, whose other folder is clicked next.
        nav.pop();

        // Two sections.
        QTest::mouseClick(contents->studentsFolder(), Qt::LeftButton);
        auto *sections = topAs<SectionsPage>(nav);
        QVERIFY(sections);
        QTRY_VERIFY_WITH_TIMEOUT(sections->hasList(), 10000);
        for (const QString &name : {QStringLiteral("أ"), QStringLiteral("ب")}) {
            QTest::mouseClick(sections->addButton(), Qt::LeftButton);
            QTRY_VERIFY(topAs<AddSectionPage>(nav));
            auto *form = topAs<AddSectionPage>(nav);
            // The section form loads data of its own before it can be filled, unlike the grade and
            // subject forms above, so the name is entered only after that.
            QTRY_VERIFY_WITH_TIMEOUT(!form->isLoading(), 10000);
            fillAndSave(form->nameField(), name, form->saveButton());
            QTRY_VERIFY_WITH_TIMEOUT(topAs<SectionsPage>(nav), 10000);
        }
        // The list may still be updating after the second form has closed, so the count is awaited
        // before the entries are read by index. They are expected in the order in which they were
        // added.
        QTRY_COMPARE_WITH_TIMEOUT(sections->listed().size(), 2, 10000);
        const QJsonObject sectionA = sections->listed().at(0);
        const QJsonObject sectionB = sections->listed().at(1);
        QCOMPARE(sectionA.value("name").toString(), QStringLiteral("أ"));
        QCOMPARE(sectionB.value("name").toString(), QStringLiteral("ب"));
        QCOMPARE(sectionA.value("schoolId").toString(), school);
        // The manager's pages and the teacher's use the same shared client, so the first session
        // has to end before the second begins.
        apptest::await(AuthService::signOut());

        // A teacher linked to the subject in section ب only (the link itself is the teachers' area's).
        const QJsonObject assignment{{"schoolId", school}, {"schoolName", "مدرسة دجلة"}, {"gradeId", subjectId},
                                     {"gradeName", "الخامس الأدبي"}, {"sectionId", sectionB.value("_documentId").toString()},
                                     {"sectionName", "ب"}, {"subject", "التاريخ"}};
        const Account teacher = makeAccount(QStringLiteral("grades.teacher"),
                                            {{"role", "teacher"}, {"fullName", "مدرس التاريخ"}, {"schoolIds", QJsonArray{school}},
                                             {"assignments", QJsonArray{assignment}}, {"isActive", true}});
        // The sign-in page was already covered by the manager, so the teacher's session is set
        // directly from the account's token.
        apptest::signIn(apptest::DbUser{teacher.uid, teacher.email, teacher.token});
        // The server gives the teacher the one section of the two the school has.
        const sefta::test::Outcome seen = runAs(&teacher, "SELECT document_id FROM public.sefta_documents WHERE collection_path = "
                                                          "'sections' AND data ->> 'schoolId' = $1",
                                                {school.toUtf8()}, false);
        QVERIFY2(seen.ok, qPrintable(seen.message));
        // The whole list is compared, so the check fails when section أ is visible too and also
        // when section ب is missing.
        QCOMPARE(seen.rows, QList<QString>{sectionB.value("_documentId").toString()});

        // The teacher gets a navigator of their own, because the first one still holds the
        // manager's pages.
        SeftaAppNavigator teacherNav;
        teacherNav.setTransitionsEnabled(false);
        teacherNav.resize(1280, 720);
        teacherNav.resetTo(SeftaRoutes::create(SeftaGradeRoutes::grades, {school, QStringLiteral("مدرسة دجلة"), false, false}));
        teacherNav.show();
        auto *teacherGrades = topAs<GradesPage>(teacherNav);
        QVERIFY(teacherGrades);
        // The group is built from the grades this teacher may see; the school has one grade, and
        // the assignment belongs to it.
        QTRY_VERIFY_WITH_TIMEOUT(!teacherGrades->isLoading() && teacherGrades->groups().size() == 1, 10000);
        QTest::mouseClick(teacherGrades->cardAt(0), Qt::LeftButton);
        auto *teacherSubjects = topAs<TeacherGradeSubjectsPage>(teacherNav);
        QVERIFY(teacherSubjects);
        // No wait is needed here: the subjects are expected as soon as the page is on top, while
        // the sections on the next page have to be loaded first.
        QCOMPARE(teacherSubjects->subjects().size(), 1);
        QTest::mouseClick(teacherSubjects->cardAt(0), Qt::LeftButton);
        auto *subjectPage = topAs<TeacherSubjectPage>(teacherNav);
        QVERIFY(subjectPage);
        QTRY_VERIFY_WITH_TIMEOUT(!subjectPage->isLoading(), 10000);
        QCOMPARE(subjectPage->sections().size(), 1);
        QCOMPARE(subjectPage->sections().first().value("sectionName").toString(), QStringLiteral("ب"));

        // The assigned-sections page of the subject lists the same one section.
        teacherNav.push(SeftaRoutes::create(SeftaGradeRoutes::teacherAssignedSections, {subjectId, QStringLiteral("الخامس الأدبي"), false}));
        auto *assigned = topAs<TeacherAssignedSectionsPage>(teacherNav);
        QVERIFY(assigned);
        QTRY_VERIFY_WITH_TIMEOUT(!assigned->isLoading(), 10000);
        QCOMPARE(assigned->assignments().size(), 1);
        QCOMPARE(assigned->assignments().first().value("sectionName").toString(), QStringLiteral("ب"));
        apptest::signOutLocally();
    }
};

QTEST_MAIN(TestGradesEndToEnd)
#include "test_grades_e2e.moc"
