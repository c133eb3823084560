// The lesson pages against the local backend: each is reached through its route; the teacher's feed shows entries and
// documentation with their cards, marks an entry done and deletes one; the student sees only the published records
// of the section; the manager approves a waiting entry from the approval page and the student then sees it; the
// monitor's list holds only the schools in scope. Every page and dialog passes the layout check.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "route_test_support.h"

#include "widgets/lessons/lesson_cards.h"
#include "widgets/lessons/lesson_feed_view.h"
#include "pages/lessons/lesson_plan_page.h"
#include "pages/lessons/student_lesson_plans_page.h"
#include "pages/lessons/submission_control_pages.h"
#include "sefta_app_routes.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/lessons_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Drives the lesson pages from sign-in to stored record. initTestCase seeds one small school into
// the backend, and the later slots sign in as one of its users, build a page and poll until the
// live data has reached the widgets or the database. The ids and users they share sit in world().
// Qt Test runs slots in the order of declaration, and that order matters: teacherFeed counts four
// rows before the composer test adds another entry, and the student test needs the waiting entry
// still unapproved, which managerApprovesWaitingEntry changes for good.
const QString kGrade = QStringLiteral("الثاني المتوسط");
const QString kSubject = QStringLiteral("الرياضيات");

// Filled once by initTestCase and only read afterwards. The ids carry the suffix, so records left
// in the backend by an earlier run do not mix with this run's.
struct World
{
    QString suffix, school, other, secA, secB, studentA;
    HarnessUser teacher, manager, monitor, student;
};

// The static local is built on the first call and every caller gets the same object, so a change
// made through the reference is seen by all slots.
World &world()
{
    static World w;
    return w;
}

void signIn(const HarnessUser &u) { apptest::signIn(apptest::DbUser{u.uid, QString(), u.token}); }

// Builds a preparation for one of the two sections. It reads the teacher, school and section ids
// from world(), so those must be set before the first call. isPublished follows from the status:
// "approved" gives true, "pending" gives false. created fills both time fields and so decides the
// entry's place in the feed.
QJsonObject entry(const QString &section, const QString &status, const QString &note, const QString &created)
{
    const World &w = world();
    return {{"ownerId", w.teacher.uid}, {"teacherId", w.teacher.uid}, {"teacherName", QStringLiteral("أحمد كريم")}, {"schoolId", w.school},
            {"schoolName", QStringLiteral("متوسطة النهرين")}, {"gradeName", kGrade}, {"subject", kSubject}, {"subjectName", kSubject},
            {"sectionId", section}, {"sectionName", section == w.secA ? QStringLiteral("أ") : QStringLiteral("ب")}, {"destinationType", "section"},
            {"entryType", "preparation"}, {"typeLabel", QStringLiteral("تحضير")}, {"examDate", QJsonValue::Null}, {"note", note},
            {"fromPage", 12}, {"toPage", 18}, {"approvalStatus", status}, {"isPublished", status == "approved"}, {"isCompleted", false},
            {"createdAt", created}, {"updatedAt", created}};
}


