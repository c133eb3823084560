// The chip rows: rows of a fixed number of chips sharing the width, or rows that wrap at the width; right to left
// the first chip is at the right; a chip button wider than its row shows its text cut, and whole again when it fits.
#include "widgets/common/sefta_chip_flow.h"

#include <QPushButton>
#include <QtTest>

namespace {

// A chip that asks for 100 x 20 and can be narrower.
class Chip : public QWidget
{
public:
    QSize sizeHint() const override { return QSize(100, 20); }
    QSize minimumSizeHint() const override { return QSize(10, 20); }
};

} // namespace

class TestChipFlow : public QObject
{
    Q_OBJECT
private slots:
    void placesTheChips_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("chips");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("rightToLeft");
        // One rectangle per chip: x, y, width.
        QTest::addColumn<QList<QList<int>>>("expected");
        // Chips of 100 x 20, gap 10; in the fixed-columns rows a chip takes its cell's width.
        QTest::newRow("two a row, three chips: the last one alone takes the row")
            << 2 << 3 << 410 << false << QList<QList<int>>{{0, 0, 200}, {210, 0, 200}, {0, 30, 410}};
        QTest::newRow("two a row, right to left: the first chip at the right")
            << 2 << 2 << 410 << true << QList<QList<int>>{{210, 0, 200}, {0, 0, 200}};
        QTest::newRow("wrapping: three fit in 320, the fourth goes below")
            << 0 << 4 << 320 << false << QList<QList<int>>{{0, 0, 100}, {110, 0, 100}, {220, 0, 100}, {0, 30, 100}};
        QTest::newRow("wrapping right to left")
            << 0 << 3 << 215 << true << QList<QList<int>>{{115, 0, 100}, {5, 0, 100}, {115, 30, 100}};
    }
    void placesTheChips()
    {
        QFETCH(int, columns);
        QFETCH(int, chips);
        QFETCH(int, width);
        QFETCH(bool, rightToLeft);
        QFETCH(QList<QList<int>>, expected);
        SeftaChipFlow flow(columns, 10);
        flow.setLayoutDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
        QList<QWidget *> added;
        for (int i = 0; i < chips; ++i) {
            auto *chip = new Chip;
            flow.add(chip);
            added << chip;
        }
        flow.show();
        flow.resize(width, flow.heightForWidth(width));
        QCOMPARE(flow.heightForWidth(width), expected.last().at(1) + 20);
        for (int i = 0; i < chips; ++i) {
            const QRect g = added.at(i)->geometry();
            QCOMPARE((QList<int>{g.x(), g.y(), g.width()}), expected.at(i));
        }
    }

    void aLongChipIsCutAndWholeAgainWhenItFits()
    {
        SeftaChipFlow flow;
        const QString full = QStringLiteral("مدرسة النور الأهلية للبنين والبنات • مجموعة: الأولى والثانية");
        auto *chip = new QPushButton(full);
        chip->setProperty("fullText", full);
        flow.add(chip);
        flow.show();
        flow.resize(120, flow.heightForWidth(120));
        QVERIFY(chip->text() != full);
        QVERIFY(chip->text().endsWith(QChar(0x2026)));
        QVERIFY(chip->width() <= 120);
        flow.resize(2000, flow.heightForWidth(2000));
        QCOMPARE(chip->text(), full);
    }
};

QTEST_MAIN(TestChipFlow)
#include "test_chip_flow.moc"
