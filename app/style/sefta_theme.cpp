/*
 * Turns a few fixed source colours into the whole look of the program. A colour is taken from sRGB
 * through linear light and XYZ to lightness, chroma and hue; its hue and chroma make a tonal
 * palette, and the tones of such palettes fill the scheme and status roles. Those roles then feed
 * the Qt palette and the names replaced in page style sheets, while the application's own sheet is
 * written from the theme's constants. Nothing is cached: each request for the scheme derives it
 * again from the seed.
 */
#include "style/sefta_theme.h"

#include <QApplication>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
// The D65 white of sRGB in XYZ.
constexpr double kWhiteX = 0.95047;
constexpr double kWhiteY = 1.0;
// The three white values equal the row sums of the RGB to XYZ matrix in lchOf, so white and greys
// come out with a chroma of practically zero. Change the matrices and the white point together.
constexpr double kWhiteZ = 1.08883;
// Where the cube root of the Lab curve gives way to a straight line. The two parts meet at t =
// kDelta cubed, about 0.00886, where both give 6/29.
constexpr double kDelta = 6.0 / 29.0;

// Decodes an sRGB channel in 0..1 to linear light, as the XYZ matrix needs: 0.5 becomes about
// 0.214.
double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// The inverse of toLinear. Values near zero take the straight part, which keeps pow away from
// them.
double fromLinear(double c)
{
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// The straight part keeps the slope finite near black. At t = 0 it gives 4/29, so the lightness
// 116 * 4/29 - 16 is exactly 0.
double labF(double t)
{
    return t > kDelta * kDelta * kDelta ? std::cbrt(t) : t / (3 * kDelta * kDelta) + 4.0 / 29.0;
}

// Undoes labF, so the limit is compared with kDelta itself and not with its cube.
double labFInverse(double t)
{
    return t > kDelta ? t * t * t : 3 * kDelta * kDelta * (t - 4.0 / 29.0);
}

// Linear sRGB of an LCh(ab) colour; channels may fall outside 0..1 when the colour is out of gamut.
std::array<double, 3> linearRgbOfLch(double lightness, double chroma, double hueDegrees)
{
    const double h = hueDegrees * kPi / 180.0;
    const double a = chroma * std::cos(h);
    const double b = chroma * std::sin(h);
    // Luminance follows from lightness alone, so lowering the chroma later does not change the
    // tone. For lightness 40, fy is 56/116, about 0.483, and y is about 0.1125.
    const double fy = (lightness + 16.0) / 116.0;
    const double x = kWhiteX * labFInverse(fy + a / 500.0);
    const double y = kWhiteY * labFInverse(fy);
    const double z = kWhiteZ * labFInverse(fy - b / 200.0);
    // The inverse of the matrix in lchOf. The result is not clamped, because inGamut has to see
    // how far a channel falls outside.
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const std::array<double, 3> &rgb)
{
    // Rounding can push a colour on the very edge of the gamut slightly past 0 or 1; without this
    // margin it would count as outside.
    constexpr double eps = 1e-9;
    return std::all_of(rgb.begin(), rgb.end(), [](double c) { return c >= -eps && c <= 1.0 + eps; });
}

QColor colorOfLinear(const std::array<double, 3> &rgb)
{
    // The first clamp takes off the margin that inGamut allows before the value is encoded.
    // Example: a grey of linear value 0.1125 encodes to about 0.3695, and times 255 that rounds to
    // 94.
    auto channel = [](double c) { return std::clamp(static_cast<int>(std::lround(fromLinear(std::clamp(c, 0.0, 1.0)) * 255.0)), 0, 255); };
    return QColor(channel(rgb[0]), channel(rgb[1]), channel(rgb[2]));
}

// Alpha is written as an integer from 0 to 255, not as a fraction: fieldBorder, 0x16000000, gives
// rgba(0,0,0,22).
QString rgba(QRgb argb)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(qRed(argb)).arg(qGreen(argb)).arg(qBlue(argb)).arg(qAlpha(argb));
}

// Drops the alpha, so it suits opaque colours only; cardBorder would come out as solid black.
QString hex(QRgb argb)
{
    return QColor::fromRgba(argb).name(QColor::HexRgb);
}

} // namespace

