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

void SeftaCardColumn::appendCards(const QList<QWidget *> &cards)
{
    if (const qsizetype dropped = dropGone(); dropped >= 0 && m_width > 0) {
        measureAll(m_width);
        placeFrom(dropped);
    }
    const qsizetype first = m_cards.size();
    const int gap = spacing();
    bool anyShown = std::any_of(m_cards.cbegin(), m_cards.cend(), [](const Entry &e) { return shown(e.card); });
    for (QWidget *card : cards) {
        if (!card)
            continue;
        card->setParent(this);
        m_cards.append(Entry{card, 0});
        const QSize hint = card->sizeHint();
        const int minWidth = std::max(card->minimumWidth(), card->minimumSizeHint().width());
        m_hint.setWidth(std::max(m_hint.width(), std::max(hint.width(), minWidth)));
        m_minWidth = std::max(m_minWidth, minWidth);
        if (m_width > 0 && shown(card)) {
            const int h = cardHeight(card, m_width);
            m_cards.last().height = h;
            m_total += (anyShown ? gap : 0) + h;
            anyShown = true;
        }
    }
    if (m_width > 0)
        placeFrom(first);
    if (isVisible())
        for (qsizetype i = first; i < m_cards.size(); ++i)
            if (QWidget *card = m_cards.at(i).card; card && shown(card))
                card->show();
    updateGeometry();
}

void SeftaCardColumn::measureAll(int width)
{
    m_width = width;
    m_total = 0;
    const int gap = spacing();
    bool any = false;
    for (Entry &e : m_cards) {
        e.height = 0;
        if (!shown(e.card))
            continue;
        e.height = cardHeight(e.card, width);
        m_total += (any ? gap : 0) + e.height;
        any = true;
    }
}

void SeftaCardColumn::placeFrom(qsizetype index)
{
    const int gap = spacing();
    int y = 0;
    bool any = false;
    // Where the card at `index` starts: after the shown cards before it.
    for (qsizetype i = 0; i < index && i < m_cards.size(); ++i) {
        if (!shown(m_cards.at(i).card))
            continue;
        y += (any ? gap : 0) + m_cards.at(i).height;
        any = true;
    }
    for (qsizetype i = index; i < m_cards.size(); ++i) {
        const Entry &e = m_cards.at(i);
        if (!shown(e.card))
            continue;
        y += any ? gap : 0;
        e.card->setGeometry(0, y, m_width, e.height);
        y += e.height;
        any = true;
    }
}

qsizetype SeftaCardColumn::dropGone()
{
    qsizetype first = -1;
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        if (!m_cards.at(i).card || m_cards.at(i).card->parentWidget() != this) {
            if (first < 0)
                first = i;
            m_cards.removeAt(i--);
        }
    return first;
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
    if (width == m_width)
        return m_total;
    // Another width: every card measured at it (the layout asking will give the column this width next).
    const int gap = spacing();
    int total = 0;
    bool any = false;
    for (const Entry &e : m_cards) {
        if (!shown(e.card))
            continue;
        total += (any ? gap : 0) + cardHeight(e.card, width);
        any = true;
    }
    return total;
}

bool SeftaCardColumn::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest) {
        // A card changed its size, was shown or hidden, or left: measure again (cards that did not change answer
        // from their layouts' caches) and move only what moved.
        const qsizetype dropped = dropGone();
        if (m_width > 0) {
            QList<int> before;
            before.reserve(m_cards.size());
            for (const Entry &e : std::as_const(m_cards))
                before << e.height;
            const int oldTotal = m_total;
            measureAll(m_width);
            qsizetype changed = dropped >= 0 ? dropped : m_cards.size();   // the cards after one that left move up
            for (qsizetype i = 0; i < changed; ++i)
                if (m_cards.at(i).height != before.at(i) || (shown(m_cards.at(i).card) && m_cards.at(i).card->width() != m_width)) {
                    changed = i;
                    break;
                }
            placeFrom(changed);
            if (m_total != oldTotal)
                updateGeometry();
        } else {
            updateGeometry();
        }
        return true;
    }
    return QWidget::event(event);
}

void SeftaCardColumn::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != m_width) {
        const int oldTotal = m_total;
        measureAll(event->size().width());
        placeFrom(0);
        if (m_total != oldTotal)
            updateGeometry();
    }
}

void SeftaCardColumn::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->type() == QEvent::ChildRemoved)
        QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
}
