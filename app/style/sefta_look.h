#pragma once

#include "core/sefta_export.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QString>

class QWidget;

// The corner radii of the kit's shapes, by what they round.
namespace SeftaRadius {
inline constexpr int hairline = 2;   // a drag handle, a thin rule
inline constexpr int small = 8;      // small buttons, small chips
inline constexpr int chip = 10;      // chips, pills, notes
inline constexpr int control = 12;   // buttons and boxes inside a card
inline constexpr int tile = 14;      // tiles, list cards, inner cards
inline constexpr int panel = 16;     // panels and grouped boxes
inline constexpr int large = 18;     // the large rounded boxes (fields and buttons of the theme)
inline constexpr int card = 22;      // cards
inline constexpr int sheet = 24;     // sheets and the largest cards
// The radius that makes a square of this side a circle (or a box of this height a pill).
constexpr int round(int side) { return side / 2; }
} // namespace SeftaRadius

// A linear gradient as a style sheet draws it: the line from start to end in the box's unit square, and the colours
// along it.
struct SEFTA_APP_EXPORT SeftaGradient
{
    QPointF start;
    QPointF end;
    QList<QPair<qreal, QColor>> stops;

    // From the box's `from` corner or side to the opposite one, through `colours` evenly spread.
    static SeftaGradient between(QPointF start, QPointF end, const QList<QColor> &colours);
    QString css() const;
};

// The sides of a box, as the screen has them (style sheets do not mirror borders in right-to-left layouts).
enum class SeftaSide { Top, Right, Bottom, Left };

// How one rule of a style sheet draws its widgets: built from colours, radii and type sizes, never from text.
// Every setter adds one declaration; a later one of the same property comes after the earlier and wins.
class SEFTA_APP_EXPORT SeftaBox
{
public:
    SeftaBox &ink(const QColor &colour);                        // the text colour
    SeftaBox &ink(QRgb argb) { return ink(QColor::fromRgba(argb)); }
    SeftaBox &ink(Qt::GlobalColor colour) { return ink(QColor(colour)); }
    SeftaBox &ground(const QColor &colour);                     // the background
    SeftaBox &ground(QRgb argb) { return ground(QColor::fromRgba(argb)); }
    SeftaBox &ground(Qt::GlobalColor colour) { return ground(QColor(colour)); }
    SeftaBox &ground(const SeftaGradient &gradient);
    SeftaBox &clear();                                          // a transparent background
    SeftaBox &noGround();                                       // no background at all ("none")
    SeftaBox &border(const QColor &colour, int width = 1);      // a solid border all round
    SeftaBox &border(QRgb argb, int width = 1) { return border(QColor::fromRgba(argb), width); }
    SeftaBox &border(Qt::GlobalColor colour, int width = 1) { return border(QColor(colour), width); }
    SeftaBox &borderColour(const QColor &colour);               // the colour of a border set elsewhere
    SeftaBox &borderColour(QRgb argb) { return borderColour(QColor::fromRgba(argb)); }
    SeftaBox &noBorder();
    SeftaBox &side(SeftaSide side, const QColor &colour, int width = 1);   // a solid border on one side
    SeftaBox &side(SeftaSide side, QRgb argb, int width = 1) { return this->side(side, QColor::fromRgba(argb), width); }
    SeftaBox &radius(int pixels);
    SeftaBox &topRadius(int pixels);                            // the two upper corners only
    SeftaBox &padding(int all);
    SeftaBox &padding(int vertical, int horizontal);
    SeftaBox &padding(int top, int right, int bottom, int left);
    SeftaBox &textSize(int pixels);
    SeftaBox &weight(int weight);                               // 100…900
    SeftaBox &bold();                                           // the style sheet's "bold"
    SeftaBox &minHeight(int pixels);
    SeftaBox &minWidth(int pixels);
    SeftaBox &textAlign(Qt::Alignment alignment);               // left, right or centre as the screen has them
    SeftaBox &letterSpacing(int pixels);
    SeftaBox &noImage();                                        // no picture (a menu button's arrow)
    SeftaBox &width(int pixels);
    SeftaBox &height(int pixels);

    // The declarations, as a style sheet writes them.
    const QString &declarations() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    SeftaBox &add(const QString &declaration);
    QString m_text;
};

// A style sheet: rules of a selector and a box, or one selector-free box for the widget and what it holds.
class SEFTA_APP_EXPORT SeftaSheet
{
public:
    SeftaSheet() = default;
    SeftaSheet(const SeftaBox &box);   // NOLINT: a box alone is a sheet of one rule without a selector
    SeftaSheet &rule(const QString &selector, const SeftaBox &box);
    // The rules of another sheet after these.
    SeftaSheet &add(const SeftaSheet &other);
    QString text() const { return m_text; }

private:
    QString m_text;
};

// The kit's way of giving a widget its look. Pages never write a style sheet themselves.
namespace SeftaLook {
// Replaces the widget's style sheet with the sheet (an empty one gives the widget the program's look back).
SEFTA_APP_EXPORT void set(QWidget *widget, const SeftaSheet &sheet);
// Adds the sheet's rules after the widget's own.
SEFTA_APP_EXPORT void add(QWidget *widget, const SeftaSheet &sheet);
// The widget's text in a colour.
SEFTA_APP_EXPORT void ink(QWidget *widget, const QColor &colour);
// Drops the widget's own look.
SEFTA_APP_EXPORT void reset(QWidget *widget);
// A scroll area that lets the backdrop through (the area, its viewport and its content).
SEFTA_APP_EXPORT void clearScrollArea(QWidget *scrollArea);
// A tool button with a menu, drawn without the menu's arrow.
SEFTA_APP_EXPORT void hideMenuArrow(QWidget *toolButton);
} // namespace SeftaLook
