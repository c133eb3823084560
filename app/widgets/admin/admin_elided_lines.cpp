/*
 * Paints a card's text by hand, one row per part. The size hint and the painting both take their
 * rows from lines(), so the height asked for matches the rows drawn.
 */
#include "widgets/admin/admin_elided_lines.h"

#include <QPainter>

#include <algorithm>

// At least one row is kept because lines() writes to index m_maxLines - 1, which would be -1 for
// zero.
AdminElidedLines::AdminElidedLines(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(text);
    // Drawn by hand: screen readers read the whole text, ellipsis or not.
    setAccessibleName(text);
}

void AdminElidedLines::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    setToolTip(text);
    setAccessibleName(text);
    updateGeometry();
    update();
}

QStringList AdminElidedLines::lines() const
{
    QStringList out = m_text.split(QLatin1Char('\n'));
    // Each round folds the first surplus part into the last row: a, b, c, d with a maximum of 3
    // becomes a, b and "c d".
    while (out.size() > m_maxLines) {
        out[m_maxLines - 1] += QLatin1Char(' ') + out.at(m_maxLines);
        out.removeAt(m_maxLines);
    }
    return out;
}

QSize AdminElidedLines::sizeHint() const
{
    int width = 0;
    const QStringList shown = lines();
    for (const QString &line : shown)
        width = std::max(width, fontMetrics().horizontalAdvance(line));
    return QSize(std::min(width, 480), int(shown.size()) * fontMetrics().lineSpacing());
}

QSize AdminElidedLines::minimumSizeHint() const
{
    // The width may shrink to 60 pixels because painting elides; the height is not given up.
    return QSize(60, sizeHint().height());
}

void AdminElidedLines::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    const int step = fontMetrics().lineSpacing();
    // AlignAbsolute stops Qt from mirroring the chosen side again in a right-to-left layout.
    const Qt::Alignment align = Qt::AlignVCenter | Qt::AlignAbsolute | (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    const QStringList shown = lines();
    for (qsizetype i = 0; i < shown.size(); ++i)
        p.drawText(QRect(0, int(i) * step, width(), step), align.toInt(), fontMetrics().elidedText(shown.at(i), Qt::ElideRight, width()));
}

#include "moc_admin_elided_lines.cpp"
