// The register's pages offscreen, signed in as a real manager against the local backend: each page's main path
// and its errors, through the widgets a user would touch.

#include "app_test_support.h"
#include "page_test_support.h"
#include "access_harness.h"
#include "xlsx_fixture.h"

#include "pages/students/add_edit_student_page.h"
#include "pages/students/manager_student_edit_move_page.h"
#include "pages/students/manager_students_manage_page.h"
#include "pages/students/student_details_page.h"
#include "route_test_support.h"
#include "shell/routes/student_routes.h"
#include "widgets/students/student_search_dialog.h"
#include "pages/students/students_page.h"
#include "platform/class_list_picker.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "platform/sefta_url_opener.h"
#include "widgets/brand/pro_card.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_stale_notice.h"

#include <QComboBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Data shared by the tests: initTestCase fills it once and the others read it. `sectionA` is
// stored in the backend from the start; `sectionB` is only prepared here and is stored by
// editMovePage.
struct Ctx
{
    QString school, grade, secA, secB;
    QJsonObject sectionA, sectionB;
    HarnessUser manager;
};

// The static is built on first use rather than before main(). Returning a reference lets the
// values written by initTestCase reach every later caller.
Ctx &ctx()
{
    static Ctx c;
    return c;
}

// Takes school and grade from ctx(), so it must not run before initTestCase. The section is a
// parameter, which lets a test seed a roster of its own. The returned id is the one used in paths
// such as "students/" + id.
QString seedStudent(const QString &section, const QString &name, const QJsonObject &extra = {})
{
    return seedSectionStudent("pst-", ctx().school, ctx().grade, section, name, extra);
}

SeftaModal *topModal(SeftaAppNavigator &nav)
{
    return nav.topModal();
}

// Replaces the platform's file picker: pick() ignores its parent widget and answers at once with
// the file given to the constructor. The file stays in the member, so one picker can serve several
// imports, as managePageWhatsAppAndImport needs for its second run.
class FixedPicker : public ClassListPicker
{
public:
    explicit FixedPicker(std::optional<ChosenClassList> file) : m_file(std::move(file)) {}
    QCoro::Task<std::optional<ChosenClassList>> pick(QWidget *) override
    {
        const std::optional<ChosenClassList> copy = m_file; // co_return of a member would move from it
        co_return copy;
    }

private:
    std::optional<ChosenClassList> m_file;
};

// Transitions are off so that a push or pop does not have to wait for an animation. Each test has
// its own Host, so no page stack is carried from one test to the next.
struct Host
{
    SeftaAppNavigator nav;
    Host()
    {
        nav.setTransitionsEnabled(false);
        nav.resize(1000, 800);
        nav.show();
    }
};

} // namespace

// The tests share one backend and one signed-in manager. They are kept apart by the ids and
// sections they seed, so a test that counts students needs a section of its own. Qt Test runs
// initTestCase first, and the other slots rely on what it stores.
class TestStudentPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void addPage();
    void editOnAnOldCopyKeepsTheTyping();
    void managePageListAndHide();
    void managePageMoveWithoutOtherSection();
    void managePageWhatsAppAndImport();
    void detailsPage();
    void sectionStudentsPage();
    void searchDialog();
    void editMovePage();
};

// The client is set up before anything is seeded, and signing in comes last because it needs the
// uid and token that makeUser returns.
void TestStudentPages::initTestCase()
{
    apptest::initSharedClient();
    Ctx &c = ctx();
    // The same suffix goes into every id here, so records left in the backend by an earlier run do
    // not mix with these.
    const QString s = uniqueSuffix();
    c.school = "psch-" + s;
    c.grade = "الأول المتوسط";
    c.secA = "psecA-" + s;
    c.secB = "psecB-" + s;
    c.sectionA = {{"name", "أ"}, {"gradeId", "pg1-" + s}, {"gradeName", c.grade}, {"schoolId", c.school}, {"schoolName", "مدرسة النور"}};
    c.sectionB = {{"name", "ب"}, {"gradeId", "pg1-" + s}, {"gradeName", c.grade}, {"schoolId", c.school}, {"schoolName", "مدرسة النور"}};
    // Only section A is stored at this point; section B has to wait for editMovePage.
    AccessHarness::seed("sections", c.secA, c.sectionA);
    AccessHarness::seed("grades", "pgr-" + s, {{"name", c.grade}, {"schoolId", c.school}, {"isGradeHeader", true}});
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة النور"}});
    // `schoolIds` names only the school seeded above, so everything the tests store belongs to
    // that school.
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school}}});
    apptest::signIn(apptest::DbUser{c.manager.uid, QString(), c.manager.token});
}

