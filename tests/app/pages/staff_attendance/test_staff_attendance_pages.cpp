// The staff attendance pages offscreen, signed in as real reception, manager and monitor accounts against the local
// backend: a day's register through the page (arrival, leaving, absence with the timetable's lessons linked once
// each, leave, wiping the day), arrival on another day refused with its message, another school's reception kept
// out, the summary PDF by its text, the reception home's schools, the manager's log and the monitor's summary.

#include "message_bar_support.h"
#include "page_test_support.h"
#include "pdf_test_support.h"
#include "route_test_support.h"
#include "staff_world.h"

#include "shell/routes/role_home_registry.h"
#include "pages/inquiry_home/inquiry_home_page.h"
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "pages/staff_attendance/manager_teacher_attendance_page.h"
#include "pages/staff_attendance/monitor_teacher_attendance_summary_page.h"
#include "sefta_app_routes.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"
#include "shell/routes/attendance_routes.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_state_view.h"

#include <QCoro/QCoroTimer>
#include <QLabel>
#include <QTimer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using namespace sefta::test;

namespace {

// Drives the real pages by mouse clicks and compares what the cards and messages show with the
// records in the backend. The tests share the world behind this function, seeded once in
// initTestCase(), and also the attendance records they write. QtTest runs them in the order of
// their declaration, and several build on earlier ones: the absences from the day register are
// expected again by the other-day, PDF and monitor tests. Moving one or running it alone can
// therefore change its result.
staffworld::World &world()
{
    static staffworld::World w;
    return w;
}

// Builds the path from day, school and teacher, always for the first school; there is one record
// per teacher and day, so a later status replaces an earlier one at the same path.
QString recordPath(const QString &teacher, const QDate &day)
{
    return "ostrel_teacher_attendance/" + SeftaTeacherAttendanceService::docId(day, world().school, teacher);
}

// Gives a readable text instead of following a null card, so it can be called in a wait while the
// cards are being rebuilt, and a failed comparison says what was wrong.
QString statusOf(InquiryTeacherAttendancePage *page, const QString &teacher)
{
    StaffTeacherCard *card = page->cardOf(teacher);
    return card ? card->statusText() : QStringLiteral("<no card>");
}

// Looks the card up again for each click, so no pointer is kept across a rebuild. A failed QVERIFY
// in here marks the test as failed but returns only from press(), and the calling test goes on.
void press(InquiryTeacherAttendancePage *page, const QString &teacher, const char *button)
{
    StaffTeacherCard *card = page->cardOf(teacher);
    QVERIFY(card);
    QPushButton *b = card->button(QString::fromLatin1(button));
    QVERIFY2(b, button);
    QTest::mouseClick(b, Qt::LeftButton);
}

} // namespace

// The slots are listed in the order they have to run. The day register leaves سعاد and كريم absent
// today and أحمد without a record; the other-day test adds a leave for yesterday; the log test
// adds three January days; the monitor test at the end counts them together.
class TestStaffAttendancePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        world() = staffworld::seed();
    }
    void init() { apptest::spin(700); }
    void routesOpenThePages();
    void dayRegisterThroughThePage();
    void otherDaysTakeNoArrival();
    void anotherSchoolsReceptionIsKeptOut();
    void summaryPdfFromTheRegister();
    void inquiryHomeListsTheAccountsSchools();
    void inquiryHomeWithoutSchools();
    void managerLogCountsEveryDay();
    void monitorSummaryCounts();
};

void TestStaffAttendancePages::routesOpenThePages()
{
    // The manager home's and the monitor home's "حضور المدرسين", the reception home's schools and the reception's
    // sign-in reach these pages through the route registry.
    const staffworld::World &w = world();
    staffworld::signIn(w.manager);
    // The pages are made without a navigator here, so unique_ptr frees them at the end of the
    // test. Only the type and arguments are checked, not the loaded content.
    std::unique_ptr<QWidget> manager(SeftaRoutes::create(SeftaAttendanceRoutes::teacherAttendance, {w.school, w.schoolName}));
    QVERIFY(qobject_cast<ManagerTeacherAttendancePage *>(manager.get()));
    std::unique_ptr<QWidget> reg(SeftaRoutes::create(SeftaAttendanceRoutes::inquiryRegister, {w.school, w.schoolName}));
    auto *page = qobject_cast<InquiryTeacherAttendancePage *>(reg.get());
    QVERIFY(page && !page->isEmbedded() && page->schoolId() == w.school);
    std::unique_ptr<QWidget> monitor(SeftaRoutes::create(SeftaAttendanceRoutes::monitorTeacherSummary, {{w.school}}));
    QVERIFY(qobject_cast<MonitorTeacherAttendanceSummaryPage *>(monitor.get()));
    QVERIFY(SeftaRoleHomeRegistry::hasHome(QStringLiteral("inquiry")));
    std::unique_ptr<QWidget> home(SeftaRoleHomeRegistry::create(QStringLiteral("inquiry"), SeftaHomeContext{{{"schoolId", w.school}}, {}}));
    QVERIFY(qobject_cast<InquiryHomePage *>(home.get()));
    // Lets the requests started by the pages run while the pages still exist.
    apptest::spin(500);
}

