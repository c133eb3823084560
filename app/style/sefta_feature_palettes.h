#pragma once

#include <QColor>
#include <QRgb>

// The colours of the program's feature visuals, named where the theme keeps its colours, so the pages that draw them
// ask for a role instead of writing a value (the place another palette would go too).

// The exam committee's pages: the drifting backdrop, its three blobs, the header card's gradient and its gold.
namespace SeftaCommitteePalette {
constexpr QRgb ground = 0xFFF3F6FA;
constexpr QRgb blue = 0xFF2563EB;
constexpr QRgb gold = 0xFFD4A017;
constexpr QRgb green = 0xFF16A34A;
constexpr QRgb cardDark = 0xFF0B2545;
constexpr QRgb cardLight = 0xFF1D4E89;
constexpr QRgb paleGold = 0xFFFDE68A;
constexpr QRgb cardHalo = 0x0E0B2545;   // the header card's soft shadow
} // namespace SeftaCommitteePalette

// A person's avatar by kind: the icon's colour, the disc and its ring.
struct SeftaPersonColors
{
    QRgb foreground, background, border;
};
namespace SeftaPersonPalette {
constexpr SeftaPersonColors student{0xFF2563EB, 0xFFEFF6FF, 0xFFBFDBFE};
constexpr SeftaPersonColors teacher{0xFF16803C, 0xFFF0FDF4, 0xFFBBF7D0};
constexpr SeftaPersonColors manager{0xFF6D28D9, 0xFFF5F3FF, 0xFFDDD6FE};
constexpr SeftaPersonColors investor{0xFFB7791F, 0xFFFFFBEB, 0xFFFDE68A};
constexpr SeftaPersonColors driver{0xFFEA580C, 0xFFFFF7ED, 0xFFFED7AA};
constexpr SeftaPersonColors contractor{0xFF0F766E, 0xFFF0FDFA, 0xFF99F6E4};
constexpr SeftaPersonColors other{0xFF475569, 0xFFF8FAFC, 0xFFE2E8F0};
constexpr QRgb badgeShadow = 0x280F172A;   // under an avatar's numbered badge
} // namespace SeftaPersonPalette

// The transport feature card on the manager's home: its blue gradient, the moving bus when the service is on, the
// card's soft shadow.
namespace SeftaTransportFeaturePalette {
constexpr QRgb groundStart = 0xFF075AA8;
constexpr QRgb groundEnd = 0xFF1496D4;
constexpr QRgb busActive = 0xFFFFD85A;
constexpr QRgb cardHalo = 0x09075AA8;
} // namespace SeftaTransportFeaturePalette

// The accounts folder's student cards: the card, its action buttons by tone, its marks and banners.
namespace SeftaAccountCardPalette {
constexpr QRgb pageGround = 0xFFEEF2F7;     // the folder's backdrop
constexpr QRgb cardGround = 0xFFFFFFFF;
constexpr QRgb cardBorder = 0xFFE4E7EC;
constexpr QRgb actionInk = 0xFF101828;
constexpr QRgb actionBorder = 0xFFD0D5DD;
constexpr QRgb dangerInk = 0xFFB42318;       // a delete: its button's text, a deleted student's banner
constexpr QRgb dangerBorder = 0xFFFDA29B;
constexpr QRgb dangerGround = 0xFFFEF3F2;
constexpr QRgb deleteIcon = 0xFFD92D20;      // the delete action's icon in menus
constexpr QRgb restoreInk = 0xFF067647;
constexpr QRgb restoreBorder = 0xFF75E0A7;
constexpr QRgb hoverBorder = 0xFF7C3AED;
constexpr QRgb disabledInk = 0xFF98A2B3;
constexpr QRgb settledInk = 0xFF079455;
constexpr QRgb bannerGround = 0xFFFFFAEB;
constexpr QRgb bannerInk = 0xFFB54708;
constexpr QRgb discountInk = 0xFF6938EF;
constexpr QRgb mutedInk = 0xFF667085;
} // namespace SeftaAccountCardPalette

// The plans' printed lists: the thin grey frame of each plan's box (74.1 % grey, given as fractions so the printed
// colour stays what the PDFs always had).
namespace SeftaPlansPrintPalette {
inline QColor boxBorder()
{
    return QColor::fromRgbF(0.741f, 0.741f, 0.741f);
}
} // namespace SeftaPlansPrintPalette