// With SEFTA_LESSON_SHOTS set to a folder, each checked screen is also saved there as a picture to look at.
void shot(QWidget *window, const QString &name)
{
    // An unset variable reads as an empty string, which turns the pictures off. The folder must
    // already exist: save() does not create it, and its result is not checked.
    const QString folder = qEnvironmentVariable("SEFTA_LESSON_SHOTS");
    if (folder.isEmpty() || !window)
        return;
    // Lets pending layout and paint events run first, so the picture shows the finished screen.
    QCoreApplication::processEvents();
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestLessonPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        // Needed before routesOpenThePages, which reaches its pages by route and not by
        // constructor.
        seftaRegisterAllRoutes();
        World &w = world();
        const QString s = uniqueSuffix();
        w.suffix = s;
        w.school = "lp-school-" + s;
        w.other = "lp-other-" + s;
        w.secA = "lp-secA-" + s;
        w.secB = "lp-secB-" + s;
        w.studentA = "lp-stA-" + s;
        AccessHarness::seed("schools", w.school, {{"name", QStringLiteral("متوسطة النهرين")}, {"teacherLessonSubmissionEnabled", true}});
        // None of the four users lists this second school, so it must not turn up in the monitor's
        // list later.
        AccessHarness::seed("schools", w.other, {{"name", QStringLiteral("مدرسة أخرى")}});
        // Both assignments share school, grade and subject and differ only in the section. That is
        // why the composer test can expect exactly one grade and one subject, and then has to pick
        // between section boxes.
        const QJsonArray assignments{QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}, {"subject", kSubject}},
                                     QJsonObject{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secB}, {"sectionName", QStringLiteral("ب")}, {"subject", kSubject}}};
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("أحمد كريم")}, {"schoolIds", QJsonArray{w.school}},
                                             {"assignments", assignments}});
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{w.school}}});
        w.student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.studentA}});
        // The link runs both ways: the account's studentId is this record's id, and userUid points
        // back to the account, so the user has to be made first.
        AccessHarness::seed("students", w.studentA, {{"fullName", QStringLiteral("مريم علي")}, {"schoolId", w.school}, {"gradeName", kGrade},
                                                     {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}, {"userUid", w.student.uid}});
        AccessHarness::seed("grades", "lp-grade-" + s, {{"schoolId", w.school}, {"name", kGrade}});
        // The three entries and the documentation record below make the four rows teacherFeed
        // waits for. Their dates run from 1 to 4 March, giving the order documentation, waiting,
        // published, other section when the newest comes first.
        AccessHarness::seed("lesson_plans", "lp-pub-" + s, entry(w.secA, "approved", QStringLiteral("حل تمارين الفصل الثالث كاملةً مع الواجب البيتي"), "2026-03-02T08:00:00Z"));
        AccessHarness::seed("lesson_plans", "lp-pend-" + s, entry(w.secA, "pending", QStringLiteral("مراجعة الوحدة الثانية"), "2026-03-03T08:00:00Z"));
        AccessHarness::seed("lesson_plans", "lp-other-" + s, entry(w.secB, "approved", QStringLiteral("شعبة ب فقط"), "2026-03-01T08:00:00Z"));
        AccessHarness::seed("lesson_media", "lp-media-" + s,
                            {{"ownerId", w.teacher.uid}, {"teacherId", w.teacher.uid}, {"teacherName", QStringLiteral("أحمد كريم")}, {"schoolId", w.school},
                             {"gradeName", kGrade}, {"subject", kSubject}, {"description", QStringLiteral("حل أسئلة الدرس على السبورة")},
                             {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}, {"fileKey", "k-" + s}, {"fileName", "lesson.pdf"},
                             {"storage", "cloudflare"}, {"mediaType", "pdf"}, {"createdAt", "2026-03-04T08:00:00Z"}});
        // The request points to the waiting entry through planId, which the approval test follows
        // to find the entry it has approved. isRead starts as false so that the page's change to
        // true can be observed.
        AccessHarness::seed("notifications", "contentRequest_lp-pend-" + s,
                            {{"type", "teacherSubmissionContentApprovalRequest"}, {"status", "pending"}, {"isRead", false}, {"schoolId", w.school},
                             {"teacherId", w.teacher.uid}, {"teacherName", QStringLiteral("أحمد كريم")}, {"planId", "lp-pend-" + s},
                             {"typeLabel", QStringLiteral("تحضير")}, {"subject", kSubject}, {"gradeName", kGrade}, {"sectionId", w.secA},
                             {"sectionName", QStringLiteral("أ")}, {"note", QStringLiteral("مراجعة الوحدة الثانية")},
                             {"reason", QStringLiteral("الإرسال موقوف اليوم")}, {"createdAt", "2026-03-03T08:00:00Z"}});
    }

    void routesOpenThePages()
    {
        // One sign-in serves all four pages, the student's, manager's and monitor's included,
        // because only the object name of the top page is compared and not its loaded data.
        signIn(world().teacher);
        auto *root = new QWidget;
        TestNavigator nav(root);
        SeftaRoutes::open(root, SeftaTeacherWorkspaceRoutes::lessonPlans);
        QCOMPARE(nav.top()->objectName(), QStringLiteral("lessonPlanPage"));
        SeftaRoutes::open(root, SeftaStudentAppRoutes::lessonPlans, {QJsonObject{}});
        QCOMPARE(nav.top()->objectName(), QStringLiteral("studentLessonPlansPage"));
        SeftaRoutes::open(root, SeftaLessonRoutes::submissionControl, {world().school});
        QCOMPARE(nav.top()->objectName(), QStringLiteral("submissionControlPage"));
        SeftaRoutes::open(root, SeftaLessonRoutes::monitorPreparationLock, {QStringList{world().school}});
        QCOMPARE(nav.top()->objectName(), QStringLiteral("monitorPreparationLockPage"));
    }

    void teacherFeed()
    {
        signIn(world().teacher);
        auto *page = new LessonPlanPage();
        SeftaLayoutHost host(page);
        // The rows and the teacher's profile are waited for together, since the name compared next
        // needs the profile and the cards need the rows.
        QVERIFY(apptest::waitUntil([&] { return page->feed()->rows().size() == 4 && !page->isLoadingProfile(); }, 15000));
        QCOMPARE(page->teacherName(), QStringLiteral("أحمد كريم"));
        // Newest first: the documentation, the waiting entry, the published one, the other section's.
        QCOMPARE(page->feed()->rows().first().value("_timelineKind").toString(), QStringLiteral("media"));
        const QList<LessonPlanCard *> cards = page->findChildren<LessonPlanCard *>();
        QCOMPARE(cards.size(), 3);
        QCOMPARE(page->findChildren<LessonPdfCard *>().size(), 1);
        // Stays null when no card has the waiting badge, and the check after the loop then ends
        // the test before the pointer is used.
        LessonPlanCard *pending = nullptr;
        for (LessonPlanCard *c : cards)
            if (c->badgeText() == QStringLiteral("بانتظار الموافقة"))
                pending = c;
        QVERIFY(pending);
        QVERIFY(!pending->actionButton()->isEnabled());
        QCOMPARE(pending->actionButton()->text(), QStringLiteral("غير متاح - بانتظار الموافقة"));
        // The entry was seeded with fromPage 12 and toPage 18.
        QVERIFY(pending->chips().contains(QStringLiteral("من صفحة 12 إلى صفحة 18")));
        SEFTA_VERIFY_LAYOUT(host.page());
        shot(host.window(), "teacher_feed");

        // The "done" mark of the published entry goes through the server and the feed reloads.
        const QString published = "lp-pub-" + world().suffix;
        // The second argument is the mark the entry has now, not the one wanted: passing false
        // stores true, and the later call with true stores false again.
        apptest::await(page->toggleCompleted(published, false));
        QCOMPARE(AccessHarness::dataOf("lesson_plans/" + published).value("isCompleted"), QJsonValue(true));
        // The reload has to finish before the next toggle; the row count of four also shows that
        // marking an entry neither drops nor doubles a row.
        QVERIFY(apptest::waitUntil([&] { return page->feed()->rows().size() == 4 && !page->feed()->isLoading(); }, 15000));
        apptest::await(page->toggleCompleted(published, true));
        // The entry ends as it was seeded, so the slots that follow find it unmarked.
        QCOMPARE(AccessHarness::dataOf("lesson_plans/" + published).value("isCompleted"), QJsonValue(false));
    }

    void dialogsLayout_data()
    {
        QTest::addColumn<QString>("dialog");
        QTest::newRow("composer") << "composer";
        QTest::newRow("documentation") << "documentation";
        QTest::newRow("subjects") << "subjects";
    }

    void dialogsLayout()
    {
        QFETCH(QString, dialog);
        signIn(world().teacher);
        auto *page = new LessonPlanPage();
        SeftaLayoutHost host(page);
        // The dialogs are opened only once the profile and feed have settled, as the choices they
        // offer depend on the teacher's data.
        QVERIFY(apptest::waitUntil([&] { return !page->isLoadingProfile() && !page->feed()->isLoading(); }, 15000));
        // Any name other than the first two falls through to the subject chooser, so a new data
        // row also needs a branch here.
        if (dialog == "composer")
            page->showAddDialog();
        else if (dialog == "documentation")
            page->showLessonMediaDialog();
        else
            page->feed()->chooseSubjects();
        QVERIFY(host.navigator()->topModal());
        if (dialog != "subjects") {
            // The teacher's only school is chosen by itself, then its grade list arrives.
            auto *school = host.navigator()->topModal()->content()->findChild<QComboBox *>("school");
            // The null test turns a missing school box into a failed wait instead of a crash.
            QVERIFY(apptest::waitUntil([&] { return school && school->currentIndex() == 0; }, 15000));
        }
        SEFTA_VERIFY_LAYOUT(host.navigator()->topModal()->content());
        shot(host.window(), "dialog_" + dialog);
        host.navigator()->topModal()->done();
    }

    void composerSendsToTheChosenSection()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *page = new LessonPlanPage();
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return !page->isLoadingProfile() && !page->feed()->isLoading(); }, 15000));
        // Kept so that the confirmation, which opens as a second modal, can be told apart from the
        // composer itself.
        SeftaModal *modal = page->showAddDialog();
        QWidget *dialog = modal->content();
        auto *school = dialog->findChild<QComboBox *>("school");
        auto *grade = dialog->findChild<QComboBox *>("grade");
        auto *subject = dialog->findChild<QComboBox *>("subject");
        // The grade list arrives after the school has been chosen; it holds one grade because both
        // assignments name the same one.
        QVERIFY(apptest::waitUntil([&] { return school->currentIndex() == 0 && grade->count() == 1; }, 15000));
        grade->setCurrentIndex(0);
        // setCurrentIndex() does not emit activated(), which Qt sends only for a choice by the
        // user. It is emitted by hand so that the dialog goes on to fill the subject list; the
        // subject box below needs the same.
        emit grade->activated(0);
        QVERIFY(apptest::waitUntil([&] { return subject->count() == 1; }, 15000));
        subject->setCurrentIndex(0);
        emit subject->activated(0);
        QCheckBox *sectionA = nullptr;
        // The section boxes appear only after a subject is chosen, so the search is repeated.
        // Hidden check boxes are passed over, and the match is on the visible label of section A.
        QVERIFY(apptest::waitUntil([&] {
            for (QCheckBox *b : dialog->findChildren<QCheckBox *>())
                if (b->isVisibleTo(dialog) && b->text() == QStringLiteral("شعبة أ"))
                    sectionA = b;
            return sectionA != nullptr;
        }, 15000));
        sectionA->setChecked(true);
        // The suffix makes the note unique, so the query by note further down can match only the
        // entry sent here.
        const QString note = QStringLiteral("الدرس الرابع: الكسور العشرية ") + w.suffix;
        dialog->findChild<QPlainTextEdit *>("note")->setPlainText(note);
        dialog->findChild<QLineEdit *>("fromPage")->setText(QStringLiteral("20"));
        dialog->findChild<QLineEdit *>("toPage")->setText(QStringLiteral("24"));
        dialog->findChild<QPushButton *>("confirm")->click();
        // The first confirm does not send yet: it puts another modal on top, and the entry goes
        // out when that one is confirmed as well.
        QVERIFY(apptest::waitUntil([&] { return host.navigator()->topModal() && host.navigator()->topModal() != modal; }, 15000));
        host.navigator()->topModal()->content()->findChild<QPushButton *>("confirm")->click();
        QList<QJsonObject> stored;
        // The query is repeated until exactly one record matches, so an entry stored for both
        // sections would not pass.
        QVERIFY(apptest::waitUntil([&] {
            stored = apptest::await(SeftaDocumentStore::where("lesson_plans", {{"note", note}}));
            return stored.size() == 1;
        }, 15000));
        const QJsonObject sent = stored.first();
        QCOMPARE(sent.value("sectionId").toString(), w.secA);
        QCOMPARE(sent.value("approvalStatus").toString(), QStringLiteral("approved"));
        // The page was typed as the text "20" but has to be stored as a number; a stored string
        // would not compare equal.
        QCOMPARE(sent.value("fromPage"), QJsonValue(20));
        // The section's student is told.
        const QString notice = "notifications/sefta_planNotice_" + sent.value("_documentId").toString() + "_" + w.studentA;
        QVERIFY(apptest::waitUntil([&] { return AccessHarness::exists(notice); }, 15000));
        QCOMPARE(AccessHarness::dataOf(notice).value("type").toString(), QStringLiteral("lessonPlan"));
    }

    void managerPausesAndOpensSending()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new ManagerTeacherSubmissionControlPage(w.school);
        SeftaLayoutHost host(page);
        // The switch must show the sending as open before it is paused, or the wait for it to turn
        // off could pass on a page that has not loaded.
        QVERIFY(apptest::waitUntil([&] { return page->switchBox()->isChecked(); }, 15000));
        apptest::await(page->setGlobal(false));
        QVERIFY(apptest::waitUntil([&] { return !page->switchBox()->isChecked(); }, 15000));
        // The stored flag has the opposite sense of the switch: setGlobal(false) writes
        // manualClosed as true.
        QCOMPARE(AccessHarness::dataOf("school_runtime_settings/" + w.school).value("manualClosed"), QJsonValue(true));
        QVERIFY(page->findChild<QLabel *>("pauseNote")->isVisibleTo(page));
        SEFTA_VERIFY_LAYOUT(host.page());
        // Opens sending again, so the school is not left paused for the slots that follow.
        apptest::await(page->setGlobal(true));
        QVERIFY(apptest::waitUntil([&] { return page->switchBox()->isChecked(); }, 15000));
    }

    void studentSeesPublishedOwnSection()
    {
        const World &w = world();
        signIn(w.student);
        const QJsonObject profile{{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionId", w.secA}, {"sectionName", QStringLiteral("أ")}};
        auto *page = new StudentLessonPlansPage(profile);
        SeftaLayoutHost host(page);
        // Not loading is not enough by itself: a load must have been counted and rows must be
        // there, so an idle feed without data does not pass.
        QVERIFY(apptest::waitUntil([&] { return !page->feed()->isLoading() && page->feed()->generation() > 0 && !page->feed()->rows().isEmpty(); }, 15000));
        QVERIFY(!page->findChildren<StudentLessonCard *>().isEmpty());
        QCOMPARE(page->findChildren<LessonPdfCard *>().size(), 1);
        QStringList notes;
        // The two excluded notes test one rule each: the waiting entry is in the student's section
        // but not approved, and the other one is approved but belongs to section B.
        for (const QJsonObject &row : page->feed()->rows())
            notes.append(row.value("note").toString());
        QVERIFY(notes.contains(QStringLiteral("حل تمارين الفصل الثالث كاملةً مع الواجب البيتي")));
        QVERIFY(!notes.contains(QStringLiteral("مراجعة الوحدة الثانية")));
        QVERIFY(!notes.contains(QStringLiteral("شعبة ب فقط")));
        SEFTA_VERIFY_LAYOUT(host.page());
        shot(host.window(), "student_feed");
    }

    void managerApprovesWaitingEntry()
    {
        const World &w = world();
        signIn(w.manager);
        auto *page = new ManagerTeacherSubmissionControlPage(w.school);
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->requests().size() == 1; }, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
        shot(host.window(), "submission_control");
        const QString requestId = page->requests().first().value("_documentId").toString();
        // Showing the request to the manager is enough to mark it read. The write goes to the
        // backend in the background, so it is polled.
        QVERIFY(apptest::waitUntil([&] { return AccessHarness::dataOf("notifications/" + requestId).value("isRead") == QJsonValue(true); }, 15000));
        // Only one request is listed, so the first button of this name belongs to it.
        auto *approve = page->findChild<QPushButton *>("approve");
        QVERIFY(approve && approve->isEnabled());
        approve->click();
        QVERIFY(apptest::waitUntil([&] { return AccessHarness::dataOf("notifications/" + requestId).value("status").toString() == "approved"; }, 15000));
        const QString plan = page->requests().first().value("planId").toString();
        // Read without a wait, so the entry has to be updated no later than the request's own
        // status, which was waited for above.
        QCOMPARE(AccessHarness::dataOf("lesson_plans/" + plan).value("approvalStatus").toString(), QStringLiteral("approved"));
        // The card shows its new state from the live list and offers no buttons any more.
        QVERIFY(apptest::waitUntil([&] {
            for (QPushButton *b : page->findChildren<QPushButton *>("approve"))
                if (b->isVisibleTo(page))
                    return false;
            return !page->isDeciding(requestId);
        }, 15000));
        // The notice to the student may arrive after the approval itself, so it gets a wait of its
        // own.
        QVERIFY(apptest::waitUntil([&] { return AccessHarness::exists("notifications/approved_" + plan + "_" + w.studentA); }, 15000));
    }

    void monitorListsSchoolsInScope()
    {
        const World &w = world();
        signIn(w.monitor);
        // The second id has no school record. The comparison below is with the whole list, so an
        // extra line for that id would fail.
        auto *page = new MonitorPreparationLockPage({w.school, "lp-missing"});
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->shownSchools() == QStringList{QStringLiteral("متوسطة النهرين")}; }, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
        shot(host.window(), "monitor_lock");
        // An empty scope has to end in an explaining text instead of a blank list.
        auto *none = new MonitorPreparationLockPage({});
        SeftaLayoutHost empty(none);
        QVERIFY(apptest::waitUntil([&] { return seftaShownTexts(none).contains(QStringLiteral("لا توجد مدارس ضمن نطاق المتابعة")); }, 15000));
    }
};

// QTEST_MAIN creates the application object before the slots run. The .moc include after it is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestLessonPages)
#include "test_lesson_pages.moc"
