// The annual, daily and analysis plan pages and the monitor's plan views as their users reach them, with real data
// in the local backend: the committee opens daily plans for a teacher, the teacher's plans menu then offers the
// daily plan page, the teacher sends a daily and an annual plan, the committee sees both (the annual one covering
// the teacher's assignment), the analysis of a monthly plan, and the monitor reads all of them; each page at the
// three window sizes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "plan_page_checks.h"
#include "route_test_support.h"

#include "pages/pdf/sefta_pdf_preview_page.h"
#include "pages/plans/committee_plan_views.h"
#include "widgets/plans/plan_page_parts.h"
#include "pages/plans/monitor_plans_page.h"
#include "pages/plans/plan_pdf_selection_page.h"
#include "pages/plans/school_plan_files_panel.h"
#include "pages/plans/teacher_committee_hub_page.h"
#include "pages/plans/teacher_plan_file_page.h"
#include "pages/plans/teacher_plan_pages.h"
#include "services/backend/backend_client.h"
#include "services/pdf/cloudflare_school_files.h"
#include "services/plans/plan_sheets.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_pdf_app_navigator.h"
#include "sefta_app_routes.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString school, otherSchool;
    HarnessUser committee, teacher, monitor;
    QJsonObject committeeProfile, teacherProfile, assignment;
};

World &world()
{
    static World w;
    return w;
}

// Signs another user in once the live streams of the pages closed before have let go of their upstream (500 ms
// after the last listener), so no stream opened for one user is shared with the next.
void signIn(const HarnessUser &u)
{
    QTest::qWait(700);
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

// Whether any label under the widget (shown or folded away) holds the text.
bool holds(QWidget *root, const QString &text)
{
    for (const QLabel *l : root->findChildren<QLabel *>())
        if (l->text().contains(text))
            return true;
    return false;
}

SeftaPlanRoutes::TeacherSchoolArgs teacherArgs()
{
    const World &w = world();
    return {w.teacherProfile, w.school, QStringLiteral("إعدادية دجلة"), {w.assignment}, {}};
}

} // namespace

class TestPlanFollowPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        w.school = "plan-follow-" + uniqueSuffix();
        w.otherSchool = "plan-follow-other-" + uniqueSuffix();
        AccessHarness::seed("schools", w.school, {{"name", QStringLiteral("إعدادية دجلة")}});
        AccessHarness::seed("schools", w.otherSchool, {{"name", QStringLiteral("مدرسة أخرى")}});
        w.assignment = {{"schoolId", w.school}, {"schoolName", QStringLiteral("إعدادية دجلة")}, {"subject", QStringLiteral("الأحياء")},
                        {"gradeName", QStringLiteral("الرابع العلمي")}, {"sectionId", "s4"}, {"sectionName", QStringLiteral("ج")}};
        w.committeeProfile = {{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة دجلة")}, {"schoolIds", QJsonArray{w.school}},
                              {"schoolNames", QJsonArray{QStringLiteral("إعدادية دجلة")}}};
        w.committee = AccessHarness::makeUser(w.committeeProfile);
        w.teacherProfile = {{"role", "teacher"}, {"fullName", QStringLiteral("أ. نور الأحياء")}, {"schoolIds", QJsonArray{w.school}},
                            {"assignments", QJsonArray{w.assignment}}};
        w.teacher = AccessHarness::makeUser(w.teacherProfile);
        w.teacherProfile.insert("uid", w.teacher.uid);
        w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{w.school, w.otherSchool}}});
    }

    void theHubLeadsToThePlansMenu()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *hub = SeftaRoutes::create(SeftaTeacherWorkspaceRoutes::committeeHub, {w.teacherProfile});
        TestNavigator nav(hub);
        auto *school = hub->findChild<QPushButton *>("school_" + w.school);
        QVERIFY(school);
        school->click();
        QTRY_COMPARE(nav.top()->objectName(), QStringLiteral("TeacherPlansMenuPage"));
        // Without access the menu offers annual and monthly plans only.
        QVERIFY(nav.top()->findChild<QPushButton *>("annualPlans")->isVisibleTo(nav.top()));
        QVERIFY(!nav.top()->findChild<QPushButton *>("dailyPlan")->isVisibleTo(nav.top()));
        nav.top()->findChild<QPushButton *>("annualPlans")->click();
        QTRY_COMPARE(nav.top()->objectName(), QStringLiteral("TeacherAnnualPlansPage"));
    }

    void theCommitteeOpensDailyPlans()
    {
        const World &w = world();
        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::dailyPlans, {w.committeeProfile}));
        QWidget *page = host.page();
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("access_" + w.teacher.uid); }, 15000));
        auto *toggle = page->findChild<QWidget *>("access_" + w.teacher.uid)->findChild<QCheckBox *>("accessSwitch");
        QVERIFY(!toggle->isChecked());
        QVERIFY(apptest::waitUntil([&] { return shows(page, QStringLiteral("لا توجد خطط يومية مستلمة بعد.")); }, 15000));
        toggle->click();
        QVERIFY(apptest::waitUntil([&] { return toggle->isChecked(); }, 15000));
        QVERIFY(shows(page, QStringLiteral("الخطة اليومية مفتوحة لهذا المدرس")));
        const QJsonObject stored = AccessHarness::dataOf("exam_committee_messages/" + w.school + "_" + w.teacher.uid);
        QCOMPARE(stored.value("enabled"), QJsonValue(true));
        keepScreen(page, "committee_daily_plans");
        SEFTA_VERIFY_LAYOUT(page);
    }

    void theTeacherSendsADailyPlan()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *menu = SeftaRoutes::create(SeftaPlanRoutes::teacherPlansMenu, teacherArgs());
        TestNavigator nav(menu);
        auto *daily = menu->findChild<QPushButton *>("dailyPlan");
        QVERIFY(apptest::waitUntil([&] { return daily->isVisibleTo(menu); }, 15000));
        daily->click();
        QTRY_COMPARE(nav.top()->objectName(), QStringLiteral("TeacherDailyPlanPage"));
        auto *page = static_cast<TeacherDailyPlanPage *>(nav.top());
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("noHistory"); }, 15000));
        // Details of spaces only: nothing is sent.
        page->findChild<QPlainTextEdit *>("details")->setPlainText("   ");
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("اكتب تفاصيل الخطة اليومية أولاً.")));
        page->setPlanDay(QDate(2026, 4, 15));
        page->findChild<QLineEdit *>("title")->setText(QStringLiteral("الخلية"));
        page->findChild<QPlainTextEdit *>("details")->setPlainText(QStringLiteral("تركيب الخلية ووظائفها"));
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("تم إرسال الخطة اليومية إلى اللجنة.")));
        QVERIFY(page->findChild<QPlainTextEdit *>("details")->toPlainText().isEmpty());
        QVERIFY(apptest::waitUntil([&] { return shows(page, QStringLiteral("15/04/2026 • الرابع العلمي • شعبة ج")); }, 15000));
        keepScreen(page, "teacher_daily_plan");
        SeftaLayoutHost host(SeftaRoutes::create(SeftaPlanRoutes::teacherDailyPlan, teacherArgs()));
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void theCommitteeReceivesIt()
    {
        const World &w = world();
        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::dailyPlans, {w.committeeProfile}));
        QWidget *page = host.page();
        QVERIFY(apptest::waitUntil([&] { return shows(page, QStringLiteral("أ. نور الأحياء • الأحياء")); }, 15000));
        QVERIFY(holds(page, QStringLiteral("تركيب الخلية ووظائفها")));
        QVERIFY(shows(page, QStringLiteral("15/04/2026")));
    }

    void annualPlansGoBothWays()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *teacherPage = static_cast<TeacherAnnualPlansPage *>(SeftaRoutes::create(SeftaPlanRoutes::teacherAnnualPlans, teacherArgs()));
        SeftaLayoutHost teacherHost(teacherPage);
        QVERIFY(apptest::waitUntil([&] { return shows(teacherPage, QStringLiteral("لم ترسل خطة بعد")); }, 15000));
        apptest::await(teacherPage->send(0, SimplePlanResult{QStringLiteral("2026-2027"), 3, 40, QStringLiteral("الفصل الأول والثاني")}));
        QVERIFY(apptest::waitUntil([&] { return shows(teacherPage, QStringLiteral("من صفحة 3 إلى صفحة 40")); }, 15000));
        QVERIFY(said(teacherPage, QStringLiteral("تم إرسال الخطة السنوية")));
        QCOMPARE(teacherPage->findChild<QPushButton *>("sendAnnual")->text(), QStringLiteral("تحديث"));
        // The server refuses pages the dialog would not let through; the message says so and nothing changes.
        apptest::await(teacherPage->send(0, SimplePlanResult{QStringLiteral("2026-2027"), 9, 2, QString()}));
        QVERIFY(said(teacherPage, QStringLiteral("تعذر إرسال الخطة: ")));
        keepScreen(teacherPage, "teacher_annual_plans");
        SEFTA_VERIFY_LAYOUT(teacherPage);

        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::annualPlans, {{w.school}}));
        QWidget *page = host.page();
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("teacher_" + w.teacher.uid); }, 15000));
        QVERIFY(holds(page, QStringLiteral("مكتمل • 1 من 1")));
        QVERIFY(holds(page, QStringLiteral("السنة: 2026-2027")));
        // The filter of missing plans leaves nobody.
        page->findChild<QPushButton *>("filter3")->click();
        QVERIFY(page->findChild<QWidget *>("emptyFilter"));
        page->findChild<QPushButton *>("filter1")->click();
        QVERIFY(page->findChild<QWidget *>("teacher_" + w.teacher.uid));
        keepScreen(page, "committee_annual_plans");
        SEFTA_VERIFY_LAYOUT(page);

        // The plan sheets: the teacher's sent plan can be chosen for the PDF.
        auto *selection = static_cast<CommitteePlanPdfSelectionPage *>(
            SeftaRoutes::create(SeftaPlanRoutes::pdfSelection, {false, {w.school}, {}, QStringLiteral("الخطط السنوية")}));
        SeftaLayoutHost sheets(selection);
        QVERIFY(apptest::waitUntil([&] { return selection->findChild<QWidget *>("teacher_" + w.teacher.uid); }, 15000));
        auto *preview = selection->findChild<QPushButton *>("previewPdf");
        QVERIFY(!preview->isEnabled());
        selection->toggleAll();
        QCOMPARE(selection->selection().size(), 1);
        QVERIFY(preview->isEnabled());
        QCOMPARE(selection->findChild<QPushButton *>("toggleAll")->text(), QStringLiteral("إلغاء تحديد الكل"));
        keepScreen(selection, "plan_pdf_selection");
        SEFTA_VERIFY_LAYOUT(selection);
    }

    void theAnalysisOfAMonthlyPlan()
    {
        const World &w = world();
        signIn(w.committee);
        const QList<QJsonObject> teachers = apptest::await(ExamCommitteeService::teachersForSchoolIds({w.school}));
        const QString requestId = apptest::await(ExamCommitteeService::sendMonthlyPlanRequest(
            w.committeeProfile, QDateTime(QDate(2026, 4, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 30), QTime(0, 0)), QString(), w.school,
            QStringLiteral("إعدادية دجلة"), teachers));
        signIn(w.teacher);
        apptest::await(ExamCommitteeService::submitMonthlyPlan(w.assignment, QStringLiteral("الوحدة الثانية"), 10, requestId, w.teacherProfile, 29));
        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::plansAnalysis, {{w.school}, QStringLiteral("تحليل الخطط الشهرية")}));
        QWidget *page = host.page();
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("summary"); }, 20000));
        QVERIFY(holds(page, QStringLiteral("بلا تحضير: 1")));
        QVERIFY(holds(page, QStringLiteral("لا يوجد تحضير موثق")));
        QVERIFY(holds(page, QStringLiteral("من صفحة 10 إلى صفحة 29")));
        QVERIFY(holds(page, QStringLiteral("01/04/2026 - 30/04/2026")));
        keepScreen(page, "committee_analysis");
        SEFTA_VERIFY_LAYOUT(page);
    }

    void theTeacherSendsAPlanFile()
    {
        const World &w = world();
        signIn(w.teacher);
        SeftaBackendClient &client = SeftaBackend::client();
        CloudflareSchoolFiles::setConnection(CloudflareSchoolFiles::Connection{Backend::shared().endpoint, &client.transport(), &client, true});
        auto *page = static_cast<TeacherPlanFilePage *>(SeftaRoutes::create(SeftaPlanRoutes::teacherPlanFile, {{w.school}, "annual"}));
        SeftaLayoutHost host(page);
        auto *subject = page->findChild<QComboBox *>("subject");
        QVERIFY(apptest::waitUntil([&] { return subject->count() == 1; }, 15000));
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("اختر المدرسة والمادة")));
        subject->setCurrentIndex(0);
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("اكتب الخطة أو اختر ملفها")));
        page->findChild<QPlainTextEdit *>("planText")->setPlainText(QStringLiteral("  الفصل الأول: الخلية\nالفصل الثاني: الوراثة  "));
        const QString id = page->draftId();
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("تم رفع الخطة للجنة الامتحانية")));
        QCOMPARE(page->uploads(), 1);
        const QJsonObject stored = AccessHarness::dataOf("teacher_annual_plan_files/" + id);
        QCOMPARE(stored.value("fileName").toString(), QStringLiteral("plan_annual.txt"));
        QCOMPARE(stored.value("subject").toString(), QStringLiteral("الأحياء"));
        QCOMPARE(stored.value("ownerId").toString(), w.teacher.uid);
        // Sending again unchanged rewrites the same row without a second upload.
        apptest::await(page->submit());
        QCOMPARE(page->uploads(), 1);
        QCOMPARE(page->draftId(), id);
        keepScreen(page, "teacher_plan_file");
        SEFTA_VERIFY_LAYOUT(page);

        // The committee finds it among the school's annual plan files.
        signIn(w.committee);
        auto *panel = static_cast<SchoolPlanFilesPanel *>(
            SeftaRoutes::create(SeftaPlanRoutes::schoolPlanFiles, {w.school, QStringLiteral("إعدادية دجلة"), "annual"}));
        SeftaLayoutHost panelHost(panel);
        QVERIFY(apptest::waitUntil([&] { return panel->findChild<QWidget *>("planFile_" + id); }, 15000));
        QVERIFY(!panel->findChild<QPushButton *>("loadMore"));
        bool listed = false;
        for (const QJsonObject &r : panel->rows())
            listed = listed || r.value("_documentId").toString() == id;
        QVERIFY(listed);
        keepScreen(panel, "school_plan_files");
        SEFTA_VERIFY_LAYOUT(panel);

        // A PDF plan file opens in the program's own preview; a file named .pdf that is no PDF is said so.
        signIn(w.teacher);
        const QByteArray pdf = PlanSheets::build(CommitteePlanPdfMode::Annual,
                                                 {PlanPdfItem{QStringLiteral("أ. علي"), {{"subject", QStringLiteral("الأحياء")}}, {{"toPage", 4}}, 0}},
                                                 QStringLiteral("خطة"));
        const QString pdfKey = apptest::await(CloudflareSchoolFiles::upload(pdf, QStringLiteral("plan"), QStringLiteral("plan_annual.pdf"), w.school))
                                   .value(QStringLiteral("key")).toString();
        const QString fakeKey = apptest::await(CloudflareSchoolFiles::upload(QByteArray("not a pdf at all"), QStringLiteral("plan"),
                                                                             QStringLiteral("plan_fake.pdf"), w.school))
                                    .value(QStringLiteral("key")).toString();
        QVERIFY(!pdfKey.isEmpty() && !fakeKey.isEmpty());
        signIn(w.committee);
        SeftaAppNavigator *navigator = panelHost.navigator();
        seftaInstallPdfNavigator(navigator);
        const int depth = navigator->depth();
        bool opened = false;
        // The plan is built before the co_await: g++ 12 refuses a braced list inside one.
        const QJsonObject planFile{{"fileKey", pdfKey}, {"fileName", "plan_annual.pdf"}, {"subjectName", QStringLiteral("الأحياء")}};
        QCoro::Task<> open = [&]() -> QCoro::Task<> {
            co_await SeftaPlanParts::openPlan(panel, planFile);
            opened = true;
        }();
        QVERIFY(apptest::waitUntil([&] { return qobject_cast<SeftaPdfPreviewPage *>(navigator->currentPage()); }, 15000));
        auto *preview = qobject_cast<SeftaPdfPreviewPage *>(navigator->currentPage());
        QCOMPARE(preview->fileName(), QStringLiteral("plan_annual.pdf"));
        preview->close();
        QVERIFY(apptest::waitUntil([&] { return opened; }, 15000));
        QCOMPARE(navigator->depth(), depth);
        apptest::await(SeftaPlanParts::openPlan(panel, {{"fileKey", fakeKey}, {"fileName", "plan_fake.pdf"}}));
        QVERIFY(said(panel, QStringLiteral("ملف الخطة ليس ملف PDF صالحاً")));
        seftaInstallPdfNavigator(nullptr);
        CloudflareSchoolFiles::setConnection(std::nullopt);
    }

    void theMonitorReadsThePlans()
    {
        const World &w = world();
        signIn(w.monitor);
        const QStringList ids{w.school, w.otherSchool};
        auto *menu = SeftaRoutes::create(SeftaPlanRoutes::monitorPlans, {ids});
        {
            SeftaLayoutHost host(SeftaRoutes::create(SeftaPlanRoutes::monitorPlans, {ids}));
            SEFTA_VERIFY_LAYOUT(host.page());
        }
        TestNavigator nav(menu);
        menu->findChild<QPushButton *>("dailyPlans")->click();
        QTRY_COMPARE(nav.top()->objectName(), QStringLiteral("MonitorDailyPlansPage"));
        auto *daily = static_cast<MonitorDailyPlansPage *>(nav.top());
        QVERIFY(apptest::waitUntil([&] { return !daily->plans().isEmpty(); }, 15000));
        QVERIFY(apptest::waitUntil([&] { return shows(daily, QStringLiteral("15/04/2026 • إعدادية دجلة • الرابع العلمي • شعبة ج")); }, 5000));
        QVERIFY(daily->findChild<QToolButton *>("printDaily")->isEnabled());
        // Another of the monitor's schools has none: the list empties and printing is off.
        apptest::await(daily->chooseSchool(w.otherSchool));
        QVERIFY(apptest::waitUntil([&] { return shows(daily, QStringLiteral("لا توجد خطط يومية مستلمة.")); }, 5000));
        QVERIFY(!daily->findChild<QToolButton *>("printDaily")->isEnabled());
        apptest::await(daily->chooseSchool(QString()));
        QCOMPARE(daily->plans().size(), 1);
        keepScreen(daily, "monitor_daily_plans");

        SeftaLayoutHost stored(SeftaRoutes::create(SeftaPlanRoutes::monitorStoredPlans, {ids, false}));
        QVERIFY(apptest::waitUntil([&] { return shows(stored.page(), QStringLiteral("أ. نور الأحياء • الأحياء")); }, 15000));
        QVERIFY(holds(stored.page(), QStringLiteral("2026-2027")));
        SEFTA_VERIFY_LAYOUT(stored.page());
        SeftaLayoutHost monthly(SeftaRoutes::create(SeftaPlanRoutes::monitorStoredPlans, {ids, true}));
        QVERIFY(apptest::waitUntil([&] { return holds(monthly.page(), QStringLiteral("01/04/2026 - 30/04/2026")); }, 15000));
        keepScreen(monthly.page(), "monitor_monthly_plans");
    }

    void aMonitorOfAnotherSchoolSeesNothing()
    {
        HarnessUser stranger = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{world().otherSchool}}});
        signIn(stranger);
        // Even asked for the school outside its scope, the server hands over nothing.
        auto *daily = static_cast<MonitorDailyPlansPage *>(SeftaRoutes::create(SeftaPlanRoutes::monitorDailyPlans, {{world().school}}));
        SeftaLayoutHost host(daily);
        QVERIFY(apptest::waitUntil([&] { return shows(daily, QStringLiteral("لا توجد خطط يومية مستلمة.")); }, 15000));
    }
};

QTEST_MAIN(TestPlanFollowPages)
#include "test_plan_follow_pages.moc"
