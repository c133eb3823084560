// The grades pages offscreen, signed in as real managers and teachers against the local backend: the grade and
// subject forms and their messages, the sections page (a move renumbers the list, a section with students is not
// deleted, the section forms), the teacher's lists of their own sections, and failed writes shown on the page.

#include "stored_rows.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "pages/grades/grade_forms.h"
#include "pages/grades/grades_page.h"
#include "pages/grades/section_forms.h"
#include "pages/grades/sections_page.h"
#include "pages/grades/teacher_sections_pages.h"
#include "pg/pg_connection.h"
#include "services/grades/grade_data_service.h"
#include "services/grades/section_service.h"
#include "services/students/academic_grade_order.h"
#include "sefta_app_routes.h"
#include "shell/routes/grades_routes.h"
#include "shell/routes/student_routes.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// State shared by the test functions: initTestCase fills it once and the others read it. They all
// write into the same school, so each test works with grade names of its own, and a count over the
// whole school holds only until a later test adds rows.
struct Ctx
{
    QString school, otherSchool, schoolName = QStringLiteral("مدرسة الرافدين");
    HarnessUser manager, otherManager;
};

// The object is a function-local static, built on the first call, so no Qt strings are constructed
// before main. It is returned by reference because initTestCase writes the ids and users into it.
Ctx &ctx()
{
    static Ctx c;
    return c;
}

void signInAs(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

// Whether the page's message bar showed or queued the text.
bool said(QWidget *page, const QString &text)
{
    if (!page)
        return false;
    // Both lists are searched because a message may already have been shown or may still wait
    // behind another. A match proves only that the text was said at some time on this page, so a
    // test that expects the same text twice needs a fresh page.
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    return bar->history().contains(text) || bar->pending().contains(text);
}

// For messages with a fixed opening and a tail that depends on the failure. It searches the same
// two lists as said().
bool saidStarting(QWidget *page, const QString &prefix)
{
    if (!page)
        return false;
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    for (const QString &t : bar->history() + bar->pending())
        if (t.startsWith(prefix))
            return true;
    return false;
}

// Returns the first match in full, history before pending, or an empty string when there is none.
// Unlike the two helpers above it does not accept a null page, so call it after one of them has
// succeeded.
QString saidText(QWidget *page, const QString &prefix)
{
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    for (const QString &t : bar->history() + bar->pending())
        if (t.startsWith(prefix))
            return t;
    return {};
}

// Replaces the field's text and clicks once, without waiting for the result; callers wait for the
// outcome themselves. A disabled button ignores the click, so after a refused save wait until the
// button is enabled again.
void typeAndSave(SeftaTextField *field, const QString &text, SeftaBusyButton *save)
{
    field->setText(text);
    QTest::mouseClick(save, Qt::LeftButton);
}

QList<QJsonObject> docsWhere(const QString &collection, const QString &key, const QString &value)
{
    return storedRowsWhere(collection, key, value, RowOrder::ByCreation);
}

// Finds the entry by the data stored in the action, such as "edit" or "up", so a change to the
// visible label does not break the tests. Gives null when the button, its menu or the entry does
// not exist.
QAction *menuAction(QToolButton *button, const QString &value)
{
    if (!button || !button->menu())
        return nullptr;
    for (QAction *a : button->menu()->actions())
        if (a->data().toString() == value)
            return a;
    return nullptr;
}

// The dialog may open later than the menu click, so its button is awaited first. QVERIFY leaves
// the enclosing function with a plain return, which is why this helper returns void; after a
// failure here the calling test still continues.
void confirmModal(TestNavigator &host)
{
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.navigator, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
}

} // namespace

// Qt Test runs these slots in the order of declaration, with initTestCase once at the start and
// init before each test. gradeForms has to stay first among the tests: it expects a school without
// grades and then exactly one stored row and two groups.
class TestGradesPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Every test starts as the first school's manager, so a test may end signed in as someone
    // else, or signed out, without affecting the next one.
    void init()
    {
        // Shared streams outlive their last page by 500 ms: let the previous test's go before the session changes.
        apptest::spin(700);
        signInAs(ctx().manager);
    }
    void gradeForms();
    void subjectForms();
    void subjectEditOnAnOldCopy();
    void failedWritesAreShown();
    void subjectDelete();
    void sectionsMoveAndDelete();
    void sectionForms();
    void teacherSeesOnlyTheirSections();
    void creationRanksOnceSignedIn();
};

void TestGradesPages::initTestCase()
{
    apptest::initSharedClient();
    // The teacher test builds its pages through SeftaRoutes::create, so the routes must be
    // registered before any test runs.
    seftaRegisterAllRoutes();
    Ctx &c = ctx();
    // One suffix serves both school ids. It keeps them apart from rows of other runs, which the
    // exact counts in the tests depend on.
    const QString s = uniqueSuffix();
    c.school = "gp-school-" + s;
    c.otherSchool = "gp-other-" + s;
    AccessHarness::seed("schools", c.school, {{"name", c.schoolName}});
    // The two managers have the same role and differ only in schoolIds, so a write refused to the
    // second one is refused because of the school.
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school}}});
    c.otherManager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.otherSchool}}});
}

