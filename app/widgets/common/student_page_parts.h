#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_page_frame.h"

#include <QColor>
#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QLabel;
class QLayout;
class QPlainTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;
class SeftaAppBar;

// Small pieces the register's pages share on top of the page kit (widgets/common): closing a page with a message and
// the card and button elements of the rosters.
namespace StudentPageParts {

// The kit's page frame (the all-students page still reaches it by these names).
using Frame = SeftaPageFrame;
SEFTA_APP_EXPORT Frame buildFrame(QWidget *page, const QString &title, bool scrolling = true);

// A message queued on the page's message bar.
SEFTA_APP_EXPORT void message(QWidget *page, const QString &text);
// Closes the page (the navigator's top page) and shows the text on the page under it.
SEFTA_APP_EXPORT void closeWithMessage(QWidget *page, const QString &text);

// A white rounded card holding the widget (the brand card).
SEFTA_APP_EXPORT QWidget *card(QWidget *child, std::function<void()> onTap = {});
// The round numbered badge of a roster's row ("placeBadge"), in the info colour.
SEFTA_APP_EXPORT QLabel *placeBadge(int place);
// A bold label.
SEFTA_APP_EXPORT QLabel *boldLabel(const QString &text);
// A small icon button with a tooltip and a colour over a faint ground of the same colour.
SEFTA_APP_EXPORT QToolButton *actionButton(SeftaIcon icon, const QString &tooltip, const QColor &color,
                                           bool enabled, std::function<void()> action);

// The kit's confirm dialog (SeftaConfirmDialog): true only for the yes button; a destructive yes is in the danger colour.
SEFTA_APP_EXPORT QCoro::Task<bool> confirm(QWidget *context, QString title, QString text, QString noText, QString yesText,
                                           bool danger = false);

// A right-to-left dialog (at most maxWidth wide) holding a close button ("إغلاق") and the card.
SEFTA_APP_EXPORT void showCardDialog(QWidget *context, QWidget *card, int maxWidth);

// Gives a multi-line field the height of `lines` lines of its font plus its frame, padding and document margins, never
// below its minimum size hint, so its text is never cut at the top or bottom (the style sheet's padding counted).
SEFTA_APP_EXPORT void setMultiLineHeight(QPlainTextEdit *edit, int lines);

// The text of a caught error as a page shows it.
SEFTA_APP_EXPORT QString errorText(const std::exception_ptr &error);

} // namespace StudentPageParts
