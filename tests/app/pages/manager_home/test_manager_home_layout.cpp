// The manager's home at the window's default, minimum and large sizes, with one school, several and none (its
// school records from a stream fed here): every tile, button and label can be reached and none is squeezed.
#include "home_layout_support.h"
#include "page_layout_check.h"

#include "pages/manager_home/manager_home_page.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestManagerHomeLayout : public QObject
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
        ManagerHomePage::Sources sources;
        sources.schools = [core] { return LiveStream<Rows>(core); };
        sources.signedInEmail = QStringLiteral("manager1@school.example");
        const QJsonObject profile{{"fullName", "أحمد علي"}, {"schoolIds", QJsonArray::fromStringList(ids)}};
        auto *page = new ManagerHomePage(SeftaHomeContext{profile, {}}, sources);
        SeftaLayoutHost host(page);
        core->add(sefta::test::homeSchoolRows());
        QTest::qWait(300);
        SEFTA_VERIFY_LAYOUT(page);
    }
};

QTEST_MAIN(TestManagerHomeLayout)
#include "test_manager_home_layout.moc"
