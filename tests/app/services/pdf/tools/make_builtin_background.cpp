// Draws the built-in page background (assets/images/sefta_pdf_background.png): the stationery of documents whose
// school has no template of their own. An A4 page at 144 dpi: a header band with the program's name, a footer rule
// and a light frame, leaving the content box (145 pt from the top, 70 pt from the bottom, 55 pt at the sides) clear.
// Run: make_builtin_background <fonts folder> <output.png>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString fonts = QString::fromLocal8Bit(argv[1]);
    const int regularId = QFontDatabase::addApplicationFont(fonts + QStringLiteral("/NotoNaskhArabic-Regular.ttf"));
    QFontDatabase::addApplicationFont(fonts + QStringLiteral("/NotoNaskhArabic-Bold.ttf"));
    const QString family = QFontDatabase::applicationFontFamilies(regularId).value(0);
    if (family.isEmpty())
        return 3;

    const double scale = 2.0; // 144 dpi: two pixels per point
    QImage image(1191, 1684, QImage::Format_RGB32);
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(5669);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(scale, scale);
    const QColor brand(0x7C, 0x3A, 0xED);
    const double w = 595.2756, h = 841.8898;

    // Top band.
    QLinearGradient band(0, 0, w, 0);
    band.setColorAt(0, brand);
    band.setColorAt(1, QColor(0xA7, 0x8B, 0xFA));
    p.fillRect(QRectF(0, 0, w, 10), band);

    // Name and line under it.
    QFont title(family);
    title.setPixelSize(30);
    title.setBold(true);
    p.setFont(title);
    p.setPen(brand);
    p.drawText(QRectF(0, 30, w, 50), Qt::AlignCenter, QStringLiteral("سفتة"));
    QFont sub(family);
    sub.setPixelSize(12);
    p.setFont(sub);
    p.setPen(QColor(0x55, 0x55, 0x66));
    p.drawText(QRectF(0, 78, w, 24), Qt::AlignCenter, QStringLiteral("نظام إدارة المدارس"));
    p.setPen(QPen(QColor(0xC4, 0xB5, 0xFD), 1.2));
    p.drawLine(QPointF(55, 120), QPointF(w - 55, 120));

    // Frame around the content.
    p.setPen(QPen(QColor(0xE4, 0xDD, 0xFB), 0.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(28, 132, w - 56, h - 132 - 52), 8, 8);

    // Faint mark in the middle of the page.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x7C, 0x3A, 0xED, 10));
    p.drawEllipse(QPointF(w / 2, h / 2 + 20), 150, 150);

    // Footer.
    p.setPen(QPen(QColor(0xC4, 0xB5, 0xFD), 1.0));
    p.drawLine(QPointF(55, h - 40), QPointF(w - 55, h - 40));
    p.fillRect(QRectF(0, h - 6, w, 6), band);
    p.end();
    return image.save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 4;
}