void TestStudentPages::addPage()
{
    const Ctx &c = ctx();
    Host host;
    // An empty page lies under the form. A successful save closes the form, which shows as
    // currentPage() returning to this page, and the success message is read from here.
    auto *under = new QWidget;
    host.nav.push(under);
    auto *page = new AddEditStudentPage(c.secA, "الشعبة أ", c.sectionA);
    host.nav.push(page);
    QVERIFY(page->headerText()->text().contains("الصف: " + c.grade));
    QCOMPARE(page->saveButton()->text(), QStringLiteral("حفظ الطالب"));

    // A name of blanks counts as no name. The message is there directly after the click, without
    // waiting, so this check does not depend on a reply from the backend.
    page->nameField()->setText("   ");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QCOMPARE(messageOn(page), QStringLiteral("اكتب اسم الطالب أولاً"));

    // The last five digits of the clock make the name vary between runs: 1700000012345 gives
    // 12345. A fixed name could meet its own earlier copy in the duplicate check.
    const QString name = "رضا " + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
    page->nameField()->setText(name);
    page->phoneField()->setText("07701234567");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    // Saving must have begun by the time the click returns. The wait that follows then lets the
    // reply arrive and the form close.
    QVERIFY(page->isSaving());
    QVERIFY(apptest::waitUntil([&] { return host.nav.currentPage() == under; }));
    QCOMPARE(messageOn(under), QStringLiteral("تمت إضافة الطالب"));

    // The same name again in the grade: refused, the form stays.
    auto *again = new AddEditStudentPage(c.secA, "الشعبة أ", c.sectionA);
    host.nav.push(again);
    again->nameField()->setText(name);
    QTest::mouseClick(again->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !messageOn(again).isEmpty(); }));
    QCOMPARE(messageOn(again), QStringLiteral("هذا الطالب موجود مسبقاً داخل الصف"));
    QCOMPARE(host.nav.currentPage(), again);
    // After a refusal the button must be usable again, or the name could not be corrected and
    // saved.
    QVERIFY(again->saveButton()->isEnabled());

    // Editing a record with only fatherPhone shows it.
    auto *edit = new AddEditStudentPage(c.secA, "الشعبة أ", c.sectionA, QString("x"), QJsonObject{{"fullName", "س"}, {"fatherPhone", "0780"}});
    // Passing an id and a record puts the form in edit mode, which also changes the text of the
    // save button. With no `guardianPhone` in the record, the phone field falls back to
    // `fatherPhone`.
    QCOMPARE(edit->phoneField()->text(), QStringLiteral("0780"));
    QCOMPARE(edit->saveButton()->text(), QStringLiteral("حفظ التعديل"));
    // This form was never pushed onto the navigator, so the test deletes it itself.
    delete edit;
}

