// The transport pages offscreen against the local backend, signed in as a real contractor and a real driver: the
// contractor's home (its school, tiles, the drivers and students pages reached through the route registry), adding a
// driver (credentials shown once), the students page's lines and an assignment, and one trip day on the driver's home
// with a position source driven by hand (outbound events, arrival at school, the return, the next cycle), plus the
// layout of each page at the standard sizes.

#include "widgets/common/sefta_expandable_card.h"
#include "message_bar_support.h"
#include "page_layout_check.h"
#include "page_test_support.h"
#include "route_test_support.h"
#include "transport_shots.h"

#include "access_harness.h"
#include "app_test_support.h"
#include "shell/routes/role_home_registry.h"
#include "pages/transport/contractor_driver_students_page.h"
#include "pages/transport/contractor_drivers_page.h"
#include "pages/transport/contractor_followup_page.h"
#include "pages/transport/contractor_home_page.h"
#include "pages/transport/contractor_students_page.h"
#include "pages/transport/driver_home_page.h"
#include "pages/transport/manager_transport_page.h"
#include "pages/transport/student_transport_page.h"
#include "widgets/transport/transport_kit.h"
#include "platform/sefta_location.h"
#include "sefta_app_routes.h"
#include "services/transport/driver_location_sharing.h"
#include "widgets/common/sefta_message_bar.h"

#include <QJsonArray>
#include <QPushButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// The data one seeding run creates and the tests share: ids, user profiles and the accounts pages
// are opened with. The backend keeps what a test writes, so later tests build on earlier ones: the
// students page test gives student3 a line, the trip day leaves one completed cycle, and the
// follow-up and student page tests read both. Changing a seeded record or a test's end state can
// therefore break a test further down.
struct World
{
    QString school, emptySchool, contractorId, emptyContractorId;
    // Both drivers work for the same contractor and school. driverId starts with student1 and
    // student2 on its line, otherDriverId with nobody.
    QString driverId, otherDriverId;
    QString student1, student2, student3, student4;
    HarnessUser contractor, emptyContractor, driver, manager, student1User, student4User;
    // Kept as JSON because each profile is used twice: to create the account and later as the
    // context of the home page under test.
    QJsonObject contractorProfile, emptyContractorProfile, driverProfile;
};

// One instance for the whole run, built on the first call. initTestCase fills it through the
// reference, and the tests take it as const.
World &world()
{
    static World w;
    return w;
}

// The context's second member is a coroutine callback. This one finishes at once, so a page that
// awaits it simply goes on; the co_return is what makes the lambda a coroutine.
SeftaHomeContext contextOf(const QJsonObject &profile)
{
    return SeftaHomeContext{profile, []() -> QCoro::Task<> { co_return; }};
}

// Turns a harness account into the user type of the app's test support. Tests call it before
// building a page, so that the page's first load already runs as that account.
void signIn(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

void shoot(QWidget *page, const QString &name)
{
    transportShoot(page, name);
}

} // namespace

class TestTransportPages : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the tests, then the test slots in the order declared here.
    // That order matters: studentsPage and driverTripDay must come before followupPage,
    // driverTripDay before studentPage, and driverStudentsPage, which takes student2 off the line,
    // after all of them.
    void initTestCase();
    // Runs before each test and turns the event loop for 300 ms, so work still queued by the
    // previous test's pages can finish first.
    void init() { apptest::spin(300); }
    void contractorHome();
    void contractorWithoutSchool();
    void driversPage();
    void studentsPage();
    void driverTripDay();
    void followupPage();
    void studentPage();
    void managerHub();
    void driverStudentsPage();
    void layouts();
};

