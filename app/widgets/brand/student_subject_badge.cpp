#include "widgets/brand/student_subject_badge.h"

#include "style/glyph_drawing.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

using SeftaGlyph::ellipse;
using SeftaGlyph::polyline;
using SeftaGlyph::roundedRect;

} // namespace

void StudentSubjectGlyph::paint(QPainter &painter, const QRectF &rect, StudentSubjectGroup group, const QColor &color)
{
    SeftaGlyph::enterGrid(painter, rect);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    auto stroke = [&](const QPainterPath &path, double width = 2.0) {
        pen.setWidthF(width);
        painter.strokePath(path, pen);
    };
    auto fill = [&](const QPainterPath &path) { painter.fillPath(path, color); };
    const auto openBook = [&] {
        stroke(polyline({{12, 7}, {12, 19}}));
        stroke(polyline({{12, 7}, {8, 5.5}, {3, 6}, {3, 18}, {8, 17.5}, {12, 19}, {16, 17.5}, {21, 18}, {21, 6}, {16, 5.5}, {12, 7}}));
    };

    using G = StudentSubjectGroup;
    switch (group) {
    case G::BaathCrimes: {
        painter.save();
        painter.translate(10.5, 8.5);
        painter.rotate(45);
        fill(roundedRect(-6, -2.6, 12, 5.2, 1.2));
        fill(roundedRect(-7.2, -3.6, 2.6, 7.2, 0.8));
        fill(roundedRect(4.6, -3.6, 2.6, 7.2, 0.8));
        painter.restore();
        stroke(polyline({{12.5, 12.5}, {20, 20}}), 2.4);
        stroke(polyline({{3, 21}, {12, 21}}));
        break;
    }
    case G::Geology:   // layered ground under a peak
        stroke(polyline({{3, 14}, {9, 5}, {13, 11}, {15.5, 8}, {21, 14}}));
        stroke(polyline({{3, 17.5}, {21, 17.5}}));
        stroke(polyline({{3, 21}, {21, 21}}));
        break;
    case G::SocialStudies:
        stroke(ellipse(12, 7.5, 3, 3));
        stroke(ellipse(5.5, 10, 2.2, 2.2), 1.8);
        stroke(ellipse(18.5, 10, 2.2, 2.2), 1.8);
        stroke(polyline({{6.5, 20}, {6.5, 18}, {8, 14.5}, {12, 13.5}, {16, 14.5}, {17.5, 18}, {17.5, 20}}));
        stroke(polyline({{2, 19}, {2.5, 16}, {4.5, 14.5}}), 1.8);
        stroke(polyline({{22, 19}, {21.5, 16}, {19.5, 14.5}}), 1.8);
        break;
    case G::Geography:
        stroke(ellipse(12, 12, 9, 9));
        stroke(ellipse(12, 12, 4, 9), 1.6);
        stroke(polyline({{3, 12}, {21, 12}}), 1.6);
        break;
    case G::History:   // a scroll with a quill
        stroke(polyline({{6, 4}, {17, 4}, {17, 18}, {9, 20}, {6, 20}, {6, 4}}));
        stroke(polyline({{9, 8.5}, {14, 8.5}}), 1.6);
        stroke(polyline({{9, 12}, {14, 12}}), 1.6);
        stroke(polyline({{21, 6}, {13, 16}}), 1.6);
        break;
    case G::Reading:
    case G::Other:
        openBook();
        break;
    case G::Islamic:   // a dome over a building
        stroke(polyline({{4, 21}, {20, 21}}));
        stroke(polyline({{5, 21}, {5, 13}, {19, 13}, {19, 21}}));
        {
            QPainterPath dome;
            dome.moveTo(6.5, 13);
            dome.cubicTo(6.5, 7.5, 17.5, 7.5, 17.5, 13);
            stroke(dome);
        }
        stroke(polyline({{12, 7.5}, {12, 4}}), 1.6);
        stroke(polyline({{10.5, 21}, {10.5, 17}, {13.5, 17}, {13.5, 21}}), 1.6);
        break;
    case G::Arabic:   // a letter with a tick under it
        stroke(polyline({{3, 12}, {7, 3}, {11, 12}}));
        stroke(polyline({{4.6, 8.5}, {9.4, 8.5}}), 1.8);
        stroke(polyline({{12, 17}, {15, 20}, {21, 13}}));
        break;
    case G::English:   // two letters of speech
        stroke(roundedRect(3, 4, 12, 9, 2));
        stroke(polyline({{6, 13}, {6, 16}, {9, 13}}), 1.6);
        stroke(roundedRect(11, 11, 10, 8, 2));
        stroke(polyline({{18, 19}, {18, 21.5}, {15.5, 19}}), 1.6);
        break;
    case G::Kurdish:   // a speaking head
        stroke(ellipse(9, 9, 3.5, 3.5));
        stroke(polyline({{3, 20}, {3.5, 17}, {6, 15}, {12, 15}, {14.5, 17}, {15, 20}}));
        stroke(polyline({{16.5, 6.5}, {18, 9}, {16.5, 11.5}}), 1.6);
        stroke(polyline({{19.5, 4.5}, {21.5, 9}, {19.5, 13.5}}), 1.6);
        break;
    case G::Mathematics:   // a calculator
        stroke(roundedRect(5, 2.5, 14, 19, 2.5));
        stroke(roundedRect(8, 5.5, 8, 3.5, 0.8), 1.6);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                fill(ellipse(8.5 + 3.5 * c, 12.5 + 3 * r, 1, 1));
        break;
    case G::Biology:   // a cell with its nucleus
        stroke(ellipse(12, 12, 9, 7));
        fill(ellipse(13.5, 11, 2.6, 2.6));
        fill(ellipse(7.5, 14, 1, 1));
        fill(ellipse(16.5, 15.5, 0.9, 0.9));
        break;
    case G::Chemistry:   // a flask
        stroke(polyline({{9.5, 3}, {14.5, 3}}));
        stroke(polyline({{10, 3}, {10, 9}, {4.5, 19}, {5.5, 21}, {18.5, 21}, {19.5, 19}, {14, 9}, {14, 3}}));
        stroke(polyline({{7, 15}, {17, 15}}), 1.6);
        break;
    case G::Physics:   // a bolt
        fill(polyline({{13.5, 2}, {5, 13.5}, {11, 13.5}, {9.5, 22}, {19, 9.5}, {13, 9.5}, {13.5, 2}}));
        break;
    case G::Science:   // a beaker with bubbles
        stroke(polyline({{5, 4}, {19, 4}}));
        stroke(polyline({{6.5, 4}, {6.5, 19}, {8.5, 21}, {15.5, 21}, {17.5, 19}, {17.5, 4}}));
        stroke(polyline({{6.5, 13}, {17.5, 13}}), 1.6);
        fill(ellipse(10, 16.5, 1.2, 1.2));
        fill(ellipse(14, 17.5, 1, 1));
        break;
    case G::Computing:   // a screen on a stand
        stroke(roundedRect(2.5, 4, 19, 12.5, 1.8));
        stroke(polyline({{12, 16.5}, {12, 20}}));
        stroke(polyline({{7.5, 20.5}, {16.5, 20.5}}));
        break;
    case G::Economics:   // a rising chart
        stroke(polyline({{3, 3}, {3, 21}, {21, 21}}));
        stroke(polyline({{6, 16}, {10, 11}, {13.5, 14}, {20, 6}}));
        stroke(polyline({{16, 6}, {20, 6}, {20, 10}}));
        break;
    case G::Philosophy: {   // a head in profile with a thought
        QPainterPath head;
        head.moveTo(8, 21);
        head.lineTo(8, 17);
        head.cubicTo(3, 14, 3.5, 3, 12, 3);
        head.cubicTo(18, 3, 20.5, 7.5, 19.5, 11);
        head.lineTo(21, 14);
        head.lineTo(18.5, 14);
        head.lineTo(18.5, 17.5);
        head.lineTo(15, 17.5);
        head.lineTo(15, 21);
        stroke(head);
        stroke(ellipse(12, 9.5, 2.6, 2.6), 1.6);
        break;
    }
    case G::Patriotic:   // a flag
        stroke(polyline({{5, 22}, {5, 3}}));
        stroke(polyline({{5, 4}, {9, 3}, {13, 5}, {19, 4}, {19, 13}, {13, 14}, {9, 12}, {5, 13}}));
        break;
    case G::Art: {   // a palette
        QPainterPath palette;
        palette.moveTo(12, 3);
        palette.cubicTo(5.5, 3, 2.5, 8, 3, 12.5);
        palette.cubicTo(3.5, 18.5, 8.5, 21, 12, 21);
        palette.cubicTo(14, 21, 14.5, 19.5, 13.5, 18);
        palette.cubicTo(12.5, 16.5, 13.5, 15, 15.5, 15);
        palette.lineTo(17.5, 15);
        palette.cubicTo(19.5, 15, 21, 13.5, 21, 11);
        palette.cubicTo(21, 6.5, 17, 3, 12, 3);
        stroke(palette);
        fill(ellipse(7.5, 11, 1.4, 1.4));
        fill(ellipse(10, 7, 1.4, 1.4));
        fill(ellipse(15, 7, 1.4, 1.4));
        break;
    }
    case G::Sports:   // a ball
        stroke(ellipse(12, 12, 9, 9));
        fill(polyline({{12, 8.5}, {15.3, 10.9}, {14, 14.8}, {10, 14.8}, {8.7, 10.9}, {12, 8.5}}));
        stroke(polyline({{12, 8.5}, {12, 3}}), 1.4);
        stroke(polyline({{15.3, 10.9}, {20.5, 9.3}}), 1.4);
        stroke(polyline({{14, 14.8}, {17.2, 19.3}}), 1.4);
        stroke(polyline({{10, 14.8}, {6.8, 19.3}}), 1.4);
        stroke(polyline({{8.7, 10.9}, {3.5, 9.3}}), 1.4);
        break;
    case G::Vocational:   // a wrench
        stroke(polyline({{4, 20}, {13, 11}}), 3.0);
        {
            QPainterPath head;
            head.moveTo(13, 11);
            head.cubicTo(11.5, 7, 14.5, 3, 18.5, 3.5);
            head.lineTo(16, 6.5);
            head.lineTo(17.5, 8.5);
            head.lineTo(20.5, 6);
            head.cubicTo(21, 10, 17, 12.5, 13, 11);
            stroke(head);
        }
        break;
    case G::Music:   // a note
        stroke(polyline({{15, 17}, {15, 3.5}, {20, 6}}));
        fill(ellipse(12, 17.5, 3.4, 2.6));
        break;
    case G::Environment: {   // a leaf
        QPainterPath leaf;
        leaf.moveTo(4, 20);
        leaf.cubicTo(3, 10, 10, 4, 20, 4);
        leaf.cubicTo(20.5, 14, 14, 20, 4, 20);
        stroke(leaf);
        stroke(polyline({{4, 20}, {14, 10}}), 1.6);
        break;
    }
    case G::HumanRights:   // a pair of scales
        stroke(polyline({{12, 3}, {12, 21}}));
        stroke(polyline({{7, 21}, {17, 21}}));
        stroke(polyline({{4, 6}, {20, 6}}));
        stroke(polyline({{4, 6}, {1.5, 13}, {6.5, 13}, {4, 6}}), 1.6);
        stroke(polyline({{20, 6}, {17.5, 13}, {22.5, 13}, {20, 6}}), 1.6);
        break;
    }
    painter.restore();
}

QPixmap StudentSubjectGlyph::pixmap(StudentSubjectGroup group, int size, const QColor &color, qreal devicePixelRatio)
{
    return SeftaGlyph::painted(size, devicePixelRatio,
                               [&](QPainter &p, const QRectF &square) { paint(p, square, group, color); });
}

StudentSubjectBadge::StudentSubjectBadge(const QString &subjectName, int size, QWidget *parent)
    : QWidget(parent), m_visual(studentSubjectVisual(subjectName)), m_size(size)
{
    setObjectName(QStringLiteral("subjectBadge"));
    setFixedSize(size, size);
}

void StudentSubjectBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = QColor::fromRgba(m_visual.color);
    QColor tint = color;
    tint.setAlphaF(0.10f);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, m_size, m_size), 0.34 * m_size, 0.34 * m_size);
    p.fillPath(square, tint);
    const double glyph = 0.54 * m_size;
    StudentSubjectGlyph::paint(p, QRectF((m_size - glyph) / 2, (m_size - glyph) / 2, glyph, glyph), m_visual.group, color);
}

#include "moc_student_subject_badge.cpp"
