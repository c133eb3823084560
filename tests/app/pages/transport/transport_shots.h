#pragma once

#include "app_test_support.h"
#include "page_layout_check.h"

#include <QString>
#include <QWidget>

// With SEFTA_TRANSPORT_SHOTS set to a folder, the transport layout tests also save each page there as a PNG at the
// standard sizes (to look at).
inline void transportShoot(QWidget *page, const QString &name)
{
    const QString folder = qEnvironmentVariable("SEFTA_TRANSPORT_SHOTS");
    if (folder.isEmpty())
        return;
    for (const QSize &size : SeftaLayoutCheck::standardSizes()) {
        page->window()->resize(size);
        apptest::spin(200);
        page->window()->grab().save(QStringLiteral("%1/%2-%3x%4.png").arg(folder, name).arg(size.width()).arg(size.height()));
    }
}
