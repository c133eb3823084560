#include "widgets/common/sefta_wheel_guard.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace {

// The controls whose value a wheel notch changes.
bool turnsWithWheel(const QWidget *widget)
{
    return qobject_cast<const QComboBox *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget);
}

// A spin box's or an editable drop-down's line edit shares its owner's focus.
bool ownsFocus(const QWidget *widget)
{
    const QWidget *focus = QApplication::focusWidget();
    return focus && (focus == widget || widget->isAncestorOf(focus));
}

} // namespace

void SeftaWheelGuard::install()
{
    if (!qApp || qApp->findChild<SeftaWheelGuard *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new SeftaWheelGuard(qApp));
}

bool SeftaWheelGuard::holdsWheelFrom(const QWidget *widget)
{
    return widget && turnsWithWheel(widget) && !ownsFocus(widget);
}

bool SeftaWheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Polish:
        // The wheel must not give focus (Qt gives it before the wheel event is delivered): click or Tab still does.
        if (turnsWithWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        return false;
    case QEvent::Wheel:
        if (!holdsWheelFrom(widget))
            return false;
        // Handled here but not accepted: the application hands the wheel on to the parent, the page's scroll area.
        event->ignore();
        return true;
    default:
        return false;
    }
}

#include "moc_sefta_wheel_guard.cpp"