void TestGradesPages::gradeForms()
{
    const Ctx &c = ctx();
    auto *grades = new GradesPage(c.school, c.schoolName, true);
    TestNavigator host(grades);
    QVERIFY(apptest::waitUntil([&] { return !grades->isLoading(); }));
    // This message needs a school with no grades at all, so no grade may be seeded for it before
    // this test.
    QCOMPARE(grades->stateView()->message(), QStringLiteral("لا توجد صفوف بعد.\nاضغط إضافة صف."));

    QTest::mouseClick(grades->addButton(), Qt::LeftButton);
    // The cast follows the click directly, without a wait: the add form is expected to be on top
    // as soon as the click returns.
    auto *form = qobject_cast<AddGradePage *>(host.top());
    QVERIFY(form);
    // Spaces alone count as no name.
    typeAndSave(form->nameField(), "   ", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return said(form, "اكتب اسم الصف أولاً"); }));
    typeAndSave(form->nameField(), "  الثاني المتوسط ", form->saveButton());
    // A successful save closes the form, so the success text is looked for on the list page
    // underneath and not on the form.
    QVERIFY(apptest::waitUntil([&] { return host.top() == grades; }));
    QVERIFY(said(grades, "تمت إضافة الصف بنجاح"));
    const QList<QJsonObject> stored = docsWhere("grades", "schoolId", c.school);
    // Exactly one row also shows that the blank attempt before it stored nothing.
    QCOMPARE(stored.size(), 1);
    const QJsonObject header = stored.first();
    QCOMPARE(header.value("name").toString(), QStringLiteral("الثاني المتوسط"));
    // A header is a grade row with no subject. The comparison passes for an empty value and for a
    // missing key alike, since both read as an empty string.
    QCOMPARE(header.value("subject").toString(), QString());
    // The same number is given to a subject saved without a position, as subjectForms checks.
    QCOMPARE(header.value("sortOrder").toInt(), 9999);
    QVERIFY(header.value("isGradeHeader").toBool());
    QCOMPARE(header.value("schoolName").toString(), c.schoolName);
    QVERIFY(!header.value("createdAt").toString().isEmpty());
    // The list is updated separately from the save, so the new row may appear a moment after the
    // form has closed.
    QVERIFY(apptest::waitUntil([&] { return grades->groups().size() == 1; }));

    // The same name again is refused and the form stays open with the name; a differently written name is another grade.
    QTest::mouseClick(grades->addButton(), Qt::LeftButton);
    form = qobject_cast<AddGradePage *>(host.top());
    QVERIFY(form);
    typeAndSave(form->nameField(), "الثاني المتوسط", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return said(form, "هذا الصف موجود سابقاً"); }));
    QCOMPARE(host.top(), form);
    // The refused save must have finished first: a click on a button that is still disabled would
    // be lost and the next wait would time out.
    QVERIFY(apptest::waitUntil([&] { return form->saveButton()->isEnabled(); }));
    typeAndSave(form->nameField(), "الأول المتوسط", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return host.top() == grades && grades->groups().size() == 2; }));
    // The list follows the one grade order: the first intermediate before the second.
    QCOMPARE(grades->groups().at(0).name, QStringLiteral("الأول المتوسط"));
    QCOMPARE(grades->groups().at(1).name, QStringLiteral("الثاني المتوسط"));
}

