#include "widgets/home/sefta_home_frame.h"

#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>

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
