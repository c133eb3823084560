// The card column the register's sections use, offscreen: its cards stand exactly where a box layout of the
// same cards puts them (at several widths, added at once or in steps), cards already there are neither moved
// nor resized when more are added, a card that grows pushes the ones below it, hidden and deleted cards take
// no room, and a change of width measures every card again.

#include "widgets/common/sefta_card_column.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// A card like the register's: a title, a wrapped text of varying length and a row of buttons.
QWidget *makeCard(int i)
{
    auto *card = new QWidget;
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(10, 8, 10, 8);
    auto *title = new QLabel(QStringLiteral("طالب رقم %1").arg(i));
    title->setObjectName(QStringLiteral("title"));
    layout->addWidget(title);
    auto *text = new QLabel(QStringLiteral("سطر ").repeated(1 + (i * 7) % 40));
    text->setObjectName(QStringLiteral("text"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addWidget(new QPushButton(QStringLiteral("اتصال")));
    row->addWidget(new QPushButton(QStringLiteral("تعديل")));
    row->addStretch(1);
    layout->addLayout(row);
    return card;
}

// A shown window holding `list` at the top, as the register's sections hold theirs.
struct Host
{
    QWidget window;
    explicit Host(QWidget *list, int width)
    {
        window.setLayoutDirection(Qt::RightToLeft);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        layout->addStretch(1);
        window.resize(width, 20000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(window.windowHandle()));
    }
};

void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

QList<QRect> geometries(const QList<QWidget *> &cards)
{
    QList<QRect> out;
    for (QWidget *c : cards)
        out << c->geometry();
    return out;
}

// Counts the moves and resizes a widget gets.
struct GeometryEvents : QObject
{
    int count = 0;
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Move || e->type() == QEvent::Resize)
            ++count;
        return false;
    }
};

} // namespace

class TestSeftaCardColumn : public QObject
{
    Q_OBJECT

private slots:
    void standsAsABoxLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("step");   // cards added per step (0: all at once before it is shown)
        QTest::newRow("narrow, at once") << 300 << 0;
        QTest::newRow("narrow, in steps") << 300 << 7;
        QTest::newRow("wide, one by one") << 900 << 1;
        QTest::newRow("wide, in steps") << 900 << 13;
    }

    void standsAsABoxLayout()
    {
        QFETCH(int, width);
        QFETCH(int, step);
        constexpr int n = 40;

        auto *box = new QWidget;
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(0, 0, 0, 0);
        QList<QWidget *> boxCards;
        for (int i = 0; i < n; ++i) {
            boxCards << makeCard(i);
            boxLayout->addWidget(boxCards.last());
        }
        Host boxHost(box, width);

        auto *column = new SeftaCardColumn;
        QList<QWidget *> cards;
        for (int i = 0; i < n; ++i)
            cards << makeCard(i);
        if (step == 0)
            column->appendCards(cards);
        Host columnHost(column, width);
        if (step > 0)
            for (int i = 0; i < n; i += step) {
                column->appendCards(cards.mid(i, step));
                settle();
            }
        settle();

        QCOMPARE(column->spacing(), boxLayout->spacing());
        QCOMPARE(column->count(), qsizetype(n));
        QCOMPARE(column->cardAt(3), cards[3]);
        QCOMPARE(geometries(cards), geometries(boxCards));
        QCOMPARE(column->height(), box->height());
        QCOMPARE(column->heightForWidth(width), box->heightForWidth(width));
        for (QWidget *c : std::as_const(cards))
            QVERIFY(c->isVisible());
    }

    // More cards at the end: the cards already there get no move or resize at all.
    void addingLeavesTheOthersAlone()
    {
        auto *column = new SeftaCardColumn;
        QList<QWidget *> first;
        for (int i = 0; i < 30; ++i)
            first << makeCard(i);
        column->appendCards(first);
        Host host(column, 500);
        settle();
        GeometryEvents events;
        for (QWidget *c : std::as_const(first))
            c->installEventFilter(&events);
        const int before = column->height();
        QList<QWidget *> more;
        for (int i = 30; i < 40; ++i)
            more << makeCard(i);
        column->appendCards(more);
        settle();
        QCOMPARE(events.count, 0);
        QVERIFY(column->height() > before);
        QCOMPARE(more.first()->y(), first.last()->geometry().bottom() + 1 + column->spacing());
    }

    void growingHidingAndDeleting()
    {
        auto *column = new SeftaCardColumn(4);
        QList<QWidget *> cards;
        for (int i = 0; i < 5; ++i)
            cards << makeCard(i);
        column->appendCards(cards);
        Host host(column, 400);
        settle();
        QCOMPARE(column->spacing(), 4);

        // A card whose text grows pushes the cards below it down.
        const int below = cards[3]->y();
        const int height = column->height();
        cards[2]->findChild<QLabel *>(QStringLiteral("text"))->setText(QStringLiteral("سطر طويل ").repeated(120));
        settle();
        const int grown = cards[2]->height();
        QVERIFY(cards[3]->y() > below);
        QCOMPARE(cards[3]->y(), cards[2]->geometry().bottom() + 1 + 4);
        QCOMPARE(column->height(), height + (cards[3]->y() - below));

        // A hidden card takes no room; shown again, it stands where it stood.
        cards[1]->hide();
        settle();
        QCOMPARE(cards[2]->y(), cards[0]->geometry().bottom() + 1 + 4);
        cards[1]->show();
        settle();
        QCOMPARE(cards[2]->y(), cards[1]->geometry().bottom() + 1 + 4);

        // A deleted card leaves the column.
        QPointer<QWidget> gone = cards[0];
        delete cards[0];
        settle();
        QVERIFY(!gone);
        QCOMPARE(column->count(), qsizetype(4));
        QCOMPARE(cards[1]->y(), 0);
        QCOMPARE(cards[2]->height(), grown);
        QCOMPARE(column->height(), cards[4]->geometry().bottom() + 1);
    }

    // Narrower: every card measured again, taller with its wrapped text, still one under the other.
    void newWidthMeasuresAgain()
    {
        auto *column = new SeftaCardColumn;
        QList<QWidget *> cards;
        for (int i = 0; i < 12; ++i)
            cards << makeCard(i + 5);
        column->appendCards(cards);
        Host host(column, 900);
        settle();
        const int wide = column->height();
        host.window.resize(260, 20000);
        settle();
        QVERIFY(column->height() > wide);
        for (int i = 0; i < cards.size(); ++i) {
            QCOMPARE(cards[i]->width(), 260);
            QCOMPARE(cards[i]->height(), cards[i]->heightForWidth(260));
            if (i > 0)
                QCOMPARE(cards[i]->y(), cards[i - 1]->geometry().bottom() + 1 + column->spacing());
        }
        QCOMPARE(column->height(), cards.last()->geometry().bottom() + 1);
    }
};

QTEST_MAIN(TestSeftaCardColumn)
#include "test_sefta_card_column.moc"