void TestGradesPages::subjectForms()
{
    const Ctx &c = ctx();
    const QString grade = "الخامس العلمي";
    // No row exists for this grade yet. The page is opened by school and grade name and not by a
    // row id, so it starts with an empty list.
    auto *subjects = new GradeSubjectsPage(c.school, c.schoolName, grade);
    TestNavigator host(subjects);
    QVERIFY(apptest::waitUntil([&] { return subjects->hasList(); }));
    QCOMPARE(subjects->stateView()->message(), QStringLiteral("لا توجد مواد لهذا الصف بعد"));
    QTest::mouseClick(subjects->addButton(), Qt::LeftButton);
    auto *form = qobject_cast<AddSubjectPage *>(host.top());
    QVERIFY(form);

    // Each row breaks one rule and keeps the other field valid: a blank subject, a slash in the
    // subject, a position written as a word. The three messages differ, so text left in the bar by
    // an earlier row cannot satisfy a later check.
    struct Refusal { const char *subject; const char *position; const char *message; };
    const QList<Refusal> refusals{
        {"  ", "1", "اكتب اسم المادة أولاً"},
        {"علوم/أحياء", "1", "اسم المادة لا يقبل الرمز \"/\""},
        {"أحياء", "الثالث", "اكتب ترتيب المادة رقماً صحيحاً، أو اتركه فارغاً"},
    };
    for (const Refusal &r : refusals) {
        // The position goes in first because typeAndSave clicks save as soon as it has set the
        // subject.
        form->positionField()->setText(QString::fromUtf8(r.position));
        typeAndSave(form->subjectField(), QString::fromUtf8(r.subject), form->saveButton());
        QVERIFY2(apptest::waitUntil([&] { return said(form, QString::fromUtf8(r.message)); }), r.message);
    }
    // The school already holds the grades of gradeForms, so the rows are checked by name instead
    // of by count.
    for (const QJsonObject &d : docsWhere("grades", "schoolId", c.school))
        QVERIFY(d.value("name").toString() != grade); // nothing refused was written
    // The position is typed with an Arabic-Indic digit and must be stored as the integer 2. The
    // spaces around the subject are dropped in the same save.
    form->positionField()->setText("٢");
    typeAndSave(form->subjectField(), " فيزياء ", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return host.top() == subjects && said(subjects, "تمت إضافة المادة إلى الصف بنجاح"); }));
    QVERIFY(apptest::waitUntil([&] { return subjects->subjects().size() == 1; }));
    const QJsonObject physics = subjects->subjects().first();
    QCOMPARE(physics.value("subject").toString(), QStringLiteral("فيزياء"));
    QCOMPARE(physics.value("sortOrder").toInt(), 2);
    QCOMPARE(physics.value("name").toString(), grade);
    // The default of true makes a missing key fail here: the flag has to be stored explicitly as
    // false.
    QCOMPARE(physics.value("isGradeHeader").toBool(true), false);

    // A second subject without a position is listed after it; the same subject again is refused.
    QTest::mouseClick(subjects->addButton(), Qt::LeftButton);
    form = qobject_cast<AddSubjectPage *>(host.top());
    typeAndSave(form->subjectField(), "فيزياء", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return said(form, "هذه المادة موجودة داخل الصف سابقاً"); }));
    typeAndSave(form->subjectField(), "أحياء", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return host.top() == subjects && subjects->subjects().size() == 2; }));
    // The position field was left empty, so the subject gets 9999 and sorts after the one with 2.
    // That is why index 1 is the new subject in the steps below.
    QCOMPARE(subjects->subjects().at(1).value("sortOrder").toInt(), 9999);

    // Editing opens with the place shown (2) and carries the new name into the subject's sections.
    const QString biologyId = subjects->subjects().at(1).value("_documentId").toString();
    // The section carries its own copy of the subject's name, which the edit below has to update.
    // seed returns the row's path, collection and id together, so it can be passed to dataOf as it
    // is.
    const QString section = AccessHarness::seed("sections", "gp-sub-" + uniqueSuffix(),
                                                {{"schoolId", c.school}, {"gradeId", biologyId}, {"subject", "أحياء"}, {"name", "أ"},
                                                 {"rosterSectionId", "r-1"}});
    menuAction(subjects->menuAt(1), "edit")->trigger();
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<EditSubjectPage *>(host.top()); }));
    auto *edit = qobject_cast<EditSubjectPage *>(host.top());
    // The stored order is 9999, but the field shows the subject's place in the list: it is the
    // second, so 2.
    QCOMPARE(edit->positionField()->text(), QStringLiteral("2"));
    typeAndSave(edit->subjectField(), "علوم/الحياة", edit->saveButton());
    QVERIFY(apptest::waitUntil([&] { return said(edit, "اسم المادة لا يقبل الرمز \"/\""); }));
    typeAndSave(edit->subjectField(), "علوم الحياة", edit->saveButton());
    QVERIFY(apptest::waitUntil([&] { return host.top() == subjects && said(subjects, "تم تعديل المادة بنجاح"); }));
    QCOMPARE(AccessHarness::dataOf("grades/" + biologyId).value("subject").toString(), QStringLiteral("علوم الحياة"));
    // The position was never typed here, yet the save stores the place that was shown: 9999
    // becomes 2.
    QCOMPARE(AccessHarness::dataOf("grades/" + biologyId).value("sortOrder").toInt(), 2);
    QCOMPARE(AccessHarness::dataOf(section).value("subject").toString(), QStringLiteral("علوم الحياة"));
}

