#include "style/sefta_brand_assets.h"

#include <QPixmapCache>

namespace {

QPixmap load(const QString &path)
{
    QPixmap pixmap;
    if (!QPixmapCache::find(path, &pixmap)) {
        pixmap.load(path);
        if (!pixmap.isNull())
            QPixmapCache::insert(path, pixmap);
    }
    return pixmap;
}

} // namespace

QPixmap SeftaBrandAssets::splashMark()
{
    return load(splashMarkPath);
}

QPixmap SeftaBrandAssets::appIcon()
{
    return load(appIconPath);
}
