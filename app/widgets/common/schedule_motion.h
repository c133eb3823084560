#pragma once

#include "core/sefta_export.h"

#include <QGraphicsEffect>
#include <QPointF>

#include <optional>

class QVariantAnimation;
class QWidget;

// Paints a widget moved, scaled about its centre and faded: the one effect behind the student timetable's motion
// (a card that rises into place, content that slides in, a card that grows, an icon that pulses). The layout keeps
// the widget where it belongs; only its painting moves.
class SEFTA_APP_EXPORT ScheduleMotionEffect : public QGraphicsEffect
{
    Q_OBJECT
public:
    explicit ScheduleMotionEffect(QObject *parent = nullptr) : QGraphicsEffect(parent) {}

    void setFrame(double opacity, QPointF offset, double scale);
    double opacity() const { return m_opacity; }
    QPointF offset() const { return m_offset; }
    double scale() const { return m_scale; }

    QRectF boundingRectFor(const QRectF &rect) const override;

protected:
    void draw(QPainter *painter) override;

private:
    double m_opacity = 1.0;
    QPointF m_offset;
    double m_scale = 1.0;
};

// The motion of the student's timetable page and the exam committee's visuals. It runs only where somebody watches: on the offscreen platform (the
// tests and the screens) every widget stands at its final place at once, unless a test switches motion on.
namespace ScheduleMotion {

SEFTA_APP_EXPORT bool enabled();
// Forces motion on or off (none: by the platform again).
SEFTA_APP_EXPORT void setEnabled(std::optional<bool> on);

// Fades the widget in while it rises `rise` pixels into place over `ms` milliseconds (eased out).
SEFTA_APP_EXPORT void rise(QWidget *widget, int ms, int rise);
// Fades the widget in while it slides `slide` pixels sideways into place (a change of the shown content).
SEFTA_APP_EXPORT void slideIn(QWidget *widget, int ms, int slide);
// Fades the widget in while it grows from `from` of its size to its full size.
SEFTA_APP_EXPORT void grow(QWidget *widget, int ms, double from);
// Scales the widget between `low` and `high`, `ms` each way, for as long as it lives.
SEFTA_APP_EXPORT void pulse(QWidget *widget, int ms, double low, double high);

// The motions running under the widget (pulses included).
SEFTA_APP_EXPORT QList<QVariantAnimation *> running(QWidget *root);
// Brings every motion under the widget to its end at once (a pulse stops at full size).
SEFTA_APP_EXPORT void finish(QWidget *root);

} // namespace ScheduleMotion