// A subject's edit opened, then the same subject changed in another window: the save is refused and says so in the
// band, the typing stays and nothing is stored; the band's reload shows the other window's position (left alone on
// this form) and keeps the typed name; the save then goes through.
void TestGradesPages::subjectEditOnAnOldCopy()
{
    const Ctx &c = ctx();
    const QString grade = "الرابع العلمي";
    const QString id = "gp-stale-" + uniqueSuffix();
    const QString path = AccessHarness::seed("grades", id, {{"name", grade}, {"subject", "كيمياء"}, {"sortOrder", 1},
                                                           {"isGradeHeader", false}, {"schoolId", c.school}});
    // The row is read here, before the other change is made, so the form holds the old copy:
    // subject as seeded and position 1. Reading it after the call below would leave nothing stale
    // to detect.
    auto *edit = new EditSubjectPage(id, grade, "كيمياء", 1, AccessHarness::dataOf(path));
    // A plain widget lies under the form, so the form has something to close onto when the save
    // succeeds.
    TestNavigator host(new QWidget);
    host.navigator.push(edit);
    // Stands for the other window by calling the server function directly. p_read states the
    // values this change was based on; they still match the stored row, so this edit is accepted
    // and the form's copy becomes old.
    const HttpReply other = AccessHarness::rpc(c.manager, "sefta_grade_edit_v1",
                                               {{"p_grade_id", id}, {"p_changes", QJsonObject{{"subject", "كيمياء عضوية"}, {"sortOrder", 4}}},
                                                {"p_read", QJsonObject{{"subject", "كيمياء"}, {"sortOrder", 1}}}});
    QVERIFY2(AccessHarness::succeeded(other), other.body.constData());

    typeAndSave(edit->subjectField(), "الكيمياء العامة", edit->saveButton());
    QVERIFY(apptest::waitUntil([&] { return !edit->staleNotice()->isHidden(); }));
    QCOMPARE(edit->staleNotice()->text(), QStringLiteral("تغيّرت المادة منذ فتحها، أعد التحميل"));
    QCOMPARE(host.top(), edit);
    QCOMPARE(edit->subjectField()->text(), QStringLiteral("الكيمياء العامة"));
    // The stored subject is still the other window's, so the refused save changed nothing.
    QCOMPARE(AccessHarness::dataOf(path).value("subject").toString(), QStringLiteral("كيمياء عضوية"));
    QVERIFY(apptest::waitUntil([&] { return edit->saveButton()->isEnabled() && !edit->saveButton()->isBusy(); }));

    QTest::mouseClick(edit->staleNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return edit->staleNotice()->isHidden(); }));
    QCOMPARE(edit->subjectField()->text(), QStringLiteral("الكيمياء العامة"));
    // The position was opened as 1 and not touched, so the reload takes the other window's 4. The
    // subject had been typed over, so the typed text stays.
    QCOMPARE(edit->positionField()->text(), QStringLiteral("4"));
    QTest::mouseClick(edit->saveButton(), Qt::LeftButton);
    // Only the pointer is compared: once the form has closed, the test no longer reads anything
    // from it.
    QVERIFY(apptest::waitUntil([&] { return host.top() != edit; }));
    QCOMPARE(AccessHarness::dataOf(path).value("subject").toString(), QStringLiteral("الكيمياء العامة"));
    QCOMPARE(AccessHarness::dataOf(path).value("sortOrder").toInt(), 4);
}

void TestGradesPages::failedWritesAreShown()
{
    // The other school's manager may not write this school's grades: the server refuses, the form says so.
    signInAs(ctx().otherManager);
    // The form is opened directly with the first school's id, without going through a list page,
    // so that the write itself is what gets refused.
    auto *form = new AddGradePage(ctx().school, ctx().schoolName);
    TestNavigator host(form);
    typeAndSave(form->nameField(), "السادس الأدبي", form->saveButton());
    QVERIFY(apptest::waitUntil([&] { return saidStarting(form, "حدث خطأ أثناء الحفظ: "); }));
    // The whole text is compared, so the refusal has to arrive as the service's own wording and
    // not as some other error behind the same prefix.
    QCOMPARE(saidText(form, "حدث خطأ أثناء الحفظ: "), QStringLiteral("حدث خطأ أثناء الحفظ: ") + GradeDataService::notAllowedMessage);
    // After a failure the form must be ready for another try: button enabled, no longer busy, and
    // the typed name still there.
    QVERIFY(apptest::waitUntil([&] { return form->saveButton()->isEnabled() && !form->saveButton()->isBusy(); }));
    QCOMPARE(form->nameField()->text(), QStringLiteral("السادس الأدبي"));

    // No section has this id, so the rename has no row to change. The name comes from the
    // constructor and is valid, which leaves the missing row or the missing permission as the
    // cause of the error.
    auto *rename = new EditSectionPage("gp-missing-" + uniqueSuffix(), "أ");
    host.navigator.push(rename);
    QTest::mouseClick(rename->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return saidStarting(rename, "حدث خطأ أثناء التعديل: "); }));

    // A section form whose grade cannot be read says so and saves nothing (a section of no school).
    signInAs(ctx().manager);
    const QString missingGrade = "gp-missing-grade-" + uniqueSuffix();
    // The grade id has no row, so loading ends with an error, shown in the form's info text, and
    // the save button stays disabled.
    auto *orphan = new AddSectionPage(missingGrade, "الثالث المتوسط", QString(), true);
    host.navigator.push(orphan);
    QVERIFY(apptest::waitUntil([&] { return !orphan->isLoading(); }));
    QCOMPARE(orphan->infoText()->text(), AddSectionPage::gradeErrorPrefix + AddSectionPage::gradeMissingMessage);
    QVERIFY(!orphan->saveButton()->isEnabled());
    orphan->nameField()->input()->setText("د");
    // The disabled button cannot be clicked, so the save is called directly to show that it
    // refuses by itself. The name set above is valid, so the refusal is not about an empty name.
    apptest::await(orphan->saveSection());
    QVERIFY(said(orphan, AddSectionPage::gradeErrorPrefix + AddSectionPage::gradeMissingMessage));
    QCOMPARE(AccessHarness::rowsWhere("sections", "gradeId", missingGrade).size(), 0);
}

