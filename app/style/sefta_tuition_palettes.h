#pragma once

#include "style/sefta_feature_palettes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"

#include <QRgb>

// The colour roles of the tuition pages (accounts folder, payments, day register, refunds, fee settings), named by
// what they colour. The folder's student cards share most of them (SeftaAccountCardPalette), so those are taken from
// there and a change of one changes both.
namespace SeftaTuitionPalette {
// Surfaces.
inline constexpr QRgb pageGround = SeftaAccountCardPalette::pageGround;   // the backdrop of the list pages
inline constexpr QRgb cardGround = SeftaAccountCardPalette::cardGround;
inline constexpr QRgb cardBorder = SeftaAccountCardPalette::cardBorder;   // also the rule inside a figure box
inline constexpr QRgb tileGround = 0xFFF9FAFB;                            // a figure tile inside a card

// Text and icons.
inline constexpr QRgb ink = SeftaAccountCardPalette::actionInk;           // titles, amounts, the back arrow
inline constexpr QRgb secondaryInk = SeftaTone::slate35;                  // labels, lines under a title, messages
inline constexpr QRgb mutedInk = SeftaAccountCardPalette::mutedInk;       // hints, subtitles, a chip's remove cross
inline constexpr QRgb faintInk = SeftaAccountCardPalette::disabledInk;    // chevrons, the empty folder's icon
inline constexpr QRgb toolInk = SeftaTone::slate27v2;                     // a period chip's text, the refresh icon

// Buttons and chips.
inline constexpr QRgb accent = SeftaTheme::seed;                          // filled buttons, icons of the summary
inline constexpr QRgb onAccent = SeftaTone::white;                        // text and icons on a filled button
inline constexpr QRgb dayAccent = SeftaTone::teal44;                      // the day register's buttons and icons
inline constexpr QRgb controlBorder = SeftaAccountCardPalette::actionBorder;
inline constexpr QRgb hoverBorder = SeftaAccountCardPalette::hoverBorder;
inline constexpr QRgb disabledInk = SeftaAccountCardPalette::disabledInk;
inline constexpr QRgb disabledFill = SeftaTone::slate85v2;                // a filled button while it cannot be used
inline constexpr QRgb quietGround = SeftaTone::grey96;                    // a disabled outlined button, an amount chip
inline constexpr QRgb selectedGround = 0xFFEDE9FE;                        // the amount chip being edited
inline constexpr QRgb checkedGround = 0xFFEBE9FE;                         // the chosen period chip
inline constexpr QRgb checkedBorder = 0xFF7A5AF8;
inline constexpr QRgb checkedInk = 0xFF5925DC;

// States of money and records.
inline constexpr QRgb errorInk = SeftaAccountCardPalette::dangerInk;      // failures, returned students, deletion lines
inline constexpr QRgb errorGround = SeftaAccountCardPalette::dangerGround; // a form's warning note
inline constexpr QRgb deletedInk = SeftaAccountCardPalette::deleteIcon;   // deleted and refunded amounts, money out
inline constexpr QRgb deletedGround = 0xFFFEE4E2;                         // the badge and tag of such an entry
inline constexpr QRgb paidInk = SeftaAccountCardPalette::restoreInk;      // money in, paid chips, nothing pending
inline constexpr QRgb paidGround = 0xFFECFDF3;
inline constexpr QRgb pendingInk = SeftaAccountCardPalette::bannerInk;    // waiting students, money still due, refunds
inline constexpr QRgb pendingGround = 0xFFFFFCF5;                         // the waiting students' section
inline constexpr QRgb pendingBorder = 0xFFFEDF89;
inline constexpr QRgb benefitInk = checkedInk;                            // what a refund leaves to the school
inline constexpr QRgb benefitGround = SeftaTone::violet96;                // also the ground of a payment's badge

// The student's own payments page.
inline constexpr QRgb infoGround = 0xFFEFF8FF;                            // the read-only note
inline constexpr QRgb infoBorder = 0xFFB2DDFF;
inline constexpr QRgb infoInk = SeftaTone::blue42;                        // its icon, the due dates' icon, the paid tile
inline constexpr QRgb feeInk = toolInk;                                   // the fee tile
inline constexpr QRgb reminderGround = SeftaAccountCardPalette::bannerGround;
inline constexpr QRgb reminderBorder = 0xFFFEC84B;
inline constexpr QRgb reminderIcon = pendingInk;
inline constexpr QRgb reminderInk = SeftaTone::orange36;

// The accents of the folder's choice cards.
inline constexpr QRgb gradeAccent = SeftaTone::amber72;
inline constexpr QRgb deletedGradeAccent = errorInk;
inline constexpr QRgb sectionAccent = SeftaTone::sky48;
inline constexpr QRgb noSectionAccent = SeftaTone::amber56;
inline constexpr QRgb noneAccent = faintInk;                              // "no grades yet"
inline constexpr QRgb refundSchoolAccent = SeftaTone::orange59;
} // namespace SeftaTuitionPalette
