/*
 * Draws a group of icons as strokes in one colour. The entry point sets a round-ended pen and no
 * fill, then picks the shapes; the helpers add geometry with whatever pen and brush the painter
 * holds. Coordinates run from about 2.5 to 21.5 around (12, 12), which suits a 24-unit square.
 * Nothing here scales the painter, so the caller sets the transform.
 */
#include "style/sefta_icons_drawing.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

void line(QPainter &p, double x1, double y1, double x2, double y2)
{
    p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
}

// One path instead of separate lines, so the pen's round join shapes the corners. The shape stays
// open unless the caller repeats the first point at the end.
void poly(QPainter &p, std::initializer_list<QPointF> pts)
{
    QPainterPath path;
    bool first = true;
    for (const QPointF &pt : pts) {
        if (first)
            path.moveTo(pt);
        else
            path.lineTo(pt);
        first = false;
    }
    p.drawPath(path);
}

// Both control points of the shoulders lie at bodyTop, so the curve crests three quarters of the
// way up to it: with bodyTop 12 and bottom 20, at y = 14. The path stays open underneath.
void person(QPainter &p, double cx, double headY, double r, double bodyTop, double halfWidth, double bottom)
{
    p.drawEllipse(QPointF(cx, headY), r, r);
    QPainterPath body;
    body.moveTo(cx - halfWidth, bottom);
    body.cubicTo(cx - halfWidth, bodyTop, cx + halfWidth, bodyTop, cx + halfWidth, bottom);
    p.drawPath(body);
}

// r is the reach of the teeth, which stand every 45 degrees on a rim at 0.75 r: with r = 3.5 they
// run from 2.625 to 3.5 from the centre.
void gear(QPainter &p, double cx, double cy, double r)
{
    p.drawEllipse(QPointF(cx, cy), r * 0.45, r * 0.45);
    for (int i = 0; i < 8; ++i) {
        const double a = i * M_PI / 4.0;
        line(p, cx + std::cos(a) * r * 0.75, cy + std::sin(a) * r * 0.75, cx + std::cos(a) * r, cy + std::sin(a) * r);
    }
    p.drawEllipse(QPointF(cx, cy), r * 0.75, r * 0.75);
}

// Mirrored about x = 12, so moving a point on one side needs the same move on the other.
void shield(QPainter &p)
{
    QPainterPath s;
    s.moveTo(12, 2.5);
    s.lineTo(19.5, 5.5);
    s.lineTo(19.5, 11);
    s.cubicTo(19.5, 16, 16, 19.5, 12, 21.5);
    s.cubicTo(8, 19.5, 4.5, 16, 4.5, 11);
    s.lineTo(4.5, 5.5);
    s.closeSubpath();
    p.drawPath(s);
}

void circularArrow(QPainter &p)
{
    QPainterPath a;
    const QRectF box(4.5, 4.5, 15, 15);
    // Angles count counter-clockwise from three o'clock. The arc starts at 60 degrees, near
    // (15.75, 5.5) where the arrowhead sits, and sweeps 290, leaving a 70-degree gap. Without
    // arcMoveTo, arcTo would first draw a line from the path's origin.
    a.arcMoveTo(box, 60);
    a.arcTo(box, 60, 290);
    p.drawPath(a);
    poly(p, {{15.8, 2.8}, {16.5, 6.4}, {12.9, 7.2}});
}

} // namespace

