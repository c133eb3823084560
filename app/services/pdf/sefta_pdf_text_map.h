#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QString>

class QPDF;

// The text layer of the generated documents. The PDF writer gives each embedded glyph the character its font's
// character map names for it, so every joined Arabic letter reads as its presentation form (a search for "مدرسة" did
// not find "ﻣﺪرﺳﺔ"). mend() maps the presentation forms to the letters themselves, so text extraction, search and
// copying give ordinary Arabic letters.
namespace SeftaPdfTextMap {

// The glyph-to-text map of a ToUnicode CMap (bfchar and both forms of bfrange).
SEFTA_APP_EXPORT QHash<int, QString> parse(const QByteArray &cmap);
// A ToUnicode CMap for the map.
SEFTA_APP_EXPORT QByteArray write(const QHash<int, QString> &map);
// The letter a presentation form stands for (the text itself when it is not one).
SEFTA_APP_EXPORT QString letters(const QString &text);

// Mends the ToUnicode maps of every embedded font of the document in place.
SEFTA_APP_EXPORT void mend(QPDF &pdf);

} // namespace SeftaPdfTextMap
