// The PDF output on the application's root navigator: the preview is pushed on top, its own back button pops it, and
// the output's call completes once it has gone.
#include "pages/pdf/pdf_routes.h"
#include "pdf_test_support.h"

#include "pages/pdf/sefta_pdf_preview_page.h"
#include "shell/sefta_pdf_app_navigator.h"
#include "services/pdf/sefta_pdf_output.h"
#include "shell/sefta_app_navigator.h"

#include <QApplication>
#include <QLabel>
#include <QtTest>

using namespace PdfTestSupport;

// The platform's navigator wraps either a given root navigator or the one found through the global
// key. Both ways are tested with the same steps, then the case where neither exists.
class TestPdfAppNavigator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { seftaRegisterPdfRoutes(); }  // the preview opens through its route
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }

    void previewGoesOnTheRootNavigator_data()
    {
        QTest::addColumn<bool>("followKey");
        QTest::newRow("the global key") << true;
        QTest::newRow("a given navigator") << false;
    }
    void previewGoesOnTheRootNavigator()
    {
        QFETCH(bool, followKey);
        // With the key, the install call below gets null and has to find this navigator through
        // it.
        SeftaAppNavigator navigator(followKey ? &SeftaAppNavigator::key : nullptr);
        // Without transitions, the depth and the current page are not held up by an animation.
        navigator.setTransitionsEnabled(false);
        navigator.resetTo(new QLabel(QStringLiteral("home")));
        navigator.resize(600, 800);
        seftaInstallPdfNavigator(followKey ? nullptr : &navigator);
        QVERIFY(!SeftaPdfPlatform::navigator()->isMounted());   // not on screen yet
        navigator.show();
        QVERIFY(SeftaPdfPlatform::navigator()->isMounted());

        bool done = false;
        bool answer = false;
        // The coroutine refers to the locals around it, so they and the lambda must stay alive
        // until done is set.
        auto run = [&]() -> QCoro::Task<> {
            answer = co_await SeftaPdfOutput::previewBytes(makeTemplate(), QStringLiteral("كشف_الحساب"), QStringLiteral("كشف الحساب"));
            done = true;
        };
        QCoro::Task<> task = run();
        // Two levels: the home label and the preview on top of it.
        QVERIFY(until([&] { return navigator.depth() == 2; }));
        auto *preview = qobject_cast<SeftaPdfPreviewPage *>(navigator.currentPage());
        QVERIFY(preview);
        QCOMPARE(preview->fileName(), QStringLiteral("كشف_الحساب.pdf"));
        // The output call is still waiting while the preview is open.
        QVERIFY(!done);
        preview->close();   // its back button
        QVERIFY(until([&] { return done; }));
        // Closing the preview counts as success, and the home page alone is left.
        QVERIFY(answer);
        QCOMPARE(navigator.depth(), 1);
    }

    // The navigators of the earlier rows were local and are gone, so the key leads to none and
    // nothing is mounted.
    void withoutANavigatorTheKeyHasNone()
    {
        seftaInstallPdfNavigator(nullptr);
        QVERIFY(!SeftaPdfPlatform::navigator()->isMounted());
    }
};

QTEST_MAIN(TestPdfAppNavigator)

#include "test_pdf_app_navigator.moc"