void TestStaffAttendancePages::dayRegisterThroughThePage()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.reception);
    auto *page = new InquiryTeacherAttendancePage(w.school, w.schoolName, false);
    TestNavigator host(page);
    // Teachers and records load separately; a card's status can be trusted only when both are
    // there.
    QVERIFY(apptest::waitUntil([&] { return page->teachersLoaded() && page->hasRecords(); }, 15000));
    QStringList names;
    for (const StaffTeacher &t : page->teachers())
        names << t.name;
    QCOMPARE(names, (QStringList{"أحمد كاظم", "سعاد جبار", "كريم حسن"}));  // schoolId alone links; archived is left out
    // Taken from the page and not from the clock, so the record paths below name the day the page
    // writes to.
    const QDate today = page->selectedDay();
    QCOMPARE(page->dayButton()->text(), QStringLiteral("تاريخ التسجيل: ") + InquiryTeacherAttendancePage::dayText(today));
    QCOMPARE(statusOf(page, w.ahmad.uid), QStringLiteral("غير محدد"));
    // With no record there is nothing to wipe, so the button is missing; it is pressed further
    // down, once a leave is recorded.
    QVERIFY(!page->cardOf(w.ahmad.uid)->button("clear"));
    // Every card carries the same "دخول", "خروج", "غياب" and "إجازة": readers tell whose they are by the card's name.
    QCOMPARE(page->cardOf(w.ahmad.uid)->accessibleName(), QStringLiteral("أحمد كاظم"));

    press(page, w.ahmad.uid, "checkIn");
    QVERIFY(apptest::waitUntil([&] { return statusOf(page, w.ahmad.uid) == QStringLiteral("حاضر"); }));
    QStringList lines = page->cardOf(w.ahmad.uid)->detailLines();
    QCOMPARE(lines.size(), 1);
    // One line holds both times, and the dash stands for a departure not yet recorded. The clock
    // time itself is not compared because it depends on the run.
    QVERIFY2(lines.first().startsWith(QStringLiteral("دخول: ")) && lines.first().endsWith(QStringLiteral("خروج: -")),
             qPrintable(lines.first()));
    press(page, w.ahmad.uid, "checkOut");
    QVERIFY(apptest::waitUntil([&] { return !page->cardOf(w.ahmad.uid)->detailLines().value(0).endsWith("-"); }));
    // Reads the stored record, so the test shows that both times reached the backend and not only
    // the card.
    const QJsonObject present = AccessHarness::dataOf(recordPath(w.ahmad.uid, today));
    QVERIFY(!present.value("checkInAt").toString().isEmpty());
    QVERIFY(!present.value("checkOutAt").toString().isEmpty());
    QCOMPARE(present.value("updatedBy").toString(), w.reception.uid);

    // An absence links today's lessons of the timetable, the doubled one once, in 24-hour times.
    press(page, w.suad.uid, "absent");
    QVERIFY(apptest::waitUntil([&] { return statusOf(page, w.suad.uid) == QStringLiteral("غائب"); }));
    QVERIFY(apptest::waitUntil([&] { return said(page, QStringLiteral("تم تسجيل الغياب وربط 2 حصة من الجدول")); }));
    // Three timetable rows give two lessons: the two rows of lesson 3 become one, shown as 10:00 -
    // 10:45 without the 12-hour mark.
    QCOMPARE(page->cardOf(w.suad.uid)->detailLines(),
             (QStringList{"حصص الغياب (2):", "• الفيزياء | الرابع العلمي - أ | 08:00 - 08:45",
                          "• الكيمياء | الرابع العلمي - أ | 10:00 - 10:45"}));
    const QJsonObject absent = AccessHarness::dataOf(recordPath(w.suad.uid, today));
    QCOMPARE(absent.value("absentLessonCount").toInt(), 2);

    // A teacher without lessons today is absent with none.
    press(page, w.karim.uid, "absent");
    QVERIFY(apptest::waitUntil([&] { return said(page, QStringLiteral("تم تسجيل الغياب - لا توجد حصص بالجدول لهذا اليوم")); }));

    press(page, w.ahmad.uid, "leave");
    QVERIFY(apptest::waitUntil([&] { return statusOf(page, w.ahmad.uid) == QStringLiteral("إجازة"); }));
    // The leave takes the place of the arrival recorded earlier. A missing key also reads as an
    // empty string, so this holds whether the field is emptied or removed.
    QCOMPARE(AccessHarness::dataOf(recordPath(w.ahmad.uid, today)).value("checkInAt").toString(), QString());

    // Wiping the day asks first; "تراجع" keeps the record, "إلغاء التسجيل" removes it.
    press(page, w.ahmad.uid, "clear");
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.navigator, "cancel"); }));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "cancel"), Qt::LeftButton);
    // A check that nothing happened needs time in which it could have happened, hence the pause
    // before the record is looked up.
    apptest::spin(300);
    QVERIFY(AccessHarness::exists(recordPath(w.ahmad.uid, today)));
    press(page, w.ahmad.uid, "clear");
    QVERIFY(apptest::waitUntil([&] { return inModal<QPushButton>(host.navigator, "confirm"); }));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
    // The card changes first and the record is looked up afterwards, so the lookup does not run
    // ahead of the deletion.
    QVERIFY(apptest::waitUntil([&] { return statusOf(page, w.ahmad.uid) == QStringLiteral("غير محدد"); }));
    QVERIFY(!AccessHarness::exists(recordPath(w.ahmad.uid, today)));
    QVERIFY(said(page, QStringLiteral("تم حذف تسجيل أحمد كاظم بالكامل لهذا اليوم")));
}

