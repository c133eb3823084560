// The manager's PDF centre: its three cards and the pages they open.
#include "pages/pdf/manager_official_report_page.h"
#include "pages/pdf/manager_pdf_center_page.h"
#include "services/pdf/sefta_pdf_platform.h"
#include "widgets/pdf/pdf_widgets.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QtTest>

class TestManagerPdfCenter : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { SeftaPdfPlatform::setNavigator(nullptr); }

    void cardsInOrder()
    {
        ManagerPdfCenterPage page(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        QCOMPARE(page.card(0)->accessibleName(), QStringLiteral("استيراد سجل الدرجات العام"));
        QCOMPARE(page.card(1)->accessibleName(), QStringLiteral("نتائج الطلاب"));
        QCOMPARE(page.card(2)->accessibleName(), QStringLiteral("تصدير تقرير PDF"));
        QVERIFY(page.card(0)->text().endsWith(QStringLiteral("جلب سجل الشعبة حسب المدرس والمواد ثم طباعته أو حفظه PDF")));
        QVERIFY(page.card(2)->text().endsWith(QStringLiteral("إنشاء التقرير الرسمي الحالي مع الموضوع والرسالة واسم المدير")));
        QVERIFY(!page.findChildren<QLabel *>().isEmpty());
        QCOMPARE(page.findChildren<QLabel *>().first()->text(), QStringLiteral("استيراد / تصدير PDF"));
    }

    void pagesNotBuiltYetSaySo_data()
    {
        QTest::addColumn<int>("card");
        QTest::newRow("grade register") << 0;
        QTest::newRow("student results") << 1;
    }

    void pagesNotBuiltYetSaySo()
    {
        QFETCH(int, card);
        QStackedWidget stack;
        SeftaPdfStackNavigator navigator(&stack);
        SeftaPdfPlatform::setNavigator(&navigator);
        auto *page = new ManagerPdfCenterPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        stack.addWidget(page);
        stack.show();
        page->card(card)->click();
        QCOMPARE(page->messageBar()->text(), ManagerPdfCenterPage::notAvailableMessage);
        QCOMPARE(stack.currentWidget(), page);
    }

    void letterCardOpensTheLetterPageForTheSchool()
    {
        QStackedWidget stack;
        SeftaPdfStackNavigator navigator(&stack);
        SeftaPdfPlatform::setNavigator(&navigator);
        auto *page = new ManagerPdfCenterPage(QStringLiteral("s1"), QStringLiteral("مدرسة النور"));
        QString registeredFor;
        page->setGradeRegisterPage([&] {
            registeredFor = page->schoolId() + QLatin1Char('|') + page->schoolName();
            return new QLabel(QStringLiteral("سجل الدرجات"));
        });
        stack.addWidget(page);
        stack.show();
        page->card(2)->click();
        QVERIFY(qobject_cast<ManagerOfficialReportPage *>(stack.currentWidget()));
        stack.currentWidget()->close();
        stack.currentWidget()->deleteLater();
        QTRY_COMPARE(stack.currentWidget(), page);
        page->card(0)->click();
        QCOMPARE(registeredFor, QStringLiteral("s1|مدرسة النور"));
        QVERIFY(qobject_cast<QLabel *>(stack.currentWidget()));
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestManagerPdfCenter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_manager_pdf_center.moc"
