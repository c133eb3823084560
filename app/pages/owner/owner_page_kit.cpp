/*
 * Layout and lookup helpers for the owner's pages: one builds the column and state view a page
 * fills, the other reads back the texts a widget shows.
 */
#include "pages/owner/owner_page_kit.h"

#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace OwnerPageKit {

QWidget *centredContent(const SeftaPageFrame &frame, QWidget *page, SeftaStateView **state, QVBoxLayout **column)
{
    auto *content = new QWidget;
    *column = new QVBoxLayout(content);
    (*column)->setContentsMargins(16, 12, 16, 24);
    (*column)->setSpacing(12);
    *state = new SeftaStateView(content, page);
    (*state)->setMaximumWidth(760);
    auto *centre = new QHBoxLayout;
    centre->addWidget(*state, 1);
    frame.column->addLayout(centre);
    // The stretch takes the spare height, which keeps short content at the top.
    frame.column->addStretch(1);
    return content;
}

QStringList shownTexts(const QWidget *root)
{
    QStringList out;
    // Visibility is judged relative to root, so this also works before root itself is on screen.
    for (QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            out << label->text();
    return out;
}

} // namespace OwnerPageKit
