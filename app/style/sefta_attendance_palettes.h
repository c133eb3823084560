#pragma once

#include "style/sefta_theme.h"
#include "style/sefta_tones.h"

#include <QRgb>

// The colours of the student attendance pages (the manager's register and its sheets, the monitor's day view, the
// student's own attendance): white cards with the theme's card border, the register's count chips, the monitor's
// notes and status chips. The status colours themselves are the theme's (SeftaTheme::status()).
namespace SeftaAttendancePalette {
inline constexpr QRgb cardGround = SeftaTone::white;
inline constexpr QRgb cardBorder = SeftaTheme::cardBorder;
// The register's dialogs and sheets (the note review, the absent sheet, the alerts).
inline constexpr QRgb sheetGround = SeftaTone::white;
// A student's count of one status in the register's summary.
inline constexpr QRgb countChipGround = SeftaTone::grey95v2;
// The line under each of the monitor's three choices: the muted ink of the theme's field labels.
inline constexpr QRgb choiceNote = SeftaTheme::fieldLabel;
// The text on a filled status chip.
inline constexpr QRgb onStatusChip = SeftaTone::white;
// A record whose status is none of the known ones.
inline constexpr QRgb otherStatus = 0xFF888888;
} // namespace SeftaAttendancePalette
