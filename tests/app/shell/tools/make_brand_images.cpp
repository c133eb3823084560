// Draws the program's brand images into app/assets/images: the product mark (an open book under a four-pointed star,
// in gold on a transparent ground) and the application icon (the mark on a navy rounded square). Run once when the
// artwork changes: make_brand_images <folder>.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

void drawMark(QPainter &p, const QRectF &box)
{
    p.save();
    p.translate(box.topLeft());
    p.scale(box.width() / 512.0, box.height() / 512.0);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient gold(QPointF(0, 120), QPointF(0, 460));
    gold.setColorAt(0.0, QColor(0xF0, 0xC7, 0x5E));
    gold.setColorAt(1.0, QColor(0xBD, 0x81, 0x20));

    // The two pages of the open book, rising from the spine at the middle.
    for (int side : {-1, 1}) {
        QPainterPath page;
        page.moveTo(256, 300);
        page.cubicTo(256 + side * 60, 262, 256 + side * 140, 256, 256 + side * 200, 276);
        page.lineTo(256 + side * 200, 420);
        page.cubicTo(256 + side * 140, 402, 256 + side * 60, 408, 256, 446);
        page.closeSubpath();
        p.fillPath(page, gold);
        // Three lines of text on each page.
        QPen line(QColor(0x0B, 0x2E, 0x4F, 150), 9, Qt::SolidLine, Qt::RoundCap);
        p.setPen(line);
        for (int i = 0; i < 3; ++i) {
            const double y0 = 318 + i * 30;
            QPainterPath text;
            text.moveTo(256 + side * 34, y0 + 8);
            text.cubicTo(256 + side * 80, y0 - 14, 256 + side * 130, y0 - 18, 256 + side * 172, y0 - 6);
            p.drawPath(text);
        }
    }
    // The spine.
    p.setPen(QPen(QColor(0xF7, 0xE3, 0xA6), 8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(256, 304), QPointF(256, 444));

    // A four-pointed star above the book.
    QRadialGradient amber(QPointF(256, 170), 110);
    amber.setColorAt(0.0, QColor(0xFF, 0xE3, 0x9A));
    amber.setColorAt(1.0, QColor(0xEF, 0x9F, 0x27));
    QPainterPath star;
    const QPointF c(256, 170);
    star.moveTo(c.x(), c.y() - 118);
    star.quadTo(c.x() + 14, c.y() - 14, c.x() + 86, c.y());
    star.quadTo(c.x() + 14, c.y() + 14, c.x(), c.y() + 96);
    star.quadTo(c.x() - 14, c.y() + 14, c.x() - 86, c.y());
    star.quadTo(c.x() - 14, c.y() - 14, c.x(), c.y() - 118);
    star.closeSubpath();
    p.fillPath(star, amber);
    p.restore();
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_brand_images <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);

    QImage mark(512, 512, QImage::Format_ARGB32_Premultiplied);
    mark.fill(Qt::transparent);
    {
        QPainter p(&mark);
        drawMark(p, QRectF(0, 0, 512, 512));
    }
    if (!mark.save(folder + QStringLiteral("/sefta_splash_mark.png")))
        return 1;

    QImage icon(512, 512, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    {
        QPainter p(&icon);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient navy(QPointF(512, 0), QPointF(0, 512));
        navy.setColorAt(0.0, QColor(0x15, 0x5F, 0xA0));
        navy.setColorAt(1.0, QColor(0x0B, 0x2E, 0x4F));
        QPainterPath square;
        square.addRoundedRect(QRectF(16, 16, 480, 480), 108, 108);
        p.fillPath(square, navy);
        p.setPen(QPen(QColor(0xC9, 0xA4, 0x52), 6));
        p.drawPath(square);
        drawMark(p, QRectF(76, 60, 360, 360));
    }
    return icon.save(folder + QStringLiteral("/sefta_app_icon.png")) ? 0 : 1;
}
