#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// A column of cards, each as wide as the column, one under the other with a fixed gap, laid out by the column
// itself. Cards added at the end are measured and placed alone: the cards already there keep their measured
// heights and places, so growing a long list in steps costs each step only its own cards (a box layout
// measures and places every card again for each step). A card whose size changes asks for a new layout as
// usual and the column measures again; a change of width measures every card at the new width.
//
// Its height follows its width (the cards' wrapped texts), like a box layout of the same cards.
class SEFTA_APP_EXPORT SeftaCardColumn : public QWidget
{
    Q_OBJECT
public:
    // spacing < 0: the style's vertical layout spacing, as a box layout would use.
    explicit SeftaCardColumn(int spacing = -1, QWidget *parent = nullptr);

    // Takes the cards as children and places them after the ones already there, in this order.
    void appendCards(const QList<QWidget *> &cards);
    void appendCard(QWidget *card) { appendCards({card}); }

    qsizetype count() const { return m_cards.size(); }
    QWidget *cardAt(qsizetype index) const;
    int spacing() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    struct Entry
    {
        QPointer<QWidget> card;
        int height = 0;
    };

    static int cardHeight(QWidget *card, int width);
    static bool shown(const QWidget *card);
    void measureAll(int width);
    void placeFrom(qsizetype index);
    // Forgets the cards deleted or taken elsewhere; the index of the first one (-1 when none).
    qsizetype dropGone();

    QList<Entry> m_cards;
    int m_spacing;
    int m_width = -1;       // the width the heights were measured at (-1: not yet)
    int m_total = 0;        // the column's height at m_width
    qsizetype m_placed = 0; // cards before this index stand at their places
    QSize m_hint;           // widest preferred and minimum widths of the cards
    int m_minWidth = 0;
};
