// The question delivery pages as the committee reaches them through the route registry, with real data in the local
// backend: the new-request flow (one school goes straight to its teachers, the send button, the select-all toggle,
// a blank year, teachers without subjects), the live list and its cards, the follow-up page with its totals, the
// teacher badges and the ticks, a request of the earlier form, a request deleted while its page is open, and the
// deletion from the list; each page at the three window sizes.

#include "access_harness.h"
#include "core/sefta_error.h"
#include "app_test_support.h"
#include "page_layout_check.h"
#include "question_test_support.h"

#include "pages/questions/committee_question_delivery_page.h"
#include "pages/questions/committee_question_request_details_page.h"
#include "pages/questions/teacher_question_requests_page.h"
#include "sefta_app_routes.h"
#include "services/committee/exam_committee_service.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/question_routes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

struct World
{
    QString school;
    HarnessUser committee, lonely, teacher, idle;
    QJsonObject committeeProfile, lonelyProfile;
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

QString badgeState(QWidget *page, const QString &teacherUid)
{
    QWidget *card = page->findChild<QWidget *>("teacher_" + teacherUid);
    QLabel *badge = card ? card->findChild<QLabel *>("badge") : nullptr;
    return badge ? badge->text() + " " + badge->property("state").toString() : QString();
}

int countOn(QWidget *page, const char *name)
{
    QWidget *card = page->findChild<QWidget *>(QString::fromLatin1(name));
    QLabel *count = card ? card->findChild<QLabel *>("count") : nullptr;
    return count ? count->text().toInt() : -1;
}

} // namespace

class TestQuestionPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        w.school = "question-pages-" + uniqueSuffix();
        const QString name = QStringLiteral("ثانوية دجلة");
        AccessHarness::seed("schools", w.school, {{"name", name}});
        w.committeeProfile = {{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة دجلة")}, {"schoolIds", QJsonArray{w.school}},
                              {"schoolNames", QJsonArray{name}}};
        w.committee = AccessHarness::makeUser(w.committeeProfile);
        w.lonelyProfile = {{"role", "examCommittee"}, {"fullName", QStringLiteral("لجنة بلا مدارس")}};
        w.lonely = AccessHarness::makeUser(w.lonelyProfile);
        const QJsonArray subjects{
            QJsonObject{{"schoolId", w.school}, {"schoolName", name}, {"subjectId", "phy"}, {"subject", QStringLiteral("الفيزياء")},
                        {"gradeName", QStringLiteral("السادس العلمي")}, {"sectionName", QStringLiteral("أ")}},
            QJsonObject{{"schoolId", w.school}, {"schoolName", name}, {"subjectId", "math"}, {"subject", QStringLiteral("الرياضيات")},
                        {"gradeName", QStringLiteral("السادس العلمي")}, {"sectionName", QStringLiteral("أ")}}};
        w.teacher = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("أ. علي الفيزياء")}, {"schoolIds", QJsonArray{w.school}},
                                             {"assignments", subjects}});
        w.idle = AccessHarness::makeUser({{"role", "teacher"}, {"fullName", QStringLiteral("ب. مدرس بلا مواد")}, {"schoolIds", QJsonArray{w.school}}});
    }

    void committeeWithoutSchools()
    {
        const World &w = world();
        signIn(w.lonely);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::questionDelivery, {w.lonelyProfile}));
        QVERIFY(apptest::waitUntil([&] { return shows(host.page(), CommitteeQuestionDeliveryPage::emptyText); }, 15000));
        host.page()->findChild<QPushButton *>("newRequest")->click();
        QVERIFY(apptest::waitUntil([&] { return !noticeOn(*host.navigator()).isEmpty(); }, 15000));
        QCOMPARE(noticeOn(*host.navigator()), QStringLiteral("لا توجد مدارس مرتبطة بحساب اللجنة"));
        closeNotice(*host.navigator());
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void newRequestFlow()
    {
        const World &w = world();
        signIn(w.committee);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::questionDelivery, {w.committeeProfile}));
        SeftaAppNavigator &nav = *host.navigator();
        auto openDialog = [&] {
            host.page()->findChild<QPushButton *>("newRequest")->click();
            // One school: straight to its teachers.
            return apptest::waitUntil([&] { return inModal<QPushButton>(nav, "send") != nullptr; }, 15000);
        };

        QVERIFY(openDialog());
        QPushButton *send = inModal<QPushButton>(nav, "send");
        QPushButton *toggle = inModal<QPushButton>(nav, "toggleAll");
        QVERIFY(!send->isEnabled());
        QCOMPARE(inModal<QLabel>(nav, "teachersHeading")->text(), QStringLiteral("المدرسون (0/2)"));
        QVERIFY(shows(nav.topModal(), QStringLiteral("الفيزياء، الرياضيات")) || shows(nav.topModal(), QStringLiteral("الرياضيات، الفيزياء")));
        QVERIFY(shows(nav.topModal(), QStringLiteral("لا توجد مواد")));
        QCOMPARE(inModal<SeftaTextField>(nav, "academicYear")->text(), CommitteeQuestionDeliveryPage::defaultAcademicYear(QDate::currentDate()));
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("إلغاء الكل"));
        QVERIFY(send->isEnabled());
        keepScreen(host.page(), "request_dialog");
        SEFTA_VERIFY_LAYOUT(host.page());
        toggle->click();
        QCOMPARE(toggle->text(), QStringLiteral("تحديد الكل"));
        QVERIFY(!send->isEnabled());
        // A blank year sends nothing.
        inModal<QCheckBox>(nav, "teacher_" + w.teacher.uid)->setChecked(true);
        inModal<SeftaTextField>(nav, "academicYear")->setText("   ");
        send->click();
        QVERIFY(apptest::waitUntil([&] { return !noticeOn(nav).isEmpty(); }));
        QCOMPARE(noticeOn(nav), QStringLiteral("اكتب السنة الدراسية"));
        closeNotice(nav);
        QVERIFY(shows(host.page(), CommitteeQuestionDeliveryPage::emptyText));

        // Only a teacher without subjects: refused before anything is written.
        QVERIFY(openDialog());
        inModal<QCheckBox>(nav, "teacher_" + w.idle.uid)->setChecked(true);
        inModal<QPushButton>(nav, "send")->click();
        QVERIFY(apptest::waitUntil([&] { return !noticeOn(nav).isEmpty(); }, 15000));
        QCOMPARE(noticeOn(nav), QStringLiteral("تعذر الإرسال: المدرسون المحددون لا يملكون مواد ضمن نطاق اللجنة"));
        closeNotice(nav);

        // Both teachers: sent, and the request shows up live.
        QVERIFY(openDialog());
        inModal<QPushButton>(nav, "toggleAll")->click();
        inModal<QPushButton>(nav, "send")->click();
        QVERIFY(apptest::waitUntil([&] { return !noticeOn(nav).isEmpty(); }, 15000));
        QCOMPARE(noticeOn(nav), QStringLiteral("تم إرسال طلب تسليم الأسئلة إلى 2 مدرس"));
        closeNotice(nav);
        QVERIFY(apptest::waitUntil([&] { return shows(host.page(), QStringLiteral("المواد المستلمة 0 / 2")); }, 15000));
        QVERIFY(shows(host.page(), QStringLiteral("ثانوية دجلة")));
        keepScreen(host.page(), "request_list");
        SEFTA_VERIFY_LAYOUT(host.page());
    }

    void followUpAndTicks()
    {
        const World &w = world();
        signIn(w.committee);
        const QList<QJsonObject> teachers = apptest::await(ExamCommitteeService::teachersForSchoolIds({w.school}));
        const QString id = apptest::await(ExamCommitteeService::sendQuestionDeliveryRequest(
            "2025-2026", w.committeeProfile, QString(), w.school, QStringLiteral("ثانوية دجلة"), teachers));
        QVERIFY(!id.isEmpty());
        SeftaLayoutHost list(SeftaRoutes::create(SeftaCommitteeRoutes::questionDelivery, {w.committeeProfile}));
        QWidget *card = nullptr;
        QVERIFY(apptest::waitUntil([&] { return (card = list.page()->findChild<QWidget *>("request_" + id)) != nullptr; }, 15000));
        // A tap on the card opens the follow-up through the route registry.
        tap(card);
        QWidget *page = nullptr;
        QVERIFY(apptest::waitUntil([&] {
            return (page = list.navigator()->findChild<CommitteeQuestionRequestDetailsPage *>()) != nullptr;
        }, 5000));
        QVERIFY(apptest::waitUntil([&] { return countOn(page, "pendingCount") == 2; }, 15000));
        QCOMPARE(countOn(page, "deliveredCount"), 0);
        QCOMPARE(badgeState(page, w.teacher.uid), QStringLiteral("0/2 nothing"));
        QCOMPARE(badgeState(page, w.idle.uid), QStringLiteral("0 none"));
        QVERIFY(shows(page, QStringLiteral("لا توجد مواد ضمن هذا الطلب")));

        // Open the teacher's card and tick physics.
        QWidget *teacherCard = page->findChild<QWidget *>("teacher_" + w.teacher.uid);
        tap(teacherCard->findChild<QWidget *>("header"));
        const QString physics = w.teacher.uid + "|" + w.school + "|phy";
        QPushButton *mark = page->findChild<QPushButton *>("mark_" + physics);
        QVERIFY(mark && mark->isVisibleTo(page));
        QCOMPARE(mark->text(), QStringLiteral("استلمت الأسئلة"));
        SEFTA_VERIFY_LAYOUT(page);
        mark->click();
        QVERIFY(apptest::waitUntil([&] { return countOn(page, "deliveredCount") == 1; }, 15000));
        QCOMPARE(countOn(page, "pendingCount"), 1);
        QVERIFY(apptest::waitUntil([&] { return badgeState(page, w.teacher.uid) == QStringLiteral("1/2 some"); }, 5000));
        QVERIFY(shows(page, QStringLiteral("المستلم 1 من 2")));
        mark = page->findChild<QPushButton *>("mark_" + physics);
        QCOMPARE(mark->text(), QStringLiteral("إلغاء الاستلام"));
        QVERIFY2(mark->isVisibleTo(page), "the card stays open after the redraw");
        keepScreen(page, "request_details");
        // Un-marking the only delivered subject turns the badge red again.
        mark->click();
        QVERIFY(apptest::waitUntil([&] { return badgeState(page, w.teacher.uid) == QStringLiteral("0/2 nothing"); }, 15000));
        QCOMPARE(countOn(page, "deliveredCount"), 0);
    }

    void theTeacherFollowsItsRequest()
    {
        // The teacher's own page: the committee's request with the teacher's two subjects; what the committee marks
        // received shows as received; the layout at the three sizes.
        const World &w = world();
        signIn(w.committee);
        const QList<QJsonObject> teachers = apptest::await(ExamCommitteeService::teachersForSchoolIds({w.school}));
        const QString id = apptest::await(ExamCommitteeService::sendQuestionDeliveryRequest(
            "2027-2028", w.committeeProfile, QStringLiteral("قبل العطلة"), w.school, QStringLiteral("ثانوية دجلة"), teachers));
        apptest::await(ExamCommitteeService::markQuestionSubjectDelivered(id, w.teacher.uid + "|" + w.school + "|phy", true));
        signIn(w.teacher);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaQuestionRoutes::teacherRequests));
        auto *page = qobject_cast<TeacherQuestionRequestsPage *>(host.page());
        QVERIFY(page);
        QWidget *card = nullptr;
        QVERIFY(apptest::waitUntil([&] { return (card = page->findChild<QWidget *>("request_" + id)) != nullptr; }, 15000));
        QCOMPARE(card->findChild<QLabel *>("progress")->text(), QStringLiteral("المستلم 1 من 2"));
        QVERIFY(shows(card, QStringLiteral("تسليم الأسئلة — 2027-2028")));
        QVERIFY(shows(card, QStringLiteral("ملاحظة اللجنة: قبل العطلة")));
        QStringList states;
        for (QLabel *l : card->findChildren<QLabel *>("status"))
            states << l->text();
        states.sort();
        QCOMPARE(states, (QStringList{QStringLiteral("بانتظار التسليم"), QStringLiteral("مستلمة")}));
        keepScreen(page, "teacher_question_requests");
        SEFTA_VERIFY_LAYOUT(page);
        // A teacher with no subjects sees the request with none.
        signIn(w.idle);
        SeftaLayoutHost idle(SeftaRoutes::create(SeftaQuestionRoutes::teacherRequests));
        QWidget *idleCard = nullptr;
        QVERIFY(apptest::waitUntil([&] { return (idleCard = idle.page()->findChild<QWidget *>("request_" + id)) != nullptr; }, 15000));
        QCOMPARE(idleCard->findChild<QLabel *>("progress")->text(), QStringLiteral("لا توجد مواد ضمن هذا الطلب"));
        // The page's reading of the answer: a non-list answer is refused.
        QVERIFY_THROWS_EXCEPTION(SeftaError, TeacherQuestionRequests::fromAnswer(QJsonObject{}));
    }

    void earlierFormAndDeletedRequest()
    {
        const World &w = world();
        signIn(w.committee);
        // The live lists follow the signed-in account: let them join again as the committee (the test before signed
        // in a teacher) before the request is stored.
        apptest::spin(1500);
        // A request of the earlier form: no items, the teacher delivered as a whole.
        const QString legacy = "question_request_legacy_" + uniqueSuffix();
        AccessHarness::seed("exam_question_requests", legacy,
                            {{"committeeUid", w.committee.uid}, {"teacherIds", QJsonArray{w.teacher.uid}}, {"schoolIds", QJsonArray{w.school}},
                             {"deliveredTeacherIds", QJsonArray{w.teacher.uid}}, {"createdAt", "2020-01-01T00:00:00.000Z"}});
        SeftaLayoutHost list(SeftaRoutes::create(SeftaCommitteeRoutes::questionDelivery, {w.committeeProfile}));
        QVERIFY(apptest::waitUntil([&] {
            QWidget *card = list.page()->findChild<QWidget *>("request_" + legacy);
            return card && shows(card, QStringLiteral("طلب تسليم أسئلة"));
        }, 15000));
        QJsonObject opened = AccessHarness::dataOf("exam_question_requests/" + legacy);
        opened.insert("_documentId", legacy);
        SeftaLayoutHost host(SeftaRoutes::create(SeftaQuestionRoutes::requestDetails, {opened}));
        QWidget *page = host.page();
        // Items from the teacher's present assignments, all delivered through the whole-teacher mark.
        QVERIFY(apptest::waitUntil([&] { return badgeState(page, w.teacher.uid) == QStringLiteral("2/2 all"); }, 15000));
        QVERIFY(shows(page, QStringLiteral("كل المواد مستلمة")));
        QCOMPARE(countOn(page, "deliveredCount"), 2);

        // Deleted while open: the page keeps what it was opened with, and a tick fails with the request's message.
        apptest::await(ExamCommitteeService::deleteQuestionDeliveryRequest(legacy));
        QVERIFY(apptest::waitUntil([&] { return !list.page()->findChild<QWidget *>("request_" + legacy); }, 15000));
        QTest::qWait(300);
        QCOMPARE(badgeState(page, w.teacher.uid), QStringLiteral("2/2 all"));
        tap(page->findChild<QWidget *>("teacher_" + w.teacher.uid)->findChild<QWidget *>("header"));
        page->findChild<QPushButton *>("mark_" + w.teacher.uid + "|" + w.school + "|math")->click();
        QVERIFY(apptest::waitUntil([&] { return messageOn(page).contains(QStringLiteral("طلب تسليم الأسئلة غير موجود")); }, 15000));
        QVERIFY(messageOn(page).startsWith(QStringLiteral("تعذر تحديث الاستلام: ")));
    }

    void deleteFromTheList()
    {
        const World &w = world();
        signIn(w.committee);
        const QList<QJsonObject> teachers = apptest::await(ExamCommitteeService::teachersForSchoolIds({w.school}));
        const QString id = apptest::await(ExamCommitteeService::sendQuestionDeliveryRequest(
            "2024-2025", w.committeeProfile, QStringLiteral("للحذف"), w.school, QStringLiteral("ثانوية دجلة"), teachers));
        SeftaLayoutHost host(SeftaRoutes::create(SeftaCommitteeRoutes::questionDelivery, {w.committeeProfile}));
        SeftaAppNavigator &nav = *host.navigator();
        QWidget *card = nullptr;
        QVERIFY(apptest::waitUntil([&] { return (card = host.page()->findChild<QWidget *>("request_" + id)) != nullptr; }, 15000));
        auto *menuButton = card->findChild<QToolButton *>("manageRequest");
        QCOMPARE(menuButton->toolTip(), QStringLiteral("إدارة الطلب"));
        QAction *del = menuButton->menu()->findChild<QAction *>("deleteRequest");
        QCOMPARE(del->text(), QStringLiteral("حذف الطلب القديم"));
        del->trigger();
        QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(nav, "confirm") != nullptr; }));
        QVERIFY(shows(nav.topModal(), QStringLiteral("سيتم حذف طلب تسليم الأسئلة الخاص بـ ثانوية دجلة وسجل الاستلام المرتبط به. هل تريد المتابعة؟")));
        inModal<QPushButton>(nav, "confirm")->click();
        QVERIFY(apptest::waitUntil([&] { return noticeOn(nav) == QStringLiteral("تم حذف طلب الأسئلة القديم"); }, 15000));
        closeNotice(nav);
        QVERIFY(apptest::waitUntil([&] { return !host.page()->findChild<QWidget *>("request_" + id); }, 15000));
        QVERIFY(!AccessHarness::exists("exam_question_requests/" + id));
    }
};

QTEST_MAIN(TestQuestionPages)
#include "test_question_pages.moc"