// Seeds everything the tests share. Each account is made before the contractor or driver record
// that belongs to it, because the record stores the uid the harness hands back.
void TestTransportPages::initTestCase()
{
    // Set before any page is built, so the sizes checked in layouts() come from the program's own
    // theme.
    SeftaLayoutCheck::useProgramTheme();
    apptest::initSharedClient();
    // The home tests ask the registry for a role's home and open further pages by tapping tiles,
    // so the routes must be registered before the first of them runs.
    seftaRegisterAllRoutes();
    World &w = world();
    // Every seeded id ends in this suffix, so records left in the backend by an earlier run do not
    // mix with the counts checked here.
    const QString s = uniqueSuffix();
    w.school = "trp-school-" + s;
    w.emptySchool = "trp-off-" + s;
    AccessHarness::seed("schools", w.school, {{"name", "ثانوية النقل"}, {"transportEnabled", true}});
    // This school exists but has transport switched off. It is the only one the second contractor
    // lists, which is how contractorWithoutSchool reaches the no-school state.
    AccessHarness::seed("schools", w.emptySchool, {{"name", "مدرسة متوقفة"}, {"transportEnabled", false}});
    w.contractorId = "trp-ctr-" + s;
    w.emptyContractorId = "trp-ctr-empty-" + s;
    w.contractorProfile = {{"role", "contractor"}, {"contractorId", w.contractorId}, {"fullName", "متعهد الخط"},
                           {"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}};
    w.contractor = AccessHarness::makeUser(w.contractorProfile);
    AccessHarness::seed("transport_contractors", w.contractorId,
                        {{"contractorId", w.contractorId}, {"uid", w.contractor.uid}, {"fullName", "متعهد الخط"},
                         {"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}, {"isActive", true}});
    // Unlike the first contractor's profile this one has no schoolId, only the list with the
    // switched-off school.
    w.emptyContractorProfile = {{"role", "contractor"}, {"contractorId", w.emptyContractorId}, {"schoolIds", QJsonArray{w.emptySchool}}};
    w.emptyContractor = AccessHarness::makeUser(w.emptyContractorProfile);
    AccessHarness::seed("transport_contractors", w.emptyContractorId,
                        {{"contractorId", w.emptyContractorId}, {"uid", w.emptyContractor.uid}, {"schoolIds", QJsonArray{w.emptySchool}}});

    w.driverId = "trp-drv-" + s;
    w.otherDriverId = "trp-drv2-" + s;
    w.driverProfile = {{"role", "driver"}, {"driverId", w.driverId}, {"contractorId", w.contractorId}, {"fullName", "أبو علي"},
                       {"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}};
    w.driver = AccessHarness::makeUser(w.driverProfile);
    AccessHarness::seed("transport_drivers", w.driverId,
                        {{"driverId", w.driverId}, {"uid", w.driver.uid}, {"contractorId", w.contractorId}, {"fullName", "أبو علي"},
                         {"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}, {"vehicleType", "كيا"}, {"vehicleNumber", "555"},
                         {"phone", "07700000000"}, {"isActive", true}});
    // Only the uid of this account is needed, for the driver record below. No test signs in as the
    // second driver, so it is not kept in World.
    const HarnessUser other = AccessHarness::makeUser({{"role", "driver"}, {"driverId", w.otherDriverId}});
    AccessHarness::seed("transport_drivers", w.otherDriverId,
                        {{"driverId", w.otherDriverId}, {"uid", other.uid}, {"contractorId", w.contractorId}, {"fullName", "سائق احتياط"},
                         {"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}, {"isActive", true}});
    // Seeds one student of the school and returns the new id. The grade decides the group on the
    // contractor's students page: students 1 and 2 fall in one group, 3 and 4 in the other.
    auto student = [&](const QString &key, const QString &name, const QString &grade) {
        const QString id = "trp-st-" + key + "-" + s;
        AccessHarness::seed("students", id, {{"schoolId", w.school}, {"fullName", name}, {"gradeName", grade}, {"sectionName", "أ"}});
        return id;
    };
    w.student1 = student("1", "علي حسين", "الأول");
    w.student2 = student("2", "زينب كاظم", "الأول");
    w.student3 = student("3", "حسن جواد", "الثاني");
    w.student4 = student("4", "نور صادق", "الثاني");
    // Only two students get an account: student1, who has a line, and student4, who never gets
    // one. They cover the two views of the student page.
    w.student1User = AccessHarness::makeUser({{"role", "student"}, {"studentId", w.student1}, {"schoolId", w.school}});
    w.student4User = AccessHarness::makeUser({{"role", "student"}, {"studentId", w.student4}, {"schoolId", w.school}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
    // The record's id is the student's id, so a student has at most one assignment and a test can
    // read it back by that id. Students 3 and 4 are left out on purpose, so they start as waiting.
    for (const QString &id : {w.student1, w.student2})
        AccessHarness::seed("transport_assignments", id,
                            {{"studentId", id}, {"schoolId", w.school}, {"contractorId", w.contractorId}, {"driverId", w.driverId},
                             {"driverName", "أبو علي"}, {"studentName", id == w.student1 ? "علي حسين" : "زينب كاظم"},
                             {"gradeName", "الأول"}, {"sectionName", "أ"}, {"transportEnabled", true}});
}

void TestTransportPages::contractorHome()
{
    const World &w = world();
    signIn(w.contractor);
    QVERIFY(SeftaRoleHomeRegistry::hasHome("contractor"));
    auto *page = new ContractorHomePage(contextOf(w.contractorProfile));
    TestNavigator nav(page);
    // The tiles appear only after the page's load has finished, so the test polls for them. The
    // checks below index into this list and rely on its size of five.
    QVERIFY(apptest::waitUntil([&] { return page->tiles().size() == 5; }));
    QCOMPARE(page->schoolId(), w.school);
    QCOMPARE(page->schoolLabel(w.school), QString("ثانوية النقل"));
    // An id that is not among the loaded schools gets a general label instead of an empty one.
    QCOMPARE(page->schoolLabel("nowhere"), QString("المدرسة"));
    QVERIFY(!page->schoolSelector());  // one school: no selector
    QCOMPARE(page->tiles()[2]->title(), QString("السائقون"));
    page->tiles()[2]->tap();
    QVERIFY(apptest::waitUntil([&] { return nav.top() && nav.top()->objectName() == "ContractorDriversPage"; }));
    nav.navigator.pop();
    // The pop has to be finished and the home page back on top before the next tile is tapped,
    // otherwise the next check could still see the drivers page.
    QVERIFY(apptest::waitUntil([&] { return nav.top() == page; }));
    page->tiles()[4]->tap();
    QVERIFY(apptest::waitUntil([&] { return nav.top() && nav.top()->objectName() == "ContractorStudentsPage"; }));

    // The current school after a load: the chosen one while it is still returned, else the profile's, else the first.
    const QList<QJsonObject> rows{{{"schoolId", "a"}}, {{"schoolId", "b"}}};
    QCOMPARE(ContractorHomePage::settleSchool(QString("b"), "a", rows), std::optional<QString>("b"));
    QCOMPARE(ContractorHomePage::settleSchool(std::nullopt, "b", rows), std::optional<QString>("b"));
    QCOMPARE(ContractorHomePage::settleSchool(std::nullopt, "c", rows), std::optional<QString>("a"));
    // Neither "gone" nor the profile's "c" is among the rows a and b, so the first row's a is
    // taken.
    QCOMPARE(ContractorHomePage::settleSchool(QString("gone"), "c", rows), std::optional<QString>("a"));
    // With no rows there is nothing to fall back on, so the result is empty even though the
    // profile names a school.
    QCOMPARE(ContractorHomePage::settleSchool(std::nullopt, "c", {}), std::nullopt);
}

void TestTransportPages::contractorWithoutSchool()
{
    const World &w = world();
    signIn(w.emptyContractor);
    auto *page = new ContractorHomePage(contextOf(w.emptyContractorProfile));
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->stateText() == ContractorHomePage::noSchool; }));
    QVERIFY(page->tiles().isEmpty());
    // A profile naming another contractor's id is refused by the server: the failed state.
    QJsonObject forged = w.emptyContractorProfile;
    // The signed-in account stays the second contractor; only the profile handed to the page
    // changes. The page asks for the first contractor's data with the wrong account.
    forged["contractorId"] = w.contractorId;
    auto *other = new ContractorHomePage(contextOf(forged));
    TestNavigator nav2(other);
    QVERIFY(apptest::waitUntil([&] { return other->stateText() == ContractorHomePage::loadFailed; }));
}

void TestTransportPages::driversPage()
{
    const World &w = world();
    signIn(w.contractor);
    auto *page = new ContractorDriversPage(w.contractorId, w.school, "ثانوية النقل");
    TestNavigator nav(page);
    // Exactly the two seeded drivers. The count can be exact here because the driver added further
    // down does not exist yet.
    QVERIFY(apptest::waitUntil([&] { return page->cards().size() == 2; }));
    QCOMPARE(page->cards()[0]->title(), QString("أبو علي"));
    QCOMPARE(page->cards()[0]->subtitle(), QString("كيا • 555"));
    // The search also covers the vehicle number: 555 belongs to the first driver only. The result
    // is checked without waiting, so filtering must work at once on the rows already loaded.
    page->setSearch("555");
    QCOMPARE(page->cards().size(), 1);
    page->setSearch("لا أحد");
    QCOMPARE(page->stateText(), ContractorDriversPage::emptyText);
    page->setSearch("");

    // A blank name creates nothing; a real one creates the driver and shows its credentials once.
    apptest::await(page->add(TransportNewDriver{"   ", "", "", ""}));
    // The credentials dialog opens after a successful creation, so the lack of a modal shows that
    // the blank name was turned down.
    QVERIFY(!nav.navigator.topModal());
    apptest::await(page->add(TransportNewDriver{"سائق جديد", "0780", "تويوتا", "777"}));
    QVERIFY(nav.navigator.topModal());
    QCOMPARE(nav.navigator.topModal()->content()->objectName(), QString("driverCredentials"));
    // Two seeded drivers plus the new one. It stays in the backend, so later tests must not expect
    // exactly two drivers for this contractor.
    QVERIFY(apptest::waitUntil([&] { return page->cards().size() == 3; }));

    // A driver of two schools is not removed from this page.
    QVERIFY(!ContractorDriversPage::deletableHere({{"schoolId", w.school}, {"schoolIds", QJsonArray{w.school, "x"}}}, w.school));
    QVERIFY(!ContractorDriversPage::deletableHere({{"schoolId", "x"}}, w.school));
    QVERIFY(ContractorDriversPage::deletableHere({{"schoolId", w.school}, {"schoolIds", QJsonArray{w.school}}}, w.school));
    // The row is made up by hand and belongs to school x, so the page must answer with the
    // multi-school message.
    apptest::await(page->deleteDriverWithChoice({{"driverId", "x"}, {"schoolId", "x"}}));
    QVERIFY(said(page, ContractorDriversPage::multiSchool));
}

void TestTransportPages::studentsPage()
{
    const World &w = world();
    signIn(w.contractor);
    auto *page = new ContractorStudentsPage(w.contractorId, w.school);
    TestNavigator nav(page);
    // All four students of the school are listed, with or without a line, in two grade groups.
    QVERIFY(apptest::waitUntil([&] { return page->cards().size() == 4; }));
    QCOMPARE(page->groupTitles(), (QStringList{"الأول", "الثاني"}));
    TransportStudentCard *hasan = nullptr;
    // Finds student3's card and checks the others on the way. student4 is skipped because he has
    // no line either; that leaves students 1 and 2, who must count as this contractor's own.
    for (TransportStudentCard *c : page->cards()) {
        if (c->property("studentId").toString() == w.student3)
            hasan = c;
        else if (c->property("studentId").toString() != w.student4)
            QCOMPARE(c->property("transportState").toInt(), int(ContractorStudentsPage::State::Mine));
    }
    QVERIFY(hasan);
    QCOMPARE(hasan->property("transportState").toInt(), int(ContractorStudentsPage::State::Waiting));
    // The state rules, including another contractor's line.
    QCOMPARE(ContractorStudentsPage::stateOf({{"transportEnabled", true}, {"assignmentContractorId", "other"}}, w.contractorId),
             ContractorStudentsPage::State::OtherContractor);
    // Transport switched on without any contractor named still counts as waiting, since the state
    // depends on whose line it is.
    QCOMPARE(ContractorStudentsPage::stateOf({{"transportEnabled", true}}, w.contractorId), ContractorStudentsPage::State::Waiting);

    // Adding the waiting student to the second driver's line; the grade group the contractor opened stays open.
    const auto groupOpen = [page](const QString &title) {
        for (SeftaExpandableCard *g : page->findChildren<SeftaExpandableCard *>())
            if (g->title() == title && !g->isHidden())
                return g->isOpen();
        return false;
    };
    for (SeftaExpandableCard *g : page->findChildren<SeftaExpandableCard *>())
        if (g->title() == QStringLiteral("الثاني"))
            g->setOpen(true);
    QVERIFY(groupOpen(QStringLiteral("الثاني")));
    // Lets the opened group settle in the event loop before the assignment makes the page reload.
    apptest::spin(500);
    apptest::await(page->chooseDriver({{"studentId", w.student3}}, w.otherDriverId));
    // The cards are looked up again by student id on each poll. The reload may have replaced them,
    // so the hasan pointer from above must not be used after the assignment.
    QVERIFY(apptest::waitUntil([&] {
        for (TransportStudentCard *c : page->cards()) {
            if (c->property("studentId").toString() == w.student3)
                return c->property("transportState").toInt() == int(ContractorStudentsPage::State::Mine);
        }
        return false;
    }));
    QVERIFY(groupOpen(QStringLiteral("الثاني")));
    // The other group was never opened and must still be closed, which shows that the reload
    // restores each group's own state rather than opening them all.
    QVERIFY(!groupOpen(QStringLiteral("الأول")));
    // Read straight from the backend, so the test proves the stored assignment and not just the
    // card's look. The follow-up test later counts this student under the second driver.
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student3)["driverId"].toString(), w.otherDriverId);
    page->setSearch("حسن");
    // The search text matches student3's name only; student1's second name looks similar but has
    // an extra letter in the middle.
    QCOMPARE(page->cards().size(), 1);
}

// Plays one full day in order: start, pick up or mark absent, arrive, return, complete, then start
// a second cycle and cancel it. Most steps depend on the state the step before them left behind,
// and refused steps are tried before the allowed ones.
void TestTransportPages::driverTripDay()
{
    const World &w = world();
    signIn(w.driver);
    auto source = std::make_unique<SeftaManualLocationSource>();
    // setInstance takes ownership of the source, so a plain pointer is kept to move the position
    // by hand. It may be used only until the instance is replaced at the end of the test.
    SeftaManualLocationSource *gps = source.get();
    gps->fix = SeftaPosition{33.31, 44.36, 5, 0, 90};
    // Installed before the home page is built, so the page's location sharing works with the
    // hand-driven source and not with a real device.
    SeftaLocationSource::setInstance(std::move(source));
    QVERIFY(SeftaRoleHomeRegistry::hasHome("driver"));
    auto *page = new DriverHomePage(contextOf(w.driverProfile));
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->cards().size() == 2; }));
    QCOMPARE(page->phaseBadgeText(), QString("جاهز لبدء الرحلة"));
    QCOMPARE(page->locationBadgeText(), QString("التتبع متوقف"));
    QCOMPARE(page->schoolNames(), QString("ثانوية النقل"));
    // The first half guards the second: if the button is missing, the check fails instead of
    // calling isEnabled on a null pointer.
    QVERIFY(page->button("startOutbound") && page->button("startOutbound")->isEnabled());

    apptest::await(page->startOutboundTrip());
    QCOMPARE(page->phaseBadgeText(), QString("رحلة الذهاب"));
    // The day's reload already resumes the sharing of the running trip; the action's own start then finds it starting.
    QVERIFY(apptest::waitUntil([&] { return page->location()->sharing(); }));
    QCOMPARE(page->locationBadgeText(), QString("الموقع مباشر"));
    QVERIFY(said(page, "بدأت مشاركة الموقع لرحلة الذهاب."));
    // A position of the stream reaches the server.
    gps->move(SeftaPosition{33.32, 44.37, 5, 4, 95});
    QVERIFY(apptest::waitUntil([&] { return !page->location()->flushing(); }));

    const QJsonObject ali{{"studentId", w.student1}, {"studentName", "علي حسين"}};
    const QJsonObject zainab{{"studentId", w.student2}, {"studentName", "زينب كاظم"}};
    // Boarding is refused while no arrival at the student's place has been recorded. The same call
    // succeeds below, once "arrived" comes first.
    apptest::await(page->setOutboundStudentEvent(ali, "boarded"));
    QVERIFY(said(page, "سجّل وصلت للطالب أولًا، ثم ركب الطالب."));
    // Both students are still open at this point, neither boarded nor absent, so arrival at school
    // is refused.
    apptest::await(page->arriveSchool());
    QVERIFY(said(page, DriverHomePage::arriveRefused));
    apptest::await(page->setOutboundStudentEvent(ali, "arrived"));
    apptest::await(page->setOutboundStudentEvent(ali, "boarded"));
    // Absent, undone, then absent again: the final state is absent, and the repeated mark is what
    // the count of push keys below is about.
    apptest::await(page->setOutboundStudentEvent(zainab, "absent"));
    apptest::await(page->undoOutboundAbsent(zainab));
    apptest::await(page->setOutboundStudentEvent(zainab, "absent"));
    // The absence was pushed once for this cycle, whatever the undo.
    int absentKeys = 0;
    // Each match adds 1, because the bool converts to int. The key ends with the student and the
    // event, so marking the same absence twice in one cycle must still leave a single key.
    for (const QString &k : page->sentPushKeys())
        absentKeys += k.endsWith("|" + w.student2 + "|outbound_absent");
    QCOMPARE(absentKeys, 1);
    QVERIFY(apptest::waitUntil([&] { return page->day().outboundOf(w.student2) == "absent"; }));
    // Two students on the line: student1 boarded and student2 is absent, so nobody is left open.
    QCOMPARE(page->summary()->texts(), (QStringList{"طلابي: 2", "ركبوا: 1", "غائبون: 1"}));

    // The same call that was refused above now goes through, and it also ends the outbound sharing
    // of the position.
    apptest::await(page->arriveSchool());
    QCOMPARE(page->phaseBadgeText(), QString("تم الوصول للمدرسة"));
    QVERIFY(!page->location()->sharing());
    QVERIFY(said(page, DriverLocationSharing::stopped));

    apptest::await(page->prepareAndStartReturn(QStringList{}));
    QCOMPARE(page->phaseBadgeText(), QString("رحلة العودة"));
    QVERIFY(apptest::waitUntil([&] { return page->location()->sharing(); }));
    QCOMPARE(page->location()->tripType(), QString("return"));
    // Refused because student1 rode to school and has not been delivered home yet.
    apptest::await(page->endReturnTrip());
    QVERIFY(said(page, DriverHomePage::endRefused));
    apptest::await(page->markDeliveredHome(ali));
    QVERIFY(apptest::waitUntil([&] { return page->day().returnOf(w.student1) == "delivered"; }));
    // Delivering student1 is enough. student2 was absent on the way out and does not hold up the
    // end of the return.
    apptest::await(page->endReturnTrip());
    QCOMPARE(page->phaseBadgeText(), QString("الرحلة مكتملة"));
    QVERIFY(page->button("startNewTrip"));
    QCOMPARE(page->button("startNewTrip")->text(), QString("بدء رحلة جديدة • التالية 2"));

    // The next cycle, then its cancel: back to the completed first cycle.
    apptest::await(page->startOutboundTrip());
    // A new start after a completed cycle opens session 2. Cancelling it must bring back session 1
    // with its results, which the follow-up and student page tests read.
    QCOMPARE(page->day().sessionNo, 2);
    apptest::await(page->cancelCurrentTrip(true));
    QVERIFY(said(page, "تم إلغاء الرحلة وإيقاف التتبع."));
    QCOMPARE(page->day().sessionNo, 1);
    QVERIFY(!page->location()->sharing());
    // Drops the hand-driven source, and gps with it, so the next test does not inherit it.
    SeftaLocationSource::setInstance(nullptr);
}

void TestTransportPages::followupPage()
{
    const World &w = world();
    signIn(w.contractor);
    // Today's rides of the trip day test (Ali boarded and was delivered, Zainab was absent) and Hasan, put on the
    // second driver's line by the students page test, with nothing recorded yet.
    auto *page = new ContractorFollowupPage(w.contractorId, false);
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->groupTitles().isEmpty(); }));
    QCOMPARE(page->groupTitles(), (QStringList{"أبو علي", "سائق احتياط"}));
    // Three records: student1 boarded, student2 absent, student3 with nothing recorded. The last
    // one counts in the total but in neither of the other two numbers.
    QCOMPARE(page->summaryTexts(), (QStringList{"السجلات: 3", "ركبوا: 1", "غياب النقل: 1"}));
    page->setFilter("boarded");
    QCOMPARE(page->summaryTexts(), (QStringList{"السجلات: 3", "ركبوا: 1", "غياب النقل: 1"}));  // counted over all rows
    page->setFilter("absent");
    // The one absence belongs to the first driver, so the second driver's group disappears.
    QCOMPARE(page->groupTitles().size(), 1);
    auto *absences = new ContractorFollowupPage(w.contractorId, true);
    TestNavigator nav2(absences);
    QVERIFY(apptest::waitUntil([&] { return !absences->summaryTexts().isEmpty(); }));
    // The absences page counts over its own base rows, which hold student2's record alone; hence
    // one record, none boarded, one absent.
    QCOMPARE(absences->summaryTexts(), (QStringList{"السجلات: 1", "ركبوا: 0", "غياب النقل: 1"}));
    // A day without rides.
    absences->setDay(QDate(2021, 1, 5));
    QVERIFY(apptest::waitUntil([&] { return absences->stateText() == ContractorFollowupPage::noRows; }));
    // Grouping keeps the reply's order of (driver, school) pairs.
    const TransportRows rows{{{"driverId", "d2"}, {"schoolId", "s"}}, {{"driverId", "d1"}, {"schoolId", "s"}}, {{"driverId", "d2"}, {"schoolId", "s"}}};
    const QList<TransportRows> g = ContractorFollowupPage::groups(rows);
    // The rows come as d2, d1, d2 in the same school. The third joins the first group, so there
    // are two groups and the first, d2, has two rows.
    QCOMPARE(g.size(), 2);
    QCOMPARE(g[0].size(), 2);
    QCOMPARE(ContractorFollowupPage::baseRows(rows, "d1", false).size(), 1);
}

void TestTransportPages::studentPage()
{
    const World &w = world();
    signIn(w.student1User);
    // The stored line is read, given a fee and written back whole, so the driver and contractor
    // fields seeded earlier stay in place.
    QJsonObject line = AccessHarness::dataOf("transport_assignments/" + w.student1);
    line["ostrelTransportFee"] = "999.5";  // a fee written as text
    AccessHarness::seed("transport_assignments", w.student1, line);
    auto *page = new StudentTransportPage({{"studentId", w.student1}, {"schoolId", w.school}, {"fullName", "علي حسين"}});
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return !page->loading(); }));
    QVERIFY(page->isRegistered());
    // Waited for separately from loading(), since the fee may arrive after the rest of the page.
    QVERIFY(apptest::waitUntil([&] { return page->transportFee().has_value(); }));
    // 999.5 is rounded to 1000 and shown with a thousands separator.
    QCOMPARE(StudentTransportPage::feeText(*page->transportFee()), QString("1,000 د.ع"));
    QVERIFY(page->shownTexts().contains("أبو علي"));
    QVERIFY(page->shownTexts().contains("رقم السائق: 07700000000"));
    // The completed first cycle of the trip day test is in the log.
    QVERIFY(page->shownTexts().contains("الوصول إلى موقع الطالب"));
    QCOMPARE(page->phaseText(), QString("الرحلة منتهية"));
    // The trip is over, so there is no bus to follow.
    QVERIFY(!page->canShowLiveBus());
    apptest::await(page->setPushEnabled(false));
    QVERIFY(said(page, "تم إيقاف إشعارات النقل فقط."));
    // The default of true matters: if the field had not been written, the read would give true and
    // the check would fail. Only a stored false passes.
    QCOMPARE(AccessHarness::dataOf("users/" + w.student1User.uid)["transportNotificationsEnabled"].toBool(true), false);

    // A student without a line: the contact view.
    signIn(w.student4User);
    auto *other = new StudentTransportPage({{"studentId", w.student4}, {"schoolId", w.school}, {"phone", " 0780 111 "}});
    TestNavigator nav2(other);
    QVERIFY(apptest::waitUntil([&] { return !other->loading(); }));
    QVERIFY(!other->isRegistered());
    // The number loses its outer spaces and keeps the one inside.
    QCOMPARE(other->adminPhone(), QString("0780 111"));
    QVERIFY(other->shownTexts().contains("أنت غير مسجل بخط النقل المدرسي"));

    // The log's day order and texts, and the fee rules.
    const TransportRows rows{{{"date", "2025-03-05"}}, {{"date", ""}}, {{"date", "2025-03-07"}}};
    // Rows without a date come first under their own heading, then the days from newest to oldest.
    QCOMPARE(StudentTransportPage::historyDays(rows), (QStringList{"بدون تاريخ", "2025-03-07", "2025-03-05"}));
    QCOMPARE(StudentTransportPage::displayDate("2025-03-07"), QString("07-03-2025"));
    // A text that is not in the year-month-day form is returned as it is; timeText below treats an
    // unreadable time the same way.
    QCOMPARE(StudentTransportPage::displayDate("7/3"), QString("7/3"));
    QCOMPARE(StudentTransportPage::timeText("soon"), QString("soon"));
    const QList<TransportHistoryEvent> events = StudentTransportPage::dayEvents(
        {{{"outboundState", "absent"}, {"schoolArrivedAt", "2025-03-05T05:00:00Z"}, {"returnStartedAt", "2025-03-05T10:00:00Z"}}});
    // Of the three facts in the row, the absence and the start of the return remain, with the
    // absence second in the list.
    QCOMPARE(events.size(), 2);  // the school arrival of an absent student is left out
    QCOMPARE(events[1].label, QString("لم يذهب الطالب في رحلة الذهاب."));
    // Three lines that give no fee: one of another school, one without transport enabled, and one
    // whose text has a comma. Plain number text such as 999.5 was accepted above.
    QVERIFY(!StudentTransportPage::feeOf(QJsonObject{{"schoolId", "x"}, {"transportEnabled", true}, {"ostrelTransportFee", 5}}, w.school));
    QVERIFY(!StudentTransportPage::feeOf(QJsonObject{{"schoolId", w.school}, {"ostrelTransportFee", 5}}, w.school));
    QVERIFY(!StudentTransportPage::feeOf(QJsonObject{{"schoolId", w.school}, {"transportEnabled", true}, {"ostrelTransportFee", "1,000"}}, w.school));
    // A phase that is not text falls back to the message that no trip is active.
    QCOMPARE(StudentTransportPage::phaseTextOf(QJsonValue(3)), QString("لا توجد رحلة فعالة حاليًا"));
}