// The edit form of a student whose name another window changed after the form read it: the save is refused and a
// band says so; what was typed stays and nothing is stored. The band's reload shows the other window's phone (a field
// left alone here) and keeps the typed name; the save then goes through, the note the other window wrote intact.
void TestStudentPages::editOnAnOldCopyKeepsTheTyping()
{
    const Ctx &c = ctx();
    const QString id = seedStudent(c.secA, "حيدر كريم", {{"sectionName", "أ"}, {"guardianPhone", "07701000001"}});
    // This copy must be taken before the other window's edit below. The difference between it and
    // the stored record is what makes the form's save stale.
    const QJsonObject read = AccessHarness::dataOf("students/" + id);
    Host host;
    auto *under = new QWidget;
    host.nav.push(under);
    auto *page = new AddEditStudentPage(c.secA, "الشعبة أ", c.sectionA, id, read);
    host.nav.push(page);

    // `p_read` holds the values this second editor started from and `p_changes` the new ones. They
    // equal what was just seeded, so this edit is not stale itself and must succeed, or the rest
    // of the test would prove nothing.
    const HttpReply other = AccessHarness::rpc(c.manager, "sefta_student_edit_v1",
                                               {{"p_student_id", id},
                                                {"p_changes", QJsonObject{{"fullName", "حيدر كريم جاسم"}, {"guardianPhone", "07702000002"},
                                                                          {"note", "نُقل من مدرسة أخرى"}}},
                                                {"p_read", QJsonObject{{"fullName", "حيدر كريم"}, {"guardianPhone", "07701000001"}}}});
    QVERIFY2(AccessHarness::succeeded(other), other.body.constData());

    page->nameField()->setText("حيدر كريم عباس");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !page->staleNotice()->isHidden(); }));
    QCOMPARE(page->staleNotice()->text(), QStringLiteral("تغيّر سجل الطالب منذ فتحه، أعد التحميل"));
    QCOMPARE(host.nav.currentPage(), page);
    QCOMPARE(page->nameField()->text(), QStringLiteral("حيدر كريم عباس"));
    QVERIFY(page->saveButton()->isEnabled());
    // The backend still holds the other window's name, so the refused save did not overwrite it.
    QCOMPARE(AccessHarness::dataOf("students/" + id).value("fullName").toString(), QStringLiteral("حيدر كريم جاسم"));

    // The reload decides field by field. The name was changed here and stays as typed; the phone
    // was not touched and goes from 07701000001 to 07702000002; the note, absent when the form was
    // opened, is filled in.
    QTest::mouseClick(page->staleNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page->staleNotice()->isHidden(); }));
    QCOMPARE(page->nameField()->text(), QStringLiteral("حيدر كريم عباس"));
    QCOMPARE(page->phoneField()->text(), QStringLiteral("07702000002"));
    QCOMPARE(page->noteField()->toPlainText(), QStringLiteral("نُقل من مدرسة أخرى"));
    // The same button now succeeds, because the reload gave the form the stored values as its new
    // starting point.
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return host.nav.currentPage() == under; }));
    QCOMPARE(messageOn(under), QStringLiteral("تم تعديل الطالب"));
    const QJsonObject stored = AccessHarness::dataOf("students/" + id);
    QCOMPARE(stored.value("fullName").toString(), QStringLiteral("حيدر كريم عباس"));
    QCOMPARE(stored.value("guardianPhone").toString(), QStringLiteral("07702000002"));
    QCOMPARE(stored.value("note").toString(), QStringLiteral("نُقل من مدرسة أخرى"));
}