void TestStaffAttendancePages::otherDaysTakeNoArrival()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.reception);
    auto *page = new InquiryTeacherAttendancePage(w.school, w.schoolName, false);
    TestNavigator host(page);
    QVERIFY(apptest::waitUntil([&] { return page->teachersLoaded() && page->hasRecords(); }, 15000));
    const QDate yesterday = page->selectedDay().addDays(-1);
    page->setSelectedDay(yesterday);
    // Compared without a wait: changing the day has to change the cards at once, without leaving
    // the old day's status on them.
    QCOMPARE(statusOf(page, w.suad.uid), QStringLiteral("غير محدد"));  // today's absence is not yesterday's
    press(page, w.suad.uid, "checkIn");
    // The message is the page's own prefix followed by the service's reason, so the test covers
    // the refusal and the way it is shown.
    QVERIFY(apptest::waitUntil([&] {
        return said(page, InquiryTeacherAttendancePage::saveError + SeftaTeacherAttendanceService::onlyToday);
    }));
    QVERIFY(!AccessHarness::exists(recordPath(w.suad.uid, yesterday)));
    // An absence and a leave are taken for any day.
    press(page, w.suad.uid, "leave");
    QVERIFY(apptest::waitUntil([&] { return statusOf(page, w.suad.uid) == QStringLiteral("إجازة"); }));
    // The stored dateKey has to be that of the chosen day, not of the day on which the button was
    // pressed.
    QCOMPARE(AccessHarness::dataOf(recordPath(w.suad.uid, yesterday)).value("dateKey").toString(),
             SeftaTeacherAttendanceService::dateKey(yesterday));
    page->setSelectedDay(yesterday.addDays(1));
    // Back on the first day, the absence from the day register is still there, so the leave for
    // yesterday did not touch it.
    QCOMPARE(statusOf(page, w.suad.uid), QStringLiteral("غائب"));
}

void TestStaffAttendancePages::anotherSchoolsReceptionIsKeptOut()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.otherReception);
    auto *page = new InquiryTeacherAttendancePage(w.school, w.schoolName, false);
    TestNavigator host(page);
    // The page itself opens; it is the loading of the teachers that fails for this account and
    // puts the page into its error state.
    QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Error; }, 15000));
    // Only the beginning is compared, as the text after it comes from the failure itself.
    QVERIFY2(page->stateView()->message().startsWith(InquiryTeacherAttendancePage::teachersError), qPrintable(page->stateView()->message()));
    QVERIFY(page->cards().isEmpty());
    // The write procedure refuses it as well, whatever the client sends.
    QVERIFY(!PdfTestSupport::failureOf(SeftaTeacherAttendanceService::setStatus(page->selectedDay(), w.school, "leave", w.ahmad.uid, "x"))
                 .isEmpty());
}

