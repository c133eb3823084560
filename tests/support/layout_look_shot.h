#pragma once

// SEFTA_SHOT_DIR=<folder> when a page test runs: the page its layout host holds, at the window's default size, is saved
// as <folder>/<name>.png for a look. Nothing is done without it.

#include "page_layout_check.h"

#include <QString>
#include <QWidget>

inline void saveLookShot(const SeftaLayoutHost &host, const QString &name)
{
    const QString dir = qEnvironmentVariable("SEFTA_SHOT_DIR");
    if (dir.isEmpty())
        return;
    host.window()->resize(1280, 720);
    SeftaLayoutCheck::settle();
    host.window()->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}
