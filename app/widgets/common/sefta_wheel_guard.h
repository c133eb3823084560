#pragma once

#include "core/sefta_export.h"

#include <QObject>

class QWidget;

// Keeps the mouse wheel for scrolling: a drop-down or a spin box takes the wheel only while it has keyboard focus.
// Over any other one the wheel goes on to the page under it (the scroll area scrolls) and the value stays as it is.
// One instance, installed on the application at start-up, covers every page and dialog, made now or later; the wheel
// no longer gives such a control focus either (it is focused by a click or the keyboard).
class SEFTA_APP_EXPORT SeftaWheelGuard : public QObject
{
    Q_OBJECT
public:
    // Installs the guard on the running application (once; later calls do nothing).
    static void install();
    // Whether the guard keeps the wheel from this widget now.
    static bool holdsWheelFrom(const QWidget *widget);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};
