#include "widgets/common/sefta_card_list.h"

#include <QVBoxLayout>

SeftaCardList::SeftaCardList(QWidget *parent, QMargins margins, int spacing) : SeftaStateView(nullptr, parent)
{
    auto *list = new QWidget;
    m_column = new QVBoxLayout(list);
    m_column->setContentsMargins(margins);
    m_column->setSpacing(spacing);
    setContent(list);
}

void SeftaCardList::showCards(qsizetype count, const std::function<QWidget *(qsizetype)> &makeCard, const QString &emptyText)
{
    m_cards.clear();
    while (QLayoutItem *item = m_column->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (count == 0) {
        showEmpty(emptyText);
        return;
    }
    for (qsizetype i = 0; i < count; ++i) {
        QWidget *card = makeCard(i);
        m_cards << card;
        m_column->addWidget(card);
    }
    m_column->addStretch(1);
    showContent();
}

#include "moc_sefta_card_list.cpp"
