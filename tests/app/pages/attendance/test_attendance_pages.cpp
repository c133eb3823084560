// The attendance pages offscreen, signed in as real managers, monitors and students against the local backend: the
// daily register (one write for a grade, a recorded day reopened shows what was stored and saving it again writes
// nothing, pushes to the students' own accounts, "saved, push not confirmed" when only the push failed), the absent
// list, the alerts, the PDF centre (a failing PDF is reported and the page goes on), the student's own view and the
// monitor's day view.

#include "message_bar_support.h"
#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"
#include "route_test_support.h"

#include "core/sefta_error.h"
#include "pages/attendance/manager_general_attendance_page.h"
#include "pages/attendance/monitor_attendance_page.h"
#include "pages/attendance/student_attendance_pages.h"
#include "pg/pg_connection.h"
#include "platform/sefta_pdf_platform.h"
#include "sefta_app_routes.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QtTest>

using namespace sefta::test;

namespace {

struct Ctx
{
    QString school, otherSchool, grade = QStringLiteral("الأول");
    HarnessUser manager, monitor, studentUser, foreignStudent;
    QString st1, st2, st3;
};

Ctx &ctx()
{
    static Ctx c;
    return c;
}

void signInAs(const HarnessUser &u)
{
    apptest::signIn(apptest::DbUser{u.uid, QString(), u.token});
}

QJsonObject stored(const QString &docId)
{
    return AccessHarness::dataOf("attendance/" + docId);
}

int deliveriesFor(const QString &uid, const QString &type)
{
    auto db = Backend::shared().superuser();
    const auto r = db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = 'push_deliveries' "
                            "AND data->>'recipientUid' = $1 AND data->'data'->>'type' = $2",
                            {uid.toUtf8(), type.toUtf8()});
    return r.text(0, 0).toInt();
}

QString statusOn(const QString &student, const QString &day)
{
    return stored(GeneralAttendanceWriter::dailyId(ctx().school, student, day)).value("status").toString();
}

// The preview the PDF output opens, kept instead of shown; it can be told to fail.
struct FakePdfNavigator : SeftaPdfNavigator
{
    QByteArray bytes;
    QString name;
    bool fail = false;
    bool isMounted() const override { return true; }
    QCoro::Task<> showPreview(QByteArray b, QString fileName, QString) override
    {
        if (fail)
            throw SeftaError::state(QStringLiteral("تعذر عرض الملف"));
        bytes = b;
        name = fileName;
        co_return;
    }
};

QCoro::Task<> openDay(ManagerGeneralAttendancePage &page, QDate day)
{
    co_await page.chooseSchool(ctx().school);
    co_await page.chooseDate(day);
    co_await page.chooseGrade(ctx().grade);
    page.chooseSection(AttendanceSectionChoice::all);
}

int saveCalls(const apptest::RequestLog &log)
{
    int n = 0;
    for (int i = 0; i < log.count(); ++i)
        if (log.methods.at(i) == "POST" && log.urls.at(i).path().endsWith("/rpc/" + GeneralAttendanceWriter::procedure))
            ++n;
    return n;
}

int postsTo(const apptest::RequestLog &log)
{
    int n = 0;
    for (int i = 0; i < log.count(); ++i)
        if (log.methods.at(i) == "POST" && log.urls.at(i).path().endsWith("/sefta_documents"))
            ++n;
    return n;
}

} // namespace

class TestAttendancePages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init()
    {
        apptest::spin(600);
        signInAs(ctx().manager);
    }
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }
    void recordedDayReopensAsStored();
    void onlyThePushFailed();
    void absentListAlertsAndPdfs();
    void pastedNoteMarksTheChosenStudents();
    void pdfCentreAsksThenBuilds();
    void aFailingPdfIsReported();
    void studentSeesOwnRecordsOnly();
    void monitorDayView();
    void theReadsAreServedByIndexes();
    void aDayChangedMeanwhileIsNotWrittenOver();
    void aStudentGoneSinceTheDayOpened();
    void aChangedRecordRedrawsOnlyItsCard();
};