void TestTransportPages::managerHub()
{
    const World &w = world();
    signIn(w.manager);
    auto *page = new ManagerTransportPage(w.school, "ثانوية النقل");
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->transportOn(); }));
    page->openDrivers();
    QVERIFY(apptest::waitUntil([&] { return nav.top() && nav.top()->objectName() == "ManagerDriversViewPage"; }));
    // The cast is not checked at run time; the wait for the object name just above is what makes
    // it valid. The contractors page below is handled the same way.
    auto *drivers = static_cast<ManagerDriversViewPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return drivers->driverTitles().contains("أبو علي"); }));
    nav.navigator.pop();
    QVERIFY(apptest::waitUntil([&] { return nav.top() == page; }));
    apptest::await(page->setEnabled(false));
    QVERIFY(!page->transportOn());
    QVERIFY(said(page, "تم إيقاف النقل المدرسي مع إبقاء البيانات محفوظة."));
    // With transport off, opening the drivers gives the locked message, although the same call
    // worked before.
    page->openDrivers();
    QVERIFY(said(page, ManagerTransportPage::locked));
    // Switched on again because the setting is stored for the whole school, and the layout test
    // waits for this page to show transport as on.
    apptest::await(page->setEnabled(true));
    QVERIFY(page->transportOn());

    // The contractors: the seeded one, then a new one whose credentials are shown once.
    page->openContractors();
    QVERIFY(apptest::waitUntil([&] { return nav.top() && nav.top()->objectName() == "ManagerContractorsPage"; }));
    auto *contractors = static_cast<ManagerContractorsPage *>(nav.top());
    QVERIFY(apptest::waitUntil([&] { return contractors->titles().contains("متعهد الخط"); }));
    apptest::await(contractors->add(QString("متعهد الشمال")));
    QVERIFY(nav.navigator.topModal());
    QCOMPARE(nav.navigator.topModal()->content()->objectName(), QString("contractorCredentials"));
    QVERIFY(apptest::waitUntil([&] { return contractors->titles().contains("متعهد الشمال"); }));
}

