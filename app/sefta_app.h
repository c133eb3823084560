#pragma once

#include "core/sefta_export.h"

#include <QPoint>
#include <QSize>
#include <QString>

// What the host decides about the program's window.
struct SEFTA_APP_EXPORT SeftaHostWindowOptions
{
    QString title = QStringLiteral("Sefta");
    QPoint origin{10, 10};
    QSize size{1280, 720};
    QSize minimumSize{480, 400};
};

// The application's entry point: the host creates nothing itself and hands over its arguments (which the program does
// not read). The program's identity (organisation, product name, version) is set by the host beforehand with the
// static QCoreApplication setters; unset parts get the defaults "Sefta".
SEFTA_APP_EXPORT int seftaRunApplication(int argc, char **argv);
SEFTA_APP_EXPORT int seftaRunApplication(int argc, char **argv, const SeftaHostWindowOptions &window);
