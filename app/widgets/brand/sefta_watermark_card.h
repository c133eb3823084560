#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QMargins>
#include <QWidget>

#include <functional>
#include <optional>

// A rounded box with a fill, a 1 px border (0xFFE4EAF0 unless another is given) and a soft shadow below it, holding
// one child inside its padding. With a tap action the whole card is a button, with the press effect inside the same
// rounded shape. It keeps a small margin around the box for the shadow. It draws no watermark.
//
// What it paints depends on its size only at its edges, so its pixels stay on screen when it is resized: only the
// band of the bottom edge (at the old and the new height) and what is newly uncovered is painted again, and all of
// it when the width changes. A long card grown in steps (a list filled as it loads) then costs the screen no more
// than its edge at each step.
class SEFTA_APP_EXPORT SeftaWatermarkCard : public QWidget
{
    Q_OBJECT
public:
    static constexpr QRgb defaultBorder = 0xFFE4EAF0;

    // Takes ownership of the child.
    SeftaWatermarkCard(QWidget *child, const QMargins &padding, const QColor &fill, std::optional<QColor> border,
                       double radius, std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    QColor borderColor() const { return m_border; }
    double radius() const { return m_radius; }
    bool isTappable() const { return static_cast<bool>(m_onTap); }
    // The rounded box inside the widget (the widget's rectangle less the shadow margin).
    QRectF boxRect() const;
    static QMargins shadowMargins();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child = nullptr;
    QColor m_fill;
    QColor m_border;
    double m_radius;
    std::function<void()> m_onTap;
    bool m_pressed = false;
};
