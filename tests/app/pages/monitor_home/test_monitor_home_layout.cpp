// The monitor's home at the window's default, minimum and large sizes, with one school, several and none (its
// school records from a stream fed here): every tile, button and label can be reached and none is squeezed.
#include "home_layout_support.h"
#include "page_layout_check.h"

#include "pages/monitor_home/monitor_home_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestMonitorHomeLayout : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void home_data()
    {
        sefta::test::addHomeSchoolCountRows();
    }
    void home()
    {
        QFETCH(QStringList, ids);
        using Rows = QList<QJsonObject>;
        auto core = std::make_shared<LiveStreamCore<Rows>>();
        MonitorHomePage::Sources sources;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        sources.signedInUid = QStringLiteral("monitor-1");
        const QJsonObject profile{{"fullName", "سارة حسن"}, {"monitorInvestorName", "مجموعة النور التعليمية"}, {"schoolIds", QJsonArray::fromStringList(ids)}};
        auto *page = new MonitorHomePage(SeftaHomeContext{profile, {}}, sources);
        SeftaLayoutHost host(page);
        core->add(sefta::test::homeSchoolRows());
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestMonitorHomeLayout)
#include "test_monitor_home_layout.moc"
