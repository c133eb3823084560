#pragma once

// The sizes every screen tool draws a page at (the window's default, its minimum and a large desktop) and the tag
// of a size in the picture's name ("1280x720").

#include <QList>
#include <QSize>
#include <QString>

namespace screens {

inline const QList<QSize> &sizes()
{
    static const QList<QSize> all{QSize(1280, 720), QSize(480, 400), QSize(1920, 1080)};
    return all;
}

inline QString sizeTag(QSize size)
{
    return QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
}

} // namespace screens
