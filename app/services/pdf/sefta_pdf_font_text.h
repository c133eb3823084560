#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QString>

// The text layer of the PDFs the program writes. The PDF writer maps each glyph it embeds back to the first
// character whose entry in the face's character map names that glyph. Glyphs that only shaping produces (the
// contextual forms, the parts of lam-alef, the word "الله" and other ligatures) have no such entry, so they were
// written without text, and the others come back as presentation forms ("ﺣﺴﺎﺑﺎت") instead of letters.
//
// The mend has two halves. `textMappedFace` makes the copy of a bundled face that documents are set in: the same
// glyphs, metrics and shaping tables, and a character map that also reaches every glyph the substitution tables
// (GSUB) lead to from a character, through a private-use code point that stands for that glyph's letters. The
// writer then maps those glyphs to the private-use points, and `toUnicodeMap` (run on every ToUnicode map of a
// written file) turns them, and every presentation form, back into the letters in logical order.
namespace SeftaPdfFontText {

// A copy of a TrueType face (sfnt bytes) with the extended character map, its family renamed to `family` (so it
// never stands in for the face of the screens, which is registered under its own name); the PostScript name stays.
// Throws SeftaError (state) when the face cannot be read.
SEFTA_APP_EXPORT QByteArray textMappedFace(const QByteArray &face, const QString &family);

// The letters that the text of one glyph stands for: private-use points given out by textMappedFace become their
// letters, Arabic presentation forms their letters (compatibility decomposition), everything else stays.
SEFTA_APP_EXPORT QString logicalText(const QString &mapped);

// A ToUnicode CMap with every destination passed through logicalText, written as bfchar entries; the code space
// stays. Throws SeftaError (state) when the map cannot be read.
SEFTA_APP_EXPORT QByteArray toUnicodeMap(const QByteArray &cmap);

} // namespace SeftaPdfFontText
