// The transport screen kit offscreen, without the backend: the dashboard grid's cell height for each text scale and
// its columns either side of 700 pixels, and a grid that follows an enlarged program font.
#include "page_layout_check.h"

#include "pages/transport/transport_kit.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QtTest>

class TestTransportKit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { SeftaLayoutCheck::useProgramTheme(); }

    void cellHeight_data()
    {
        QTest::addColumn<qreal>("scale");
        QTest::addColumn<int>("height");
        QTest::newRow("normal") << 1.0 << 192;
        QTest::newRow("half again") << 1.5 << 252;
        QTest::newRow("three times") << 3.0 << 432;
        QTest::newRow("beyond") << 4.5 << 432;
        QTest::newRow("smaller keeps the normal height") << 0.8 << 192;
    }

    void cellHeight()
    {
        QFETCH(qreal, scale);
        QFETCH(int, height);
        QCOMPARE(TransportDashboardGrid::cellHeight(scale), height);
    }

    void gridFollowsWidthAndFont()
    {
        QList<QWidget *> tiles;
        for (int i = 0; i < 5; ++i)
            tiles << new TransportDashboardCard(QStringLiteral("بطاقة %1").arg(i), QStringLiteral("وصف قصير"), SeftaIcon::School,
                                                TransportTheme::primary, [] {});
        TransportDashboardGrid grid(tiles);
        grid.resize(699, 800);
        grid.show();
        QCOMPARE(grid.columns(), 2);
        grid.resize(700, 800);
        QCOMPARE(grid.columns(), 3);
        QCOMPARE(TransportTheme::textScale(), 1.0);
        for (QWidget *t : std::as_const(tiles))
            QCOMPARE(t->height(), 192);

        // The user's enlarged text (the program font at 1.5 times its size) makes every cell 252 high.
        const QFont normal = QApplication::font();
        QApplication::setFont(SeftaTheme::font(qRound(15 * 1.5)));
        QCoreApplication::processEvents();
        QCOMPARE(grid.cellHeight(), 252);
        QApplication::sendPostedEvents();
        for (QWidget *t : std::as_const(tiles))
            QCOMPARE(t->maximumHeight(), 252);
        QApplication::setFont(normal);
        QCoreApplication::processEvents();
        QCOMPARE(grid.cellHeight(), 192);
    }
};

QTEST_MAIN(TestTransportKit)
#include "test_transport_kit.moc"
