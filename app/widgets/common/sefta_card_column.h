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
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    // A card and its heights for the last two widths it was measured at (a scroll area asks a column at two
    // widths, with and without its scroll bar); measured again only when the card says it changed.
    struct Entry
    {
        QPointer<QWidget> card;
        int widths[2] = {-1, -1};
        int heights[2] = {0, 0};
        bool dirty = true;
    };

    static int cardHeight(QWidget *card, int width);
    static bool shown(const QWidget *card);
    static int heightOf(Entry &entry, int width);
    int totalFor(int width) const;
    // Measures at `width` (from the cache where the cards did not change) and moves only the cards whose place
    // or size changed.
    void relayout(int width);
    void dropGone();
    void requestLayout();

    mutable QList<Entry> m_cards;
    int m_spacing;
    int m_width = -1;       // the width the cards stand at (-1: not laid out yet)
    int m_total = 0;        // the column's height at m_width
    bool m_changed = false; // some card said it changed since the last layout
    QSize m_hint;           // widest preferred width of the cards
    int m_minWidth = 0;     // widest minimum width of the cards
};
