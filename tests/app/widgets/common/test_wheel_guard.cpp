// The wheel over a page: an unfocused drop-down or spin box keeps its value and leaves the wheel unaccepted (for a
// wheel from the window system Qt then hands it to the parent, the page's scroll area); a focused one takes the wheel.

#include "widgets/common/sefta_wheel_guard.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// One notch down over the centre of the widget (to its inner line edit when it has one, as the pointer would);
// whether some widget accepted it.
bool wheelOver(QWidget *widget)
{
    QWidget *target = widget;
    if (auto *edit = widget->findChild<QLineEdit *>())
        target = edit;
    const QPointF local(target->rect().center());
    QWheelEvent wheel(local, QPointF(target->mapToGlobal(local.toPoint())), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    // A line edit never takes the wheel: Qt hands it on to the control that owns it.
    if (target != widget && !wheel.isAccepted()) {
        QWheelEvent again(QPointF(widget->rect().center()), wheel.globalPosition(), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(widget, &again);
        return again.isAccepted();
    }
    return wheel.isAccepted();
}

int valueOf(QWidget *w)
{
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentIndex();
    if (auto *spin = qobject_cast<QSpinBox *>(w))
        return spin->value();
    return int(static_cast<QDateEdit *>(w)->date().toJulianDay());
}

} // namespace

class TestWheelGuard : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { SeftaWheelGuard::install(); SeftaWheelGuard::install(); }

    void installsOnce()
    {
        QCOMPARE(qApp->findChildren<SeftaWheelGuard *>(QString(), Qt::FindDirectChildrenOnly).size(), 1);
    }

    void wheelScrollsPastUnfocusedControls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("drop-down") << QStringLiteral("combo");
        QTest::newRow("editable drop-down") << QStringLiteral("editable");
        QTest::newRow("spin box") << QStringLiteral("spin");
        QTest::newRow("date") << QStringLiteral("date");
    }
    void wheelScrollsPastUnfocusedControls()
    {
        QFETCH(QString, kind);
        QScrollArea area;
        area.resize(400, 300);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *before = new QLineEdit(content);
        column->addWidget(before);
        column->addSpacing(200);
        QWidget *control = nullptr;
        if (kind == QLatin1String("combo") || kind == QLatin1String("editable")) {
            auto *box = new QComboBox(content);
            box->addItems({QStringLiteral("حاضر"), QStringLiteral("غائب"), QStringLiteral("مجاز")});
            box->setEditable(kind == QLatin1String("editable"));
            control = box;
        } else if (kind == QLatin1String("spin")) {
            auto *spin = new QSpinBox(content);
            spin->setRange(0, 100);
            spin->setValue(50);
            control = spin;
        } else {
            control = new QDateEdit(QDate(2026, 3, 15), content);
        }
        column->addWidget(control);
        column->addSpacing(1500);
        area.setWidget(content);
        area.show();
        area.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&area));
        before->setFocus();
        QTRY_VERIFY(before->hasFocus());
        QCOMPARE(control->focusPolicy(), Qt::StrongFocus);
        QVERIFY(SeftaWheelGuard::holdsWheelFrom(control));

        const int value = valueOf(control);
        QVERIFY2(!wheelOver(control), "the wheel is left for the page under the control");
        QCOMPARE(valueOf(control), value);

        // Once focused (a click or Tab), the control takes the wheel.
        control->setFocus();
        QTRY_VERIFY(!SeftaWheelGuard::holdsWheelFrom(control));
        QVERIFY(wheelOver(control));
        QVERIFY(valueOf(control) != value);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "test_wheel_guard.moc"
