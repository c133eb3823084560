#pragma once

// What page tests read of a page's message bar without waiting: whether it showed a text or is about to, and the
// first such text that starts a certain way.

#include "widgets/common/sefta_message_bar.h"

#include <QString>
#include <QWidget>

namespace sefta::test {

inline bool said(QWidget *page, const QString &text)
{
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    return bar->history().contains(text) || bar->pending().contains(text);
}

// Empty when there is none.
inline QString saidStarting(QWidget *page, const QString &prefix)
{
    SeftaMessageBar *bar = SeftaMessageBar::of(page);
    for (const QString &t : bar->history() + bar->pending())
        if (t.startsWith(prefix))
            return t;
    return {};
}

} // namespace sefta::test
