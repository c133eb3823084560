#pragma once

// A PNG file of one colour, as the bytes a person would pick from disk.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

inline QByteArray pngBytes(QSize size, const QColor &fill, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    image.fill(fill);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