void TestAttendancePages::initTestCase()
{
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
    Ctx &c = ctx();
    const QString s = uniqueSuffix();
    c.school = "att-school-" + s;
    c.otherSchool = "att-other-" + s;
    AccessHarness::seed("schools", c.school, {{"name", "مدرسة النور"}});
    AccessHarness::seed("schools", c.otherSchool, {{"name", "مدرسة أخرى"}});
    c.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{c.school}}});
    c.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{c.school, c.otherSchool}}});
    c.st1 = "att-st1-" + s;
    c.st2 = "att-st2-" + s;
    c.st3 = "att-st3-" + s;
    c.studentUser = AccessHarness::makeUser({{"role", "student"}, {"schoolId", c.school}, {"studentId", c.st1}});
    c.foreignStudent = AccessHarness::makeUser({{"role", "student"}, {"schoolId", c.otherSchool}, {"studentId", "x-" + s}});
    AccessHarness::seed("students", c.st1, {{"schoolId", c.school}, {"schoolName", "مدرسة النور"}, {"gradeName", c.grade}, {"sectionId", "sa"},
                                            {"sectionName", "أ"}, {"fullName", "علي حسن"}, {"userUid", c.studentUser.uid}});
    AccessHarness::seed("students", c.st2, {{"schoolId", c.school}, {"schoolName", "مدرسة النور"}, {"gradeName", c.grade}, {"sectionId", "sb"},
                                            {"sectionName", "ب"}, {"fullName", "عمر سعد"}});
    AccessHarness::seed("students", c.st3, {{"schoolId", c.school}, {"schoolName", "مدرسة النور"}, {"gradeName", c.grade}, {"sectionId", "sb"},
                                            {"sectionName", "ب"}, {"fullName", "زيد كريم"}, {"userUid", c.foreignStudent.uid}});
}

void TestAttendancePages::recordedDayReopensAsStored()
{
    const Ctx &c = ctx();
    const QDate day(2026, 1, 5);
    const QString d1 = GeneralAttendanceWriter::dailyId(c.school, c.st1, "2026-01-05");
    const QString d2 = GeneralAttendanceWriter::dailyId(c.school, c.st2, "2026-01-05");
    {
        ManagerGeneralAttendancePage page({c.school});
        apptest::await(openDay(page, day));
        QCOMPARE(page.state().listed().size(), 3);
        page.setStatus(c.st1, "غائب");
        page.setStatus(c.st2, "مجاز");
        apptest::RequestLog log;
        apptest::await(page.save());
        QCOMPARE(saveCalls(log), 1);  // the whole grade in one call of the register's procedure
        QCOMPARE(postsTo(log), 0);
        QVERIFY(said(&page, ManagerGeneralAttendancePage::savedText));
        apptest::await(page.lastPushes());
        QVERIFY(!said(&page, AttendancePushes::notConfirmedText));
    }
    QCOMPARE(stored(d1).value("status").toString(), QStringLiteral("غائب"));
    QCOMPARE(stored(d1).value("updatedBy").toString(), c.manager.uid);
    QCOMPARE(stored(d2).value("status").toString(), QStringLiteral("مجاز"));
    // The absence reached the student's own account, once.
    QCOMPARE(deliveriesFor(c.studentUser.uid, "managerAbsence"), 1);
    const QString firstSave = stored(d1).value("updatedAt").toString();

    // Reopened, the day shows what was stored; saving it again changes nothing and writes nothing.
    ManagerGeneralAttendancePage again({c.school});
    apptest::await(openDay(again, day));
    QCOMPARE(again.state().statusOf(c.st1), QStringLiteral("غائب"));
    QCOMPARE(again.state().statusOf(c.st2), QStringLiteral("مجاز"));
    QCOMPARE(again.state().statusOf(c.st3), QStringLiteral("حاضر"));
    apptest::RequestLog log;
    apptest::await(again.save());
    QCOMPARE(saveCalls(log), 1);
    QCOMPARE(postsTo(log), 0);
    QCOMPARE(stored(d1).value("status").toString(), QStringLiteral("غائب"));
    QCOMPARE(stored(d1).value("updatedAt").toString(), firstSave);
    QCOMPARE(stored(d2).value("status").toString(), QStringLiteral("مجاز"));
    QCOMPARE(deliveriesFor(c.studentUser.uid, "managerAbsence"), 1);
    // A changed date forgets the choices and shows that day's own records.
    apptest::await(again.chooseDate(QDate(2026, 1, 6)));
    QCOMPARE(again.state().statusOf(c.st1), QStringLiteral("حاضر"));
}

