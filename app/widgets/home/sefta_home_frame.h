#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QMargins>
#include <QMarginsF>
#include <QRectF>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;
class SeftaHomeAppBar;
class SeftaStateView;

// The pieces every role home builds its page from: the frosted product-mark tile at the start of the role header and
// the transparent scrolling column that holds the header, the tiles and the cards.

// The 62 × 62 frosted tile with the product mark at the start of a role header; a tap runs its action (the homes
// open the account switcher). The homes differ only in its corner radius, the mark's place and an optional swap badge.
class SEFTA_APP_EXPORT SeftaHeaderMark : public QWidget
{
public:
    struct Look
    {
        qreal radius = 18;
        QMarginsF frameInset{0.5, 0.5, 0.5, 0.5};  // the frosted frame's inset from the tile's edges
        QRectF mark{9, 9, 44, 44};                 // where the product mark is drawn
        QRectF badge;                              // the white swap badge; empty: none
        qreal badgeIconInset = 3;                  // the swap icon's inset in the badge
    };

    SeftaHeaderMark(const QString &objectName, const QString &toolTip, Look look, std::function<void()> onTap,
                    QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Look m_look;
    std::function<void()> m_onTap;
};

// The top of a home's content: a column without margins or spacing in a new content widget, with the home's
// transparent app bar of this title at its head. The home adds its actions to the bar and its body to the column.
struct SEFTA_APP_EXPORT SeftaHomeTop
{
    QWidget *content = nullptr;
    QVBoxLayout *column = nullptr;
    SeftaHomeAppBar *bar = nullptr;

    static SeftaHomeTop make(const QString &title);

    // The home's body under the bar: a state view (loading, failed) around the centred scrolling column (at most
    // maxWidth wide, inside the margins), taking the rest of the height. The column is handed back through `list`,
    // its layout (no margins, `spacing` apart) through `items`.
    SeftaStateView *stateBody(int maxWidth, const QMargins &margins, int spacing, QWidget **list, QVBoxLayout **items) const;
};

// A frameless, transparent scroll area (no horizontal bar) whose content is one column, centred and at most
// maxWidth wide, inside the given margins. The caller lays out `column`.
struct SEFTA_APP_EXPORT SeftaHomeScroll
{
    QScrollArea *scroll = nullptr;
    QWidget *column = nullptr;

    static SeftaHomeScroll make(int maxWidth, const QMargins &margins, QWidget *parent = nullptr);
};

// A home's section heading: 18 px, bold, near black.
SEFTA_APP_EXPORT QLabel *seftaHomeHeading(const QString &text, QWidget *parent);

// A white watermarked card with an icon badge and one or two lines of text (the first named "cardTitle"); it does
// nothing on tap. A card without a second line shows its one line in the regular weight.
SEFTA_APP_EXPORT QWidget *seftaHomeInfoCard(SeftaIcon icon, const QString &title, const QString &line, QWidget *parent);
