#pragma once

#include "style/sefta_theme.h"
#include "style/sefta_tones.h"

#include <QRgb>

// The colour roles of the transport pages: blue and green on white cards, and the maps.
namespace SeftaTransportPalette {
inline constexpr QRgb primary = SeftaTone::blue45;
inline constexpr QRgb secondary = SeftaTone::teal46;
inline constexpr QRgb ink = SeftaTone::blue15;
inline constexpr QRgb muted = SeftaTone::blue45v2;
inline constexpr QRgb danger = SeftaTone::red46;
inline constexpr QRgb amber = SeftaTone::amber56;
inline constexpr QRgb slate = SeftaTone::blue48;
inline constexpr QRgb orange = SeftaTone::orange57;
inline constexpr QRgb teal = SeftaTone::teal44;
inline constexpr QRgb violet = SeftaTheme::seed;
inline constexpr QRgb surface = SeftaTone::white;
inline constexpr QRgb page = SeftaTone::grey97;
// The maps: the ground where no tile is drawn yet, the coordinate grid drawn without a tile server, the home pin and
// the near-home green.
inline constexpr QRgb mapGround = SeftaTone::grey89;
inline constexpr QRgb mapGrid = SeftaTone::slate78;
inline constexpr QRgb mapPin = SeftaTone::orange61;
inline constexpr QRgb near = SeftaTone::green59;
} // namespace SeftaTransportPalette