void TestGradesPages::subjectDelete()
{
    const Ctx &c = ctx();
    const QString grade = "السادس العلمي";
    const QString chem = "gp-chem-" + uniqueSuffix();
    // The row has a subject and no isGradeHeader key, and the page must still list it as a
    // subject.
    AccessHarness::seed("grades", chem, {{"name", grade}, {"subject", "كيمياء"}, {"schoolId", c.school}, {"sortOrder", 1}});
    const QString subjectSection = AccessHarness::seed("sections", "gp-chs-" + uniqueSuffix(),
                                                       {{"schoolId", c.school}, {"gradeId", chem}, {"subject", "كيمياء"}, {"name", "أ"},
                                                        {"rosterSectionId", "gp-roster"}});
    // seed returns "sections/" followed by the id, while a mark stores the id alone; section('/',
    // 1) keeps what follows the first slash.
    const QString mark = AccessHarness::seed("marks", "gp-m-" + uniqueSuffix(), {{"sectionId", subjectSection.section('/', 1)}});
    auto *subjects = new GradeSubjectsPage(c.school, c.schoolName, grade);
    TestNavigator host(subjects);
    QVERIFY(apptest::waitUntil([&] { return subjects->subjects().size() == 1; }));
    // Cancelled: nothing goes.
    menuAction(subjects->menuAt(0), "delete")->trigger();
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.navigator, "cancel"); }));
    // The dialog has to hold some text and not just its two buttons.
    QVERIFY(host.navigator.topModal()->content()->findChild<QLabel *>() != nullptr);
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "cancel"), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so a short fixed pause gives a
    // wrongly started delete time to show.
    QTest::qWait(200);
    QVERIFY(AccessHarness::exists("grades/" + chem));
    // Confirmed: the subject, its section and the marks filed under it go.
    menuAction(subjects->menuAt(0), "delete")->trigger();
    confirmModal(host);
    // The rows are read straight after this without further waiting, so the success message may
    // appear only when the delete is complete. The page's own list may follow later and is awaited
    // at the end.
    QVERIFY(apptest::waitUntil([&] { return said(subjects, "تم حذف المادة والبيانات المرتبطة بها"); }));
    QVERIFY(!AccessHarness::exists("grades/" + chem));
    QVERIFY(!AccessHarness::exists(subjectSection));
    QVERIFY(!AccessHarness::exists(mark));
    QVERIFY(apptest::waitUntil([&] { return subjects->subjects().isEmpty(); }));
}

void TestGradesPages::sectionsMoveAndDelete()
{
    const Ctx &c = ctx();
    const QString grade = "الرابع الأدبي";
    const QString header = "gp-h4-" + uniqueSuffix();
    AccessHarness::seed("grades", header, {{"name", grade}, {"subject", ""}, {"isGradeHeader", true}, {"schoolId", c.school},
                                           {"schoolName", c.schoolName}});
    QStringList ids;
    const QStringList names{"أ", "ب", "ج"};
    for (int i = 0; i < 3; ++i) {
        ids << "gp-s" + QString::number(i) + "-" + uniqueSuffix();
        // The orders start at 5 on purpose. A move that merely swapped two values would leave 5,
        // 7, 6, while renumbering the list gives 0, 2, 1.
        AccessHarness::seed("sections", ids.last(), {{"name", names.at(i)}, {"gradeId", header}, {"gradeName", grade},
                                                     {"schoolId", c.school}, {"sortOrder", 5 + i}, {"subject", ""}});
    }
    auto *page = new SectionsPage(header, grade, true);
    TestNavigator host(page);
    QVERIFY(apptest::waitUntil([&] { return page->listed().size() == 3; }));
    QVERIFY(page->headerText()->text().contains(QStringLiteral("عدد الشعب: 3")));
    // The first section cannot go up and the last cannot go down; both entries stay in the menu
    // but are disabled.
    QVERIFY(!menuAction(page->menuAt(0), "up")->isEnabled());
    QVERIFY(!menuAction(page->menuAt(2), "down")->isEnabled());

    // Moving the third up gives first, third, second, numbered 0, 1, 2.
    menuAction(page->menuAt(2), "up")->trigger();
    QVERIFY(apptest::waitUntil([&] {
        return page->listed().size() == 3 && page->listed().at(1).value("_documentId").toString() == ids.at(2);
    }));
    QCOMPARE(page->listed().at(0).value("_documentId").toString(), ids.at(0));
    QCOMPARE(page->listed().at(2).value("_documentId").toString(), ids.at(1));
    // The ids are in the original order and the expected numbers are the new places: the first
    // stays 0, the second drops to 2, the third rises to 1.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(AccessHarness::dataOf("sections/" + ids.at(i)).value("sortOrder").toInt(), QList<int>({0, 2, 1}).at(i));

    // A section that still has a student is not deleted, and the page says why.
    const QString student = seedSectionStudent("gp-st-", c.school, grade, ids.at(1), "حسن");
    // After the move the second section is last in the list, so its menu is at index 2, not 1.
    const int placeOfSecond = 2;
    menuAction(page->menuAt(placeOfSecond), "delete")->trigger();
    confirmModal(host);
    // The text must name the section and give the number of students, here 1. Only the beginning
    // is compared, so further words may follow.
    QVERIFY(apptest::waitUntil([&] { return saidStarting(page, "حدث خطأ أثناء الحذف: لا يمكن حذف الشعبة لأن الشعبة \"ب\" ما زالت تضم 1 من الطلاب"); }));
    QVERIFY(AccessHarness::exists("sections/" + ids.at(1)));
    QVERIFY(AccessHarness::exists("students/" + student));

    // An empty section goes with the records filed under it.
    const QString attendance = AccessHarness::seed("attendance", "gp-a-" + uniqueSuffix(), {{"sectionId", ids.at(0)}});
    menuAction(page->menuAt(0), "delete")->trigger();
    confirmModal(host);
    QVERIFY(apptest::waitUntil([&] { return said(page, "تم حذف الشعبة والبيانات المرتبطة بها"); }));
    QVERIFY(!AccessHarness::exists("sections/" + ids.at(0)));
    QVERIFY(!AccessHarness::exists(attendance));
    // Wait for the shorter list before tapping. Index 0 was the deleted section and is now the one
    // moved up, which is what the roster check below expects.
    QVERIFY(apptest::waitUntil([&] { return page->listed().size() == 2; }));

    // A tap on a card opens the section's roster through the route registry.
    RouteProbe<SeftaGradeRoutes::SectionRosterArgs> roster(SeftaGradeRoutes::sectionRoster);
    page->openSection(0);
    QVERIFY(apptest::waitUntil([&] { return roster.opened.size() == 1; }));
    QCOMPARE(roster.opened.first().sectionId, ids.at(2));
    QCOMPARE(roster.opened.first().title, grade + QStringLiteral(" / ج"));
}

