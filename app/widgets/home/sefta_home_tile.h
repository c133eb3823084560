#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

// One tile of a home page's grid: a white rounded card with the icon in a round badge tinted with the accent colour,
// the title (bold, two lines at most, cut with an ellipsis) and the subtitle (grey, two lines at most). A tile with an
// action is a button; without one it is greyed and does not react.
//
// When first shown the tile fades in and rises into place (420 ms, ease-out cubic, from 10 px below). A highlighted
// tile pulses: its accent moves between violet 0xFF7C3AED and amber 0xFFF59E0B and it grows by up to 1.2 % (900 ms
// forth and back, ease-in-out), until the highlight is taken away.
class SEFTA_APP_EXPORT SeftaHomeTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr int entranceMs = 420;
    static constexpr int pulseMs = 900;
    static constexpr QRgb pulseFrom = 0xFF7C3AED;
    static constexpr QRgb pulseTo = 0xFFF59E0B;

    SeftaHomeTile(SeftaIcon icon, const QColor &accent, const QString &title, const QString &subtitle,
                  std::function<void()> onTap = {}, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    QString subtitle() const { return m_subtitle; }
    // A live line (a count that changes) replaces the subtitle and repaints the tile.
    void setSubtitle(const QString &subtitle)
    {
        m_subtitle = subtitle;
        update();
    }
    SeftaIcon icon() const { return m_icon; }
    bool isTappable() const { return static_cast<bool>(m_onTap); }
    void setOnTap(std::function<void()> onTap);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);
    // The pulse value 0..1 after its curve (0 without highlight) and the accent and scale it gives.
    double pulse() const;
    QColor currentAccent() const;
    double currentScale() const;
    // The entrance progress 0..1 (1 once the tile has come into place).
    double entranceProgress() const;
    // Runs the tile's tap as a click does (nothing for a disabled tile).
    void activate();

    QSize sizeHint() const override { return QSize(240, 170); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    SeftaIcon m_icon;
    QColor m_accent;
    QString m_title;
    QString m_subtitle;
    std::function<void()> m_onTap;
    bool m_highlighted = false;
    bool m_pressed = false;
    bool m_entered = false;
    QVariantAnimation *m_entrance = nullptr;
    QVariantAnimation *m_pulse = nullptr;
};

// Lays home tiles out in rows: the number of columns chosen by the available width, equal gaps both ways, every tile of
// the same size (its height either fixed or its width divided by an aspect ratio).
class SEFTA_APP_EXPORT SeftaHomeTileGrid : public QWidget
{
    Q_OBJECT
public:
    explicit SeftaHomeTileGrid(QWidget *parent = nullptr);

    // Takes the tile over; tiles are laid out in the order added, from the start edge.
    void addTile(SeftaHomeTile *tile);
    QList<SeftaHomeTile *> tiles() const { return m_tiles; }
    void setColumnsForWidth(std::function<int(int)> columns) { m_columns = std::move(columns); updateGeometry(); }
    void setSpacing(int spacing) { m_spacing = spacing; updateGeometry(); }
    void setTileAspect(double widthOverHeight) { m_aspect = widthOverHeight; m_fixedHeight = 0; updateGeometry(); }
    void setTileHeight(int height) { m_fixedHeight = height; updateGeometry(); }
    int columnsAt(int width) const;
    QSize tileSizeAt(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<SeftaHomeTile *> m_tiles;
    std::function<int(int)> m_columns;
    int m_spacing = 14;
    double m_aspect = 1.42;
    int m_fixedHeight = 0;
};
