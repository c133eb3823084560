#include "widgets/common/sefta_chip_flow.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

SeftaChipFlow::SeftaChipFlow(int columns, int gap, QWidget *parent) : QWidget(parent), m_columns(std::max(0, columns)), m_gap(gap)
{
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
}

void SeftaChipFlow::add(QWidget *chip)
{
    chip->setParent(this);
    m_items << chip;
    chip->show();
    updateGeometry();
}

int SeftaChipFlow::heightForWidth(int width) const
{
    return place(width, false);
}

QSize SeftaChipFlow::sizeHint() const
{
    if (m_columns == 0)
        return QSize(320, place(320, false));
    // A row of `columns` chips side by side at their own widths.
    int widest = 0;
    for (QWidget *item : m_items)
        widest = std::max(widest, item->sizeHint().width());
    const int n = int(std::min<qsizetype>(m_columns, m_items.size()));
    const int width = n == 0 ? 0 : n * widest + (n - 1) * m_gap;
    return QSize(width, place(width, false));
}

QSize SeftaChipFlow::minimumSizeHint() const
{
    int w = 0;
    for (QWidget *item : m_items)
        w = std::max(w, item->minimumSizeHint().width());
    if (m_columns == 0)
        return QSize(std::min(w, 240), 0);
    const int n = int(std::min<qsizetype>(m_columns, m_items.size()));
    const int width = n == 0 ? 0 : n * w + (n - 1) * m_gap;
    return QSize(width, place(width, false));
}

void SeftaChipFlow::resizeEvent(QResizeEvent *)
{
    place(width(), true);
}

bool SeftaChipFlow::event(QEvent *e)
{
    if (e->type() == QEvent::LayoutRequest)
        place(width(), true);
    return QWidget::event(e);
}

void SeftaChipFlow::fitLabel(QPushButton *chip, int width)
{
    const QString full = chip->property("fullText").toString();
    if (full.isEmpty() || width <= 0)
        return;
    const QFontMetrics fm(chip->font());
    const int padding = chip->sizeHint().width() - fm.horizontalAdvance(chip->text());
    const QString shown = fm.horizontalAdvance(full) + padding <= width
                              ? full
                              : fm.elidedText(full, Qt::ElideRight, std::max(40, width - padding - 2));
    if (shown != chip->text())
        chip->setText(shown);
}

int SeftaChipFlow::heightAt(const QWidget *item, int width)
{
    const int minimum = item->minimumSizeHint().height();
    const int height = item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
    return std::max(height, minimum);
}

int SeftaChipFlow::place(int width, bool apply) const
{
    const bool rightToLeft = layoutDirection() == Qt::RightToLeft;
    auto put = [&](QWidget *item, int x, int y, int w, int h) {
        item->setGeometry(rightToLeft ? width - x - w : x, y, w, h);
    };
    int y = 0;
    if (m_columns > 0) {
        for (qsizetype first = 0; first < m_items.size(); first += m_columns) {
            const int n = int(std::min<qsizetype>(m_columns, m_items.size() - first));
            const int cell = std::max(0, (width - (n - 1) * m_gap) / n);
            int rowHeight = 0;
            for (int i = 0; i < n; ++i)
                rowHeight = std::max(rowHeight, heightAt(m_items.at(first + i), cell));
            if (apply)
                for (int i = 0; i < n; ++i)
                    put(m_items.at(first + i), i * (cell + m_gap), y, cell, rowHeight);
            y += rowHeight + m_gap;
        }
        return m_items.isEmpty() ? 0 : y - m_gap;
    }
    if (apply)
        for (QWidget *item : m_items)
            if (auto *chip = qobject_cast<QPushButton *>(item))
                fitLabel(chip, width);
    int x = 0;
    int rowHeight = 0;
    for (QWidget *item : m_items) {
        QSize s = item->sizeHint().expandedTo(QSize(0, item->minimumSizeHint().height()));
        s.setWidth(std::min(s.width(), width));
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += rowHeight + m_gap;
            rowHeight = 0;
        }
        if (apply)
            put(item, x, y, s.width(), s.height());
        x += s.width() + m_gap;
        rowHeight = std::max(rowHeight, s.height());
    }
    return m_items.isEmpty() ? 0 : y + rowHeight;
}