void TestGradesPages::sectionForms()
{
    const Ctx &c = ctx();
    const QString grade = "الثالث المتوسط";
    const QString header = "gp-h3-" + uniqueSuffix();
    AccessHarness::seed("grades", header, {{"name", grade}, {"subject", ""}, {"isGradeHeader", true}, {"schoolId", c.school},
                                           {"schoolName", c.schoolName}});
    auto *page = new SectionsPage(header, grade, true);
    TestNavigator host(page);
    QVERIFY(apptest::waitUntil([&] { return page->hasList(); }));
    QCOMPARE(page->stateView()->message(), QStringLiteral("لا توجد شعب لهذا الصف. ارجع إلى حقل الطلاب وأضف شعبة أولاً."));

    // Three rounds: the first name is stored without its spaces, the second is new, and the third
    // repeats the second and must be refused.
    for (const QString &name : {QStringLiteral(" أ "), QStringLiteral("ب"), QStringLiteral("ب")}) {
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QVERIFY(apptest::waitUntil([&] { return qobject_cast<AddSectionPage *>(host.top()); }));
        auto *form = qobject_cast<AddSectionPage *>(host.top());
        // The form loads before it can save, and the school line compared next is ready only then.
        QVERIFY(apptest::waitUntil([&] { return !form->isLoading(); }));
        QCOMPARE(form->infoText()->text(), QStringLiteral("المدرسة: ") + c.schoolName);
        typeAndSave(form->nameField(), "", form->saveButton());
        QVERIFY(apptest::waitUntil([&] { return said(form, "اكتب اسم الشعبة أولاً"); }));
        typeAndSave(form->nameField(), name, form->saveButton());
        // The order matters: when the page is on top again the form has been closed, and the first
        // condition ends the test before said() touches the form.
        QVERIFY(apptest::waitUntil([&] { return host.top() == page || said(form, SectionService::duplicateMessage); }));
        if (host.top() != page) {
            // Only the repeated name may be refused. The count of two after the loop shows that it
            // was refused once and not in both rounds.
            QCOMPARE(name, QStringLiteral("ب"));
            // A refused form stays open, so it is closed by hand before the next round or the
            // checks after the loop.
            host.navigator.pop();
        }
    }
    QVERIFY(apptest::waitUntil([&] { return page->listed().size() == 2; }));
    QCOMPARE(page->listed().at(0).value("name").toString(), QStringLiteral("أ"));
    QCOMPARE(page->listed().at(0).value("sortOrder").toInt(), 0);
    // New sections are numbered from 0 in the order they were added.
    QCOMPARE(page->listed().at(1).value("sortOrder").toInt(), 1);
    QCOMPARE(page->listed().at(1).value("schoolId").toString(), c.school);
    QCOMPARE(page->listed().at(1).value("teacherId").toString(), QString());

    // A new name reaches the students of the section too.
    const QString sectionId = page->listed().at(1).value("_documentId").toString();
    // The student's row keeps its own copy of the section name, so a rename has to change this row
    // as well as the section's.
    const QString student = seedSectionStudent("gp-st-", c.school, grade, sectionId, "مريم", {{"sectionName", "ب"}});
    menuAction(page->menuAt(1), "edit")->trigger();
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<EditSectionPage *>(host.top()); }));
    auto *edit = qobject_cast<EditSectionPage *>(host.top());
    QCOMPARE(edit->nameField()->text(), QStringLiteral("ب"));
    // The outer spaces are dropped, but brackets, comma and ampersand must be stored unchanged.
    // Such signs could be taken for syntax if the name were pasted into a query.
    typeAndSave(edit->nameField(), "  ب (مسائي), أ&ج ", edit->saveButton());
    QVERIFY(apptest::waitUntil([&] { return host.top() == page && said(page, "تم تعديل الشعبة بنجاح"); }));
    QCOMPARE(AccessHarness::dataOf("sections/" + sectionId).value("name").toString(), QStringLiteral("ب (مسائي), أ&ج"));
    QCOMPARE(AccessHarness::dataOf("students/" + student).value("sectionName").toString(), QStringLiteral("ب (مسائي), أ&ج"));
    // The duplicate test takes such a name as a bound value: it finds it again.
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return qobject_cast<AddSectionPage *>(host.top()); }));
    auto *again = qobject_cast<AddSectionPage *>(host.top());
    QVERIFY(apptest::waitUntil([&] { return !again->isLoading(); }));
    typeAndSave(again->nameField(), "ب (مسائي), أ&ج", again->saveButton());
    QVERIFY(apptest::waitUntil([&] { return said(again, SectionService::duplicateMessage); }));
}