// The hue is wrapped into 0..360 and a negative chroma becomes 0, a grey. The inner fmod keeps the
// sign, so 360 is added and the result wrapped once more: -30 becomes 330, and 420 becomes 60.
SeftaTonalPalette::SeftaTonalPalette(double hueDegrees, double chroma)
    : m_hue(std::fmod(std::fmod(hueDegrees, 360.0) + 360.0, 360.0)), m_chroma(std::max(0.0, chroma))
{
}

SeftaTonalPalette::Lch SeftaTonalPalette::lchOf(const QColor &color)
{
    // Converted first because the colour may be held in another model, such as HSV. Its alpha
    // plays no part in the result.
    const QColor rgb = color.toRgb();
    const double r = toLinear(rgb.redF());
    const double g = toLinear(rgb.greenF());
    const double b = toLinear(rgb.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kWhiteX);
    const double fy = labF(y / kWhiteY);
    const double fz = labF(z / kWhiteZ);
    const double labA = 500.0 * (fx - fy);
    const double labB = 200.0 * (fy - fz);
    Lch lch;
    lch.lightness = 116.0 * fy - 16.0;
    lch.chroma = std::hypot(labA, labB);
    // atan2 gives -180..180 degrees; the shift and fmod bring that into 0..360, so -55 becomes
    // 305. For a grey the hue is only rounding noise, since both inputs are close to zero.
    lch.hue = std::fmod(std::atan2(labB, labA) * 180.0 / kPi + 360.0, 360.0);
    return lch;
}

// The colour's own lightness is dropped, so no tone need give back the colour passed in unless it
// is asked for at that lightness.
SeftaTonalPalette SeftaTonalPalette::fromColor(const QColor &color)
{
    const Lch lch = lchOf(color);
    return SeftaTonalPalette(lch.hue, lch.chroma);
}

QColor SeftaTonalPalette::tone(double tone) const
{
    const double t = std::clamp(tone, 0.0, 100.0);
    // At the two ends no chroma fits, so black and white are returned exactly, without a search.
    if (t <= 0.0)
        return QColor(0, 0, 0);
    if (t >= 100.0)
        return QColor(255, 255, 255);
    const auto full = linearRgbOfLch(t, m_chroma, m_hue);
    if (inGamut(full))
        return colorOfLinear(full);
    // The largest chroma of this hue that sRGB can show at this lightness.
    double low = 0.0;
    // The search keeps low at a chroma that fits and high at one that does not: chroma 0 is a
    // grey, which fits, and the full chroma has just failed. Forty halvings shrink a range of 84
    // to less than 1e-10.
    double high = m_chroma;
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2.0;
        if (inGamut(linearRgbOfLch(t, mid, m_hue)))
            low = mid;
        else
            high = mid;
    }
    // Uses low, not the last mid, because low is the end known to fit.
    return colorOfLinear(linearRgbOfLch(t, low, m_hue));
}

SeftaColorScheme SeftaColorScheme::fromSeed(QRgb seed)
{
    const SeftaTonalPalette source = SeftaTonalPalette::fromColor(QColor::fromRgba(seed));
    // The minimum keeps the primary colourful when the seed is dull: a seed of chroma 30 gives a
    // primary of 48, and one of 90 keeps its 90.
    const SeftaTonalPalette primary(source.hue(), std::max(48.0, source.chroma()));
    const SeftaTonalPalette secondary(source.hue(), 16.0);
    // The sum may pass 360; the constructor wraps it, so a hue of 320 gives 20.
    const SeftaTonalPalette tertiary(source.hue() + 60.0, 24.0);
    const SeftaTonalPalette neutral(source.hue(), 4.0);
    const SeftaTonalPalette neutralVariant(source.hue(), 8.0);
    const SeftaTonalPalette error(25.0, 84.0);

    SeftaColorScheme s;
    // A tone is a lightness, so the distance between two tones sets the contrast whatever the hue.
    // Each ground and its text stay at least 60 tones apart, as in 40 with 100 or 90 with 30; keep
    // that distance when changing a tone.
    s.primary = primary.tone(40);
    s.onPrimary = primary.tone(100);
    s.primaryContainer = primary.tone(90);
    s.onPrimaryContainer = primary.tone(10);
    s.secondary = secondary.tone(40);
    s.onSecondary = secondary.tone(100);
    s.secondaryContainer = secondary.tone(90);
    s.onSecondaryContainer = secondary.tone(10);
    s.tertiary = tertiary.tone(40);
    s.onTertiary = tertiary.tone(100);
    s.tertiaryContainer = tertiary.tone(90);
    s.onTertiaryContainer = tertiary.tone(10);
    s.error = error.tone(40);
    s.onError = error.tone(100);
    s.errorContainer = error.tone(90);
    s.onErrorContainer = error.tone(10);
    s.surface = neutral.tone(99);
    s.onSurface = neutral.tone(10);
    s.surfaceVariant = neutralVariant.tone(90);
    s.onSurfaceVariant = neutralVariant.tone(30);
    s.outline = neutralVariant.tone(50);
    s.outlineVariant = neutralVariant.tone(80);
    s.inverseSurface = neutral.tone(20);
    s.inverseOnSurface = neutral.tone(95);
    return s;
}