void TestStudentPages::managePageListAndHide()
{
    const Ctx &c = ctx();
    // A section and a grade id of their own keep students seeded by other tests out of this list,
    // so the counts of 2 and 1 are exact.
    const QString sec = "pman-" + uniqueSuffix();
    const QJsonObject section{{"name", "ج"}, {"gradeId", "solo-" + uniqueSuffix()}, {"gradeName", c.grade}, {"schoolId", c.school}};
    // The student with number 2 is seeded first, so finding the other one at index 0 shows that
    // the page sorts its list.
    const QString b = seedStudent(sec, "بشير", {{"studentNumber", 2}, {"fatherPhone", "07801112222"}});
    const QString a = seedStudent(sec, "أكرم", {{"studentNumber", 1}, {"note", "مجتهد"}});
    Host host;
    auto *page = new ManagerStudentsManagePage(sec, "الشعبة ج", section);
    host.nav.push(page);
    QVERIFY(apptest::waitUntil([&] { return page->hasList() && page->students().size() == 2; }));
    QCOMPARE(page->students().at(0).value("_documentId").toString(), a);
    QVERIFY(page->moveManyButton()->isEnabled());
    // The cards are waited for separately, since the data can be there before its widgets are
    // built.
    QVERIFY(apptest::waitUntil([&] { return page->cardAt(1); }));
    QWidget *second = page->cardAt(1);
    QCOMPARE(second->findChild<QLabel *>("placeBadge")->text(), QStringLiteral("2"));
    QCOMPARE(page->cardAt(0)->findChild<QLabel *>("studentNote")->text(), QStringLiteral("مجتهد"));
    QCOMPARE(second->findChild<QLabel *>("studentNote")->text(), QStringLiteral("لا توجد ملاحظات"));
    // The call action of the student with only fatherPhone is enabled.
    bool callEnabled = false;
    // The button is recognised by its tooltip. If none has that tooltip, the flag stays false, so
    // a missing button fails the test just as a disabled one does.
    for (QToolButton *t : second->findChildren<QToolButton *>())
        if (t->toolTip() == QStringLiteral("اتصال بولي الأمر"))
            callEnabled = t->isEnabled();
    QVERIFY(callEnabled);

    // Hide the first student: confirm, then the list loses it and the other is number 1.
    page->deleteStudent(a, "أكرم");
    // deleteStudent() does nothing visible to the list until the dialog is answered, so the test
    // has to wait for the confirm button and press it.
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي"); }));
    QVERIFY(apptest::waitUntil([&] { return page->students().size() == 1; }, 15000));
    // Read from the backend rather than from the page: the remaining student's stored number went
    // from 2 to 1, so the renumbering was saved and not merely displayed.
    QCOMPARE(AccessHarness::dataOf("students/" + b).value("studentNumber").toInt(), 1);

    // Hiding a record that is gone says so.
    page->deleteStudent("gone-" + uniqueSuffix(), "غائب");
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "confirm"), Qt::LeftButton);
    // The confirmation appears even for an id that does not exist; the missing record is reported
    // only afterwards, as a fixed prefix followed by the reason.
    QVERIFY(apptest::waitUntil([&] { return messageOn(page).startsWith(QStringLiteral("تعذر حذف الطالب: ")); }));
    QVERIFY(messageOn(page).contains(QStringLiteral("سجل الطالب غير موجود")));
}

// The new grade id leaves this section alone in its grade. Section A has the same school and grade
// name but another grade id and must not be offered, so targets are chosen by grade id. No student
// is seeded, so the message does not depend on having any.
void TestStudentPages::managePageMoveWithoutOtherSection()
{
    const Ctx &c = ctx();
    const QString grade = "only-" + uniqueSuffix();
    const QString sec = "ponly-" + uniqueSuffix();
    const QJsonObject section{{"name", "د"}, {"gradeId", grade}, {"gradeName", c.grade}, {"schoolId", c.school}};
    AccessHarness::seed("sections", sec, section);
    Host host;
    auto *page = new ManagerStudentsManagePage(sec, "الشعبة د", section);
    host.nav.push(page);
    page->moveMany();
    QVERIFY(apptest::waitUntil([&] { return !messageOn(page).isEmpty(); }));
    QCOMPARE(messageOn(page), QStringLiteral("لا توجد شعبة أخرى داخل هذا الصف"));
}

