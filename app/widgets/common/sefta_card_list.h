#pragma once

#include "core/sefta_export.h"

#include "widgets/common/sefta_state_view.h"

#include <QList>
#include <QMargins>

#include <functional>

class QVBoxLayout;

// A list of cards inside a SeftaStateView: the loading, empty and error states around a column of cards that
// is replaced as a whole whenever the list it shows changes (a stream's new rows, a reload). Cards are made
// children of cardParent(); the column ends with a stretch so a short list stays at the top.
class SEFTA_APP_EXPORT SeftaCardList : public SeftaStateView
{
    Q_OBJECT
public:
    explicit SeftaCardList(QWidget *parent = nullptr, QMargins margins = QMargins(16, 12, 16, 24), int spacing = 10);

    // Drops the shown cards and shows `count` new ones made by makeCard(0 … count-1), or the empty state with
    // emptyText when there are none.
    void showCards(qsizetype count, const std::function<QWidget *(qsizetype)> &makeCard, const QString &emptyText);
    // The cards shown, in order.
    const QList<QWidget *> &cards() const { return m_cards; }
    QWidget *cardParent() const { return content(); }

private:
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_cards;
};
