// The administration page and the monitor's performance menu at the window's default, minimum and large sizes:
// every card, the switch and the status line can be reached and none is squeezed (paused school with a pill).
#include "page_layout_check.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"

#include <QtTest>

using Rows = QList<QJsonObject>;

class TestManagerAdministrationLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void administration()
    {
        auto school = std::make_shared<LiveStreamCore<Rows>>();
        auto pending = std::make_shared<LiveStreamCore<Rows>>();
        TeacherSubmissionControlCard::Sources sources{[school](QString) { return LiveStream<Rows>(school); },
                                                      [pending](QString) { return LiveStream<Rows>(pending); }};
        auto *page = new ManagerAdministrationPage("s1", "مدرسة النور الأهلية", sources);
        SeftaLayoutHost host(page);
        school->add(Rows{QJsonObject{{"teacherLessonSubmissionEnabled", false}}});
        Rows waiting;
        for (int i = 0; i < 120; ++i)
            waiting << QJsonObject{{"_documentId", QString::number(i)}};
        pending->add(waiting);
        QTest::qWait(200);
        SEFTA_VERIFY_LAYOUT(page);
    }

    void monitorPerformance()
    {
        auto *page = new MonitorTeacherPerformancePage({"a", "b"});
        SeftaLayoutHost host(page);
        QTest::qWait(100);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestManagerAdministrationLayout)
#include "test_manager_administration_layout.moc"
