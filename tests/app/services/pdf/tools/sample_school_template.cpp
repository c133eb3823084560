#include "sample_school_template.h"

#include "services/pdf/sefta_pdf_fonts.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

QByteArray sampleSchoolTemplate()
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter p(&writer);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor green(0x0f, 0x76, 0x6e);
        p.fillRect(QRectF(0, 0, 595, 110), green);
        p.setPen(Qt::white);
        p.setFont(SeftaPdfFonts::font(22, true));
        p.drawText(QRectF(0, 18, 595, 50), Qt::AlignCenter, QStringLiteral("مدرسة النور الأهلية"));
        p.setFont(SeftaPdfFonts::font(11));
        p.drawText(QRectF(0, 62, 595, 30), Qt::AlignCenter, QStringLiteral("بغداد - الكرادة  |  07700000000"));
        p.setPen(QPen(green, 2));
        p.drawRect(QRectF(20, 125, 555, 680));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 118, 110, 20));
        p.drawEllipse(QPointF(297, 460), 160, 160);
        p.fillRect(QRectF(0, 822, 595, 20), green);
    }
    return buffer.data();
}
