#pragma once

#include "core/sefta_export.h"

#include <QList>
#include <QWidget>

class QPushButton;

// Chips laid out in rows, so a row of chips never scrolls sideways. Either the rows wrap at the available width
// (columns 0: each chip at its own width, the next row when the width is used up), or each row holds up to
// `columns` chips that share its width equally (the last row's fewer chips share it too). A chip button with a
// "fullText" property wider than its row shows that text cut with "…" (the whole text stays its tooltip). Right to
// left, the first chip sits at the right.
class SEFTA_APP_EXPORT SeftaChipFlow : public QWidget
{
public:
    explicit SeftaChipFlow(int columns = 0, int gap = 8, QWidget *parent = nullptr);

    // Takes the chip (reparented here) and shows it after the others.
    void add(QWidget *chip);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    static void fitLabel(QPushButton *chip, int width);
    static int heightAt(const QWidget *item, int width);
    // Lays the chips out in `width` (moving them when `apply`) and answers the height they take.
    int place(int width, bool apply) const;

    int m_columns = 0;
    int m_gap = 8;
    QList<QWidget *> m_items;
};
