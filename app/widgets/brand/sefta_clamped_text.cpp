#include "widgets/brand/sefta_clamped_text.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace {

// The first lines of `text` wrapped at `width`, each as the range it covers: at most `limit` of them. Only a prefix
// of the text that is sure to fill them is laid out (every character but a zero-width mark takes a pixel or more),
// so a note of hundreds of thousands of characters costs what its first lines cost. When the prefix ends before the
// text does and gave fewer lines than the limit, the text still goes on: one line more stands for the rest.
QList<QPair<int, int>> wrap(const QString &text, const QFont &font, Qt::LayoutDirection direction, int width, int limit)
{
    QList<QPair<int, int>> lines;
    if (text.isEmpty() || width <= 0 || limit <= 0)
        return lines;
    const qsizetype budget = qsizetype(limit) * (qsizetype(width) + 1) * 4;
    const bool cut = text.size() > budget;
    const QString laid = cut ? text.left(budget) : text;
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    while (lines.size() < limit) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        lines.append({line.textStart(), line.textLength()});
    }
    layout.endLayout();
    if (cut && lines.size() < limit) {
        const int end = lines.isEmpty() ? 0 : lines.last().first + lines.last().second;
        lines.append({end, int(text.size()) - end});
    }
    return lines;
}

} // namespace

SeftaClampedText::SeftaClampedText(const QString &text, int maxLines, QWidget *parent)
    : QWidget(parent), m_text(text), m_maxLines(std::max(1, maxLines))
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SeftaClampedText::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void SeftaClampedText::setMaxLines(int maxLines)
{
    m_maxLines = std::max(1, maxLines);
    updateGeometry();
    update();
}

void SeftaClampedText::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void SeftaClampedText::setLineHeight(double factor)
{
    m_lineHeight = factor > 0 ? std::max(0.8, factor) : 0.0;
    updateGeometry();
    update();
}

double SeftaClampedText::lineStep() const
{
    const QFontMetricsF metrics(font());
    if (m_lineHeight <= 0)
        return metrics.lineSpacing();
    const double size = font().pixelSize() > 0 ? font().pixelSize() : font().pointSizeF() * logicalDpiY() / 72.0;
    return m_lineHeight * size;
}

int SeftaClampedText::lineCountAt(int width) const
{
    return static_cast<int>(wrap(m_text, font(), layoutDirection(), width, m_maxLines + 1).size());
}

QStringList SeftaClampedText::visibleLinesAt(int width) const
{
    const auto lines = wrap(m_text, font(), layoutDirection(), width, m_maxLines + 1);
    QStringList out;
    const QFontMetricsF metrics(font());
    for (int i = 0; i < lines.size() && i < m_maxLines; ++i) {
        const bool last = i == m_maxLines - 1 && lines.size() > m_maxLines;
        if (last) {
            // The rest of the text on one line, cut with an ellipsis (of the rest, only what one line can show).
            const qsizetype room = (qsizetype(width) + 1) * 4;
            out.append(metrics.elidedText(m_text.mid(lines[i].first, room).simplified(), Qt::ElideRight, width));
        } else {
            out.append(m_text.mid(lines[i].first, lines[i].second).trimmed());
        }
    }
    return out;
}

int SeftaClampedText::heightForWidth(int width) const
{
    const int lines = std::min(std::max(1, lineCountAt(width)), m_maxLines);
    return static_cast<int>(std::ceil(lines * lineStep()));
}

QSize SeftaClampedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Past 480 pixels the width is capped anyway: measure no more of the text than that can hold.
    const int natural = metrics.horizontalAdvance(m_text.left(481 * 4)) + 2;
    const int w = std::min(natural, 480);
    return {w, heightForWidth(w)};
}

QSize SeftaClampedText::minimumSizeHint() const
{
    return {QFontMetrics(font()).averageCharWidth() * 4, static_cast<int>(std::ceil(lineStep()))};
}

void SeftaClampedText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QStringList lines = visibleLinesAt(width());
    const double step = lineStep();
    const double leading = (step - QFontMetricsF(font()).height()) / 2.0;
    for (int i = 0; i < lines.size(); ++i) {
        const QRectF box(0, i * step + leading, width(), QFontMetricsF(font()).height());
        p.drawText(box, Qt::AlignLeading | Qt::AlignVCenter | Qt::TextSingleLine, lines[i]);
    }
}

void SeftaClampedText::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::LayoutDirectionChange) {
        updateGeometry();
        update();
    }
}

#include "moc_sefta_clamped_text.cpp"
