/*
 * Turns the bytes of a picked file into a compact JPEG held in memory: decode, shrink, flatten
 * onto white, encode. A failure to read or to write is thrown as a format error, so a returned
 * array holds an encoded picture.
 */
#include "services/schools/school_logo.h"

#include "core/sefta_error.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

QString SchoolLogo::notAnImageMessage()
{
    return QStringLiteral("الملف المختار ليس صورة. اختر صورة بصيغة PNG أو JPG.");
}

QByteArray SchoolLogo::prepare(const QByteArray &fileBytes)
{
    QBuffer input;
    input.setData(fileBytes);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        throw SeftaError::format(notAnImageMessage());

    // Narrower pictures are never enlarged, and the height has no limit of its own: 2000 x 500
    // becomes 1000 x 250, while 800 x 3000 stays.
    if (image.width() > maxWidth)
        image = image.scaledToWidth(maxWidth, Qt::SmoothTransformation);
    // JPEG has no transparency: lay the picture on white.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        // The painter ends with this block, so it has released flat before the writer encodes it.
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
    }

    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(flat))
        throw SeftaError::format(QStringLiteral("تعذر تجهيز الصورة: ") + writer.errorString());
    return out;
}

QString SchoolLogo::prepareBase64(const QByteArray &fileBytes)
{
    return QString::fromLatin1(prepare(fileBytes).toBase64());
}