void TestGradesPages::teacherSeesOnlyTheirSections()
{
    const Ctx &c = ctx();
    const QString grade = "الأول الابتدائي";
    const QString header = "gp-h1-" + uniqueSuffix();
    const QString math = "gp-m1-" + uniqueSuffix();
    const QString art = "gp-a1-" + uniqueSuffix();
    AccessHarness::seed("grades", header, {{"name", grade}, {"subject", ""}, {"isGradeHeader", true}, {"schoolId", c.school}});
    AccessHarness::seed("grades", math, {{"name", grade}, {"subject", "رياضيات"}, {"schoolId", c.school}, {"schoolName", c.schoolName}});
    // A second subject of the same grade that the teacher is not assigned to; it must not appear
    // in their list.
    AccessHarness::seed("grades", art, {{"name", grade}, {"subject", "فنية"}, {"schoolId", c.school}});
    const QString secA = "gp-1a-" + uniqueSuffix(), secB = "gp-1b-" + uniqueSuffix();
    // Both sections belong to the header row, not to a subject. Only the first is assigned to the
    // teacher, so the second section and its student must stay out of the lists.
    AccessHarness::seed("sections", secA, {{"name", "أ"}, {"gradeId", header}, {"gradeName", grade}, {"schoolId", c.school}});
    AccessHarness::seed("sections", secB, {{"name", "ب"}, {"gradeId", header}, {"gradeName", grade}, {"schoolId", c.school}});
    const QString pupil = seedSectionStudent("gp-st-", c.school, grade, secA, "ليلى", {{"sectionName", "أ"}});
    seedSectionStudent("gp-st-", c.school, grade, secB, "سلمى", {{"sectionName", "ب"}});
    // The assignment pairs the subject's grade id with a section that belongs to the header, and
    // it has no rosterSectionId. Opening it later replaces this with a section of the subject's
    // own.
    const QJsonObject assignment{{"schoolId", c.school}, {"gradeId", math}, {"gradeName", grade}, {"sectionId", secA},
                                 {"sectionName", "أ"}, {"subject", "رياضيات"}};
    const HarnessUser teacher = AccessHarness::makeUser({{"role", "teacher"}, {"schoolIds", QJsonArray{c.school}},
                                                         {"assignments", QJsonArray{assignment}}});
    signInAs(teacher);

    auto *grades = qobject_cast<GradesPage *>(SeftaRoutes::create(SeftaGradeRoutes::grades, {c.school, c.schoolName, false, false}));
    QVERIFY(grades);
    TestNavigator host(grades);
    // The school holds more grades from the earlier tests, so a single group shows that the list
    // is limited to the teacher's assignments.
    QVERIFY(apptest::waitUntil([&] { return !grades->isLoading() && grades->groups().size() == 1; }));
    QCOMPARE(grades->groups().first().name, grade);
    QVERIFY(!grades->addButton()->isVisible());
    grades->openGrade(0);
    auto *subjects = qobject_cast<TeacherGradeSubjectsPage *>(host.top());
    QVERIFY(subjects);
    QCOMPARE(subjects->subjects().size(), 1);
    QCOMPARE(subjects->subjects().first().first, QStringLiteral("رياضيات"));
    QTest::mouseClick(subjects->cardAt(0), Qt::LeftButton);
    auto *subject = qobject_cast<TeacherSubjectPage *>(host.top());
    QVERIFY(subject);
    QVERIFY(apptest::waitUntil([&] { return !subject->isLoading(); }));
    QCOMPARE(subject->sections().size(), 1);
    // The assignment names no separate roster, so its sectionId serves as the roster id.
    QCOMPARE(subject->sections().first().value("_rosterId").toString(), secA);
    subject->openStudents(0);
    auto *students = qobject_cast<TeacherSectionStudentsPage *>(host.top());
    QVERIFY(students);
    QVERIFY(apptest::waitUntil([&] { return !students->isLoading(); }));
    QCOMPARE(students->students().size(), 1);
    QCOMPARE(students->students().first().value("_documentId").toString(), pupil);
    // The section's lesson sheet opens on its route.
    students->openAttendance();
    // The page is recognised by its object name, as its class is not included here.
    QVERIFY(host.top() && host.top()->objectName() == QLatin1String("SectionAttendancePage"));
    host.navigator.pop();

    // The assigned-sections page lists the one section; opening it files the subject under its own section.
    auto *assigned = qobject_cast<TeacherAssignedSectionsPage *>(
        SeftaRoutes::create(SeftaGradeRoutes::sections, {math, grade, false}));
    QVERIFY(assigned);
    host.navigator.push(assigned);
    QVERIFY(apptest::waitUntil([&] { return !assigned->isLoading(); }));
    QCOMPARE(assigned->assignments().size(), 1);
    RouteProbe<SeftaStudentRoutes::SectionArgs> roster(SeftaStudentRoutes::sectionStudents);
    QTest::mouseClick(assigned->cardAt(0), Qt::LeftButton);
    // The first opening has to create the subject's section and rewrite the teacher's assignment
    // before the roster opens, so the wait is given 15 seconds.
    QVERIFY(apptest::waitUntil([&] { return roster.opened.size() == 1; }, 15000));
    const QString subjectSection = roster.opened.first().sectionId;
    QVERIFY(subjectSection != secA);
    QCOMPARE(roster.opened.first().rosterSectionId, secA);
    QCOMPARE(roster.opened.first().title, grade + QStringLiteral(" - أ - رياضيات"));
    // The stored assignment now points to the new section, and rosterSectionId keeps the old one,
    // where the students still are.
    const QJsonObject moved = AccessHarness::dataOf("users/" + teacher.uid).value("assignments").toArray().first().toObject();
    QCOMPARE(moved.value("sectionId").toString(), subjectSection);
    QCOMPARE(moved.value("rosterSectionId").toString(), secA);
    // Opening it again reuses that section.
    host.navigator.pop();
    QTest::mouseClick(assigned->cardAt(0), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return roster.opened.size() == 2; }, 15000));
    // The same id as before shows that the second opening used the rewritten assignment and did
    // not create another section.
    QCOMPARE(roster.opened.at(1).sectionId, subjectSection);
}

