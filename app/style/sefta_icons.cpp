#include "style/sefta_icons.h"

#include "style/glyph_drawing.h"

#include "style/sefta_icons_drawing.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

using SeftaGlyph::circle;
using SeftaGlyph::polyline;
using SeftaGlyph::roundedRect;

// An arc of a circle as a path, from `startDeg` sweeping `sweepDeg` (counter-clockwise positive, as QPainterPath).
QPainterPath arc(double cx, double cy, double r, double startDeg, double sweepDeg)
{
    QPainterPath p;
    const QRectF box(cx - r, cy - r, 2 * r, 2 * r);
    p.arcMoveTo(box, startDeg);
    p.arcTo(box, startDeg, sweepDeg);
    return p;
}

} // namespace

void SeftaIcons::paint(QPainter &painter, const QRectF &rect, SeftaIcon icon, const QColor &color, bool mirrored)
{
    SeftaGlyph::enterGrid(painter, rect, mirrored);

    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto stroke = [&](const QPainterPath &path, double width = 2.0) {
        pen.setWidthF(width);
        painter.strokePath(path, pen);
    };
    auto fill = [&](const QPainterPath &path) { painter.fillPath(path, color); };

    switch (icon) {
    case SeftaIcon::Back:
        stroke(polyline({{4, 12}, {20, 12}}));
        stroke(polyline({{14, 6}, {20, 12}, {14, 18}}));
        break;
    case SeftaIcon::Close:
        stroke(polyline({{6, 6}, {18, 18}}));
        stroke(polyline({{18, 6}, {6, 18}}));
        break;
    case SeftaIcon::ChevronStart:
        stroke(polyline({{15, 5.5}, {8.5, 12}, {15, 18.5}}), 2.2);
        break;
    case SeftaIcon::Error: {
        QPainterPath p = circle(12, 12, 10);
        p.addRoundedRect(QRectF(10.8, 6, 2.4, 8), 1.2, 1.2);
        p.addEllipse(QPointF(12, 17.2), 1.4, 1.4);
        p.setFillRule(Qt::OddEvenFill);
        fill(p);
        break;
    }
    case SeftaIcon::CloudOff: {
        QPainterPath cloud = circle(9, 13.5, 4.5).united(circle(14, 10.5, 5.5)).united(circle(18.5, 14.5, 3.5));
        cloud = cloud.united(roundedRect(5, 13.5, 16.5, 5.5, 2.5));
        stroke(cloud, 1.8);
        stroke(polyline({{3, 3}, {21, 21}}), 2.0);
        break;
    }
    case SeftaIcon::Lock:
    case SeftaIcon::LockOpen: {
        QPainterPath body = roundedRect(4.5, 10, 15, 11, 2.5);
        body.addEllipse(QPointF(12, 15), 1.6, 1.6);
        body.setFillRule(Qt::OddEvenFill);
        fill(body);
        QPainterPath shackle;
        if (icon == SeftaIcon::Lock) {
            shackle.moveTo(8, 10);
            shackle.lineTo(8, 7.5);
            shackle.arcTo(QRectF(8, 3.5, 8, 8), 180, -180);
            shackle.lineTo(16, 10);
        } else {
            shackle.moveTo(8, 10);
            shackle.lineTo(8, 6);
            shackle.arcTo(QRectF(8, 2, 8, 8), 180, -180);
            shackle.lineTo(16, 7);
        }
        stroke(shackle, 2.2);
        break;
    }
    case SeftaIcon::Payments: {
        stroke(roundedRect(2.5, 6, 19, 12, 2), 1.8);
        stroke(circle(12, 12, 2.8), 1.8);
        fill(circle(6, 12, 1));
        fill(circle(18, 12, 1));
        break;
    }
    case SeftaIcon::Wallet: {
        stroke(roundedRect(3, 6, 18, 14, 2.5), 1.8);
        stroke(polyline({{5, 6}, {16, 3}, {17, 6}}), 1.6);
        stroke(roundedRect(14, 10.5, 7, 5, 1.5), 1.6);
        fill(circle(16.5, 13, 0.9));
        break;
    }
    case SeftaIcon::Phone: {
        QPainterPath p;
        p.moveTo(6.6, 2.8);
        p.lineTo(9.6, 6.6);
        p.cubicTo(10.0, 7.1, 9.9, 7.8, 9.4, 8.2);
        p.lineTo(8.2, 9.3);
        p.cubicTo(9.4, 12.0, 12.0, 14.6, 14.7, 15.8);
        p.lineTo(15.8, 14.6);
        p.cubicTo(16.2, 14.1, 16.9, 14.0, 17.4, 14.4);
        p.lineTo(21.2, 17.4);
        p.cubicTo(21.7, 17.8, 21.7, 18.5, 21.3, 19.0);
        p.lineTo(19.6, 20.7);
        p.cubicTo(18.9, 21.4, 17.9, 21.6, 17.0, 21.3);
        p.cubicTo(10.2, 19.2, 4.8, 13.8, 2.7, 7.0);
        p.cubicTo(2.4, 6.1, 2.6, 5.1, 3.3, 4.4);
        p.lineTo(5.0, 2.7);
        p.cubicTo(5.5, 2.3, 6.2, 2.3, 6.6, 2.8);
        p.closeSubpath();
        fill(p);
        break;
    }
    case SeftaIcon::Chat: {
        QPainterPath bubble = roundedRect(3, 4, 18, 13, 3.5);
        QPainterPath tail;
        tail.moveTo(15, 16);
        tail.lineTo(18, 21);
        tail.lineTo(19, 15);
        tail.closeSubpath();
        stroke(bubble.united(tail), 1.8);
        fill(circle(8, 10.5, 1.2));
        fill(circle(12, 10.5, 1.2));
        fill(circle(16, 10.5, 1.2));
        break;
    }
    case SeftaIcon::Refresh: {
        stroke(arc(12, 12, 7.5, 60, 290), 2.0);
        const double a = 60.0 * std::numbers::pi / 180.0;
        const QPointF tip(12 + 7.5 * std::cos(a), 12 - 7.5 * std::sin(a));
        stroke(polyline({{tip.x() - 4.5, tip.y() - 1.0}, tip, {tip.x() - 0.6, tip.y() + 4.4}}), 2.0);
        break;
    }
    case SeftaIcon::Logout:
        stroke(polyline({{14, 4}, {19, 4}, {19, 20}, {14, 20}}), 2.0);
        stroke(polyline({{15, 12}, {4, 12}}), 2.0);
        stroke(polyline({{8, 8}, {4, 12}, {8, 16}}), 2.0);
        break;
    case SeftaIcon::School: {
        QPainterPath cap = polyline({{12, 4}, {22.5, 9}, {12, 14}, {1.5, 9}});
        cap.closeSubpath();
        fill(cap);
        QPainterPath band;
        band.moveTo(6, 11.5);
        band.lineTo(6, 16);
        band.cubicTo(8, 18.8, 16, 18.8, 18, 16);
        band.lineTo(18, 11.5);
        stroke(band, 1.9);
        stroke(polyline({{21, 9.7}, {21, 16}}), 1.6);
        fill(circle(21, 16.8, 1.2));
        break;
    }
    case SeftaIcon::Shield: {
        QPainterPath shield;
        shield.moveTo(12, 2.5);
        shield.lineTo(20, 5.5);
        shield.lineTo(20, 11);
        shield.cubicTo(20, 16, 16.5, 19.8, 12, 21.5);
        shield.cubicTo(7.5, 19.8, 4, 16, 4, 11);
        shield.lineTo(4, 5.5);
        shield.closeSubpath();
        stroke(shield, 1.9);
        stroke(polyline({{8.5, 12}, {11, 14.5}, {15.8, 9.5}}), 2.0);
        break;
    }
    case SeftaIcon::Gavel: {
        painter.save();
        painter.translate(10.5, 8.5);
        painter.rotate(45);
        fill(roundedRect(-6, -2.6, 12, 5.2, 1.2));
        fill(roundedRect(-7.2, -3.6, 2.6, 7.2, 0.8));
        fill(roundedRect(4.6, -3.6, 2.6, 7.2, 0.8));
        painter.restore();
        stroke(polyline({{12.5, 12.5}, {20, 20}}), 2.4);
        stroke(polyline({{3, 21}, {12, 21}}), 2.0);
        break;
    }
    case SeftaIcon::Send: {
        QPainterPath plane = polyline({{2.5, 11}, {21.5, 3}, {14.5, 21.5}, {11, 13.5}});
        plane.closeSubpath();
        fill(plane);
        break;
    }
    case SeftaIcon::Info: {
        stroke(circle(12, 12, 9.5), 1.9);
        stroke(polyline({{12, 11}, {12, 17}}), 2.2);
        fill(circle(12, 7.6, 1.3));
        break;
    }
    case SeftaIcon::Person: {
        fill(circle(12, 8, 4));
        QPainterPath body;
        body.moveTo(4, 20.5);
        body.cubicTo(4, 15.5, 8, 13.5, 12, 13.5);
        body.cubicTo(16, 13.5, 20, 15.5, 20, 20.5);
        body.closeSubpath();
        fill(body);
        break;
    }
    case SeftaIcon::Check:
        stroke(polyline({{5, 12.5}, {10, 17.5}, {19.5, 7}}), 2.4);
        break;
    case SeftaIcon::Visibility:
    case SeftaIcon::VisibilityOff: {
        QPainterPath eye;
        eye.moveTo(2, 12);
        eye.cubicTo(5.5, 6, 18.5, 6, 22, 12);
        eye.cubicTo(18.5, 18, 5.5, 18, 2, 12);
        eye.closeSubpath();
        stroke(eye, 1.8);
        fill(circle(12, 12, 3));
        if (icon == SeftaIcon::VisibilityOff)
            stroke(polyline({{4, 4}, {20, 20}}), 2.0);
        break;
    }
    case SeftaIcon::QrCode: {
        for (const QPointF &corner : {QPointF(3, 3), QPointF(14, 3), QPointF(3, 14)}) {
            stroke(roundedRect(corner.x(), corner.y(), 7, 7, 1), 1.8);
            fill(roundedRect(corner.x() + 2.3, corner.y() + 2.3, 2.4, 2.4, 0.4));
        }
        fill(roundedRect(14, 14, 3, 3, 0.4));
        fill(roundedRect(18, 18, 3, 3, 0.4));
        fill(roundedRect(18, 14, 3, 2, 0.4));
        fill(roundedRect(14, 19, 2, 2, 0.4));
        break;
    }
    case SeftaIcon::Save: {
        QPainterPath body = polyline({{4, 4}, {16.5, 4}, {20, 7.5}, {20, 20}, {4, 20}});
        body.closeSubpath();
        stroke(body, 1.9);
        fill(roundedRect(7.5, 4, 8, 5, 0.6));
        stroke(roundedRect(7, 13, 10, 7, 0.8), 1.6);
        break;
    }
    case SeftaIcon::SwitchAccount: {
        fill(circle(9, 8, 3.4));
        QPainterPath body;
        body.moveTo(2.5, 19);
        body.cubicTo(2.5, 14.5, 6, 12.8, 9, 12.8);
        body.cubicTo(12, 12.8, 15.5, 14.5, 15.5, 19);
        body.closeSubpath();
        fill(body);
        stroke(polyline({{15, 5}, {21, 5}}), 1.8);
        stroke(polyline({{19, 3}, {21, 5}, {19, 7}}), 1.8);
        stroke(polyline({{21, 10}, {15, 10}}), 1.8);
        stroke(polyline({{17, 8}, {15, 10}, {17, 12}}), 1.8);
        break;
    }
    case SeftaIcon::PersonAdd: {
        fill(circle(10, 8, 3.8));
        QPainterPath body;
        body.moveTo(2.5, 20);
        body.cubicTo(2.5, 15, 6.5, 13.3, 10, 13.3);
        body.cubicTo(13.5, 13.3, 17.5, 15, 17.5, 20);
        body.closeSubpath();
        fill(body);
        stroke(polyline({{19.5, 6}, {19.5, 12}}), 2.0);
        stroke(polyline({{16.5, 9}, {22.5, 9}}), 2.0);
        break;
    }
    case SeftaIcon::People: {
        fill(circle(8.5, 8, 3.3));
        fill(circle(16, 8.5, 2.8));
        QPainterPath a;
        a.moveTo(2, 19.5);
        a.cubicTo(2, 15, 5.5, 13, 8.5, 13);
        a.cubicTo(11.5, 13, 15, 15, 15, 19.5);
        a.closeSubpath();
        fill(a);
        QPainterPath b;
        b.moveTo(15.8, 13.2);
        b.cubicTo(19, 13.2, 22, 15, 22, 19.5);
        b.lineTo(16.6, 19.5);
        b.cubicTo(16.6, 17, 16.2, 15, 15.8, 13.2);
        b.closeSubpath();
        fill(b);
        break;
    }
    case SeftaIcon::Exit:
        stroke(roundedRect(3.5, 3.5, 11, 17, 1.5), 1.9);
        stroke(polyline({{10, 12}, {21, 12}}), 2.0);
        stroke(polyline({{17.5, 8.5}, {21, 12}, {17.5, 15.5}}), 2.0);
        break;
    case SeftaIcon::Tree:
        stroke(roundedRect(9, 2.5, 6, 5, 1.2), 1.8);
        stroke(roundedRect(2.5, 16, 6, 5, 1.2), 1.8);
        stroke(roundedRect(15.5, 16, 6, 5, 1.2), 1.8);
        stroke(polyline({{12, 7.5}, {12, 11.5}}), 1.8);
        stroke(polyline({{5.5, 16}, {5.5, 11.5}, {18.5, 11.5}, {18.5, 16}}), 1.8);
        break;
    case SeftaIcon::Insights:
        stroke(polyline({{3, 17}, {8.5, 11}, {13, 14.5}, {21, 6}}), 2.0);
        stroke(polyline({{16.5, 6}, {21, 6}, {21, 10.5}}), 2.0);
        stroke(polyline({{3, 21}, {21, 21}}), 1.6);
        break;
    case SeftaIcon::Pdf: {
        QPainterPath page = polyline({{5, 2.5}, {14.5, 2.5}, {19.5, 7.5}, {19.5, 21.5}, {5, 21.5}});
        page.closeSubpath();
        stroke(page, 1.8);
        stroke(polyline({{14.5, 2.5}, {14.5, 7.5}, {19.5, 7.5}}), 1.6);
        fill(roundedRect(3, 12, 13, 6, 1.2));
        break;
    }
    case SeftaIcon::Groups:
        fill(circle(12, 7.5, 3.2));
        fill(circle(5, 9.5, 2.4));
        fill(circle(19, 9.5, 2.4));
        {
            QPainterPath mid;
            mid.moveTo(6.5, 20);
            mid.cubicTo(6.5, 15, 9, 13, 12, 13);
            mid.cubicTo(15, 13, 17.5, 15, 17.5, 20);
            mid.closeSubpath();
            fill(mid);
            QPainterPath left;
            left.moveTo(1, 19);
            left.cubicTo(1, 15.5, 3, 13.8, 5.2, 13.8);
            left.cubicTo(5.6, 15.5, 5.4, 17, 5.4, 19);
            left.closeSubpath();
            fill(left);
            QPainterPath right;
            right.moveTo(23, 19);
            right.cubicTo(23, 15.5, 21, 13.8, 18.8, 13.8);
            right.cubicTo(18.4, 15.5, 18.6, 17, 18.6, 19);
            right.closeSubpath();
            fill(right);
        }
        break;
    case SeftaIcon::Calendar:
        stroke(roundedRect(3, 4.5, 18, 16.5, 2.5), 1.8);
        stroke(polyline({{3, 9.5}, {21, 9.5}}), 1.8);
        stroke(polyline({{8, 2.5}, {8, 6.5}}), 1.8);
        stroke(polyline({{16, 2.5}, {16, 6.5}}), 1.8);
        fill(roundedRect(6.5, 12.5, 3, 3, 0.6));
        fill(roundedRect(10.5, 12.5, 3, 3, 0.6));
        fill(roundedRect(14.5, 12.5, 3, 3, 0.6));
        fill(roundedRect(6.5, 16.5, 3, 3, 0.6));
        break;
    case SeftaIcon::Checklist:
        stroke(polyline({{3, 6.5}, {5, 8.5}, {8.5, 4.5}}), 1.9);
        stroke(polyline({{3, 15.5}, {5, 17.5}, {8.5, 13.5}}), 1.9);
        stroke(polyline({{12, 6.5}, {21, 6.5}}), 1.9);
        stroke(polyline({{12, 15.5}, {21, 15.5}}), 1.9);
        break;
    case SeftaIcon::NotificationAdd: {
        QPainterPath bell;
        bell.moveTo(4, 17.5);
        bell.lineTo(5.5, 15.5);
        bell.lineTo(5.5, 10.5);
        bell.cubicTo(5.5, 6.5, 8, 4, 11.5, 4);
        bell.cubicTo(13, 4, 14, 4.4, 14.8, 5);
        stroke(bell, 1.8);
        QPainterPath right;
        right.moveTo(17.5, 12.5);
        right.lineTo(17.5, 15.5);
        right.lineTo(19, 17.5);
        right.lineTo(4, 17.5);
        stroke(right, 1.8);
        stroke(arc(11.5, 18.5, 2.2, 180, 180), 1.8);
        stroke(polyline({{19, 2.5}, {19, 9.5}}), 1.8);
        stroke(polyline({{15.5, 6}, {22.5, 6}}), 1.8);
        break;
    }
    case SeftaIcon::Presenter:
        stroke(roundedRect(9.5, 3, 12, 9, 1.2), 1.7);
        fill(circle(5.5, 8, 2.6));
        {
            QPainterPath body;
            body.moveTo(1.5, 21);
            body.cubicTo(1.5, 15.5, 3.5, 12.5, 5.5, 12.5);
            body.cubicTo(7.5, 12.5, 9.5, 15.5, 9.5, 21);
            body.closeSubpath();
            fill(body);
        }
        stroke(polyline({{7.5, 13.5}, {12.5, 10}}), 1.7);
        break;
    case SeftaIcon::Bus:
        stroke(roundedRect(4, 3, 16, 15, 3), 1.8);
        stroke(polyline({{4, 11}, {20, 11}}), 1.7);
        stroke(polyline({{4, 6.5}, {20, 6.5}}), 1.5);
        fill(circle(8, 14.5, 1.3));
        fill(circle(16, 14.5, 1.3));
        stroke(polyline({{7, 18}, {7, 21}}), 2.0);
        stroke(polyline({{17, 18}, {17, 21}}), 2.0);
        break;
    case SeftaIcon::SchoolOff:
        stroke(polyline({{3, 21}, {3, 9.5}, {12, 4}, {21, 9.5}, {21, 21}, {3, 21}}), 1.8);
        stroke(roundedRect(9.5, 14, 5, 7, 0.8), 1.6);
        stroke(polyline({{2.5, 2.5}, {21.5, 21.5}}), 2.0);
        break;
    default:
        SeftaIconDrawing::paintOffice(painter, icon, color);
        break;
    }
    painter.restore();
}

QPixmap SeftaIcons::pixmap(SeftaIcon icon, int size, const QColor &color, qreal devicePixelRatio)
{
    return SeftaGlyph::painted(size, devicePixelRatio, [&](QPainter &p, const QRectF &square) { SeftaIcons::paint(p, square, icon, color); });
}

QIcon SeftaIcons::icon(SeftaIcon icon, const QColor &color)
{
    QIcon result;
    for (int size : {16, 20, 24, 32, 48})
        result.addPixmap(pixmap(icon, size, color));
    return result;
}
