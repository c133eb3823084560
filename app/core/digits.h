#pragma once

#include "core/sefta_export.h"

#include <QChar>
#include <QString>

// Decimal digits as the program's input accepts them: ASCII "0"-"9", the Arabic-Indic digits U+0660..U+0669
// and the Persian (extended Arabic-Indic) digits U+06F0..U+06F9. Number fields, phone numbers and the
// numbering of class lists read all three the same way.
namespace digits {

inline bool isArabicIndic(char32_t u) { return (u >= 0x0660 && u <= 0x0669) || (u >= 0x06F0 && u <= 0x06F9); }
inline bool isAscii(char32_t u) { return u >= u'0' && u <= u'9'; }
inline bool isAccepted(char32_t u) { return isAscii(u) || isArabicIndic(u); }
inline bool isAccepted(QChar c) { return isAccepted(char32_t(c.unicode())); }

// The value 0..9 of an accepted digit, -1 for any other character.
SEFTA_APP_EXPORT int valueOf(QChar c);

// The text with every Arabic-Indic and Persian digit replaced by its ASCII digit; everything else stays.
SEFTA_APP_EXPORT QString toAscii(const QString &text);

// Only the accepted digits of the text, as ASCII digits (and "+" when keepPlus is set), in their order.
SEFTA_APP_EXPORT QString asciiDigitsOnly(const QString &text, bool keepPlus = false);

} // namespace digits
