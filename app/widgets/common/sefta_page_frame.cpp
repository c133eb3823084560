#include "widgets/common/sefta_page_frame.h"

#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_message_bar.h"

#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QScrollArea *scrollAround(QWidget *content)
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

SeftaPageFrame SeftaPageFrame::wrap(QWidget *page, QWidget *top, QWidget *body, Ground ground)
{
    page->setLayoutDirection(Qt::RightToLeft);
    SeftaPageFrame frame;
    frame.layout = new QVBoxLayout(page);
    frame.layout->setContentsMargins(0, 0, 0, 0);
    frame.layout->setSpacing(0);
    frame.top = top;
    frame.appBar = qobject_cast<SeftaAppBar *>(top);
    if (top)
        frame.layout->addWidget(top);
    if (body)
        frame.layout->addWidget(ground == Ground::Brand ? new SeftaScreenBackground(body, 0.028, 1.0) : body, 1);
    frame.scroll = qobject_cast<QScrollArea *>(body);
    frame.messages = SeftaMessageBar::of(page);
    return frame;
}

SeftaPageFrame SeftaPageFrame::build(QWidget *page, const QString &title, Body body, Ground ground)
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);
    QWidget *shown = body == Body::Scrolling ? scrollAround(content) : content;
    SeftaPageFrame frame = wrap(page, new SeftaAppBar(title), shown, ground);
    frame.column = column;
    return frame;
}
