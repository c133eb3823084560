// The manager's PDF centre: its three cards and the pages they open.
#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "pages/pdf/pdf_routes.h"
#include "route_test_support.h"
#include "shell/routes/pdf_routes.h"
#include "platform/sefta_pdf_platform.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

// Checks the texts on the cards first, then clicks them and looks at what the navigator shows on
// top.
class TestManagerPdfCenter : public QObject
{
    Q_OBJECT

private slots:
    // The navigator is shared by the whole process, so it is cleared to keep one test from
    // reaching the next.
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }

    // The title is read from the accessible name and the description from the end of the button's
    // text.
    void cardsInOrder()
    {
        ManagerPdfCenterPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        QCOMPARE(page.card(0)->accessibleName(), QStringLiteral("استيراد سجل الدرجات العام"));
        QCOMPARE(page.card(1)->accessibleName(), QStringLiteral("نتائج الطلاب"));
        QCOMPARE(page.card(2)->accessibleName(), QStringLiteral("تصدير تقرير PDF"));
        QVERIFY(page.card(0)->text().endsWith(QStringLiteral("جلب سجل الشعبة حسب المدرس والمواد ثم طباعته أو حفظه PDF")));
        QVERIFY(page.card(2)->text().endsWith(QStringLiteral("إنشاء التقرير الرسمي الحالي مع الموضوع والرسالة واسم المدير")));
        QVERIFY(!page.findChildren<QLabel *>().isEmpty());
        // The heading has to be the first label found, so a label added ahead of it would fail
        // this check.
        QCOMPARE(page.findChildren<QLabel *>().first()->text(), QStringLiteral("استيراد / تصدير PDF"));
    }

    // Runs before the test that registers the routes, as Qt Test calls the slots in the order of
    // their declaration.
    void pagesNotBuiltYetOpenTheNotAvailablePage_data()
    {
        QTest::addColumn<int>("card");
        QTest::addColumn<QString>("route");
        QTest::newRow("grade register") << 0 << SeftaPdfRoutes::gradeRegister.name();
        QTest::newRow("student results") << 1 << SeftaPdfRoutes::studentResults.name();
    }

    void pagesNotBuiltYetOpenTheNotAvailablePage()
    {
        QFETCH(int, card);
        QFETCH(QString, route);
        auto *page = new ManagerPdfCenterPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        TestNavigator nav(page);
        page->card(card)->click();
        // Opening a route may take a few turns of the event loop, so the check is repeated until
        // it holds.
        QTRY_VERIFY(nav.showsNotAvailable(route));
    }

    void cardsOpenTheirRoutesForTheSchool()
    {
        seftaRegisterPdfRoutes();
        auto *page = new ManagerPdfCenterPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        TestNavigator nav(page);
        page->card(2)->click();
        QTRY_VERIFY(qobject_cast<ManagerOfficialReportPage *>(nav.top()));
        // The first page has to be back on top before the next card is clicked.
        nav.navigator.pop();
        QTRY_COMPARE(nav.top(), page);

        // The probe takes the place of the grade register page and records the arguments its route
        // was opened with.
        RouteProbe registerPage(SeftaPdfRoutes::gradeRegister);
        page->card(0)->click();
        QTRY_COMPARE(registerPage.opened.size(), 1);
        // The card must pass on the school the centre itself was created with.
        QCOMPARE(registerPage.opened.first().schoolId, QStringLiteral("s1"));
        QCOMPARE(registerPage.opened.first().schoolName, QStringLiteral("مدرسة النور"));
        QCOMPARE(nav.top()->objectName(), QStringLiteral("routeProbe"));
    }
};

QTEST_MAIN(TestManagerPdfCenter)

#include "test_manager_pdf_center.moc"
