// The page's message bar: messages queue one after another, each for its own time, and none hides another.
#include "kit_test_support.h"

#include "widgets/common/sefta_message_bar.h"

class TestMessageBar : public QObject
{
    Q_OBJECT
private slots:
    void messagesComeOneAfterAnother()
    {
        QWidget page;
        page.resize(500, 400);
        page.show();
        SeftaMessageBar::show(&page, QStringLiteral("الأولى"), 60);
        SeftaMessageBar::show(&page, QStringLiteral("الثانية"), 60);
        SeftaMessageBar::show(&page, QStringLiteral("الثالثة"), 60);
        SeftaMessageBar *bar = SeftaMessageBar::current(&page);
        QVERIFY(bar);
        QCOMPARE(bar->text(), QStringLiteral("الأولى"));
        QCOMPARE(bar->pending(), (QStringList{QStringLiteral("الثانية"), QStringLiteral("الثالثة")}));
        QCOMPARE(bar->history(), QStringList{QStringLiteral("الأولى")});
        QTRY_COMPARE(bar->text(), QStringLiteral("الثانية"));
        QTRY_COMPARE(bar->text(), QStringLiteral("الثالثة"));
        QTRY_VERIFY(SeftaMessageBar::current(&page) == nullptr);
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->history(), (QStringList{QStringLiteral("الأولى"), QStringLiteral("الثانية"), QStringLiteral("الثالثة")}));
        QVERIFY(bar->pending().isEmpty());
    }

    // A message after the bar went idle shows at once, on the same bar; each message keeps its own time.
    void idleBarShowsAtOnceAndKeepsEachTime()
    {
        QWidget page;
        page.resize(500, 400);
        page.show();
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("قصيرة"), 30);
        SeftaMessageBar::show(&page, QStringLiteral("طويلة"), 400);
        QTRY_COMPARE(bar->text(), QStringLiteral("طويلة"));
        QTest::qWait(150);
        QCOMPARE(bar->text(), QStringLiteral("طويلة"));
        QTRY_VERIFY(!bar->isShowing());
        QCOMPARE(SeftaMessageBar::show(&page, QStringLiteral("بعد الهدوء"), 100), bar);
        QCOMPARE(SeftaMessageBar::current(&page)->text(), QStringLiteral("بعد الهدوء"));
        QCOMPARE(page.findChildren<SeftaMessageBar *>().size(), 1);
    }

    // The bar lies over the bottom of the page, within its width, and follows it when it is resized.
    void barSitsAtTheBottomOfThePage()
    {
        QWidget page;
        page.resize(900, 600);
        page.show();
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("رسالة"));
        QVERIFY(bar->geometry().bottom() < page.height());
        QVERIFY(bar->geometry().bottom() > page.height() - 80);
        QVERIFY(bar->width() <= 560);
        page.resize(400, 300);
        QTRY_VERIFY(bar->geometry().bottom() < 300 && bar->geometry().bottom() > 220);
        QVERIFY(bar->geometry().left() >= 0 && bar->geometry().right() < 400);
    }

    // Text from outside is shown as it stands, never as markup.
    void textIsPlain()
    {
        QWidget page;
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("<b>اسم</b>"));
        QCOMPARE(bar->text(), QStringLiteral("<b>اسم</b>"));
        QCOMPARE(bar->findChild<QLabel *>()->textFormat(), Qt::PlainText);
    }

    void noPageNoBar()
    {
        QVERIFY(SeftaMessageBar::show(nullptr, QStringLiteral("x")) == nullptr);
        QVERIFY(SeftaMessageBar::current(nullptr) == nullptr);
    }
};

QTEST_MAIN(TestMessageBar)
#include "test_message_bar.moc"