void TestGradesPages::creationRanksOnceSignedIn()
{
    const Ctx &c = ctx();
    // The names differ only in their last letter, and the one created second comes first as text.
    // The two possible orders therefore disagree, and the comparison shows which one is in use.
    const QString later = QStringLiteral("صف التجربة أ"), earlier = QStringLiteral("صف التجربة ب");
    AccessHarness::seed("grades", "gp-rank1-" + uniqueSuffix(), {{"name", earlier}, {"schoolId", c.school}});
    // A short pause so that the two rows do not get the same creation time.
    apptest::spin(20);
    AccessHarness::seed("grades", "gp-rank2-" + uniqueSuffix(), {{"name", later}, {"schoolId", c.school}});
    // The ranks are static and outlive a test, so they are emptied first; otherwise ranks read
    // earlier could answer while signed out.
    GradeCreationOrder::clear();
    // Signed out, nothing is read: the order is the text's.
    apptest::signOutLocally();
    apptest::await(GradeCreationOrder::initialize());
    // rankOf returns an empty result for a grade without a rank, so it must be tested before it is
    // dereferenced, as is done further down.
    QVERIFY(!GradeCreationOrder::rankOf(earlier));
    QVERIFY(compareAcademicGrades(later, earlier) < 0);
    // Signed in, the grades the manager may read give their creation order.
    signInAs(c.manager);
    apptest::await(GradeCreationOrder::initialize());
    QVERIFY(GradeCreationOrder::rankOf(earlier) && GradeCreationOrder::rankOf(later));
    QVERIFY(*GradeCreationOrder::rankOf(earlier) < *GradeCreationOrder::rankOf(later));
    // The reverse of the signed-out result: creation order now wins over the text.
    QVERIFY(compareAcademicGrades(earlier, later) < 0);
    // Leaves no ranks behind for code that runs later in the same process.
    GradeCreationOrder::clear();
}

// Supplies main with an application object, which the widgets need. The class is declared in this
// source file, so the generated moc code has to be included after it.
QTEST_MAIN(TestGradesPages)
#include "test_grades_pages.moc"
