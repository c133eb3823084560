#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_map_tiles.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// The map of the transport pages: Web Mercator tiles from the program's tile source under markers (child widgets
// placed on points), an optional route line and the attribution. The camera's centre stays in the camera box and its
// zoom within the limits; the map is dragged, zoomed with the wheel, a double click or a pinch, and a tap that is no
// drag reports its point. Without a tile server it draws a coordinate grid with the points on it and says so. Nothing
// is drawn in a space smaller than 24 x 24.
class SEFTA_APP_EXPORT TransportMapView : public QWidget
{
    Q_OBJECT
public:
    // Centre: the marker's middle on the point. BelowPoint: the middle of the marker's top edge on the point.
    enum class Anchor { Centre, BelowPoint };
    static inline const QString gridNotice = QStringLiteral("لم يُضبط خادم الخرائط، فتظهر المواقع على شبكة إحداثيات.");
    static inline const QString attributionText = QStringLiteral("© OpenStreetMap © CARTO");
    static constexpr int minimumSide = 24;

    TransportMapView(TransportGeoPoint centre, double zoom, double maxZoom = TransportGeo::maxZoom, QWidget *parent = nullptr);

    TransportGeoPoint centre() const { return m_centre; }
    double zoom() const { return m_zoom; }
    double maxZoom() const { return m_maxZoom; }
    // Moves the camera (clamped to the box and the zoom limits).
    void setCamera(TransportGeoPoint centre, double zoom);
    // Fits the camera to the points with the margin on every side (one point: centred on it at `singleZoom`). While
    // the map has no size yet, the fit waits for its first size.
    void fitPoints(const QList<TransportGeoPoint> &points, int margin, double singleZoom = 15);

    // Takes ownership of the marker; its size is its fixed size (or size hint).
    void addMarker(QWidget *marker, TransportGeoPoint at, Anchor anchor);
    void clearMarkers();
    QList<QWidget *> markers() const;
    void setRoute(const QList<TransportGeoPoint> &points);
    // The attribution as a white chip (the student's map and the picker) or as plain text.
    void setAttributionChip(bool chip) { m_chip = chip; update(); }

    // A control kept at the map's bottom left corner, 10 pixels in (owned by the map).
    void setCornerWidget(QWidget *widget);
    bool drawsTiles() const;
    // Where a point lies on the widget now, and the point under a widget position.
    QPointF pixelOf(const TransportGeoPoint &p) const;
    TransportGeoPoint pointAt(const QPointF &pos) const;
    // The tiles the current view shows at its tile zoom: (x, y) pairs, the view and one row and column around it.
    QList<QPoint> visibleTiles() const;
    int tileZoom() const;

signals:
    void tapped(TransportGeoPoint point);
    void cameraChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Marker
    {
        QPointer<QWidget> widget;
        TransportGeoPoint at;
        Anchor anchor;
    };
    void placeMarkers();
    void zoomAbout(const QPointF &pos, double newZoom);
    void paintTiles(QPainter &p);
    void paintGrid(QPainter &p);
    void paintAttribution(QPainter &p);

    TransportGeoPoint m_centre;
    double m_zoom;
    double m_maxZoom;
    QList<Marker> m_markers;
    QPointer<QWidget> m_corner;
    QList<TransportGeoPoint> m_route;
    std::optional<std::pair<QList<TransportGeoPoint>, std::pair<int, double>>> m_pendingFit;
    QHash<QString, qint64> m_arrived;
    bool m_chip = false;
    bool m_pressed = false;
    bool m_dragging = false;
    QPointF m_pressPos;
    QPointF m_lastPos;
};

// The bus seen from above, turned clockwise by its heading; drawn opaque when active and at 0.72 opacity otherwise.
class SEFTA_APP_EXPORT TransportCarMarker : public QWidget
{
    Q_OBJECT
public:
    explicit TransportCarMarker(double heading, bool active, int box = 56, QWidget *parent = nullptr);
    // A heading that is not finite or is negative counts as 0, otherwise it is taken modulo 360.
    static double normalHeading(double heading);
    // The heading of a reply value: its text as a number, 0 when missing or not a number.
    static double headingOf(const QJsonValue &value);
    double heading() const { return m_heading; }
    bool active() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_heading;
    bool m_active;
};

// A round avatar over a rounded name label (one line, cut with an ellipsis), of a fixed width; a tap runs the
// action when one is given. Green when `near`.
class SEFTA_APP_EXPORT TransportNameMarker : public QWidget
{
    Q_OBJECT
public:
    TransportNameMarker(QWidget *avatar, const QString &name, int width, int height, int labelWidth, bool near = false,
                        std::function<void()> onTap = {}, QWidget *parent = nullptr);
    QString name() const { return m_name; }
    bool isNear() const { return m_near; }
    void tap();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString m_name;
    bool m_near;
    std::function<void()> m_onTap;
};

// The orange location pin of the picker (64 x 64 around a 56 icon).
class SEFTA_APP_EXPORT TransportPinMarker : public QWidget
{
    Q_OBJECT
public:
    explicit TransportPinMarker(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A filled circle of the diameter with a white border and a white person icon (the driver map's student marker).
SEFTA_APP_EXPORT QWidget *transportPersonCircle(int diameter, QRgb fill, QWidget *parent = nullptr);
