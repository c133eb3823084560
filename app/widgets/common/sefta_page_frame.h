#pragma once

#include "core/sefta_export.h"

#include <QString>

class QScrollArea;
class QVBoxLayout;
class QWidget;
class SeftaAppBar;
class SeftaMessageBar;

// The frame of a page, right to left: a bar on top (the app bar with the page's title and its back button, or a bar
// of the page's own), the body taking the room below (by default a scrolling column over the brand backdrop) and the
// page's message bar over the bottom. Pages lay themselves out with one call and fill the column:
//
//     const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الطلاب"));
//     frame.column->addWidget(...);
//     frame.messages->queue(...);   // or SeftaMessageBar::show(this, ...)
struct SEFTA_APP_EXPORT SeftaPageFrame
{
    enum class Body { Scrolling, Fixed };
    enum class Ground { Brand, Plain };

    QVBoxLayout *layout = nullptr;   // the page's own layout: bar, body, then whatever the page adds below
    SeftaAppBar *appBar = nullptr;   // none when the page brought its own bar
    QWidget *top = nullptr;          // the bar on top
    QVBoxLayout *column = nullptr;   // the body's column (none when the page brought its own body)
    QScrollArea *scroll = nullptr;   // the scroll area around the column (none for a fixed body)
    SeftaMessageBar *messages = nullptr;

    // The app bar titled `title` over a column (scrolling or not) on the brand backdrop or the plain page colour.
    static SeftaPageFrame build(QWidget *page, const QString &title, Body body = Body::Scrolling,
                                Ground ground = Ground::Brand);
    // The page's own bar and body (either may be none) in the same frame.
    static SeftaPageFrame wrap(QWidget *page, QWidget *top, QWidget *body, Ground ground = Ground::Plain);
};