void TestStudentPages::managePageWhatsAppAndImport()
{
    const Ctx &c = ctx();
    const QString sec = "pimp-" + uniqueSuffix();
    // The recorder gets a pointer to this list, so it must be removed with setInstance(nullptr)
    // before the list goes out of scope.
    QList<QUrl> opened;
    SeftaUrlOpener::setInstance(std::make_unique<RecordingOpener>(&opened, false));
    Host host;
    auto *page = new ManagerStudentsManagePage(sec, "الشعبة هـ", c.sectionA);
    host.nav.push(page);
    page->whatsappGuardian("0044 20 7946 0958");
    QVERIFY(apptest::waitUntil([&] { return !opened.isEmpty(); }));
    // The blanks and the international prefix 00 are dropped: "0044 20 7946 0958" becomes
    // 442079460958. The URL is recorded even though opening it is then reported as failed.
    QVERIFY(opened.first().toString().endsWith("/442079460958"));
    QCOMPARE(messageOn(page), QStringLiteral("تعذر فتح واتساب"));
    SeftaUrlOpener::setInstance(nullptr);

    // A damaged file gives the read message; nothing is written.
    ClassListPicker::setInstance(std::make_unique<FixedPicker>(ChosenClassList{QByteArray("not a workbook"), "xlsx"}));
    page->importList();
    QVERIFY(apptest::waitUntil([&] { return messageOn(page).startsWith(QStringLiteral("تعذر تحليل الملف: ")); }));

    // A real list: review, accept, and the students are written and numbered.
    const QStringList names{"سالم عبد الله", "٣- كاظم جواد علي", "سالم   عبد الله", "Latin Name"};
    // The third line is the first with a wider gap and has the same import key, so four lines give
    // at most three students. The review is expected to list 2, so one more line is left out.
    ClassListPicker::setInstance(std::make_unique<FixedPicker>(ChosenClassList{XlsxFixture::classList(names), "xlsx"}));
    page->importList();
    // If the review never opens, the page's own message is printed, which tells why the import
    // stopped.
    QVERIFY2(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "reviewAccept"); }), qPrintable(messageOn(page)));
    QCOMPARE(inModal<QListWidget>(host.nav)->count(), 2);
    QTest::mouseClick(inModal<QPushButton>(host.nav, "reviewAccept"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("تم استيراد 2 طالب وترتيبهم أبجدياً"); }, 15000));
    QVERIFY(apptest::waitUntil([&] { return page->students().size() == 2; }, 15000));
    // The same file again: nothing new.
    page->importList();
    // The picker still holds the same file. The review opens again although both students are
    // already stored, so known names are sorted out only after it is accepted.
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.nav, "reviewAccept"); }));
    QTest::mouseClick(inModal<QPushButton>(host.nav, "reviewAccept"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return messageOn(page) == QStringLiteral("كل الأسماء موجودة مسبقاً"); }, 15000));
    // Installed pickers outlive the test, so this one is removed to keep later tests from using
    // it.
    ClassListPicker::setInstance(nullptr);
}

// The ids are plain strings and nothing is seeded for them: the test checks only where the page
// leads and what it hands over.
void TestStudentPages::detailsPage()
{
    Host host;
    auto *page = new StudentDetailsPage("st1", "علي حسن", "sec1", "رياضيات");
    host.nav.push(page);
    QCOMPARE(page->attendanceCard()->title(), QStringLiteral("الحضور"));
    page->openAttendance();
    // No page is registered for this route, so the navigator shows a placeholder that carries the
    // route's name in a property. That is enough to check the target without building the
    // attendance page.
    QTRY_COMPARE(host.nav.currentPage()->property("seftaMissingRoute").toString(), SeftaStudentRoutes::studentAttendance.name());
    host.nav.pop();
    QTRY_COMPARE(host.nav.currentPage(), page);
    // From here on the probe answers this route and records its arguments, so it must exist before
    // openBehavior() is called.
    RouteProbe behavior(SeftaStudentRoutes::studentBehavior);
    page->openBehavior();
    QTRY_COMPARE(behavior.opened.size(), 1);
    const SeftaStudentRoutes::SectionStudentArgs &got = behavior.opened.first();
    // All five arguments are compared at once, so two swapped strings would be noticed. The
    // subject id is empty because the page was built without one.
    QCOMPARE((QStringList{got.studentId, got.studentName, got.sectionId, got.subjectName, got.subjectId}),
             (QStringList{"st1", "علي حسن", "sec1", "رياضيات", ""}));
    // Two levels are left, the details page and the one just opened, so the attendance placeholder
    // was really popped.
    QCOMPARE(host.nav.depth(), 2);
}

