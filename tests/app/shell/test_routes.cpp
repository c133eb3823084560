// The route registry: every declared route has its page or is marked as coming later, a route without a page opens
// the "not available in this version yet" page, and the arguments a caller gives reach the page's factory.
#include "route_test_support.h"
#include "sefta_app_routes.h"
#include "shell/routes/home_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/shell_routes.h"
#include "shell/routes/student_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/sefta_routes.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

struct ProbeArgs
{
    QString text;
    int number = 0;
};

const SeftaPageRoute<ProbeArgs> probeRoute{"test.probe"};
// A route of a later version that no area registers (the test's own, so areas built later never take it away).
const SeftaPageRoute<> laterRoute{"test.later", SeftaRouteStatus::ComingLater};

} // namespace

class TestRoutes : public QObject
{
    Q_OBJECT

private slots:
    void everyDeclaredRouteIsRegisteredOrComingLater()
    {
        seftaRegisterAllRoutes();
        const QList<SeftaRouteCatalog::Entry> declared = SeftaRouteCatalog::declared();
        QVERIFY(declared.size() > 10);
        QStringList faults;
        QStringList declaredNames;
        for (const SeftaRouteCatalog::Entry &entry : declared) {
            declaredNames << entry.name;
            if (entry.name == probeRoute.name())
                continue;
            const bool registered = SeftaRoutes::isRegistered(entry.name);
            if (entry.status == SeftaRouteStatus::Built && !registered)
                faults << entry.name + QStringLiteral(": declared as built but no area registers it");
            if (entry.status == SeftaRouteStatus::ComingLater && registered)
                faults << entry.name + QStringLiteral(": registered but still marked as coming later");
        }
        for (const QString &name : SeftaRoutes::registered()) {
            if (!declaredNames.contains(name))
                faults << name + QStringLiteral(": registered without a declaration");
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        // The pages of today's areas are among them.
        for (const QString &name : {SeftaPdfRoutes::preview.name(), SeftaStudentRoutes::fullReport.name(),
                                    SeftaStudentRoutes::managerStudentDetails.name(), SeftaShellRoutes::startError.name(),
                                    SeftaStudentRoutes::qrLoginScanner.name()})
            QVERIFY2(SeftaRoutes::isRegistered(name), qPrintable(name));
    }

    void aRouteWithoutAPageOpensTheNotAvailablePage()
    {
        auto *root = new QWidget;
        TestNavigator nav(root);
        QVERIFY(!SeftaRoutes::isRegistered(laterRoute.name()));
        SeftaRoutes::open(root, laterRoute);
        QVERIFY(nav.showsNotAvailable(laterRoute.name()));
        const QList<QLabel *> labels = nav.top()->findChildren<QLabel *>();
        QVERIFY(std::any_of(labels.begin(), labels.end(),
                            [](QLabel *l) { return l->text() == QStringLiteral("غير متاح في هذا الإصدار بعد"); }));
        // Its back button returns to the page that opened it.
        nav.top()->findChild<QPushButton *>(QStringLiteral("notAvailableBack"))->click();
        QTRY_COMPARE(nav.top(), root);
    }

    void argumentsReachTheFactoryAndTheResultTheCaller()
    {
        auto *root = new QWidget;
        TestNavigator nav(root);
        ProbeArgs seen;
        SeftaRoutes::add(probeRoute, [&seen](const ProbeArgs &args) -> QWidget * {
            seen = args;
            return new QLabel(args.text);
        });
        QVariant result;
        bool done = false;
        auto run = [&]() -> QCoro::Task<> {
            result = co_await SeftaRoutes::push(root, probeRoute, ProbeArgs{QStringLiteral("صفحة"), 7});
            done = true;
        };
        QCoro::Task<> task = run();
        QCOMPARE(seen.text, QStringLiteral("صفحة"));
        QCOMPARE(seen.number, 7);
        QCOMPARE(qobject_cast<QLabel *>(nav.top())->text(), QStringLiteral("صفحة"));
        QCOMPARE(nav.top()->property("seftaRoute").toString(), probeRoute.name());
        QVERIFY(!done);
        nav.navigator.pop(QStringLiteral("تم"));
        QTRY_VERIFY(done);
        QCOMPARE(result.toString(), QStringLiteral("تم"));
        SeftaRoutes::remove(probeRoute.name());
        QVERIFY(!SeftaRoutes::isRegistered(probeRoute.name()));
    }

    void homeRoutesFollowTheRoles_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("route");
        QTest::newRow("manager") << QStringLiteral("manager") << QStringLiteral("home.manager");
        QTest::newRow("administrator") << QStringLiteral("superAdmin") << QStringLiteral("home.superAdmin");
        QTest::newRow("padded") << QStringLiteral(" teacher ") << QStringLiteral("home.teacher");
        QTest::newRow("unknown") << QStringLiteral("janitor") << QString();
        QTest::newRow("empty") << QString() << QString();
    }

    void homeRoutesFollowTheRoles()
    {
        QFETCH(QString, role);
        QFETCH(QString, route);
        const auto *found = SeftaHomeRoutes::forRole(role);
        QCOMPARE(found ? found->name() : QString(), route);
    }
};

QTEST_MAIN(TestRoutes)

#include "test_routes.moc"