SeftaStatusColors SeftaStatusColors::fromPalette(const SeftaTonalPalette &palette)
{
    // Filled by position, so the order must match the fields of SeftaStatusColors.
    return {palette.tone(40), palette.tone(100), palette.tone(90), palette.tone(10)};
}

QStringList SeftaTheme::fontFamilies()
{
    return {QStringLiteral("Noto Naskh Arabic"), QStringLiteral("Noto Sans")};
}

QFont SeftaTheme::font(int pixelSize, QFont::Weight weight)
{
    QFont f;
    f.setFamilies(fontFamilies());
    // Pixels rather than points, so the size matches the px sizes in the style sheet. Qt expects
    // it to be above zero.
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Only these five roles are replaced. The containers keep their generated tones, so
// primaryContainer is still a tint of the seed's hue although primary is near black.
SeftaColorScheme SeftaTheme::colorScheme()
{
    SeftaColorScheme s = SeftaColorScheme::fromSeed(seed);
    s.primary = QColor::fromRgba(nearBlack);
    s.onPrimary = Qt::white;
    s.secondary = QColor::fromRgba(seed);
    s.onSecondary = Qt::white;
    s.surface = Qt::white;
    return s;
}

SeftaStatusColors SeftaTheme::status(SeftaStatus status)
{
    switch (status) {
    case SeftaStatus::Success:
        return SeftaStatusColors::fromPalette(SeftaTonalPalette::fromColor(QColor::fromRgba(successSource)));
    case SeftaStatus::Warning:
        return SeftaStatusColors::fromPalette(SeftaTonalPalette::fromColor(QColor::fromRgba(warningSource)));
    case SeftaStatus::Info:
        return SeftaStatusColors::fromPalette(SeftaTonalPalette::fromColor(QColor::fromRgba(infoSource)));
    // Danger leaves the switch for the return below it, which reuses the scheme's error roles
    // instead of deriving a palette from a source colour.
    case SeftaStatus::Danger:
        break;
    }
    const SeftaColorScheme s = colorScheme();
    return {s.error, s.onError, s.errorContainer, s.onErrorContainer};
}

// The short form has no alpha, so a translucent colour needs the other one: contentShadow gives
// rgba(0,0,0,34).
QString SeftaTheme::css(const QColor &color)
{
    if (color.alpha() == 255)
        return color.name(QColor::HexRgb);
    return rgba(color.rgba());
}

// Takes the sheet by value, so the replacements work on a copy and the caller's text stays as it
// was.
QString SeftaTheme::themed(QString sheet)
{
    const SeftaColorScheme s = colorScheme();
    QList<QPair<QString, QColor>> names = {
        {QStringLiteral("primary"), s.primary},
        {QStringLiteral("onPrimary"), s.onPrimary},
        {QStringLiteral("secondary"), s.secondary},
        {QStringLiteral("onSecondary"), s.onSecondary},
        {QStringLiteral("secondaryContainer"), s.secondaryContainer},
        {QStringLiteral("onSecondaryContainer"), s.onSecondaryContainer},
        {QStringLiteral("surface"), s.surface},
        {QStringLiteral("onSurface"), s.onSurface},
        {QStringLiteral("surfaceVariant"), s.surfaceVariant},
        {QStringLiteral("onSurfaceVariant"), s.onSurfaceVariant},
        {QStringLiteral("outline"), s.outline},
        {QStringLiteral("outlineVariant"), s.outlineVariant},
        {QStringLiteral("pageBackground"), QColor::fromRgba(pageBackground)},
    };
    const QList<QPair<QString, SeftaStatus>> statuses = {{QStringLiteral("success"), SeftaStatus::Success},
                                                         {QStringLiteral("warning"), SeftaStatus::Warning},
                                                         {QStringLiteral("danger"), SeftaStatus::Danger},
                                                         {QStringLiteral("info"), SeftaStatus::Info}};
    for (const auto &[name, which] : statuses) {
        const SeftaStatusColors c = status(which);
        QString upper = name;
        // Capitalised for the names that start with "on": success gives success, onSuccess,
        // successContainer and onSuccessContainer.
        upper[0] = upper[0].toUpper();
        names.append({name, c.color});
        names.append({QStringLiteral("on") + upper, c.onColor});
        names.append({name + QStringLiteral("Container"), c.container});
        names.append({QStringLiteral("on") + upper + QStringLiteral("Container"), c.onContainer});
    }
    // Longest names first, so @onSurfaceVariant is not read as @onSurface followed by "Variant".
    std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    // The order among names of equal length does not matter, since none can be the start of
    // another. The inserted colours contain no @, so a later pass cannot match them.
    for (const auto &[name, colour] : names)
        sheet.replace(QLatin1Char('@') + name, css(colour));
    return sheet;
}

QPalette SeftaTheme::palette()
{
    const SeftaColorScheme s = colorScheme();
    const QColor text = QColor::fromRgba(nearBlack);
    QPalette p;
    p.setColor(QPalette::Window, QColor::fromRgba(pageBackground));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, s.surface);
    // The scheme has no role for this tone, so it is taken directly from the seed's palette: a
    // very light violet for alternate rows.
    p.setColor(QPalette::AlternateBase, SeftaTonalPalette::fromColor(QColor::fromRgba(seed)).tone(97));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::PlaceholderText, QColor::fromRgba(fieldHint));
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, s.secondary);
    p.setColor(QPalette::HighlightedText, s.onSecondary);
    p.setColor(QPalette::Link, s.secondary);
    p.setColor(QPalette::LinkVisited, s.onSecondaryContainer);
    p.setColor(QPalette::ToolTipBase, text);
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Light, Qt::white);
    p.setColor(QPalette::Midlight, s.surfaceVariant);
    p.setColor(QPalette::Mid, s.outlineVariant);
    p.setColor(QPalette::Dark, s.outline);
    p.setColor(QPalette::Shadow, s.onSurface);
    QColor disabledText = text;
    // 0.38 of 255 is about 97, the alpha that the sheet writes for a disabled outlined button's
    // text.
    disabledText.setAlphaF(0.38f);
    // Must follow the calls above: setColor without a group sets all groups, and would overwrite
    // the disabled colours.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    return p;
}

