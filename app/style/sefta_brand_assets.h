#pragma once

#include "core/sefta_export.h"

#include <QPixmap>
#include <QString>

// The brand images bundled with the program, loaded once.
class SEFTA_APP_EXPORT SeftaBrandAssets
{
public:
    static inline const QString splashMarkPath = QStringLiteral(":/assets/images/sefta_splash_mark.png");
    static inline const QString appIconPath = QStringLiteral(":/assets/images/sefta_app_icon.png");

    // The product mark (transparent ground); a null pixmap when the asset is missing.
    static QPixmap splashMark();
    // The application icon; a null pixmap when the asset is missing.
    static QPixmap appIcon();
};
