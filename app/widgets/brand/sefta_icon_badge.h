#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QWidget>

// A tinted icon tile: a square of the given side filled with the colour at 10 %, corner radius 0.34 × side, the icon
// in the colour at 0.54 × side in its middle.
class SEFTA_APP_EXPORT SeftaIconBadge : public QWidget
{
    Q_OBJECT
public:
    SeftaIconBadge(SeftaIcon icon, const QColor &color, int size = 44, QWidget *parent = nullptr);

    SeftaIcon icon() const { return m_icon; }
    QColor color() const { return m_color; }
    int badgeSize() const { return m_size; }
    // A badge whose state changes (open or closed, say) shows another icon and colour.
    void setLook(SeftaIcon icon, const QColor &color)
    {
        m_icon = icon;
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SeftaIcon m_icon;
    QColor m_color;
    int m_size;
};
