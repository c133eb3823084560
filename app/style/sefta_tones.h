/*
 * Holds the shared colour table as compile-time constants packed 0xAARRGGBB, so the top byte is
 * the opacity: 0xFF paints solid, 0x00 paints nothing. Palettes such as SeftaTransportPalette give
 * these constants a role and initialise their own constexpr values from them, so an edit here
 * reaches those roles after a rebuild, not at run time. A palette value written as its own
 * literal, like SeftaTuitionPalette::tileGround, does not follow this table. Families are kept
 * apart, with tones rising inside a group.
 */
#pragma once

#include <QRgb>

// The colours the pages paint with, each named once: its hue family and its tone, the CIE L* lightness of the theme's
// tonal palettes (0 black, 100 white); a name ending in aNN is that colour at NN % opacity, and vN tells apart two
// colours that round to the same name. These are the light values; a dark or high-contrast palette is this one table
// with other values. Pages name a colour by the tone it has here, or by a theme role (SeftaTheme::colorScheme(),
// SeftaTheme::status()) where the colour is one; no colour is written in a page.
namespace SeftaTone {
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
// Fully transparent yet still white in its colour bytes, which matters to code that drops the
// alpha: QColor's constructor from a QRgb ignores it and would give solid white. Translucent
// entries need QColor::fromRgba.
inline constexpr QRgb whitea0 = 0x00FFFFFF;
// The percentage is the top byte over 255, rounded: 0x10 is 16, and 16 / 255 is 6.3 %, hence a6.
inline constexpr QRgb whitea6 = 0x10FFFFFF;
inline constexpr QRgb whitea10 = 0x19FFFFFF;
inline constexpr QRgb whitea12 = 0x1EFFFFFF;
inline constexpr QRgb whitea15 = 0x26FFFFFF;
inline constexpr QRgb whitea18 = 0x2EFFFFFF;
inline constexpr QRgb whitea20 = 0x33FFFFFF;
inline constexpr QRgb whitea22 = 0x38FFFFFF;
inline constexpr QRgb whitea28 = 0x47FFFFFF;
inline constexpr QRgb whitea47 = 0x78FFFFFF;
inline constexpr QRgb whitea55 = 0x8CFFFFFF;
inline constexpr QRgb whitea60 = 0x99FFFFFF;
inline constexpr QRgb whitea70 = 0xB2FFFFFF;
inline constexpr QRgb whitea72 = 0xB7FFFFFF;
inline constexpr QRgb whitea78 = 0xC8FFFFFF;
inline constexpr QRgb whitea80 = 0xCCFFFFFF;
inline constexpr QRgb whitea85 = 0xD8FFFFFF;
inline constexpr QRgb whitea86 = 0xDBFFFFFF;
inline constexpr QRgb whitea88 = 0xE0FFFFFF;
inline constexpr QRgb whitea90 = 0xE5FFFFFF;
inline constexpr QRgb whitea95 = 0xF2FFFFFF;

// Rounding hides small differences: 0x0F is 15 / 255, or 5.9 %, so this is also a6 although
// whitea6 uses 0x10. Copy the byte, not the percentage, when two tints must match.
inline constexpr QRgb blacka6 = 0x0F000000;
inline constexpr QRgb blacka7 = 0x12000000;
inline constexpr QRgb blacka11 = 0x1C000000;
inline constexpr QRgb blacka43 = 0x6E000000;
inline constexpr QRgb blacka59 = 0x96000000;

// For a neutral grey the tone follows from one channel: 0x9E is 158 / 255, about 0.62, which is
// 0.34 in linear light and gives L* 65.
inline constexpr QRgb grey65 = 0xFF9E9E9E;
inline constexpr QRgb grey85 = 0xFFD1D5DB;
inline constexpr QRgb grey87 = 0xFFD5D9E0;
inline constexpr QRgb grey89 = 0xFFE0E0E0;
inline constexpr QRgb grey92 = 0xFFE4E7EC;
inline constexpr QRgb grey95 = 0xFFEEF0F4;
// Two steps more blue and one more green than grey95, too little to move the rounded tone, so the
// suffix keeps them apart.
inline constexpr QRgb grey95v2 = 0xFFEEF1F6;
inline constexpr QRgb grey96 = 0xFFF2F4F7;
inline constexpr QRgb grey97 = 0xFFF3F6FB;
inline constexpr QRgb grey97v2 = 0xFFF5F5F5;
inline constexpr QRgb grey97v3 = 0xFFF7F5F0;
inline constexpr QRgb grey98 = 0xFFF5F9FC;
inline constexpr QRgb grey98v2 = 0xFFF6F8FB;
inline constexpr QRgb grey98v3 = 0xFFF6F8FC;
inline constexpr QRgb grey98v4 = 0xFFF7F8FA;
inline constexpr QRgb grey98v5 = 0xFFF8FAFC;
inline constexpr QRgb grey99 = 0xFFF8FCFF;

inline constexpr QRgb slate8 = 0xFF101828;
inline constexpr QRgb slate16 = 0xFF1D2939;
inline constexpr QRgb slate16v2 = 0xFF1E293B;
inline constexpr QRgb slate16v3 = 0xFF1F2937;
inline constexpr QRgb slate19 = 0xFF2B2F36;
inline constexpr QRgb slate27 = 0xFF334155;
inline constexpr QRgb slate27v2 = 0xFF344054;
inline constexpr QRgb slate35 = 0xFF475467;
inline constexpr QRgb slate36 = 0xFF475569;
inline constexpr QRgb slate36v2 = 0xFF4B5563;
inline constexpr QRgb slate47 = 0xFF667085;
inline constexpr QRgb slate48 = 0xFF6B7280;
inline constexpr QRgb slate66 = 0xFF94A3B8;
inline constexpr QRgb slate66v2 = 0xFF98A2B3;
inline constexpr QRgb slate67 = 0xFF9AA3B2;
inline constexpr QRgb slate67v2 = 0xFF9CA3AF;
// SeftaTransportPalette pairs this as the map grid with grey89 as the map ground; the 11 tones
// between them are what makes the lines visible.
inline constexpr QRgb slate78 = 0xFFB8C2CF;
inline constexpr QRgb slate85 = 0xFFCBD5E1;
inline constexpr QRgb slate85v2 = 0xFFD0D5DD;

inline constexpr QRgb red31 = 0xFF8E1B1B;
inline constexpr QRgb red40 = 0xFFB3261E;
inline constexpr QRgb red40v2 = 0xFFB42318;
inline constexpr QRgb red40v3 = 0xFFB91C1C;
inline constexpr QRgb red45 = 0xFFC0392B;
inline constexpr QRgb red46 = 0xFFBC4050;
inline constexpr QRgb red47 = 0xFFD32F2F;
// Tone measures lightness across families, so red48 and slate48 are about equally light though
// their hues differ. On white, a tone of 49 or less gives text a contrast of at least 4.5:1;
// amber56 reaches about 3.6:1.
inline constexpr QRgb red48 = 0xFFD92D20;
inline constexpr QRgb red48v2 = 0xFFDC2626;
inline constexpr QRgb red52 = 0xFFE53935;
inline constexpr QRgb red56 = 0xFFF44336;
inline constexpr QRgb red60 = 0xFFFF5252;
inline constexpr QRgb red76 = 0xFFFDA29B;
inline constexpr QRgb red86 = 0xFFFECACA;
inline constexpr QRgb red92 = 0xFFFEE2E2;
inline constexpr QRgb red95 = 0xFFFDECEC;
inline constexpr QRgb red96 = 0xFFFEF2F2;

inline constexpr QRgb orange36 = 0xFF93370D;
inline constexpr QRgb orange47 = 0xFFB45309;
inline constexpr QRgb orange57 = 0xFFEA580C;
inline constexpr QRgb orange59 = 0xFFE56A2F;
inline constexpr QRgb orange61 = 0xFFEF6C00;
inline constexpr QRgb orange63 = 0xFFE67E22;

inline constexpr QRgb amber36 = 0xFF7C4A03;
inline constexpr QRgb amber42 = 0xFF8A5A0B;
inline constexpr QRgb amber47 = 0xFF8A6A2B;
inline constexpr QRgb amber56 = 0xFFB7791F;
inline constexpr QRgb amber59 = 0xFFB7862B;
inline constexpr QRgb amber59v2 = 0xFFBD8120;
inline constexpr QRgb amber69 = 0xFFC9A452;
inline constexpr QRgb amber69v2 = 0xFFD4A017;
inline constexpr QRgb amber70 = 0xFFFF8F00;
inline constexpr QRgb amber72 = 0xFFF59E0B;
inline constexpr QRgb amber74 = 0xFFFFA000;
inline constexpr QRgb amber81 = 0xFFE9C46A;
inline constexpr QRgb amber81v2 = 0xFFF5C26B;
inline constexpr QRgb amber82 = 0xFFF0C75E;
inline constexpr QRgb amber90 = 0xFFF6E2B0;
inline constexpr QRgb amber95 = 0xFFFBEFCF;
inline constexpr QRgb amber95v2 = 0xFFFEF0C7;
inline constexpr QRgb amber96 = 0xFFF8F3E6;
inline constexpr QRgb amber96v2 = 0xFFFFF4DC;
inline constexpr QRgb amber97 = 0xFFFFF6DD;
inline constexpr QRgb amber97v2 = 0xFFFFF7E6;

inline constexpr QRgb green31 = 0xFF14532D;
inline constexpr QRgb green35 = 0xFF1B5E20;
inline constexpr QRgb green46 = 0xFF2E7D32;
inline constexpr QRgb green47 = 0xFF15803D;
inline constexpr QRgb green54 = 0xFF1B954B;
inline constexpr QRgb green59 = 0xFF16A34A;
inline constexpr QRgb green61 = 0xFF1FA855;
inline constexpr QRgb green81 = 0xFFA5D6A7;
inline constexpr QRgb green82 = 0xFFA6D8B8;
inline constexpr QRgb green95 = 0xFFE8F5E9;
inline constexpr QRgb green96 = 0xFFDCFCE7;

inline constexpr QRgb teal43 = 0xFF067647;
// Serves both the transport palette's teal and the day register's accent in the tuition palette; a
// change meant for one recolours the other.
inline constexpr QRgb teal44 = 0xFF0F766E;
inline constexpr QRgb teal46 = 0xFF087C68;
inline constexpr QRgb teal50 = 0xFF16875A;
inline constexpr QRgb teal51 = 0xFF00897B;
inline constexpr QRgb teal51v2 = 0xFF168A72;
inline constexpr QRgb teal54 = 0xFF079455;
inline constexpr QRgb teal55 = 0xFF0D9488;
inline constexpr QRgb teal55v2 = 0xFF15975E;
inline constexpr QRgb teal56 = 0xFF009688;
inline constexpr QRgb teal59 = 0xFF16A085;

inline constexpr QRgb cyan45 = 0xFF0E7490;
inline constexpr QRgb cyan56 = 0xFF0891B2;
inline constexpr QRgb cyan69 = 0xFF20B8D2;
// The colour of cyan69 with its alpha lowered to 0x44, which is 68 / 255 or 26.7 %. The colour
// bytes are a copy, not a reference, so a change to cyan69 has to be repeated here.
inline constexpr QRgb cyan69a27 = 0x4420B8D2;

inline constexpr QRgb sky44 = 0xFF2F6F8F;
inline constexpr QRgb sky48 = 0xFF0B7AA5;
inline constexpr QRgb sky54 = 0xFF0288D1;
inline constexpr QRgb sky61 = 0xFF229ED9;
inline constexpr QRgb sky64 = 0xFF0EA5E9;
inline constexpr QRgb sky95 = 0xFFE7F2F8;

// The base of this tint, 0F172A, has no opaque entry here. Tone 8 is that of the base alone, not
// of the result once blended over a page.
inline constexpr QRgb blue8a10 = 0x190F172A;
inline constexpr QRgb blue8a7 = 0x120F172A;
inline constexpr QRgb blue15 = 0xFF13263E;
inline constexpr QRgb blue18 = 0xFF0B2E4F;
inline constexpr QRgb blue18a10 = 0x1A0B2E4F;
inline constexpr QRgb blue19 = 0xFF0F2A6B;
inline constexpr QRgb blue24 = 0xFF0B3A67;
inline constexpr QRgb blue24v2 = 0xFF1E3A5F;
inline constexpr QRgb blue27 = 0xFF1E3A8A;
inline constexpr QRgb blue38 = 0xFF075AA8;
inline constexpr QRgb blue39 = 0xFF155FA0;
inline constexpr QRgb blue39v2 = 0xFF1D4ED8;
inline constexpr QRgb blue42 = 0xFF175CD3;
inline constexpr QRgb blue42v2 = 0xFF405CC5;
inline constexpr QRgb blue45 = 0xFF2864D7;
inline constexpr QRgb blue45v2 = 0xFF5B6B82;
inline constexpr QRgb blue46 = 0xFF2563EB;
// Repeats the colour bytes of blue46, as blue18a10 does those of blue18, so each pair has to be
// edited together.
inline constexpr QRgb blue46a8 = 0x142563EB;
inline constexpr QRgb blue48 = 0xFF64748B;
inline constexpr QRgb blue60 = 0xFF2196F3;
inline constexpr QRgb blue86 = 0xFFBFDBFE;
inline constexpr QRgb blue86v2 = 0xFFC7D7FE;
inline constexpr QRgb blue89 = 0xFFCFE3F5;
inline constexpr QRgb blue91 = 0xFFDCE7F5;
inline constexpr QRgb blue92 = 0xFFE2E8F0;
inline constexpr QRgb blue94 = 0xFFE3F0FB;
inline constexpr QRgb blue95 = 0xFFE8F0FE;
inline constexpr QRgb blue95v2 = 0xFFEAF2FB;
inline constexpr QRgb blue95v3 = 0xFFEAF3FC;
inline constexpr QRgb blue96 = 0xFFEEF4FF;
inline constexpr QRgb blue97 = 0xFFEFF6FF;

inline constexpr QRgb indigo30 = 0xFF2A3E9A;
inline constexpr QRgb indigo34 = 0xFF3538CD;
inline constexpr QRgb indigo41 = 0xFF4F46E5;
inline constexpr QRgb indigo45 = 0xFF4D62C8;
inline constexpr QRgb indigo87 = 0xFFD9D6FE;

inline constexpr QRgb violet24 = 0xFF3E1C96;
inline constexpr QRgb violet34 = 0xFF5E35B1;
inline constexpr QRgb violet36 = 0xFF5425E8;
inline constexpr QRgb violet37 = 0xFF673AB7;
inline constexpr QRgb violet48 = 0xFF6C5CE7;
inline constexpr QRgb violet95 = 0xFFF3F0FF;
inline constexpr QRgb violet96 = 0xFFF4F3FF;
inline constexpr QRgb violet96v2 = 0xFFF5F3FF;

inline constexpr QRgb purple31 = 0xFF5B21B6;
inline constexpr QRgb purple35 = 0xFF7A2E9E;
inline constexpr QRgb purple37 = 0xFF6D28D9;
inline constexpr QRgb purple43 = 0xFF8E44AD;
// These four tints are built on 7C3AED, which also rounds to tone 43, not on the 8E44AD of
// purple43. Taking purple43 and lowering its alpha would give a redder tint.
inline constexpr QRgb purple43a10 = 0x197C3AED;
inline constexpr QRgb purple43a11 = 0x1C7C3AED;
inline constexpr QRgb purple43a12 = 0x1E7C3AED;
inline constexpr QRgb purple43a33 = 0x557C3AED;
inline constexpr QRgb purple45 = 0xFF9333EA;

inline constexpr QRgb pink49 = 0xFFDB2777;
inline constexpr QRgb pink52 = 0xFFD14D78;
// Pastel grounds of the report kinds and single colours of a page.
inline constexpr QRgb indigo82 = 0xFFC5CAE9;
// Stored apart from the violet group, as amber91 and amber94 are from the ambers, so look here too
// before adding a pastel; a second definition of the same name would not compile.
inline constexpr QRgb violet81 = 0xFFD1C4E9;
inline constexpr QRgb green88 = 0xFFC8E6C9;
inline constexpr QRgb amber91 = 0xFFFFE0B2;
inline constexpr QRgb red87 = 0xFFFFCDD2;
inline constexpr QRgb amber94 = 0xFFFFECB3;
} // namespace SeftaTone
