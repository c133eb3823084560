#pragma once

// The sizes of text, in logical pixels, by what the text is; the theme's font (SeftaTheme::font) is asked for one of
// these. Changing one changes every text of its kind, and a larger-text setting would scale this one table.
namespace SeftaTextSize {
inline constexpr int fine = 8;        // the fine print painted over a map: its grid numbers and its attribution
inline constexpr int tiny = 10;       // the count on a small badge, a name or notice painted on a map
inline constexpr int caption = 11;    // a date or note under a line
inline constexpr int small = 12;      // chips, badges, the second line of a figure box, hints
inline constexpr int body = 13;       // lines and labels inside a card, subtitles
inline constexpr int text = 14;       // the default: buttons, field labels, messages
inline constexpr int field = 15;      // typed text, money lines, a dialog's message, a list's heading
inline constexpr int title = 16;      // a card's title, an entry's amount, a screen's lead line
inline constexpr int heading = 17;    // a section's heading, an empty page's title
inline constexpr int emphasis = 18;   // a mark or a total standing out in its row, a table's ⋮
inline constexpr int figure = 19;     // the value of a figure box, a name standing at the top of a home
inline constexpr int glyph = 20;      // a text glyph used as an icon (the ⋮ of a menu)
inline constexpr int notice = 20;     // a page's own large heading, the one message of a full-screen notice
inline constexpr int headline = 22;   // a sign-in card's title, a home's greeting
inline constexpr int screenTitle = 23;  // the title of a full-screen notice (a locked account)
inline constexpr int banner = 24;     // the title in a page's coloured header band, the program's name in a sidebar
inline constexpr int hero = 26;       // the one large line of a screen: the product's name, a number to call, a class
inline constexpr int display = 28;    // the one large figure of a card (a final average)
inline constexpr int grandTotal = 30; // the grand total standing over a summary page's cards
inline constexpr int headCount = 34;  // the one head count a statistics page opens with
inline constexpr int brand = 38;      // the program's name on the sign-in backdrop
} // namespace SeftaTextSize
