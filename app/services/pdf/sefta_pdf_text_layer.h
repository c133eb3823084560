#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class QPDF;

// The text layer of the pages our PDF writer draws, made to read back as the text that was written.
//
// The writer gives every glyph the character the font's map names for it. For Arabic that is the joined presentation
// form of a letter (ﺣ for ح at the start of a word), and for the glyphs the bundled fonts draw in context and no
// character names (the lam and alef of lam-alef, the lam-lam-heh of "الله") nothing at all, so those letters are lost.
// Here each single presentation form reads as its letter again, and every glyph that stands for several letters reads
// as those letters, each in its own share of the glyph's width, in reading order from the right edge, drawn as
// invisible text over the glyph. (One glyph carrying several characters is read by position-ordering readers in the
// wrong order for right-to-left text, which is why the letters get boxes of their own.)
namespace SeftaPdfTextLayer {

// Mends every font of the pages' own content (not of forms drawn on the pages, such as a school's template) and the
// pages' content streams. Throws what libqpdf throws.
SEFTA_APP_EXPORT void mend(QPDF &pdf);

// A ToUnicode map's codes and their texts (both bfchar and bfrange forms), and a map written back.
SEFTA_APP_EXPORT QHash<int, QString> parseToUnicode(const QByteArray &cmap);
SEFTA_APP_EXPORT QByteArray writeToUnicode(const QHash<int, QString> &map);

// The letters one mapped text reads as: a joined presentation form becomes its letter or letters; anything else is
// kept as it is.
SEFTA_APP_EXPORT QString lettersOf(const QString &text);

} // namespace SeftaPdfTextLayer