// Changes the painter's pen and brush without restoring them, so a caller that needs the old ones
// saves them first. An icon with no case here draws nothing.
void SeftaIconDrawing::paintOffice(QPainter &p, SeftaIcon icon, const QColor &color)
{
    QPen pen(color, 1.9, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    switch (icon) {
    case SeftaIcon::SystemUpdate:
        p.drawRoundedRect(QRectF(6.5, 2.5, 11, 19), 2, 2);
        line(p, 12, 7, 12, 14);
        poly(p, {{9, 11.5}, {12, 14.5}, {15, 11.5}});
        line(p, 10.5, 18.5, 13.5, 18.5);
        break;
    case SeftaIcon::Link:
        p.drawRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
        p.drawRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
        break;
    case SeftaIcon::Download:
        line(p, 12, 3, 12, 14);
        poly(p, {{7.5, 10}, {12, 14.5}, {16.5, 10}});
        poly(p, {{4, 15}, {4, 20}, {20, 20}, {20, 15}});
        break;
    case SeftaIcon::Apartment:
        p.drawRect(QRectF(5, 3, 9, 18));
        p.drawRect(QRectF(14, 9, 5, 12));
        for (double y : {6.5, 10.5, 14.5}) {
            // A stroke only 0.4 long: the round caps turn it into a dot, a lit window.
            line(p, 7.8, y, 8.2, y);
            line(p, 10.8, y, 11.2, y);
        }
        line(p, 16.3, 13, 16.7, 13);
        line(p, 16.3, 16.5, 16.7, 16.5);
        line(p, 3, 21, 21, 21);
        break;
    case SeftaIcon::Briefcase:
        p.drawRoundedRect(QRectF(3, 7.5, 18, 12.5), 2, 2);
        p.drawRoundedRect(QRectF(8.5, 4, 7, 3.5), 1, 1);
        line(p, 3, 13, 21, 13);
        break;
    case SeftaIcon::Bank:
        poly(p, {{3, 9}, {12, 3.5}, {21, 9}, {3, 9}});
        for (double x : {6.0, 10.0, 14.0, 18.0})
            line(p, x, 11.5, x, 17.5);
        line(p, 3, 20.5, 21, 20.5);
        break;
    case SeftaIcon::SupportAgent: {
        p.drawEllipse(QPointF(12, 11), 5, 5.5);
        QPainterPath band;
        // Starts at the left end, and the negative sweep goes clockwise over the head; a positive
        // one would pass under the chin.
        band.arcMoveTo(QRectF(4.5, 3.5, 15, 15), 180);
        band.arcTo(QRectF(4.5, 3.5, 15, 15), 180, -180);
        p.drawPath(band);
        p.drawRoundedRect(QRectF(3.5, 10, 2.5, 4.5), 1, 1);
        p.drawRoundedRect(QRectF(18, 10, 2.5, 4.5), 1, 1);
        poly(p, {{19.2, 14.5}, {19.2, 17}, {14, 19}});
        break;
    }
    case SeftaIcon::ManageAccounts:
        person(p, 9.5, 7, 3.5, 12, 6, 20);
        gear(p, 18, 16.5, 3.5);
        break;
    case SeftaIcon::Analytics:
        p.drawRoundedRect(QRectF(3, 3, 18, 18), 2.5, 2.5);
        line(p, 8, 16.5, 8, 12);
        line(p, 12, 16.5, 12, 7.5);
        line(p, 16, 16.5, 16, 10);
        break;
    case SeftaIcon::Megaphone:
        poly(p, {{4, 9.5}, {4, 14.5}, {8, 14.5}, {17, 19}, {17, 5}, {8, 9.5}, {4, 9.5}});
        line(p, 8, 9.5, 8, 14.5);
        poly(p, {{7, 14.5}, {8.5, 20}, {10.5, 20}, {10, 15.5}});
        line(p, 19.5, 10, 21, 9);
        line(p, 19.5, 14, 21, 15);
        break;
    case SeftaIcon::Password:
        p.drawEllipse(QPointF(7.5, 12), 4, 4);
        line(p, 11.5, 12, 21, 12);
        line(p, 18, 12, 18, 15.5);
        line(p, 15, 12, 15, 14.5);
        break;
    case SeftaIcon::Restart:
        circularArrow(p);
        break;
    case SeftaIcon::Dashboard:
        p.drawRoundedRect(QRectF(3.5, 3.5, 7, 9), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 3.5, 7, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3.5, 15.5, 7, 5), 1.5, 1.5);
        p.drawRoundedRect(QRectF(13.5, 11.5, 7, 9), 1.5, 1.5);
        break;
    case SeftaIcon::Storage:
        p.drawEllipse(QRectF(4.5, 3, 15, 5));
        poly(p, {{4.5, 5.5}, {4.5, 18.5}});
        poly(p, {{19.5, 5.5}, {19.5, 18.5}});
        {
            // Only the lower half of each ellipse is drawn, from the left end through the bottom
            // to the right, as the front edge of a disk. The sides end at y = 18.5, the middle of
            // the bottom ellipse's box (16 + 2.5).
            QPainterPath mid;
            mid.arcMoveTo(QRectF(4.5, 9.5, 15, 5), 180);
            mid.arcTo(QRectF(4.5, 9.5, 15, 5), 180, 180);
            p.drawPath(mid);
            QPainterPath bottom;
            bottom.arcMoveTo(QRectF(4.5, 16, 15, 5), 180);
            bottom.arcTo(QRectF(4.5, 16, 15, 5), 180, 180);
            p.drawPath(bottom);
        }
        break;
    case SeftaIcon::AdminSettings:
        shield(p);
        gear(p, 12, 11.5, 3.6);
        break;
    case SeftaIcon::Verified:
        shield(p);
        poly(p, {{8.5, 12}, {11, 14.5}, {15.5, 9.5}});
        break;
    case SeftaIcon::Tune:
        line(p, 4, 7, 20, 7);
        line(p, 4, 17, 20, 17);
        // Set after the two lines so that the knobs are filled and cover the line beneath them.
        p.setBrush(color);
        p.drawEllipse(QPointF(9, 7), 2.2, 2.2);
        p.drawEllipse(QPointF(15, 17), 2.2, 2.2);
        break;
    case SeftaIcon::Edit:
        poly(p, {{4, 20}, {4.8, 16}, {15.5, 5.3}, {18.7, 8.5}, {8, 19.2}, {4, 20}});
        line(p, 13.5, 7.3, 16.7, 10.5);
        break;
    case SeftaIcon::Delete:
        line(p, 4, 6.5, 20, 6.5);
        poly(p, {{9.5, 6.5}, {9.5, 3.5}, {14.5, 3.5}, {14.5, 6.5}});
        poly(p, {{6, 6.5}, {7, 20.5}, {17, 20.5}, {18, 6.5}});
        line(p, 10, 10, 10, 17);
        line(p, 14, 10, 14, 17);
        break;
    case SeftaIcon::Add:
        line(p, 12, 5, 12, 19);
        line(p, 5, 12, 19, 12);
        break;
    case SeftaIcon::CheckCircle:
        p.drawEllipse(QPointF(12, 12), 9, 9);
        poly(p, {{8, 12.2}, {10.8, 15}, {16, 9.5}});
        break;
    default:
        break;
    }
}
