// The student reports' pages at the window's default, minimum and large sizes, as they stand before their data
// arrives (no backend here: loads end in their error state): a student's details for the manager, the full report
// and the manager's and the monitor's level pages.
#include "page_layout_check.h"

#include "pages/student_reports/manager_student_details_page.h"
#include "pages/student_reports/student_full_report_page.h"
#include "pages/student_reports/student_level_pages.h"

#include <QtTest>

class TestStudentReportsLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void pages_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("manager's student details") << 0;
        QTest::newRow("full report") << 1;
        QTest::newRow("manager's levels") << 2;
        QTest::newRow("monitor's levels") << 3;
    }
    void pages()
    {
        QFETCH(int, which);
        const QString id = QStringLiteral("st-1");
        const QString name = QStringLiteral("عبد الله كاظم علي");
        QWidget *page = which == 0   ? static_cast<QWidget *>(new ManagerStudentDetailsPage(id, name))
                        : which == 1 ? static_cast<QWidget *>(new StudentFullReportPage(id, name))
                        : which == 2 ? static_cast<QWidget *>(new ManagerStudentLevelPage({QStringLiteral("school-1")}, false))
                                     : static_cast<QWidget *>(new MonitorStudentLevelPage({QStringLiteral("school-1")}, false));
        SeftaLayoutHost host(page);
        QTest::qWait(200);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestStudentReportsLayout)
#include "test_student_reports_layout.moc"
