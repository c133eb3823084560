#include "widgets/common/sefta_card_column.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

SeftaCardColumn::SeftaCardColumn(int spacing, QWidget *parent) : QWidget(parent), m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The column paints nothing of its own: growing, it leaves what is on screen as it is and only the room it
    // gained (and its new cards) is painted.
    setAttribute(Qt::WA_StaticContents);
}

QWidget *SeftaCardColumn::cardAt(qsizetype index) const
{
    return index >= 0 && index < m_cards.size() ? m_cards.at(index).card.data() : nullptr;
}

int SeftaCardColumn::spacing() const
{
    return m_spacing >= 0 ? m_spacing : style()->pixelMetric(QStyle::PM_LayoutVerticalSpacing, nullptr, this);
}

bool SeftaCardColumn::shown(const QWidget *card)
{
    // A card hidden on purpose takes no room; one not shown yet (the column is hidden) will be shown with it.
    return card && !(card->isHidden() && card->testAttribute(Qt::WA_WState_ExplicitShowHide));
}

int SeftaCardColumn::cardHeight(QWidget *card, int width)
{
    // As a box layout sizes a card: its height for the width when it has one, else its preferred height,
    // within its own minimum and maximum.
    int h = card->hasHeightForWidth() ? card->heightForWidth(width) : -1;
    if (h < 0)
        h = std::max(card->sizeHint().height(), card->minimumSizeHint().height());
    return std::clamp(h, card->minimumHeight(), std::max(card->minimumHeight(), card->maximumHeight()));
}

int SeftaCardColumn::heightOf(Entry &e, int width)
{
    if (e.dirty) {
        e.widths[0] = e.widths[1] = -1;
        e.dirty = false;
    }
    if (e.widths[0] == width)
        return e.heights[0];
    if (e.widths[1] == width)
        return e.heights[1];
    e.widths[1] = e.widths[0];
    e.heights[1] = e.heights[0];
    e.widths[0] = width;
    e.heights[0] = cardHeight(e.card, width);
    return e.heights[0];
}

int SeftaCardColumn::totalFor(int width) const
{
    const int gap = spacing();
    int total = 0;
    bool any = false;
    for (Entry &e : m_cards) {
        if (!shown(e.card))
            continue;
        total += (any ? gap : 0) + heightOf(e, width);
        any = true;
    }
    return total;
}

void SeftaCardColumn::appendCards(const QList<QWidget *> &cards)
{
    dropGone();
    for (QWidget *card : cards) {
        if (!card)
            continue;
        card->setParent(this);
        card->installEventFilter(this);
        m_cards.append(Entry{card});
        const int minWidth = std::max(card->minimumWidth(), card->minimumSizeHint().width());
        m_hint.setWidth(std::max({m_hint.width(), card->sizeHint().width(), minWidth}));
        m_minWidth = std::max(m_minWidth, minWidth);
    }
    if (m_width > 0)
        relayout(m_width);
    if (isVisible())
        for (const Entry &e : std::as_const(m_cards))
            if (e.card && e.card->isHidden() && shown(e.card))
                e.card->show();
    updateGeometry();
}

void SeftaCardColumn::relayout(int width)
{
    m_width = width;
    m_changed = false;
    const int gap = spacing();
    int y = 0;
    bool any = false;
    for (Entry &e : m_cards) {
        if (!shown(e.card))
            continue;
        y += any ? gap : 0;
        const QRect place(0, y, width, heightOf(e, width));
        if (e.card->geometry() != place)
            e.card->setGeometry(place);
        y += place.height();
        any = true;
    }
    m_total = y;
}

void SeftaCardColumn::dropGone()
{
    m_cards.removeIf([this](const Entry &e) { return !e.card || e.card->parentWidget() != this; });
}

void SeftaCardColumn::requestLayout()
{
    m_changed = true;
    QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}

QSize SeftaCardColumn::sizeHint() const
{
    const int w = m_width > 0 ? m_width : m_hint.width();
    return QSize(m_hint.width(), w > 0 ? heightForWidth(w) : 0);
}

QSize SeftaCardColumn::minimumSizeHint() const
{
    return QSize(m_minWidth, m_width > 0 ? m_total : 0);
}

int SeftaCardColumn::heightForWidth(int width) const
{
    if (width == m_width && !m_changed)
        return m_total;
    // Another width (or cards that changed): from the cards' kept heights, measuring only what is not kept.
    return totalFor(width);
}

bool SeftaCardColumn::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::LayoutRequest:   // the card's own layout changed: its height may have
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        for (Entry &e : m_cards)
            if (e.card == watched) {
                e.dirty = true;
                break;
            }
        requestLayout();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool SeftaCardColumn::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // Some card changed, was shown or hidden, or left: the kept heights of the others stand.
        dropGone();
        const int oldTotal = m_total;
        if (m_width > 0)
            relayout(m_width);
        else
            m_changed = false;
        if (m_total != oldTotal || m_width <= 0)
            updateGeometry();
        return true;
    }
    return QWidget::event(event);
}

void SeftaCardColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != m_width || m_changed) {
        const int oldTotal = m_total;
        relayout(event->size().width());
        if (m_total != oldTotal)
            updateGeometry();
    }
}

void SeftaCardColumn::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved)
        requestLayout();
}

#include "moc_sefta_card_column.cpp"
