// The plan pages as their users reach them through the route registry, with real data in the local backend: the
// committee's monthly requests (a request sent by the service shows as a card), the teacher's hub and the school's
// requests, the batch page that sends a plan (the plan is stored, the card locks and offers a reopening request),
// the request's follow-up with the teacher's status and the committee's inbox of reopening requests; each at the
// three window sizes.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "plan_page_checks.h"

#include "pages/plans/committee_monthly_plans_page.h"
#include "pages/plans/committee_monthly_request_details_page.h"
#include "pages/plans/plan_edit_review.h"
#include "widgets/plans/plan_page_parts.h"
#include "pages/plans/teacher_committee_hub_page.h"
#include "sefta_app_routes.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString school;
    HarnessUser committee, teacher;
    QJsonObject committeeProfile, teacherProfile, assignment;
    QString requestId;
};

World &world()
{
    static World w;
    return w;
}

void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

} // namespace

class TestPlanPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        w.school = "plan-pages-" + uniqueSuffix();
        AccessHarness::seed("schools", w.school, {{"name", QStringLiteral("ثانوية الرافدين")}});
        w.assignment = {{"schoolId", w.school}, {"schoolName", QStringLiteral("ثانوية الرافدين")}, {"subject", QStringLiteral("الكيمياء")},
                        {"gradeName", QStringLiteral("الخامس العلمي")}, {"sectionId", "s1"}, {"sectionName", QStringLiteral("أ")}};
        w.committeeProfile = {{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة الرافدين")}, {"schoolIds", QJsonArray{w.school}},
                              {"schoolNames", QJsonArray{QStringLiteral("ثانوية الرافدين")}}};
        w.committee = AccessHarness::makeUser(w.committeeProfile);
        w.teacherProfile = {{"role", "teacher"}, {"fullName", QStringLiteral("أ. سارة الكيمياء")}, {"schoolIds", QJsonArray{w.school}},
                            {"assignments", QJsonArray{w.assignment}}};
        w.teacher = AccessHarness::makeUser(w.teacherProfile);
        w.teacherProfile.insert("uid", w.teacher.uid);
        signIn(w.committee);
        const QList<QJsonObject> teachers = apptest::await(ExamCommitteeService::teachersForSchoolIds({w.school}));
        QCOMPARE(teachers.size(), 1);
        w.requestId = apptest::await(ExamCommitteeService::sendMonthlyPlanRequest(
            w.committeeProfile, QDateTime(QDate(2026, 4, 1), QTime(0, 0)), QDateTime(QDate(2026, 4, 30), QTime(0, 0)),
            QStringLiteral("الفصل الثاني"), w.school, QStringLiteral("ثانوية الرافدين"), teachers));
        QVERIFY(!w.requestId.isEmpty());
    }

    // The teachers' check list of the request dialogs: nobody chosen at first, each box and the toggle keep the
    // heading, the toggle's text and the chosen ids (uid, else the document id) true; a teacher's extra line sits in
    // the list.
    void teacherChecklistFollowsItsBoxes()
    {
        QWidget host;
        auto *body = new QVBoxLayout(&host);
        const QList<QJsonObject> teachers{{{"uid", "u1"}, {"fullName", QStringLiteral("أحمد")}},
                                          {{"_documentId", "d2"}, {"fullName", QStringLiteral("سارة")}},
                                          {{"uid", " "}, {"_documentId", "d3"}, {"fullName", QStringLiteral("علي")}}};
        QStringList chosen{QStringLiteral("not told yet")};
        const SeftaPlanParts::TeacherChecklist list =
            SeftaPlanParts::teacherChecklist(body, teachers, 290, [](const QJsonObject &t, QWidget *box) -> QWidget * {
                return t.value("fullName").toString() == QStringLiteral("سارة") ? new QLabel(QStringLiteral("الكيمياء"), box) : nullptr;
            });
        list.follow(&host, [&](const QStringList &ids) { chosen = ids; });
        QCOMPARE(chosen, QStringList());
        QCOMPARE(list.heading->text(), QStringLiteral("المدرسون (0/3)"));
        QCOMPARE(list.toggleAll->text(), QStringLiteral("تحديد الكل"));
        QVERIFY(list.scroll->widget()->findChild<QLabel *>());
        QCheckBox *sara = host.findChild<QCheckBox *>(QStringLiteral("teacher_d2"));
        QVERIFY(sara && host.findChild<QCheckBox *>(QStringLiteral("teacher_u1")) && host.findChild<QCheckBox *>(QStringLiteral("teacher_d3")));
        sara->setChecked(true);
        QCOMPARE(chosen, QStringList{QStringLiteral("d2")});
        QCOMPARE(list.heading->text(), QStringLiteral("المدرسون (1/3)"));
        list.toggleAll->click();
        QCOMPARE(chosen, (QStringList{"u1", "d2", "d3"}));
        QCOMPARE(list.heading->text(), QStringLiteral("المدرسون (3/3)"));
        QCOMPARE(list.toggleAll->text(), QStringLiteral("إلغاء الكل"));
        list.toggleAll->click();
        QCOMPARE(chosen, QStringList());
        QCOMPARE(list.toggleAll->text(), QStringLiteral("تحديد الكل"));
    }

    void committeeSeesWhyItsRequestsDoNotLoad()
    {
        // A list the server refuses shows why on the page, instead of loading for ever (first, before any page of this
        // committee has opened its requests' stream).
        const World &w = world();
        apptest::signIn(apptest::DbUser{w.committee.uid, QString(), QByteArray("not-a-token")});
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::monthlyPlans, {w.committeeProfile}));
        auto *state = host.page()->findChild<SeftaStateView *>();
        QVERIFY(state);
        const bool failed = apptest::waitUntil([&] { return state->state() == SeftaStateView::State::Error; }, 15000);
        signIn(w.committee);
        QVERIFY2(failed, qPrintable(state->message()));
        QVERIFY2(state->message().startsWith(CommitteeMonthlyPlansPage::loadErrorPrefix), qPrintable(state->message()));
    }

    void committeeSeesItsRequest()
    {
        const World &w = world();
        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::monthlyPlans, {w.committeeProfile}));
        QVERIFY(apptest::waitUntil([&] { return host.page()->findChild<QWidget *>("request_" + w.requestId); }, 15000));
        QVERIFY(shows(host.page(), QStringLiteral("01/04/2026 - 30/04/2026")));
        QVERIFY(shows(host.page(), QStringLiteral("عدد المدرسين: 1")));
        keepScreen(host.page(), "committee_monthly_plans");
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void teacherReachesTheRequest()
    {
        const World &w = world();
        signIn(w.teacher);
        SeftaLayoutHost hub(SeftaRoutes::create(SeftaTeacherWorkspaceRoutes::committeeHub, {w.teacherProfile}));
        QVERIFY(hub.page()->findChild<QPushButton *>("school_" + w.school));
        QVERIFY(apptest::waitUntil([&] {
            const auto *school = hub.page()->findChild<QPushButton *>("school_" + w.school);
            return school && school->text().contains(QStringLiteral("اللجنة: لجنة الرافدين"));
        }, 15000));
        keepScreen(hub.page(), "teacher_hub");
        SEFTA_VERIFY_LAYOUT(hub.page());
        SeftaLayoutHost list(SeftaRoutes::create(SeftaPlanRoutes::teacherMonthlyRequests,
                                                 {w.teacherProfile, w.school, QStringLiteral("ثانوية الرافدين"), {w.assignment}, {}}));
        QVERIFY(apptest::waitUntil([&] { return list.page()->findChild<QPushButton *>("request_" + w.requestId); }, 15000));
        SEFTA_VERIFY_LAYOUT(list.page());
    }

    void teacherSendsAPlanThatLocks()
    {
        const World &w = world();
        signIn(w.teacher);
        auto *page = static_cast<TeacherMonthlyBatchPage *>(SeftaRoutes::create(
            SeftaPlanRoutes::teacherMonthlyBatch, {w.teacherProfile, w.school, QStringLiteral("ثانوية الرافدين"), {w.assignment}, w.requestId}));
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QLineEdit *>("fromPage"); }, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
        auto *send = page->findChild<QPushButton *>("sendPlans");
        QVERIFY(send->isEnabled());
        // Pages left empty stop the batch before anything is sent.
        apptest::await(page->submit());
        QVERIFY(said(page, QStringLiteral("أكمل الصفحات لمادة الكيمياء")));
        page->findChild<QLineEdit *>("fromPage")->setText("5");
        page->findChild<QLineEdit *>("toPage")->setText("25");
        apptest::await(page->submit());
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QPushButton *>("requestEdit"); }, 15000));
        QVERIFY(said(page, QStringLiteral("تم إرسال 1 خطة مادة بنجاح")));
        QVERIFY(!send->isEnabled());
        QCOMPARE(send->text(), QStringLiteral("الخطة مقفلة"));
        const QList<QJsonObject> plans = apptest::await(SeftaDocumentStore::where("teacher_monthly_plans", {{"requestId", w.requestId}}));
        QCOMPARE(plans.size(), 1);
        QCOMPARE(plans.first().value("toPage").toInt(), 25);
        // The teacher asks to reopen it; the card shows the request under review.
        apptest::await(ExamCommitteeService::requestMonthlyPlanEdit(plans.first(), QStringLiteral("خطأ في الصفحات")));
        apptest::await(page->reload());
        QVERIFY(apptest::waitUntil([&] { return shows(page, QStringLiteral("طلب فتح الخطة قيد المراجعة")); }, 5000));
        keepScreen(page, "teacher_batch_locked");
    }

    void committeeFollowsTheRequest()
    {
        const World &w = world();
        signIn(w.committee);
        QJsonObject request = AccessHarness::dataOf("exam_monthly_plan_requests/" + w.requestId);
        request.insert("_documentId", w.requestId);
        auto *page = SeftaRoutes::create(SeftaPlanRoutes::monthlyRequestDetails, {request});
        SeftaLayoutHost host(page);
        QVERIFY(apptest::waitUntil([&] { return page->findChild<QWidget *>("teacher_" + w.teacher.uid); }, 20000));
        QVERIFY(shows(page, QStringLiteral("مكتمل • 1 من 1")));
        QVERIFY(shows(page, QStringLiteral("طلب فتح الخطة بانتظار قرار اللجنة")));
        keepScreen(page, "committee_request_details");
        QVERIFY(shows(page, QStringLiteral("لا يوجد تحضير موثق")));
        SEFTA_VERIFY_LAYOUT(host.page());

        SeftaLayoutHost inbox(SeftaRoutes::create(SeftaCommitteeRoutes::monthlyEditRequests, {}));
        QVERIFY(apptest::waitUntil([&] { return inbox.page()->findChild<QPushButton *>("review"); }, 15000));
        QVERIFY(shows(inbox.page(), QStringLiteral("سبب طلب فتح الخطة: خطأ في الصفحات")));
        keepScreen(inbox.page(), "committee_edit_inbox");
        SEFTA_VERIFY_LAYOUT(inbox.page());
    }

};

QTEST_MAIN(TestPlanPages)
#include "test_plan_pages.moc"