void TestAttendancePages::onlyThePushFailed()
{
    const Ctx &c = ctx();
    ManagerGeneralAttendancePage page({c.school});
    apptest::await(openDay(page, QDate(2026, 1, 7)));
    page.setStatus(c.st3, "غائب");  // an account of another school: the server refuses the push
    apptest::await(page.save());
    apptest::await(page.lastPushes());
    QVERIFY(said(&page, ManagerGeneralAttendancePage::savedText));
    QVERIFY(said(&page, AttendancePushes::notConfirmedText));
    QCOMPARE(stored(GeneralAttendanceWriter::dailyId(c.school, c.st3, "2026-01-07")).value("status").toString(), QStringLiteral("غائب"));
    QCOMPARE(deliveriesFor(c.foreignStudent.uid, "managerAbsence"), 0);
}

void TestAttendancePages::absentListAlertsAndPdfs()
{
    const Ctx &c = ctx();
    for (int d = 10; d < 17; ++d) {
        const QString key = QStringLiteral("2026-01-%1").arg(d);
        AccessHarness::seed("attendance", GeneralAttendanceWriter::dailyId(c.school, c.st2, key),
                            {{"studentId", c.st2}, {"schoolId", c.school}, {"gradeName", c.grade}, {"date", key}, {"status", "غائب"},
                             {"attendanceType", "dailyGeneral"}, {"source", "manager"}});
    }
    // The navigator owns its root page and deletes it with itself.
    auto *owned = new ManagerGeneralAttendancePage({c.school});
    ManagerGeneralAttendancePage &page = *owned;
    TestNavigator host(owned);
    FakePdfNavigator pdf;
    SeftaPdfPlatform::setNavigator(&pdf);
    apptest::await(page.chooseDate(QDate(2026, 1, 16)));

    SeftaPageTask::run(&page, nullptr, [&page] { return page.showAbsentStudentsOnly(); });
    QVERIFY(apptest::waitUntil([&] { return inModal<QLabel>(host.navigator, "absentLines"); }));
    QVERIFY(inModal<QLabel>(host.navigator, "absentLines")->text().contains(QStringLiteral("1- عمر سعد")));
    QTest::mouseClick(inModal<QToolButton>(host.navigator, "absentPdf"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !pdf.bytes.isEmpty(); }));
    QCOMPARE(pdf.name, QStringLiteral("سجل_الغائبين_2026-01-16.pdf"));
    QVERIFY(apptest::waitUntil([&] { return !page.isPdfBusy(); }));

    SeftaPageTask::run(&page, nullptr, [&page] { return page.showAbsenceAlerts(); });
    QVERIFY(apptest::waitUntil([&] { return inModal<QLabel>(host.navigator, "alertSubtitle"); }));
    QVERIFY(page.isAlertsLoading());
    const QString subtitle = inModal<QLabel>(host.navigator, "alertSubtitle")->text();
    QVERIFY2(subtitle.endsWith(QStringLiteral("عدد الغياب أصبح 7 يوماً")), qPrintable(subtitle));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "cancel"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !page.isAlertsLoading(); }));

    pdf.bytes.clear();
    AttendanceReportOptions options;
    options.type = AttendanceCentreReport::classSummary;
    options.schoolId = c.school;
    options.gradeName = c.grade;
    options.date = QDate(2026, 1, 16);
    apptest::await(page.exportSelectedPdf(options));
    QVERIFY(!pdf.bytes.isEmpty());
    QVERIFY(pdf.name.startsWith(QStringLiteral("سجل_الحضور_العام")));
}