void TestStaffAttendancePages::summaryPdfFromTheRegister()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.reception);
    auto *page = new InquiryTeacherAttendancePage(w.school, w.schoolName, false);
    TestNavigator host(page);
    // Needs a record from an earlier test; the day register left two absences for today.
    QVERIFY(apptest::waitUntil([&] { return page->teachersLoaded() && page->hasRecords() && !page->entries().isEmpty(); }, 15000));
    QByteArray bytes;
    QString fileName;
    bool release = false;
    // Stands in for the viewer: it keeps the bytes and the name, then waits in 20 ms steps until
    // release is set. This holds the page in its busy state for as long as the test needs to look
    // at it.
    page->setPdfSink([&](QByteArray b, QString name, QString) -> QCoro::Task<bool> {
        bytes = b;
        fileName = name;
        while (!release) {
            QTimer tick;
            tick.setSingleShot(true);
            tick.start(20);
            co_await tick;
        }
        co_return true;
    });
    QVERIFY(page->summaryButton()->isEnabled());
    QTest::mouseClick(page->summaryButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !bytes.isEmpty(); }));
    QCOMPARE(page->summaryButton()->text(), InquiryTeacherAttendancePage::busyCaption);
    QVERIFY(!page->summaryButton()->isEnabled());
    // A teacher's report asked for while the summary is open does nothing.
    const QByteArray first = bytes;
    QTest::mouseClick(page->cardOf(w.suad.uid)->pdfButton(), Qt::LeftButton);
    apptest::spin(200);
    QCOMPARE(bytes, first);
    // Lets the sink finish, and the wait below has to follow before the test ends because the sink
    // uses local variables of this function.
    release = true;
    QVERIFY(apptest::waitUntil([&] { return !page->isBusy(); }));
    QCOMPARE(page->summaryButton()->text(), InquiryTeacherAttendancePage::summaryCaption);
    QVERIFY(fileName.startsWith("Teacher_Attendance_" + w.school + "_"));
    const QString text = PdfTestSupport::allText(first);
    // أحمد has no record for today, yet has to be in the summary, and الكيمياء can only come from
    // the lessons linked to the absence of سعاد.
    for (const QString &part : {QStringLiteral("سعاد جبار"), QStringLiteral("كريم حسن"), QStringLiteral("أحمد كاظم"),
                                QStringLiteral("الكيمياء"), QStringLiteral("عدد أيام الغياب")})
        QVERIFY2(text.contains(part), qPrintable(part));
}

void TestStaffAttendancePages::inquiryHomeListsTheAccountsSchools()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.reception);
    // Four ids go in: a valid one, a blank, one without a school record, and the single schoolId.
    // Two schools come out, the list first and schoolId after it.
    QJsonObject profile{{"role", "monitor"}, {"accountType", "inquiry"}, {"schoolIds", QJsonArray{w.school, " ", "no-such-school"}},
                        {"schoolId", w.otherSchool}};
    auto *home = new InquiryHomePage(SeftaHomeContext{profile, {}});
    TestNavigator host(home);
    QVERIFY(apptest::waitUntil([&] { return home->stateView()->state() == SeftaStateView::State::Content && !home->schools().isEmpty(); }));
    QCOMPARE(home->schools(), (QList<InquirySchool>{{w.school, w.schoolName}, {w.otherSchool, "متوسطة النور"}}));
    // Records the arguments with which the register's route is opened, so the test needs no
    // register page of its own.
    RouteProbe<SeftaSchoolArgs> probe(SeftaAttendanceRoutes::inquiryRegister);
    home->openSchool(home->schools().at(1));
    QCOMPARE(probe.opened.size(), 1);
    QCOMPARE(probe.opened.at(0).schoolId, w.otherSchool);
    QCOMPARE(probe.opened.at(0).schoolName, QStringLiteral("متوسطة النور"));
}

void TestStaffAttendancePages::inquiryHomeWithoutSchools()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.reception);
    auto *home = new InquiryHomePage(SeftaHomeContext{{{"role", "inquiry"}, {"schoolIds", QJsonArray{"no-such-school"}}}, {}});
    TestNavigator host(home);
    // An id without a school record leads to the empty state with its message, not to an error.
    QVERIFY(apptest::waitUntil([&] { return home->stateView()->state() == SeftaStateView::State::Empty; }));
    QCOMPARE(home->stateView()->message(), InquiryHomePage::noSchools);
    // Checked without a page: an empty list falls back on schoolId, and " s1 " is trimmed to "s1".
    QCOMPARE(InquiryHomePage::schoolIdsOf({{"schoolIds", QJsonArray{}}, {"schoolId", " s1 "}}), QStringList{"s1"});
    // A school document without a name still gets a line, under the general word for a school.
    QCOMPARE(InquiryHomePage::schoolsOf({"s1"}, {{{"_documentId", "s1"}}}).value(0).name, QStringLiteral("مدرسة"));
}

