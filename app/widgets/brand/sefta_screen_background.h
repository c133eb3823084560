#pragma once

#include "core/sefta_export.h"

#include <QWidget>

// The ground of most pages: the page colour with the product mark, faint, centred horizontally a little above the
// middle (vertical alignment -0.03), of side clamp(window width × scale, 360, 760); the child on top fills the area.
// Pages use opacities between 0.022 and 0.035 and scales between 0.88 and 1.18.
class SEFTA_APP_EXPORT SeftaScreenBackground : public QWidget
{
    Q_OBJECT
public:
    // Takes ownership of the child.
    SeftaScreenBackground(QWidget *child, double watermarkOpacity = 0.028, double watermarkScale = 1.0, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    // The mark's side for a window width.
    static double markSide(double windowWidth, double scale);
    // Where the mark lies in the current size.
    QRectF markRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_child = nullptr;
    double m_opacity;
    double m_scale;
};