// A subject's section can take its students from another section, the roster. The test keeps the
// two ids different to show which one is used where.
void TestStudentPages::sectionStudentsPage()
{
    const Ctx &c = ctx();
    const QString roster = "pros-" + uniqueSuffix();
    // Seeded against the alphabet and without numbers, so the first name checked below shows the
    // sorting.
    seedStudent(roster, "يوسف", {{"note", "ممتاز"}});
    seedStudent(roster, "أحمد");
    Host host;
    // The roster id is passed with blanks around it and must come back trimmed from
    // rosterSection(). An id of blanks only falls back to the section's own id, as the static call
    // shows.
    auto *page = new StudentsPage("subject-section", "  " + roster + " ", "الأول - أ - رياضيات");
    host.nav.push(page);
    QCOMPARE(page->rosterSection(), roster);
    QCOMPARE(StudentsPage::studentRosterSectionId("s", "   "), QStringLiteral("s"));
    QVERIFY(apptest::waitUntil([&] { return !page->isLoading() && page->students().size() == 2 && page->cardAt(1); }));
    QCOMPARE(page->students().first().value("fullName").toString(), QStringLiteral("أحمد"));
    QVERIFY(page->pdfButton()->isEnabled());
    RouteProbe attendance(SeftaStudentRoutes::sectionAttendance);
    page->openSectionAttendance();
    QTRY_COMPARE(attendance.opened.size(), 1);
    // Attendance needs both ids: the subject's section stays as it was given, and the roster id
    // goes along in its trimmed form.
    QCOMPARE(attendance.opened.first().sectionId, QStringLiteral("subject-section"));
    QCOMPARE(attendance.opened.first().rosterSectionId, roster);
    QCOMPARE(attendance.opened.first().title, QStringLiteral("الأول - أ - رياضيات"));
    Q_UNUSED(c);
}

void TestStudentPages::searchDialog()
{
    Host host;
    auto *page = new QWidget;
    host.nav.push(page);
    int calls = 0;
    // Fails on the first call and delivers three records on the second, so one dialog shows both
    // the error and the retry. The captured reference lives in the lambda object and not in the
    // coroutine frame, so that object must outlive a running call.
    StudentSearchLoader failing = [&calls]() -> QCoro::Task<QList<QJsonObject>> {
        ++calls;
        // The function is a coroutine because of its co_return, so the exception reaches whoever
        // awaits the task and not the caller that creates it.
        if (calls == 1)
            throw std::runtime_error("down");
        co_return QList<QJsonObject>{QJsonObject{{"fullName", "إبراهيم خليل"}, {"gradeName", "الأول"}},
                                     QJsonObject{{"fullName", "محمد علي"}},
                                     QJsonObject{{"fullName", "ابراهيم مخفي"}, {"isDeleted", true}}};
    };
    std::optional<QJsonObject> result;
    bool done = false;
    // `done` tells that the coroutine has ended and `result` what was chosen. The lambda is named
    // because its captures must stay valid while the coroutine is suspended.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await showOstrelStudentSearch(page, failing);
        done = true;
    };
    // The task starts running at once and continues to its first suspension. The dialog is open by
    // then, which is why it is looked up without waiting.
    auto task = run();
    auto *dialog = inModal<StudentSearchDialog>(host.nav);
    if (!dialog)
        dialog = qobject_cast<StudentSearchDialog *>(topModal(host.nav)->content());
    QVERIFY(dialog);
    QVERIFY(apptest::waitUntil([&] { return !dialog->isLoading(); }));
    QCOMPARE(dialog->stateText()->text(), QStringLiteral("تعذر تحميل الطلاب للبحث"));
    QTest::mouseClick(dialog->retryButton(), Qt::LeftButton);
    // Three records were loaded and two are listed, because the deleted one is left out even with
    // an empty search field.
    QVERIFY(apptest::waitUntil([&] { return !dialog->isLoading() && dialog->list()->count() == 2; }));
    // Filtering happens as the text changes, so no wait is needed. The plain alef finds the name
    // written with hamza. The deleted record would match too, so a count of 1 shows that it stays
    // hidden.
    dialog->field()->setText("ابراهيم");
    QCOMPARE(dialog->list()->count(), 1);
    // A list widget receives its mouse events on the viewport, and visualItemRect gives the row's
    // place in viewport coordinates.
    QTest::mouseClick(dialog->list()->viewport(), Qt::LeftButton, {}, dialog->list()->visualItemRect(dialog->list()->item(0)).center());
    QVERIFY(apptest::waitUntil([&] { return done; }));
    QVERIFY(result);
    QCOMPARE(result->value("fullName").toString(), QStringLiteral("إبراهيم خليل"));
}

