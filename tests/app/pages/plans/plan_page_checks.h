#pragma once

// What the plan page tests look at: the texts a page shows, what its message bar said, and (with SEFTA_PLAN_SCREENS
// set to a folder) the page as drawn, saved there to look at.

#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoreApplication>
#include <QWidget>

inline bool shows(QWidget *root, const QString &text)
{
    return seftaShownTexts(root).join(QLatin1Char('\n')).contains(text);
}

inline bool said(QWidget *page, const QString &text)
{
    const SeftaMessageBar *bar = SeftaMessageBar::current(page);
    return bar && (bar->history() + bar->pending()).join(QLatin1Char('\n')).contains(text);
}

inline void keepScreen(QWidget *page, const QString &name)
{
    const QString folder = qEnvironmentVariable("SEFTA_PLAN_SCREENS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    page->window()->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
