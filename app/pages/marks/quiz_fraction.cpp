/*
 * Draws a score above its full mark. The constructor turns both JSON values into text once;
 * sizeHint measures that text and paintEvent draws it with the same two fonts and the same gaps,
 * so a spacing change in one must be made in the other.
 */
#include "pages/marks/quiz_fraction.h"

#include "services/marks/quiz_score_input.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {

QFont scoreFont() { return SeftaTheme::font(SeftaTextSize::emphasis, QFont::Black); }
QFont maxFont() { return SeftaTheme::font(SeftaTextSize::title, QFont::Bold); }

} // namespace

QuizFraction::QuizFraction(const QJsonValue &score, const QJsonValue &maxScore, QWidget *parent)
    : QWidget(parent), m_score(QuizEntries::fractionPart(score)), m_max(QuizEntries::fractionPart(maxScore))
{
    setAccessibleName(QuizEntries::fractionLabel(score, maxScore));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QuizFraction::sizeHint() const
{
    const QFontMetrics a(scoreFont()), b(maxFont());
    const int w = std::max(a.horizontalAdvance(m_score), b.horizontalAdvance(m_max)) + 2;
    // With font heights 20 and 16 this gives 20 + 8 + 16 = 44; paintEvent starts the lower text at
    // the same offset, 28.
    return {w, a.height() + 3 + 2 + 3 + b.height()};
}

void QuizFraction::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics a(scoreFont()), b(maxFont());
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(scoreFont());
    p.drawText(QRect(0, 0, width(), a.height()), Qt::AlignCenter, m_score);
    // The extra 0.75 is half the pen width, so the stroke begins exactly 3 below the score.
    const qreal y = a.height() + 3 + 0.75;
    p.setPen(QPen(SeftaTheme::colorScheme().primary, 1.5));
    p.drawLine(QPointF(0, y), QPointF(width(), y));
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(maxFont());
    p.drawText(QRect(0, a.height() + 8, width(), b.height()), Qt::AlignCenter, m_max);
}

#include "moc_quiz_fraction.cpp"