void TestStudentPages::editMovePage()
{
    const Ctx &c = ctx();
    // Section B is stored only now, before the page loads its lists. With section A it makes the
    // two entries that the waits below look for.
    AccessHarness::seed("sections", c.secB, c.sectionB);
    // The old subject is set so that its clearing by the move can be checked at the end.
    const QString st = seedStudent(c.secA, "عمار", {{"subject", "قديم"}, {"schoolName", "مدرسة النور"}});
    Host host;
    auto *under = new QWidget;
    host.nav.push(under);
    QJsonObject doc = AccessHarness::dataOf("students/" + st);
    // dataOf gives the fields without the id, and the page is handed a single record, so the id is
    // added under the key that list records carry too.
    doc.insert("_documentId", st);
    auto *page = new ManagerStudentEditMovePage({c.school}, doc);
    host.nav.push(page);
    // Both selectors load on their own. Waiting for them makes sure that the refusal below comes
    // from the blank name and not from an unfinished page.
    QVERIFY(apptest::waitUntil([&] { return page->sectionSelector()->count() >= 2 && page->schoolSelector()->count() >= 1; }, 15000));
    page->nameField()->setText("  ");
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QCOMPARE(messageOn(page), QStringLiteral("أكمل الاسم والمدرسة والصف والشعبة"));
    page->nameField()->setText("عمار ياسر");
    // Choosing a school again clears the grade: the section selector goes and the save is refused.
    page->onSchool(c.school, "مدرسة النور");
    // With the name valid again, the second refusal can come only from the cleared place, although
    // the message is the same.
    QVERIFY(!page->isSectionSelectorShown());
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QCOMPARE(messageOn(page), QStringLiteral("أكمل الاسم والمدرسة والصف والشعبة"));
    page->onGrade(c.grade);
    QVERIFY(page->isSectionSelectorShown());
    // Choosing the grade brings the selector back at once, but its sections have to load again.
    QVERIFY(apptest::waitUntil([&] { return page->sectionSelector()->count() >= 2; }, 15000));
    // The row is found by section id, so the test does not depend on the order of the entries.
    const int index = page->sectionSelector()->findData(c.secB);
    QVERIFY(index >= 0);
    page->sectionSelector()->setCurrentIndex(index);
    // setCurrentIndex does not emit activated(), which Qt sends only for a choice made by the
    // user. The test emits it so that the page reacts as it would to a real choice.
    emit page->sectionSelector()->activated(index);
    QTest::mouseClick(page->saveButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return host.nav.currentPage() == under; }, 15000));
    QCOMPARE(messageOn(under), QStringLiteral("تم تعديل الطالب ونقله"));
    const QJsonObject moved = AccessHarness::dataOf("students/" + st);
    // The section's id and its displayed name are stored separately and must change together. For
    // the subject, toString() gives an empty string for a missing key as well, so both a removed
    // and an emptied field pass.
    QCOMPARE(moved.value("sectionId").toString(), c.secB);
    QCOMPARE(moved.value("sectionName").toString(), QStringLiteral("ب"));
    QCOMPARE(moved.value("subject").toString(), QString());
    QCOMPARE(moved.value("fullName").toString(), QStringLiteral("عمار ياسر"));
}

// Widgets need a QApplication, which QTEST_MAIN creates when the widgets module is in use.
QTEST_MAIN(TestStudentPages)
#include "test_student_pages.moc"
