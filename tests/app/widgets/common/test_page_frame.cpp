// The page frame: the app bar over a scrolling column, or the page's own bar and body, and the page's message bar.
#include "kit_test_support.h"

#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

class TestPageFrame : public QObject
{
    Q_OBJECT
private slots:
    void builtFrame_data()
    {
        QTest::addColumn<bool>("scrolling");
        QTest::addColumn<bool>("brand");
        QTest::newRow("scrolling, brand") << true << true;
        QTest::newRow("fixed, plain") << false << false;
    }
    void builtFrame()
    {
        QFETCH(bool, scrolling);
        QFETCH(bool, brand);
        QWidget page;
        const SeftaPageFrame frame = SeftaPageFrame::build(
            &page, QStringLiteral("الطلاب"), scrolling ? SeftaPageFrame::Body::Scrolling : SeftaPageFrame::Body::Fixed,
            brand ? SeftaPageFrame::Ground::Brand : SeftaPageFrame::Ground::Plain);
        QCOMPARE(page.layoutDirection(), Qt::RightToLeft);
        QVERIFY(frame.appBar);
        QCOMPARE(frame.appBar->title(), QStringLiteral("الطلاب"));
        QCOMPARE(frame.top, frame.appBar);
        QVERIFY(frame.column);
        QCOMPARE(frame.scroll != nullptr, scrolling);
        QCOMPARE(page.findChild<SeftaScreenBackground *>() != nullptr, brand);
        QCOMPARE(frame.messages, SeftaMessageBar::of(&page));
        QCOMPARE(frame.layout, page.layout());

        // Content taller than the page scrolls in a scrolling frame.
        for (int i = 0; i < 40; ++i)
            frame.column->addWidget(new QLabel(QStringLiteral("سطر %1").arg(i)));
        page.resize(480, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        if (scrolling)
            QTRY_VERIFY(frame.scroll->verticalScrollBar()->maximum() > 0);
    }

    void wrappedFrame()
    {
        QWidget page;
        auto *bar = new QLabel(QStringLiteral("شريط"));
        auto *body = new QScrollArea;
        const SeftaPageFrame frame = SeftaPageFrame::wrap(&page, bar, body);
        QCOMPARE(frame.top, bar);
        QVERIFY(frame.appBar == nullptr);
        QCOMPARE(frame.scroll, body);
        QVERIFY(frame.column == nullptr);
        QCOMPARE(frame.layout->indexOf(bar), 0);
        QCOMPARE(frame.layout->indexOf(body), 1);
        QVERIFY(frame.messages);
    }
};

QTEST_MAIN(TestPageFrame)
#include "test_page_frame.moc"