// The pasted note: the names are matched to the day's students, the manager ticks one and picks its status; only
// that student changes, and nothing is written until the day is saved.
void TestAttendancePages::pastedNoteMarksTheChosenStudents()
{
    const Ctx &c = ctx();
    auto *owned = new ManagerGeneralAttendancePage({c.school});
    ManagerGeneralAttendancePage &page = *owned;
    TestNavigator host(owned);
    apptest::await(openDay(page, QDate(2026, 1, 20)));
    SeftaPageTask::run(&page, nullptr, [&page] { return page.reviewNote(); });
    QVERIFY(apptest::waitUntil([&] { return inModal<QPlainTextEdit>(host.navigator, "field"); }));
    inModal<QPlainTextEdit>(host.navigator, "field")->setPlainText(QStringLiteral("عمر سعد\nاسم لا يطابق أحدا"));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
    const QString candidate = QStringLiteral("candidate_0_") + c.st2;
    QVERIFY(apptest::waitUntil([&] { return inModal<QCheckBox>(host.navigator, candidate); }));
    // The second name has no match and says so.
    QVERIFY(inModal<QWidget>(host.navigator, "nameBlock1"));
    inModal<QCheckBox>(host.navigator, candidate)->setChecked(true);
    const QString status = QStringLiteral("status_0_") + c.st2;
    QVERIFY(apptest::waitUntil([&] { return inModal<QComboBox>(host.navigator, status); }));
    QComboBox *box = inModal<QComboBox>(host.navigator, status);
    box->setCurrentIndex(box->findText(QStringLiteral("غائب")));
    QTest::qWait(30);
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page.state().statusOf(c.st2) == QStringLiteral("غائب"); }));
    QCOMPARE(page.state().statusOf(c.st1), QStringLiteral("حاضر"));
    QCOMPARE(page.state().statusOf(c.st3), QStringLiteral("حاضر"));
    QVERIFY(stored(GeneralAttendanceWriter::dailyId(c.school, c.st2, "2026-01-20")).isEmpty());

    // A cancelled note changes nothing.
    SeftaPageTask::run(&page, nullptr, [&page] { return page.reviewNote(); });
    QVERIFY(apptest::waitUntil([&] { return inModal<QPlainTextEdit>(host.navigator, "field"); }));
    inModal<QPlainTextEdit>(host.navigator, "field")->setPlainText(QStringLiteral("علي حسن"));
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "cancel"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !host.navigator.topModal(); }));
    QCOMPARE(page.state().statusOf(c.st1), QStringLiteral("حاضر"));
}

// The PDF centre: a class report without a grade is refused with its reason and the dialog stays; the whole
// school's report builds at once.
void TestAttendancePages::pdfCentreAsksThenBuilds()
{
    const Ctx &c = ctx();
    auto *owned = new ManagerGeneralAttendancePage({c.school});
    ManagerGeneralAttendancePage &page = *owned;
    TestNavigator host(owned);
    FakePdfNavigator pdf;
    SeftaPdfPlatform::setNavigator(&pdf);
    apptest::await(page.chooseDate(QDate(2026, 1, 16)));
    SeftaPageTask::run(&page, nullptr, [&page] { return page.showPdfCenter(); });
    QVERIFY(apptest::waitUntil([&] { return inModal<QWidget>(host.navigator, "pdfCentreDialog") || host.navigator.topModal(); }));
    QVERIFY(apptest::waitUntil([&] { return inModal<QRadioButton>(host.navigator, QStringLiteral("kind_") + AttendanceCentreReport::classSummary); }));
    inModal<QRadioButton>(host.navigator, QStringLiteral("kind_") + AttendanceCentreReport::classSummary)->setChecked(true);
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return said(&page, QStringLiteral("اختر المدرسة أولاً")); }));
    QVERIFY(host.navigator.topModal());
    QVERIFY(pdf.bytes.isEmpty());

    inModal<QRadioButton>(host.navigator, QStringLiteral("kind_") + AttendanceCentreReport::allSummary)->setChecked(true);
    QTest::mouseClick(inModal<QPushButton>(host.navigator, "confirm"), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return !pdf.bytes.isEmpty(); }, 20000));
    QVERIFY(!host.navigator.topModal());
    QVERIFY(apptest::waitUntil([&] { return !page.isPdfBusy(); }));
}

