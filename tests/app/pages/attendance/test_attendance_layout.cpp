// The attendance pages at the window's default size, its minimum and a large desktop, with a school's real data
// loaded: every button, field and label reachable and not squeezed, nothing scrolling sideways.

#include "access_harness.h"
#include "app_test_support.h"
#include "page_layout_check.h"

#include "pages/attendance/manager_general_attendance_page.h"
#include "pages/attendance/monitor_attendance_page.h"
#include "pages/attendance/student_attendance_pages.h"
#include "sefta_app_routes.h"

#include <QJsonArray>
#include <QtTest>
#include <QTabWidget>

#include <functional>

using namespace sefta::test;

namespace {

struct World
{
    QString school;
    QString firstStudent;
    HarnessUser manager, monitor, student;
};

World &world()
{
    static World w;
    return w;
}

const QString kGrade = QStringLiteral("الرابع العلمي");

} // namespace

class TestAttendanceLayout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        SeftaLayoutCheck::useProgramTheme();
        apptest::initSharedClient();
        seftaRegisterAllRoutes();
        World &w = world();
        const QString s = uniqueSuffix();
        w.school = "lay-att-" + s;
        AccessHarness::seed("schools", w.school, {{"name", "ثانوية الرافدين للبنين للعلوم والرياضيات"}});
        for (int i = 0; i < 12; ++i) {
            const QString id = "lay-att-st" + QString::number(i) + "-" + s;
            if (i == 0)
                w.firstStudent = id;
            AccessHarness::seed("students", id, {{"fullName", "طالب رقم " + QString::number(i) + " من أهل المدينة"}, {"schoolId", w.school},
                                                 {"gradeName", kGrade}, {"sectionId", "sa"}, {"sectionName", "أ"}});
            AccessHarness::seed("attendance", GeneralAttendanceWriter::dailyId(w.school, id, attendanceDayKey(QDate::currentDate())),
                                {{"studentId", id}, {"studentName", "طالب رقم " + QString::number(i)}, {"schoolId", w.school},
                                 {"gradeName", kGrade}, {"sectionName", "أ"}, {"date", attendanceDayKey(QDate::currentDate())},
                                 {"status", i % 3 ? "حاضر" : "غائب"}, {"attendanceType", "dailyGeneral"}, {"source", "manager"}});
        }
        w.manager = AccessHarness::makeUser({{"role", "manager"}, {"schoolIds", QJsonArray{w.school}}});
        w.monitor = AccessHarness::makeUser({{"role", "monitor"}, {"schoolIds", QJsonArray{w.school}}});
        w.student = AccessHarness::makeUser({{"role", "student"}, {"schoolId", w.school}, {"studentId", w.firstStudent}});
    }

    void pages_data()
    {
        QTest::addColumn<QString>("page");
        for (const char *name : {"register", "summary", "monitor", "names", "student"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void pages()
    {
        QFETCH(QString, page);
        const World &w = world();
        const HarnessUser &who = page == "monitor" || page == "names" ? w.monitor : page == "student" ? w.student : w.manager;
        apptest::signIn(apptest::DbUser{who.uid, QString(), who.token});
        QWidget *made = nullptr;
        std::function<bool()> ready = [] { return true; };
        if (page == "register" || page == "summary") {
            auto *p = new ManagerGeneralAttendancePage({w.school});
            made = p;
            SeftaLayoutHost host(made);
            if (page == "register") {
                apptest::await(p->chooseSchool(w.school));
                apptest::await(p->chooseGrade(kGrade));
                p->chooseSection(AttendanceSectionChoice::all);
            } else {
                p->tabs()->setCurrentIndex(1);
                apptest::await(p->chooseSummarySchool(w.school));
                p->chooseSummaryGrade(kGrade);
                QVERIFY(apptest::waitUntil([p] { return p->summaryRows().size() == 12; }, 15000));
            }
            apptest::spin(300);
            SEFTA_VERIFY_LAYOUT(host.page());
            return;
        }
        if (page == "monitor") {
            auto *p = new MonitorAttendancePage({w.school});
            ready = [p] { return p->isLoaded(); };
            made = p;
        } else if (page == "names") {
            QList<QJsonObject> rows;
            for (int i = 0; i < 8; ++i)
                rows.append({{"schoolId", w.school}, {"gradeName", kGrade}, {"sectionName", "أ"}, {"studentName", "طالب " + QString::number(i)},
                             {"status", i % 2 ? "حاضر" : "غائب"}});
            made = new MonitorAttendanceNamesPage(MonitorAttendanceList::all, MonitorAttendanceList::fullArabicDate(QDate::currentDate()),
                                                  rows, {}, QString());
        } else if (page == "student") {
            auto *p = new StudentAttendancePage(QJsonObject{{"studentId", w.firstStudent}});
            ready = [p] { return !p->shown().isEmpty(); };
            made = p;
        }
        QVERIFY(made);
        SeftaLayoutHost host(made);
        QVERIFY(apptest::waitUntil(ready, 15000));
        SEFTA_VERIFY_LAYOUT(host.page());
    }
};

QTEST_MAIN(TestAttendanceLayout)
#include "test_attendance_layout.moc"
