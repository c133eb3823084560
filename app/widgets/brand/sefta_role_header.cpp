#include "widgets/brand/sefta_role_header.h"

#include "style/sefta_theme.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "style/sefta_painting.h"
#include "widgets/brand/sefta_watermark.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

constexpr double kRadius = 28;
const QMargins kShadow(8, 2, 8, 16);

// The 58 × 58 tile with the role icon.
class RoleTile : public QWidget
{
public:
    RoleTile(SeftaIcon icon, QWidget *parent) : QWidget(parent), m_icon(icon) { setFixedSize(58, 58); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath tile;
        tile.addRoundedRect(QRectF(0.5, 0.5, 57, 57), 20, 20);
        p.fillPath(tile, QColor(255, 255, 255, static_cast<int>(0.12 * 255)));
        p.setPen(QPen(QColor(255, 255, 255, static_cast<int>(0.18 * 255)), 1));
        p.drawPath(tile);
        SeftaIcons::paint(p, QRectF(14, 14, 30, 30), m_icon, Qt::white);
    }

private:
    SeftaIcon m_icon;
};

} // namespace

SeftaRoleHeader::SeftaRoleHeader(const QString &name, const QString &roleLabel, const QString &subtitle, SeftaIcon roleIcon,
                                 QWidget *leading, QWidget *parent)
    : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_TranslucentBackground);
    m_watermark = new SeftaWatermark(0.075, 190, Qt::AlignBottom | Qt::AlignLeft, this);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(QMargins(20, 20, 20, 20) + kShadow);
    row->setSpacing(14);
    m_leading = leading ? leading : new RoleTile(roleIcon, this);
    m_leading->setParent(this);
    row->addWidget(m_leading, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(4);
    m_greeting = new SeftaClampedText(greetingFor(name), 2, this);
    m_greeting->setFont(SeftaTheme::font(19, QFont::Bold));
    m_greeting->setColor(Qt::white);
    column->addWidget(m_greeting);
    m_role = new SeftaClampedText(roleLabel, 1, this);
    m_role->setFont(SeftaTheme::font(15, QFont::DemiBold));
    m_role->setColor(QColor::fromRgba(0xFFF4DFA0));
    column->addWidget(m_role);
    if (!subtitle.trimmed().isEmpty()) {
        m_subtitle = new SeftaClampedText(subtitle, 2, this);
        m_subtitle->setFont(SeftaTheme::font(14));
        m_subtitle->setColor(QColor(255, 255, 255, static_cast<int>(0.78 * 255)));
        column->addWidget(m_subtitle);
    }
    column->addStretch(1);
    row->addLayout(column, 1);
}

void SeftaRoleHeader::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_watermark->setGeometry(rect().marginsRemoved(kShadow));
    m_watermark->lower();
}

void SeftaRoleHeader::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).marginsRemoved(QMarginsF(kShadow));
    SeftaPainting::softShadow(p, card, kRadius, QColor(11, 46, 79, 60), 8, 22);
    QLinearGradient gradient(card.topRight(), card.bottomLeft());
    gradient.setColorAt(0, QColor::fromRgba(0xFF0B2E4F));
    gradient.setColorAt(1, QColor::fromRgba(0xFF155FA0));
    QPainterPath path;
    path.addRoundedRect(card, kRadius, kRadius);
    p.fillPath(path, gradient);
}

#include "moc_sefta_role_header.cpp"
