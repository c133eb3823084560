#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QApplication;

// A tonal palette: one hue and one chroma, and the colours of that hue at every tone from 0 (black) to 100 (white).
//
// Tones are CIE L* lightness and hue and chroma are those of CIE LCh(ab) under the sRGB D65 white, so tone 40 of any
// palette has the same perceived lightness whatever its hue. A tone keeps the palette's hue; when the palette's chroma
// does not fit in sRGB at that tone, the largest chroma that fits is used (found by bisection), so every tone is a real
// screen colour. Tones 0 and 100 are always black and white.
class SEFTA_APP_EXPORT SeftaTonalPalette
{
public:
    SeftaTonalPalette(double hueDegrees, double chroma);

    // The hue and chroma of a colour, as the palette of that colour.
    static SeftaTonalPalette fromColor(const QColor &color);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

    // The colour at a tone from 0 to 100 (clamped), opaque.
    QColor tone(double tone) const;

    // The CIE LCh(ab) lightness, chroma and hue (degrees) of an sRGB colour.
    struct Lch
    {
        double lightness = 0;
        double chroma = 0;
        double hue = 0;
    };
    static Lch lchOf(const QColor &color);

private:
    double m_hue;
    double m_chroma;
};

// The colour roles of the light scheme, generated from a seed colour the way tonal schemes are: the primary palette
// takes the seed's hue with at least chroma 48, the secondary the seed's hue at chroma 16, the tertiary the hue turned
// by 60 degrees at chroma 24, the neutral palettes the seed's hue at chroma 4 and 8, the error palette a fixed red.
// Roles take tone 40 (accents), 100 (text on accents), 90 (containers), 10 (text on containers), 99/10 (surface and
// its text), 90/30 (surface variant and its text), 50/80 (outlines).
struct SEFTA_APP_EXPORT SeftaColorScheme
{
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor outline, outlineVariant;
    QColor inverseSurface, inverseOnSurface;

    static SeftaColorScheme fromSeed(QRgb seed);
};

// What a message, badge or state is about; each has its colour roles in the theme.
enum class SeftaStatus { Success, Warning, Danger, Info };

// The four roles of a status, taken from its tonal palette like the scheme's accents: the colour (tone 40), text on it
// (100), its container (90) and text on the container (10).
struct SEFTA_APP_EXPORT SeftaStatusColors
{
    QColor color, onColor, container, onContainer;

    static SeftaStatusColors fromPalette(const SeftaTonalPalette &palette);
};

// The program's one theme: colours, the bundled font, the palette and style sheet every page relies on.
class SEFTA_APP_EXPORT SeftaTheme
{
public:
    static constexpr QRgb seed = 0xFF7C3AED;          // violet
    static constexpr QRgb nearBlack = 0xFF16141C;     // primary, filled buttons, floating action button
    static constexpr QRgb backdrop = 0xFFE9ECF5;      // beside the 1440 px content on wide windows
    static constexpr QRgb pageBackground = 0xFFEDF1F7;
    static constexpr QRgb contentShadow = 0x22000000;
    static constexpr QRgb cardBorder = 0x11000000;
    static constexpr QRgb fieldBorder = 0x16000000;
    static constexpr QRgb fieldLabel = 0xFF6F6A61;
    static constexpr QRgb fieldHint = 0xFFAAA49A;
    static constexpr QRgb outlinedBorder = 0xFFD8D2C7;
    static constexpr int contentMaxWidth = 1440;

    // The family list of every text: the bundled Arabic face first, then the bundled Latin face.
    static QStringList fontFamilies();
    // A font of the bundled families at a size in logical pixels.
    static QFont font(int pixelSize, QFont::Weight weight = QFont::Normal);

    // The light scheme from the seed with the program's overrides: primary near black, secondary the seed itself,
    // surface white.
    static SeftaColorScheme colorScheme();

    // The named status colours. Danger is the scheme's error palette; success, warning and info are the palettes of a
    // green, an amber and a blue, so they sit at the same lightness as every other role.
    static constexpr QRgb successSource = 0xFF16A34A;
    static constexpr QRgb warningSource = 0xFFD97706;
    static constexpr QRgb infoSource = 0xFF2563EB;
    static SeftaStatusColors status(SeftaStatus status);
    static QColor success() { return status(SeftaStatus::Success).color; }
    static QColor warning() { return status(SeftaStatus::Warning).color; }
    static QColor danger() { return status(SeftaStatus::Danger).color; }
    static QColor info() { return status(SeftaStatus::Info).color; }
    // A colour as a style sheet writes it (#rrggbb, or rgba() when it is not opaque).
    static QString css(const QColor &color);
    // A page's style sheet with the theme's colours put in for their names: @secondary, @onSurfaceVariant, @outline,
    // @outlineVariant, @surfaceVariant, @pageBackground, … and @success, @successContainer, @onSuccessContainer (and
    // the same for warning, danger, info). An unknown name is left as it stands.
    static QString themed(QString sheet);
    static QPalette palette();
    static QString styleSheet();

    // Sets palette, style sheet, font and the right-to-left direction on the application.
    static void apply(QApplication &app);
};