void TestTransportPages::driverStudentsPage()
{
    const World &w = world();
    signIn(w.contractor);
    auto *page = new ContractorDriverStudentsPage(w.contractorId, w.driverId, "أبو علي");
    TestNavigator nav(page);
    QVERIFY(apptest::waitUntil([&] { return page->titles().size() == 2; }));
    QCOMPARE(page->summaryTexts(), (QStringList{"طلاب السائق: 2", "المدارس: 1"}));
    // The spaces around the name are ignored, and only student2 matches.
    page->setSearch(" زينب ");
    QCOMPARE(page->titles(), QStringList{"زينب كاظم"});
    page->setSearch("");
    // A removal naming a driver the student no longer has is refused and reported; the right one takes the student off.
    auto *stale = new ContractorDriverStudentsPage(w.contractorId, w.otherDriverId, "سائق احتياط");
    TestNavigator nav2(stale);
    QVERIFY(apptest::waitUntil([&] { return !stale->summaryTexts().isEmpty(); }));
    apptest::await(stale->remove({{"studentId", w.student2}, {"studentName", "زينب كاظم"}, {"schoolId", w.school}}, true));
    QVERIFY(said(stale, ContractorDriverStudentsPage::removeFailed));
    apptest::await(page->remove({{"studentId", w.student2}, {"studentName", "زينب كاظم"}, {"schoolId", w.school}}, true));
    QVERIFY(said(page, ContractorDriverStudentsPage::removed));
    QCOMPARE(page->titles(), QStringList{"علي حسين"});
    // Removal keeps the assignment record and turns its transport flag off. The default of true
    // makes a missing flag fail the check.
    QCOMPARE(AccessHarness::dataOf("transport_assignments/" + w.student2)["transportEnabled"].toBool(true), false);
}

