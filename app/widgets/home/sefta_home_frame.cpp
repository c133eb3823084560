#include "widgets/home/sefta_home_frame.h"

#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

SeftaHeaderMark::SeftaHeaderMark(const QString &objectName, const QString &toolTip, Look look, std::function<void()> onTap,
                                 QWidget *parent)
    : QWidget(parent), m_look(look), m_onTap(std::move(onTap))
{
    setObjectName(objectName);
    setFixedSize(62, 62);
    setCursor(Qt::PointingHandCursor);
    setToolTip(toolTip);
}

void SeftaHeaderMark::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 70), 1));
    p.setBrush(QColor(255, 255, 255, 40));
    const QMarginsF &inset = m_look.frameInset;
    p.drawRoundedRect(QRectF(rect()).adjusted(inset.left(), inset.top(), -inset.right(), -inset.bottom()), m_look.radius,
                      m_look.radius);
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (!mark.isNull())
        p.drawPixmap(m_look.mark, mark, QRectF(mark.rect()));
    if (m_look.badge.isEmpty())
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(m_look.badge);
    const qreal i = m_look.badgeIconInset;
    SeftaIcons::paint(p, m_look.badge.adjusted(i, i, -i, -i), SeftaIcon::SwitchAccount, QColor::fromRgba(SeftaTheme::seed));
}

void SeftaHeaderMark::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

SeftaHomeTop SeftaHomeTop::make(const QString &title)
{
    SeftaHomeTop out;
    out.content = new QWidget;
    out.column = new QVBoxLayout(out.content);
    out.column->setContentsMargins(0, 0, 0, 0);
    out.column->setSpacing(0);
    out.bar = new SeftaHomeAppBar(title, out.content);
    out.bar->setTransparent(true);
    out.column->addWidget(out.bar);
    return out;
}

SeftaStateView *SeftaHomeTop::stateBody(int maxWidth, const QMargins &margins, int spacing, QWidget **list, QVBoxLayout **items) const
{
    const SeftaHomeScroll ready = SeftaHomeScroll::make(maxWidth, margins);
    *list = ready.column;
    auto *state = new SeftaStateView(ready.scroll, content);
    column->addWidget(state, 1);
    *items = new QVBoxLayout(*list);
    (*items)->setContentsMargins(0, 0, 0, 0);
    (*items)->setSpacing(spacing);
    return state;
}

SeftaHomeScroll SeftaHomeScroll::make(int maxWidth, const QMargins &margins, QWidget *parent)
{
    SeftaHomeScroll out;
    out.scroll = new QScrollArea(parent);
    out.scroll->setFrameShape(QFrame::NoFrame);
    out.scroll->setWidgetResizable(true);
    out.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    out.scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto *body = new QWidget;
    auto *centre = new QHBoxLayout(body);
    centre->setContentsMargins(margins);
    out.column = new QWidget(body);
    out.column->setMaximumWidth(maxWidth);
    centre->addWidget(out.column, 1);
    out.scroll->setWidget(body);
    return out;
}

QLabel *seftaHomeHeading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(SeftaTheme::font(18, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: #16141C;"));
    return label;
}

QWidget *seftaHomeInfoCard(SeftaIcon icon, const QString &title, const QString &line, QWidget *parent)
{
    auto *body = new QWidget;
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SeftaIconBadge(icon, QColor::fromRgba(SeftaTheme::seed), 40, body), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleText = new QLabel(title, body);
    titleText->setTextFormat(Qt::PlainText);
    titleText->setWordWrap(true);
    titleText->setObjectName(QStringLiteral("cardTitle"));
    titleText->setFont(SeftaTheme::font(line.isEmpty() ? 15 : 16, line.isEmpty() ? QFont::Normal : QFont::Bold));
    texts->addWidget(titleText);
    if (!line.isEmpty()) {
        auto *lineText = new QLabel(line, body);
        lineText->setFont(SeftaTheme::font(13));
        lineText->setStyleSheet(QStringLiteral("color: #6B7280;"));
        texts->addWidget(lineText);
    }
    row->addLayout(texts, 1);
    return new SeftaWatermarkCard(body, QMargins(16, 14, 16, 14), Qt::white, std::nullopt, 18, {}, parent);
}
