#pragma once

#include "style/sefta_theme.h"
#include "style/sefta_tones.h"

#include <QRgb>

// The colour roles of the marks pages (the student's marks, the teachers' mark sheets and their files), named by what
// they colour.
namespace SeftaMarksPalette {
inline constexpr QRgb accent = SeftaTheme::seed;              // icons, a quiz's numbered badge
inline constexpr QRgb onAccent = SeftaTone::white;            // text and icons on the accent, the save buttons' icons
inline constexpr QRgb mutedInk = SeftaTone::slate48;          // dates and explanations under a title

// A subject's card on the student's marks page.
inline constexpr QRgb firstTermInk = 0xFF1E63C8;              // the titles of the two terms and of the year
inline constexpr QRgb secondTermInk = SeftaTone::green46;
inline constexpr QRgb yearInk = SeftaTone::orange61;
inline constexpr QRgb averageGround = 0xFFEEF2FF;             // a row that is an average
inline constexpr QRgb finalGround = 0xFFFFF8E1;               // the final result's box
inline constexpr QRgb finalIcon = SeftaTone::amber72;
inline constexpr QRgb raisedInk = 0xFFC62828;                 // a final average a committee decision raised, and the
                                                              // earlier one struck through
inline constexpr QRgb decisionInk = SeftaTone::red31;         // the decision's points and its row's label
inline constexpr QRgb decisionGround = 0xFFFDECEA;
inline constexpr QRgb liveIcon = SeftaTone::green46;          // "updated as the teacher saves"

// The teachers' sheets and files.
inline constexpr QRgb deleteIcon = SeftaTone::red48v2;        // deleting a stored paper or quiz
inline constexpr QRgb chevron = SeftaTone::slate67;           // a stored sheet's row opens it
inline constexpr QRgb errorInk = SeftaTone::red40;            // a file that could not be made: its text and icon
inline constexpr QRgb pdfIcon = SeftaTone::red48v2;
inline constexpr QRgb countGround = SeftaTone::green96;       // a section's student count
inline constexpr QRgb countInk = 0xFF166534;
} // namespace SeftaMarksPalette

// The corners of a highlighted row inside a subject's card (an average, the committee's decision).
namespace SeftaMarksRadius {
inline constexpr int row = 6;
} // namespace SeftaMarksRadius
