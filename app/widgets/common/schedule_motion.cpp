/*
 * Plays short fade, slide and scale motions on widgets, each through a graphics effect fed by a
 * QVariantAnimation. The entry functions hand run() a lambda that turns progress into opacity,
 * offset and scale; setFrame() stores these and asks for a repaint, and draw() paints the widget's
 * pixmap with them. The animations share one object name, by which running() and finish() find
 * them. Whether motion is enabled is asked only when a run starts.
 */
#include "widgets/common/schedule_motion.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <functional>

namespace {

const char *const motionName = "scheduleMotion";

std::optional<bool> &forced()
{
    static std::optional<bool> value;
    return value;
}

// Runs one motion of the widget: frame(t) for t from 0 to 1 over ms, eased out; the effect is taken away at the end.
void run(QWidget *widget, int ms, std::function<void(ScheduleMotionEffect *, double)> frame, int loops = 1)
{
    if (!widget || !ScheduleMotion::enabled())
        return;
    auto *effect = new ScheduleMotionEffect(widget);
    // Set before the effect is installed, so the widget is never painted in its final state first.
    frame(effect, 0.0);
    // The widget owns the effect and deletes the one it had, so a newer motion replaces an older
    // one.
    widget->setGraphicsEffect(effect);
    auto *anim = new QVariantAnimation(widget);
    anim->setObjectName(QString::fromLatin1(motionName));
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setLoopCount(loops);
    // An endless run keeps linear progress, because pulse() eases each half itself.
    if (loops == 1)
        anim->setEasingCurve(QEasingCurve::OutCubic);
    // With the effect as context, the connection ends when the effect is deleted, and no frame
    // reaches a dead pointer.
    QObject::connect(anim, &QVariantAnimation::valueChanged, effect, [effect, frame](const QVariant &v) { frame(effect, v.toDouble()); });
    QObject::connect(anim, &QVariantAnimation::finished, widget, [widget, effect] {
        // A run whose effect was replaced meanwhile must leave the newer one in place.
        if (widget->graphicsEffect() == effect)
            widget->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

void ScheduleMotionEffect::setFrame(double opacity, QPointF offset, double scale)
{
    m_opacity = std::clamp(opacity, 0.0, 1.0);
    m_offset = offset;
    m_scale = scale;
    update();
}

QRectF ScheduleMotionEffect::boundingRectFor(const QRectF &rect) const
{
    // The full growth goes on each side, though scaling about the centre needs half: width 100 at
    // scale 1.06 gets 6 where 3 would do.
    const double grow = std::max(0.0, m_scale - 1.0);
    const QRectF moved = rect.translated(m_offset);
    return rect.united(moved).adjusted(-rect.width() * grow, -rect.height() * grow, rect.width() * grow, rect.height() * grow);
}

void ScheduleMotionEffect::draw(QPainter *painter)
{
    QPoint offset;
    const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (source.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    const QRectF box(offset, source.deviceIndependentSize());
    // Painter transforms apply last to first: centre to the origin, scale, then back plus the
    // offset, which therefore stays unscaled.
    painter->translate(box.center() + m_offset);
    painter->scale(m_scale, m_scale);
    painter->translate(-box.center());
    painter->drawPixmap(offset, source);
    painter->restore();
}

namespace ScheduleMotion {

bool enabled()
{
    if (forced())
        return *forced();
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

void setEnabled(std::optional<bool> on)
{
    forced() = on;
}

void rise(QWidget *widget, int ms, int rise)
{
    run(widget, ms, [rise](ScheduleMotionEffect *e, double t) { e->setFrame(t, QPointF(0, (1.0 - t) * rise), 1.0); });
}

void slideIn(QWidget *widget, int ms, int slide)
{
    run(widget, ms, [slide](ScheduleMotionEffect *e, double t) { e->setFrame(t, QPointF((1.0 - t) * slide, 0), 1.0); });
}

void grow(QWidget *widget, int ms, double from)
{
    run(widget, ms, [from](ScheduleMotionEffect *e, double t) { e->setFrame(t, QPointF(), from + (1.0 - from) * t); });
}

void pulse(QWidget *widget, int ms, double low, double high)
{
    // One loop is a rise and a fall, eased in and out each way.
    run(
        widget, ms * 2,
        [low, high](ScheduleMotionEffect *e, double t) {
            // With low 0.96 and high 1.06, t = 0.25 and t = 0.75 both give way 0.5 and scale 1.01.
            const double way = t < 0.5 ? t * 2 : (1.0 - t) * 2;
            const double eased = QEasingCurve(QEasingCurve::InOutSine).valueForProgress(way);
            e->setFrame(1.0, QPointF(), low + (high - low) * eased);
        },
        -1);
}

QList<QVariantAnimation *> running(QWidget *root)
{
    QList<QVariantAnimation *> out;
    if (!root)
        return out;
    for (QVariantAnimation *a : root->findChildren<QVariantAnimation *>(QString::fromLatin1(motionName)))
        if (a->state() == QAbstractAnimation::Running)
            out << a;
    return out;
}

void finish(QWidget *root)
{
    for (QVariantAnimation *a : running(root)) {
        // An endless run has no last frame to jump to, so it is stopped and its effect removed
        // here.
        if (a->loopCount() < 0) {
            auto *widget = qobject_cast<QWidget *>(a->parent());
            a->stop();
            if (widget)
                widget->setGraphicsEffect(nullptr);
            continue;
        }
        a->setCurrentTime(a->totalDuration());  // the last frame; the run stops and takes its effect away
    }
}

} // namespace ScheduleMotion

#include "moc_schedule_motion.cpp"