void TestStaffAttendancePages::managerLogCountsEveryDay()
{
    const staffworld::World &w = world();
    for (int i = 1; i <= 3; ++i) {
        const QDate day(2025, 1, i);
        // Days 1 and 2 are present and day 3 absent, which gives the 3 days, 2 present, 1 absent
        // and 0 leave expected below. The leave of today does not count, as the day register wiped
        // it.
        AccessHarness::seed("ostrel_teacher_attendance", SeftaTeacherAttendanceService::docId(day, w.school, w.ahmad.uid),
                            {{"schoolId", w.school}, {"teacherId", w.ahmad.uid}, {"teacherName", "أحمد كاظم"},
                             {"dateKey", SeftaTeacherAttendanceService::dateKey(day)}, {"status", i == 3 ? "absent" : "present"}});
    }
    staffworld::signIn(w.manager);
    auto *page = new ManagerTeacherAttendancePage(w.school, w.schoolName);
    TestNavigator host(page);
    QVERIFY(page->register_());
    QVERIFY(page->register_()->isEmbedded());
    // Moves the register to an old day on purpose, so that the last line can tell a newly made
    // register from the old one.
    page->register_()->setSelectedDay(QDate(2025, 1, 1));
    QTest::mouseClick(page->logButton(), Qt::LeftButton);
    QVERIFY(page->showsLog());
    // The switch removes the register and does not just hide it; code that holds register_()
    // across the switch would be left with a stale pointer.
    QVERIFY(!page->register_());
    QVERIFY(apptest::waitUntil([&] { return page->log()->cardTexts().size() == 2; }, 15000));
    // The log lists the teachers of schoolIds: كريم (schoolId only) is on the register but not here.
    QVERIFY(apptest::waitUntil([&] {
        const QList<QStringList> cards = page->log()->cardTexts();
        return cards.value(0).contains("أحمد كاظم") && cards.value(0).contains("المحدد: 3 يوم") && cards.value(0).contains("2 حاضر") &&
               cards.value(0).contains("1 غائب") && cards.value(0).contains("0 إجازة");
    }));
    QVERIFY(page->log()->cardTexts().value(1).contains("سعاد جبار"));
    QTest::mouseClick(page->dailyButton(), Qt::LeftButton);
    QVERIFY(page->register_());
    // The register made on return starts at today, so the January day chosen above is forgotten.
    QCOMPARE(page->register_()->selectedDay(), SeftaTeacherAttendanceService::today());
}

void TestStaffAttendancePages::monitorSummaryCounts()
{
    const staffworld::World &w = world();
    staffworld::signIn(w.monitor);
    auto *page = new MonitorTeacherAttendanceSummaryPage({w.school, w.goneSchool});
    TestNavigator host(page);
    QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Content && !page->shownLines().isEmpty(); },
                               15000));
    const QStringList lines = page->shownLines();
    QCOMPARE(lines.value(0), MonitorTeacherAttendanceSummaryPage::notice);
    QCOMPARE(lines.value(1), w.schoolName);
    // أحمد: two present days of January (the leave of today was wiped), one absent; سعاد: today's absence (and
    // yesterday's leave, which counts nowhere); كريم: today's absence; the archived teacher is listed too.
    QVERIFY2(lines.contains(QStringLiteral("أحمد كاظم: 2/1/3")), qPrintable(lines.join(" ; ")));
    QVERIFY2(lines.contains(QStringLiteral("سعاد جبار: 0/1/1")), qPrintable(lines.join(" ; ")));
    QVERIFY2(lines.contains(QStringLiteral("كريم حسن: 0/1/1")), qPrintable(lines.join(" ; ")));
    QVERIFY2(lines.contains(QStringLiteral("مدرس مؤرشف: 0/0/0")), qPrintable(lines.join(" ; ")));
    // The last two lines belong to the id without a school record: it keeps its place under a
    // general heading with the no-records text, and does not make the whole summary fail.
    QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"المدرسة", MonitorTeacherAttendanceSummaryPage::noRecords}));
    // A teacher account cannot open it: the teachers of the school are refused to it.
    staffworld::signIn(w.ahmad);
    QVERIFY(page->refreshButton());
    QTest::mouseClick(page->refreshButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page->stateView()->state() == SeftaStateView::State::Error; }, 15000));
    QVERIFY(page->stateView()->message().startsWith(QStringLiteral("تعذر تحميل حضور المدرسين:\n")));
}

QTEST_MAIN(TestStaffAttendancePages)
#include "test_staff_attendance_pages.moc"
