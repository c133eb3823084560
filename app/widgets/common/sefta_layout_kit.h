#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"

#include <QFont>
#include <QMargins>
#include <QString>

#include <QStringList>

#include <functional>

class QLabel;
class QLayout;
class QScrollArea;
class QVBoxLayout;
class QWidget;
class SeftaStateView;
struct SeftaPageFrame;

// Small building pieces the pages share for lists they rebuild and the white cards they show them on.

// Empties a layout the page is about to fill again: its widgets are hidden at once (so a rebuilt list never shows
// the old rows beside the new ones for a frame) and deleted on the next turn of the event loop; nested layouts are
// emptied and deleted too.
SEFTA_APP_EXPORT void seftaClearLayout(QLayout *layout);

// A word-wrapped plain-text label in the theme's font; `colour` is a style-sheet colour, empty for the default.
SEFTA_APP_EXPORT QLabel *seftaTextLabel(const QString &text, QWidget *parent, int size = SeftaTextSize::text, QFont::Weight weight = QFont::Normal,
                                        const QString &colour = {});

// Keeps a card's plain-text label within a narrow window whatever text it is given (a pasted 5,000-character name, a long
// unbroken word): the label wraps, a run of more than `run` characters without a space may break anywhere, and a text
// beyond `maxChars` characters is cut with an ellipsis; the whole text is then the label's tooltip. Call it after
// setting the text.
SEFTA_APP_EXPORT void seftaFitLongText(QLabel *label, int maxChars = 400, int run = 40);
// The text as seftaFitLongText shows it: zero-width spaces let long runs break, and the cut.
SEFTA_APP_EXPORT QString seftaFittingText(const QString &text, int maxChars = 400, int run = 40);

// Brings a widget into view in every scroll area it sits in (a dialog's body, a form's own scroll), after laying
// out what is pending, so a line just shown is reached at once; once more on the next turn of the event loop, when
// the scroll areas have taken their new sizes.
SEFTA_APP_EXPORT void seftaScrollIntoView(QWidget *widget);

// A rounded card (16 px corners, 1 px border) named `objectName`, with a column laid out inside it (14/12 px
// margins, 6 px spacing) handed back through `column`.
SEFTA_APP_EXPORT QWidget *seftaCard(QWidget *parent, QVBoxLayout **column, const QString &objectName,
                                    const QString &background = QStringLiteral("white"), const QString &border = QStringLiteral("#E4E7EC"));

// A pane with an endless progress bar, 160 px wide, in its middle: the loading state of a page that switches its own
// panes. The bar is named `barObjectName` when one is given.
SEFTA_APP_EXPORT QWidget *seftaSpinnerPane(const QString &barObjectName = {});

// A tappable list row on the white brand card: the icon in its badge (the primary colour), the bold title over the
// grey line (each at most two lines; no line when it is empty), the trailing widget when one is given (a count, a
// badge) and a chevron at the end.
SEFTA_APP_EXPORT QWidget *seftaListCard(SeftaIcon icon, const QString &title, const QString &line, std::function<void()> onTap,
                                        QWidget *trailing = nullptr);

// A state view (loading, empty, error) around the page's content, at most 760 px wide in the middle of the frame's
// column, with a stretch under it; the view is returned.
SEFTA_APP_EXPORT SeftaStateView *seftaCentredState(const SeftaPageFrame &frame, QWidget *page, QWidget *content);

// A page's content in the frame's column: a column (16/12 px margins and 12 px spacing unless told) at most 760 px
// wide in the middle, inside a state view (loading, empty, error) handed back through `state`; the content is
// returned.
SEFTA_APP_EXPORT QWidget *seftaCentredStateContent(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state,
                                                   QVBoxLayout **column, QMargins margins = QMargins(16, 12, 16, 24),
                                                   int spacing = 12);

// A frameless scroll area that scrolls only up and down and leaves its viewport unpainted, so the page's backdrop
// shows through; the caller sets its widget.
SEFTA_APP_EXPORT QScrollArea *seftaVerticalScroll(QWidget *parent = nullptr);

// A scrolling list page's body: a state view (loading, empty, error) around a list column at most maxWidth wide in
// the middle, with `margins` around the view inside the scroll area. The column ends in a stretch: cards go before
// it. The scroll area is returned (parented to `parent` when given), the view and the column handed back.
SEFTA_APP_EXPORT QScrollArea *seftaCentredStateList(int maxWidth, int spacing, QMargins margins, SeftaStateView **state,
                                                    QVBoxLayout **list, QWidget *parent = nullptr);

// The visible, non-empty label texts under the widget, in creation order (what a page shows, for its tests).
SEFTA_APP_EXPORT QStringList seftaShownTexts(const QWidget *root);
