// The page's message bar: messages queue one after another, each for its own time, and none hides another; the bar
// never lies over the page's controls.
#include "kit_test_support.h"

#include "widgets/common/sefta_message_bar.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The layouts under the bar's test: where a page's controls lie.
enum class BarPageShape {
    BottomButton,        // a full-width button at the bottom (a form's save)
    BottomButtonStart,   // a small button at the bottom's start edge
    ScrolledToTheEnd,    // a scrolled form whose last button is in view at the bottom
    FieldAndButton,      // a field above the bottom button
};

// Builds the page; returns the controls the bar must leave uncovered.
QList<QWidget *> barTestPage(QWidget *page, BarPageShape shape)
{
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    QList<QWidget *> controls;
    auto *title = new QLabel(QStringLiteral("تعديل الطالب"));
    column->addWidget(title);
    switch (shape) {
    case BarPageShape::BottomButton:
    case BarPageShape::FieldAndButton: {
        column->addStretch(1);
        if (shape == BarPageShape::FieldAndButton) {
            auto *field = new QLineEdit;
            field->setAccessibleName(QStringLiteral("الاسم"));
            column->addWidget(field);
            controls << field;
        }
        auto *save = new QPushButton(QStringLiteral("حفظ"));
        save->setMinimumHeight(48);
        column->addWidget(save);
        controls << save;
        break;
    }
    case BarPageShape::BottomButtonStart: {
        column->addStretch(1);
        auto *save = new QPushButton(QStringLiteral("حفظ"));
        column->addWidget(save, 0, Qt::AlignRight);
        controls << save;
        break;
    }
    case BarPageShape::ScrolledToTheEnd: {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        auto *content = new QWidget;
        auto *form = new QVBoxLayout(content);
        for (int i = 0; i < 12; ++i) {
            auto *label = new QLabel(QStringLiteral("سطر %1").arg(i + 1));
            label->setMinimumHeight(60);
            form->addWidget(label);
        }
        auto *save = new QPushButton(QStringLiteral("حفظ التغييرات"));
        save->setMinimumHeight(44);
        form->addWidget(save);
        scroll->setWidget(content);
        column->addWidget(scroll, 1);
        controls << save;
        break;
    }
    }
    return controls;
}

QString barTestOverlap(const SeftaMessageBar *bar, const QWidget *page, const QList<QWidget *> &controls)
{
    for (const QWidget *c : controls) {
        const QRect at(c->mapTo(page, QPoint(0, 0)), c->size());
        if (at.intersects(bar->geometry()))
            return QStringLiteral("the bar at %1,%2 %3x%4 covers \"%5\" at %6,%7 %8x%9")
                .arg(bar->x()).arg(bar->y()).arg(bar->width()).arg(bar->height())
                .arg(c->accessibleName().isEmpty() ? c->property("text").toString() : c->accessibleName())
                .arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height());
    }
    return {};
}

} // namespace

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

    // The bar never lies over the control the user needs next (the save at the bottom, the field above it), at the
    // window's default size, its smallest and a large desktop; it stays inside the page.
    void barLeavesThePageControlsFree_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QSize>("size");
        const QList<QPair<const char *, BarPageShape>> shapes{{"bottom button", BarPageShape::BottomButton},
                                                              {"small button at the start", BarPageShape::BottomButtonStart},
                                                              {"scrolled to the end", BarPageShape::ScrolledToTheEnd},
                                                              {"field and button", BarPageShape::FieldAndButton}};
        for (const auto &[name, shape] : shapes)
            for (const QSize size : {QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)})
                QTest::addRow("%s %dx%d", name, size.width(), size.height()) << int(shape) << size;
    }
    void barLeavesThePageControlsFree()
    {
        QFETCH(int, shape);
        QFETCH(QSize, size);
        QWidget page;
        const QList<QWidget *> controls = barTestPage(&page, BarPageShape(shape));
        page.resize(size);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        if (auto *scroll = page.findChild<QScrollArea *>())
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QCoreApplication::processEvents();
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("تم حفظ بيانات الطالب بنجاح"));
        QVERIFY(bar->isVisible());
        const QString overlap = barTestOverlap(bar, &page, controls);
        QVERIFY2(overlap.isEmpty(), qPrintable(overlap));
        QVERIFY(page.rect().contains(bar->geometry()));
        // Still near the bottom: just above the controls, not thrown to the top of a large page.
        QVERIFY2(bar->geometry().bottom() > page.height() / 2, qPrintable(QString::number(bar->y())));
    }

    // A control that comes under the bar after it appeared (a list filled, a button shown) makes it move aside.
    void barMovesWhenAControlComesUnderIt()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->addStretch(1);
        auto *later = new QPushButton(QStringLiteral("متابعة"));
        later->setMinimumHeight(48);
        later->hide();
        column->addWidget(later);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("تم الحفظ"));
        const int first = bar->y();
        QVERIFY(first > 500);
        later->show();
        QTRY_VERIFY2(barTestOverlap(bar, &page, {later}).isEmpty(), qPrintable(barTestOverlap(bar, &page, {later})));
        QVERIFY(bar->y() < first);
        // A resize places it again, still clear of the button.
        page.resize(480, 400);
        QTRY_COMPARE(bar->geometry().bottom() < 400, true);
        QVERIFY2(barTestOverlap(bar, &page, {later}).isEmpty(), qPrintable(barTestOverlap(bar, &page, {later})));
    }

    // A page made only of controls has no free place: the bar shows all the same, at the least covering one, in the page.
    void fullPageStillShowsTheBar()
    {
        QWidget page;
        auto *grid = new QGridLayout(&page);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 4; ++c)
                grid->addWidget(new QPushButton(QStringLiteral("زر")), r, c);
        page.resize(480, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        SeftaMessageBar *bar = SeftaMessageBar::show(&page, QStringLiteral("رسالة"));
        QVERIFY(bar->isVisible());
        QVERIFY(page.rect().contains(bar->geometry()));
    }

    // Hidden and disabled controls, and those a scroll area has out of view, do not push the bar away.
    void onlyShownControlsCount()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        column->addStretch(1);
        auto *off = new QPushButton(QStringLiteral("معطل"));
        off->setEnabled(false);
        off->setMinimumHeight(48);
        column->addWidget(off);
        page.resize(900, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QVERIFY(SeftaMessageBar::shownControls(&page).isEmpty());
        off->setEnabled(true);
        QCOMPARE(SeftaMessageBar::shownControls(&page).size(), 1);
        off->hide();
        QVERIFY(SeftaMessageBar::shownControls(&page).isEmpty());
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