void TestAttendancePages::aFailingPdfIsReported()
{
    const Ctx &c = ctx();
    ManagerGeneralAttendancePage page({c.school});
    FakePdfNavigator pdf;
    pdf.fail = true;
    SeftaPdfPlatform::setNavigator(&pdf);
    AttendanceReportOptions options;
    options.type = AttendanceCentreReport::daily;
    options.schoolId = c.school;
    options.gradeName = c.grade;
    options.date = QDate(2026, 1, 5);
    apptest::await(page.exportSelectedPdf(options));
    QVERIFY(said(&page, QStringLiteral("فشل إنشاء ملف PDF: تعذر عرض الملف")));
    QVERIFY(!page.isPdfBusy());
    AttendanceAbsentGroups groups;
    groups.gradeOrder = {c.grade};
    groups.byGrade.insert(c.grade, {QJsonObject{{"fullName", "عمر"}}});
    apptest::await(page.exportAbsentStudentsPdf(groups));
    QVERIFY(!saidStarting(&page, QStringLiteral("فشل إنشاء ملف الغائبين PDF: ")).isEmpty());
    QVERIFY(!page.isPdfBusy());
}

void TestAttendancePages::studentSeesOwnRecordsOnly()
{
    const Ctx &c = ctx();
    signInAs(c.studentUser);
    StudentAttendancePage page(QJsonObject{{"studentId", c.st1}});
    QVERIFY(apptest::waitUntil([&] { return !page.shown().isEmpty(); }));
    for (const AttendanceRecord &r : page.shown())
        QCOMPARE(r.studentId(), c.st1);
    // Asking for another student's records gives nothing: the server keeps them from this account.
    StudentAttendancePage other(QJsonObject{{"studentId", c.st2}});
    QVERIFY(apptest::waitUntil([&] { return other.stateView()->message() == QStringLiteral("لا توجد سجلات حضور حالياً"); }));
    StudentAttendancePage none(QJsonObject{{"studentId", "  "}});
    QCOMPARE(none.stateView()->message(), QStringLiteral("تعذر تحديد الطالب"));
}

void TestAttendancePages::monitorDayView()
{
    const Ctx &c = ctx();
    signInAs(c.monitor);
    MonitorAttendancePage page({c.school, c.otherSchool});
    page.chooseDate(QDate(2026, 1, 5));
    // The day the manager saved: one absent, one excused and one present (the register writes every listed student).
    QVERIFY(apptest::waitUntil([&] { return page.isLoaded() && page.kept().size() == 3; }));
    QCOMPARE(page.presentCount(), 1);
    QCOMPARE(page.absentCount(), 1);  // the excused record counts in no card
    QVERIFY(page.choiceButton(MonitorAttendanceList::absent)->isEnabled());
    page.chooseDate(QDate(2025, 6, 1));
    QVERIFY(apptest::waitUntil([&] { return page.isLoaded(); }));
    QVERIFY(page.kept().isEmpty());
    QVERIFY(!page.choiceButton(MonitorAttendanceList::absent)->isEnabled());
}

// Every read of attendance the pages make (the register's day, the summary's month, the monitor's day, the student's
// own list) can be served by an index: with sequential scans priced out, no plan scans the table. (They are lookups
// by id, served by the key's index, and equality reads sent as containment, served by the documents' GIN index.)
void TestAttendancePages::theReadsAreServedByIndexes()
{
    const Ctx &c = ctx();
    apptest::RequestLog log;
    {
        ManagerGeneralAttendancePage page({c.school});
        apptest::await(openDay(page, QDate(2026, 1, 5)));
        page.tabs()->setCurrentIndex(1);
        apptest::await(page.chooseSummarySchool(c.school));
        page.chooseSummaryGrade(c.grade);
        apptest::spin(300);
    }
    signInAs(c.monitor);
    {
        MonitorAttendancePage page({c.school, c.otherSchool});
        page.chooseDate(QDate(2026, 1, 5));
        QVERIFY(apptest::waitUntil([&] { return page.isLoaded(); }));
    }
    signInAs(c.studentUser);
    {
        StudentAttendancePage page(QJsonObject{{"studentId", c.st1}});
        QVERIFY(apptest::waitUntil([&] { return !page.shown().isEmpty(); }));
    }
    int reads = 0;
    for (int i = 0; i < log.count(); ++i) {
        const QUrl url = log.urls.at(i);
        if (log.methods.at(i) != "GET" || !url.path().endsWith("/sefta_documents")
            || !url.query(QUrl::FullyDecoded).contains(QStringLiteral("collection_path=eq.attendance")))
            continue;
        const QByteArray plan = apptest::listPlan(url, {"enable_seqscan = off"});
        QVERIFY2(!plan.contains("Seq Scan"), qPrintable(url.toString() + "\n" + QString::fromUtf8(plan)));
        ++reads;
    }
    QVERIFY(reads >= 4);  // the stored day, the summary, the monitor's two schools, the student's list
}