QString SeftaTheme::styleSheet()
{
    // Buttons are filled (near black) unless marked outlined or text; cards and fields follow the same radii.
    // Style sheet borders are whole pixels: the 1.7 px focus border becomes 2 px.
    const QString near = hex(nearBlack);
    // This local hides the css() member inside the function, so colours are written with hex and
    // rgba here.
    QString css;
    css += QStringLiteral("QPushButton { background: %1; color: white; font-size: 16px; font-weight: 800;"
                          " min-height: 54px; border: none; border-radius: 18px; padding: 0 22px; text-align: center; }\n")
               .arg(near);
    css += QStringLiteral("QPushButton:hover { background: #2a2733; }\n");
    css += QStringLiteral("QPushButton:pressed { background: #000000; }\n");
    // 22,20,28 is nearBlack written out by hand, here and in the outlined rule below; both need
    // editing when that constant changes.
    css += QStringLiteral("QPushButton:disabled { background: rgba(22,20,28,80); color: rgba(255,255,255,200); }\n");
    // The variants must come after the plain button rules. An attribute and a state such as
    // :disabled weigh the same, so the later rule wins and a disabled outlined button stays
    // transparent. The height of 52 plus two 1 px borders equals the filled button's 54.
    css += QStringLiteral("QPushButton[seftaVariant=\"outlined\"] { background: transparent; color: %1; min-height: 52px;"
                          " border: 1px solid %2; border-radius: 18px; font-size: 15px; font-weight: 700; }\n")
               .arg(near, hex(outlinedBorder));
    css += QStringLiteral("QPushButton[seftaVariant=\"outlined\"]:hover { background: rgba(0,0,0,10); }\n");
    css += QStringLiteral("QPushButton[seftaVariant=\"outlined\"]:disabled { color: rgba(22,20,28,97); }\n");
    css += QStringLiteral("QPushButton[seftaVariant=\"text\"] { background: transparent; color: %1; min-height: 40px;"
                          " border: none; font-size: 15px; font-weight: 700; padding: 0 12px; }\n")
               .arg(near);
    css += QStringLiteral("QPushButton[seftaVariant=\"text\"]:hover { background: rgba(0,0,0,12); }\n");
    css += QStringLiteral("QPushButton[seftaVariant=\"fab\"] { background: %1; color: white; border-radius: 16px; min-height: 56px; }\n")
               .arg(near);
    css += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background: white; border: 1px solid %1; border-radius: 18px;"
                          " padding: 17px 18px; selection-background-color: %2; }\n")
               .arg(rgba(fieldBorder), hex(seed));
    // The padding shrinks by the pixel the border gains (1 + 17 = 2 + 16, and 1 + 18 = 2 + 17), so
    // the text does not move on focus.
    css += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid %1; padding: 16px 17px; }\n")
               .arg(hex(seed));
    css += QStringLiteral("QLineEdit:disabled { background: rgba(255,255,255,160); border: none; }\n");
    // Hidden text shows the platform's bullet (U+2022), not the style's larger black circle.
    css += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");
    css += QStringLiteral("QFrame[seftaCard=\"true\"] { background: white; border: 1px solid %1; border-radius: 22px; }\n")
               .arg(rgba(cardBorder));
    // Enum properties are matched by number: 4 is QFrame::HLine and 5 is QFrame::VLine. The two
    // rules collapse such divider lines to nothing.
    css += QStringLiteral("QFrame[frameShape=\"4\"] { border: none; background: transparent; max-height: 0px; }\n");
    css += QStringLiteral("QFrame[frameShape=\"5\"] { border: none; background: transparent; max-width: 0px; }\n");
    css += QStringLiteral("QLabel[seftaRole=\"fieldLabel\"] { color: %1; font-weight: 600; }\n").arg(hex(fieldLabel));
    css += QStringLiteral("QToolTip { background: %1; color: white; border: none; border-radius: 8px; padding: 6px 10px; }\n").arg(near);
    css += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    css += QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n");
    css += QStringLiteral("QScrollBar:horizontal { background: transparent; height: 10px; margin: 2px; }\n");
    // The minimum length keeps the handle large enough to grab on a very long page.
    css += QStringLiteral("QScrollBar::handle:vertical { background: rgba(0,0,0,60); border-radius: 3px; min-height: 36px; }\n");
    css += QStringLiteral("QScrollBar::handle:horizontal { background: rgba(0,0,0,60); border-radius: 3px; min-width: 36px; }\n");
    css += QStringLiteral("QScrollBar::handle:hover { background: rgba(0,0,0,100); }\n");
    css += QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; background: none; }\n");
    css += QStringLiteral("QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n");
    // Reaches the content widget inside the scroll area's viewport, so the page's background shows
    // through it.
    css += QStringLiteral("QScrollArea > QWidget > QWidget { background: transparent; }\n");
    return css;
}

// Needs a live application object. The palette and font serve whatever the style sheet does not
// set, and calling this again replaces the earlier sheet.
void SeftaTheme::apply(QApplication &app)
{
    QApplication::setLayoutDirection(Qt::RightToLeft);
    app.setPalette(palette());
    app.setFont(font(15));
    app.setStyleSheet(styleSheet());
}
