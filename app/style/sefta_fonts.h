#pragma once

#include "core/sefta_export.h"

#include <QString>

// The faces bundled with the program (application resources under :/assets/fonts): Noto Naskh Arabic, regular and
// bold, for Arabic text, and Noto Sans, regular and bold, for the Latin letters and punctuation that the Naskh face has
// no glyphs for. Screens never depend on the fonts installed on the machine.
class SEFTA_APP_EXPORT SeftaFonts
{
public:
    // Registers the four faces with the application's font database, once per process. Returns an empty text on
    // success, else the Arabic reason (a missing or unreadable face), which the entry point shows as its start error.
    // Needs a QGuiApplication.
    static QString registerBundled();

    // Whether registerBundled() has succeeded in this process.
    static bool registered();
};