// Another manager records the day while this register is open. A register without changes of its own shows it at
// once; one with changes says its copy is stale, and its save is refused without writing anything; read again, it
// keeps its own change of the student nobody else touched and its save goes through, leaving the other's record.
void TestAttendancePages::aDayChangedMeanwhileIsNotWrittenOver()
{
    const Ctx &c = ctx();
    const QDate day(2026, 3, 9);
    const QString key = QStringLiteral("2026-03-09");
    ManagerGeneralAttendancePage page({c.school});
    ManagerGeneralAttendancePage watcher({c.school});
    apptest::await(openDay(page, day));
    apptest::await(openDay(watcher, day));
    page.setStatus(c.st2, QStringLiteral("مجاز"));
    {
        ManagerGeneralAttendancePage other({c.school});
        apptest::await(openDay(other, day));
        other.setStatus(c.st1, QStringLiteral("غائب"));
        apptest::await(other.save());
        QVERIFY(said(&other, ManagerGeneralAttendancePage::savedText));
    }
    QVERIFY(apptest::waitUntil([&] { return watcher.state().statusOf(c.st1) == QStringLiteral("غائب"); }, 15000));
    QVERIFY(said(&watcher, ManagerGeneralAttendancePage::liveText));
    QVERIFY(watcher.staleNotice()->isHidden());
    QVERIFY(apptest::waitUntil([&] { return page.staleNotice()->text() == ManagerGeneralAttendancePage::staleText; }, 15000));
    QCOMPARE(page.state().statusOf(c.st1), QStringLiteral("حاضر"));  // its own copy stays until it is read again

    apptest::await(page.save());
    QVERIFY(said(&page, ManagerGeneralAttendancePage::staleText));
    QVERIFY(!said(&page, ManagerGeneralAttendancePage::savedText));
    QCOMPARE(statusOn(c.st1, key), QStringLiteral("غائب"));
    QCOMPARE(statusOn(c.st2, key), QStringLiteral("حاضر"));

    QTest::mouseClick(page.staleNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page.staleNotice()->isHidden() && page.state().statusOf(c.st1) == QStringLiteral("غائب"); }, 15000));
    QCOMPARE(page.state().statusOf(c.st2), QStringLiteral("مجاز"));
    apptest::await(page.save());
    QVERIFY(said(&page, ManagerGeneralAttendancePage::savedText));
    QCOMPARE(statusOn(c.st1, key), QStringLiteral("غائب"));
    QCOMPARE(statusOn(c.st2, key), QStringLiteral("مجاز"));
}