// Each page lives in its own block, so its host is gone before the next page or sign-in. Every
// block first waits for loaded content, because a page that is still loading would pass the size
// checks without its real cards.
void TestTransportPages::layouts()
{
    const World &w = world();
    signIn(w.contractor);
    {
        SeftaLayoutHost host(new ContractorHomePage(contextOf(w.contractorProfile)));
        auto *page = static_cast<ContractorHomePage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return page->tiles().size() == 5; }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "contractor-home");
    }
    {
        SeftaLayoutHost host(new ContractorDriversPage(w.contractorId, w.school, "ثانوية النقل"));
        auto *page = static_cast<ContractorDriversPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return !page->cards().isEmpty(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "contractor-drivers");
    }
    {
        SeftaLayoutHost host(new ContractorStudentsPage(w.contractorId, w.school));
        auto *page = static_cast<ContractorStudentsPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return !page->cards().isEmpty(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "contractor-students");
    }
    signIn(w.manager);
    {
        SeftaLayoutHost host(new ManagerTransportPage(w.school, "ثانوية النقل"));
        auto *page = static_cast<ManagerTransportPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return page->transportOn(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "manager-hub");
    }
    signIn(w.student1User);
    {
        SeftaLayoutHost host(new StudentTransportPage({{"studentId", w.student1}, {"schoolId", w.school}}));
        auto *page = static_cast<StudentTransportPage *>(host.page());
        QVERIFY(apptest::waitUntil([&] { return !page->loading(); }));
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "student-transport");
    }
    signIn(w.driver);
    // A fresh source, as the trip day test removed its own. Only a starting position is needed,
    // since nothing moves here.
    auto source = std::make_unique<SeftaManualLocationSource>();
    source->fix = SeftaPosition{33.31, 44.36, 5, 0, 90};
    SeftaLocationSource::setInstance(std::move(source));
    {
        SeftaLayoutHost host(new DriverHomePage(contextOf(w.driverProfile)));
        auto *page = static_cast<DriverHomePage *>(host.page());
        // student1 is still on this driver's line after the removal test, so at least one card
        // appears.
        QVERIFY(apptest::waitUntil([&] { return !page->cards().isEmpty(); }));
        // The trip is started so that the check and the picture cover the page during a running
        // trip.
        apptest::await(page->startOutboundTrip());
        apptest::spin(200);
        SEFTA_VERIFY_LAYOUT(host.page());
        shoot(host.page(), "driver-home");
        // Cancelled inside the block, while the page still exists, so that no running trip stays
        // behind in the backend.
        apptest::await(page->cancelCurrentTrip(true));
    }
    SeftaLocationSource::setInstance(nullptr);
}

// Creates the application object the widgets need and runs the slots. The moc include must follow,
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestTransportPages)
#include "test_transport_pages.moc"
