#pragma once

#include "core/sefta_export.h"

#include <QJsonValue>
#include <QString>

#include <optional>

// Some stored notices carry Arabic text that was written as UTF-8 and later read as Windows-1256, so that every letter
// became two odd characters (ا, the bytes D8 A7, shows as "ط§"). Before a notice's title, message or sender is shown
// it passes through repairLegacyArabicText, which recognises such text and turns it back, up to three times for text
// damaged more than once. Undamaged text comes back unchanged; nothing is written back.
namespace LegacyArabicText {

// The value's text, trimmed (the fallback when the value is missing or null; a blank value gives ""), repaired.
SEFTA_APP_EXPORT QString repair(const QJsonValue &value, const QString &fallback = QString());
// Whether the text carries the marks of the damage: two or more of ط ظ آ â Ã © € ™ œ ڑ, or the pairs "ط§" / "ظ„".
SEFTA_APP_EXPORT bool looksDamaged(const QString &text);
// The text's characters as Windows-1256 bytes, decoded as strict UTF-8; none when a character is outside the code page
// or the bytes are not valid UTF-8.
SEFTA_APP_EXPORT std::optional<QString> decodeWindows1256AsUtf8(const QString &text);

} // namespace LegacyArabicText