// A student deleted after the register opened: the save names the student, writes nothing, and the reload takes the
// student off the list.
void TestAttendancePages::aStudentGoneSinceTheDayOpened()
{
    const Ctx &c = ctx();
    const QString gone = "att-gone-" + uniqueSuffix();
    const QJsonObject record{{"schoolId", c.school}, {"gradeName", c.grade}, {"sectionId", "sa"}, {"sectionName", "أ"},
                             {"fullName", "سالم ناصر"}};
    AccessHarness::seed("students", gone, record);
    ManagerGeneralAttendancePage page({c.school});
    apptest::await(openDay(page, QDate(2026, 3, 11)));
    QCOMPARE(page.state().listed().size(), 4);
    page.setStatus(c.st1, QStringLiteral("غائب"));
    QJsonObject deleted = record;
    deleted.insert("_deleted", true);
    AccessHarness::seed("students", gone, deleted);
    apptest::await(page.save());
    const QString message = QStringLiteral("لم يعد الطالب \"سالم ناصر\" من طلاب المدرسة (حُذف أو نُقل) منذ فتح السجل، أعد التحميل");
    QVERIFY(said(&page, message));
    QCOMPARE(page.staleNotice()->text(), message);
    QVERIFY(statusOn(c.st1, QStringLiteral("2026-03-11")).isEmpty());
    QTest::mouseClick(page.staleNotice()->reloadButton(), Qt::LeftButton);
    QVERIFY(apptest::waitUntil([&] { return page.staleNotice()->isHidden(); }, 15000));
    QCOMPARE(page.state().listed().size(), 3);
    QCOMPARE(page.state().statusOf(c.st1), QStringLiteral("غائب"));  // the page's own change stays
    apptest::await(page.save());
    QVERIFY(said(&page, ManagerGeneralAttendancePage::savedText));
    QCOMPARE(statusOn(c.st1, QStringLiteral("2026-03-11")), QStringLiteral("غائب"));
}

// The student's own list follows the stored records: a record changed by the school redraws that record's card and
// the totals in place (the same widgets, no reset of the list), and the layout stays as drawn.
void TestAttendancePages::aChangedRecordRedrawsOnlyItsCard()
{
    const Ctx &c = ctx();
    const auto daily = [&c](const QString &day, const QString &status) {
        return QJsonObject{{"studentId", c.st1}, {"schoolId", c.school}, {"date", day}, {"status", status},
                           {"attendanceType", "dailyGeneral"}, {"source", "manager"}};
    };
    const QString first = GeneralAttendanceWriter::dailyId(c.school, c.st1, "2025-03-01");
    const QString second = GeneralAttendanceWriter::dailyId(c.school, c.st1, "2025-03-02");
    AccessHarness::seed("attendance", first, daily("2025-03-01", "حاضر"));
    AccessHarness::seed("attendance", second, daily("2025-03-02", "حاضر"));
    signInAs(c.studentUser);
    StudentAttendancePage page(QJsonObject{{"studentId", c.st1}});
    const auto rowOf = [&page](const QString &id) {
        for (int i = 0; i < page.shown().size(); ++i)
            if (page.shown().at(i).id() == id)
                return i;
        return -1;
    };
    QVERIFY(apptest::waitUntil([&] { return rowOf(first) >= 0 && rowOf(second) >= 0; }));
    const int row = rowOf(first);
    const QList<QWidget *> cards = page.cards();
    QCOMPARE(cards.size(), page.shown().size());
    QLabel *excused = page.findChild<QLabel *>(QStringLiteral("count_مجاز"));
    QVERIFY(excused);
    const int excusedBefore = excused->text().toInt();
    QSignalSpy resets(page.records(), &QAbstractItemModel::modelReset);

    AccessHarness::seed("attendance", first, daily("2025-03-01", "بعذر"));
    QVERIFY(apptest::waitUntil([&] { return page.shown().at(row).status() == QStringLiteral("بعذر"); }));
    QCOMPARE(page.cards(), cards);
    QCOMPARE(cards.at(row)->findChild<QLabel *>(QStringLiteral("recordStatus"))->text(), QStringLiteral("مجاز"));
    QCOMPARE(page.findChild<QLabel *>(QStringLiteral("count_مجاز")), excused);
    QCOMPARE(excused->text().toInt(), excusedBefore + 1);
    QCOMPARE(resets.count(), 0);

    // A record removed takes its card away and leaves the others.
    Backend::shared().session().exec("DELETE FROM public.sefta_documents WHERE path = $1", {("attendance/" + second).toUtf8()});
    QVERIFY(apptest::waitUntil([&] { return rowOf(second) < 0; }));
    QCOMPARE(page.cards().size(), page.shown().size());
    QVERIFY(page.cards().contains(cards.at(row)));
    QCOMPARE(resets.count(), 0);
}

QTEST_MAIN(TestAttendancePages)
#include "test_attendance_pages.moc"
