#pragma once

#include "core/sefta_export.h"

#include <QWidget>

// The faint product mark: a square of the given side, scaled to fit, placed at an alignment within the widget, drawn at
// an opacity. It never takes a click. The role header uses opacity 0.075, size 190, bottom left.
class SEFTA_APP_EXPORT SeftaWatermark : public QWidget
{
    Q_OBJECT
public:
    SeftaWatermark(double opacity, double size, Qt::Alignment alignment, QWidget *parent = nullptr);

    double markOpacity() const { return m_opacity; }
    double markSize() const { return m_size; }
    Qt::Alignment markAlignment() const { return m_alignment; }
    // Where the mark is drawn in a widget of the given size.
    QRectF markRect(const QSizeF &area) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_opacity;
    double m_size;
    Qt::Alignment m_alignment;
};
