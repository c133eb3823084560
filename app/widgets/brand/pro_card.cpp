#include "widgets/brand/pro_card.h"

#include "style/sefta_theme.h"
#include "style/sefta_painting.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QMargins kShadow(4, 1, 4, 4);
} // namespace

ProCard::ProCard(SeftaIcon icon, const QString &title, const QString &subtitle, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap))
{
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(78);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void ProCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(kShadow));
    SeftaPainting::softShadow(p, card, 14, QColor(0, 0, 0, 16), 1.5, 6);
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, Qt::white);

    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QColor accent = QColor::fromRgba(SeftaTheme::seed);
    const double circle = 44;
    const double startX = rtl ? card.right() - 16 - circle : card.left() + 16;
    const QRectF circleBox(startX, card.center().y() - circle / 2, circle, circle);
    QColor tint = accent;
    tint.setAlphaF(0.12f);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawEllipse(circleBox);
    SeftaIcons::paint(p, circleBox.adjusted(11, 11, -11, -11), m_icon, accent);

    const double chevron = 20;
    const QRectF chevronBox(rtl ? card.left() + 14 : card.right() - 14 - chevron, card.center().y() - chevron / 2, chevron, chevron);
    SeftaIcons::paint(p, chevronBox, SeftaIcon::ChevronStart, QColor(0, 0, 0, 110), !rtl);

    const double textStart = rtl ? circleBox.left() - 14 : circleBox.right() + 14;
    const double textEnd = rtl ? chevronBox.right() + 10 : chevronBox.left() - 10;
    const QRectF textBox(std::min(textStart, textEnd), card.top() + 10, std::abs(textStart - textEnd), card.height() - 20);
    const QFont titleFont = SeftaTheme::font(16, QFont::Bold);
    const QFont subtitleFont = SeftaTheme::font(13);
    const QFontMetricsF tm(titleFont);
    const QFontMetricsF sm(subtitleFont);
    const double total = tm.height() + (m_subtitle.isEmpty() ? 0 : 2 + sm.height());
    double y = textBox.center().y() - total / 2;
    const Qt::Alignment align = Qt::AlignLeading | Qt::AlignVCenter;
    p.setPen(QColor::fromRgba(SeftaTheme::nearBlack));
    p.setFont(titleFont);
    p.drawText(QRectF(textBox.left(), y, textBox.width(), tm.height()), align, tm.elidedText(m_title, Qt::ElideRight, textBox.width()));
    if (!m_subtitle.isEmpty()) {
        y += tm.height() + 2;
        p.setPen(QColor(0, 0, 0, 140));
        p.setFont(subtitleFont);
        p.drawText(QRectF(textBox.left(), y, textBox.width(), sm.height()), align, sm.elidedText(m_subtitle, Qt::ElideRight, textBox.width()));
    }
}

void ProCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}

void ProCard::keyPressEvent(QKeyEvent *event)
{
    if (m_onTap && (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        m_onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

#include "moc_pro_card.cpp"
