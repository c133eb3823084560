#include "widgets/home/sefta_home_tile.h"

#include "widgets/common/sefta_accessibility.h"

#include "style/sefta_painting.h"
#include "style/sefta_theme.h"

#include <QEasingCurve>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kRadius = 20;
constexpr int kPadding = 16;
constexpr QRgb kTitle = 0xFF16141C;
constexpr QRgb kSubtitle = 0xFF6B7280;
constexpr QRgb kDisabled = 0xFFB8BEC8;

// Lays the text out right to left in the width and draws at most maxLines lines from the top of rect, the last one
// cut with an ellipsis when the text goes on. Returns the height used.
double drawClamped(QPainter &painter, const QRectF &rect, const QString &text, const QFont &font, const QColor &color,
                   int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignRight | Qt::AlignAbsolute);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF metrics(font);
    layout.beginLayout();
    QList<QTextLine> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        lines << line;
        if (lines.size() > maxLines)
            break;
    }
    layout.endLayout();
    painter.save();
    painter.setPen(color);
    painter.setFont(font);
    const double step = metrics.lineSpacing();
    const int shown = std::min<int>(int(lines.size()), maxLines);
    for (int i = 0; i < shown; ++i) {
        const QRectF lineRect(rect.left(), rect.top() + i * step, rect.width(), step);
        const bool cut = i == shown - 1 && lines.size() > maxLines;
        QString part = text.mid(lines[i].textStart(), cut ? text.size() - lines[i].textStart() : lines[i].textLength());
        if (cut)
            part = metrics.elidedText(part.simplified(), Qt::ElideRight, rect.width());
        painter.setLayoutDirection(Qt::RightToLeft);
        painter.drawText(lineRect, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter, part.trimmed());
    }
    painter.restore();
    return shown * step;
}

} // namespace

SeftaHomeTile::SeftaHomeTile(SeftaIcon icon, const QColor &accent, const QString &title, const QString &subtitle,
                             std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_accent(accent), m_title(title), m_subtitle(subtitle)
{
    setObjectName(QStringLiteral("seftaHomeTile"));
    // Before the name: naming the tile makes its reader interface, which follows the mark from then on.
    SeftaAccessibility::setTappable(this, bool(onTap));
    setAccessibleName(title);
    // A narrow window cuts the subtitle after two lines: the whole of it on hover and for screen readers.
    setAccessibleDescription(subtitle);
    if (!subtitle.isEmpty())
        setToolTip(title + QLatin1Char('\n') + subtitle);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(entranceMs);
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this] { update(); });
    m_pulse = new QVariantAnimation(this);
    m_pulse->setStartValue(0.0);
    m_pulse->setEndValue(1.0);
    m_pulse->setDuration(pulseMs);
    connect(m_pulse, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // Forth and back, again and again, while highlighted.
    connect(m_pulse, &QVariantAnimation::finished, this, [this] {
        if (!m_highlighted)
            return;
        m_pulse->setDirection(m_pulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                   : QAbstractAnimation::Forward);
        m_pulse->start();
    });
    setOnTap(std::move(onTap));
}

void SeftaHomeTile::setOnTap(std::function<void()> onTap)
{
    m_onTap = std::move(onTap);
    SeftaAccessibility::setTappable(this, bool(m_onTap));
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setFocusPolicy(m_onTap ? Qt::StrongFocus : Qt::NoFocus);
    update();
}

void SeftaHomeTile::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    if (highlighted) {
        m_pulse->setDirection(QAbstractAnimation::Forward);
        m_pulse->start();
    } else {
        m_pulse->stop();
        m_pulse->setCurrentTime(0);
    }
    update();
}

double SeftaHomeTile::pulse() const
{
    if (!m_highlighted)
        return 0.0;
    static const QEasingCurve curve(QEasingCurve::InOutCubic);
    return curve.valueForProgress(m_pulse->currentValue().toDouble());
}

QColor SeftaHomeTile::currentAccent() const
{
    if (!m_highlighted)
        return m_accent;
    const double t = pulse();
    const QColor a = QColor::fromRgba(pulseFrom);
    const QColor b = QColor::fromRgba(pulseTo);
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t), float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

double SeftaHomeTile::currentScale() const
{
    return 1.0 + 0.012 * pulse();
}

double SeftaHomeTile::entranceProgress() const
{
    if (!m_entered)
        return 0.0;
    return m_entrance->state() == QAbstractAnimation::Running ? m_entrance->currentValue().toDouble() : 1.0;
}

void SeftaHomeTile::activate()
{
    if (m_onTap) {
        const auto action = m_onTap;  // the action may replace the page and this tile with it
        action();
    }
}

void SeftaHomeTile::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_entered) {
        m_entered = true;
        m_entrance->start();
    }
}

void SeftaHomeTile::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = entranceProgress();
    painter.setOpacity(progress);
    painter.translate(0, (1.0 - progress) * 10.0);
    const double scale = currentScale();
    if (scale != 1.0) {
        const QPointF c = rect().center();
        painter.translate(c);
        painter.scale(scale, scale);
        painter.translate(-c);
    }

    const bool enabled = isTappable();
    const QRectF box = QRectF(rect()).adjusted(4, 3, -4, -7);
    SeftaPainting::softShadow(painter, box, kRadius, QColor(15, 23, 42, enabled ? 22 : 10), 4, 10);
    QPainterPath shape;
    shape.addRoundedRect(box, kRadius, kRadius);
    painter.fillPath(shape, m_pressed ? QColor(0xF3, 0xF4, 0xF8) : (enabled ? QColor(Qt::white) : QColor(0xF6, 0xF7, 0xF9)));
    const QColor accent = enabled ? currentAccent() : QColor::fromRgba(kDisabled);
    painter.setPen(QPen(m_highlighted ? accent : QColor::fromRgba(0xFFE4EAF0), m_highlighted ? 1.6 : 1.0));
    painter.drawPath(shape);

    // The icon badge at the start edge (the right in these pages), then title and subtitle below it.
    const double badge = std::clamp(box.height() * 0.34, 40.0, 56.0);
    const QRectF badgeRect(box.right() - kPadding - badge, box.top() + kPadding, badge, badge);
    QColor tint = accent;
    tint.setAlphaF(0.12f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    painter.drawEllipse(badgeRect);
    SeftaIcons::paint(painter, badgeRect.adjusted(badge * 0.24, badge * 0.24, -badge * 0.24, -badge * 0.24), m_icon, accent);

    const QRectF textRect(box.left() + kPadding, badgeRect.bottom() + 10, box.width() - 2 * kPadding,
                          box.bottom() - badgeRect.bottom() - 10 - kPadding / 2);
    const double used = drawClamped(painter, textRect, m_title, SeftaTheme::font(16, QFont::Bold),
                                    enabled ? QColor::fromRgba(kTitle) : QColor::fromRgba(kDisabled), 2);
    drawClamped(painter, textRect.adjusted(0, used + 4, 0, 0), m_subtitle, SeftaTheme::font(13),
                enabled ? QColor::fromRgba(kSubtitle) : QColor::fromRgba(kDisabled), 2);

    if (hasFocus() && enabled) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor::fromRgba(SeftaTheme::seed), 1.4));
        painter.drawRoundedRect(box.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
    }
}

void SeftaHomeTile::mousePressEvent(QMouseEvent *event)
{
    if (isTappable() && event->button() == Qt::LeftButton) {
        m_pressed = true;
        update();
    }
    event->accept();
}

void SeftaHomeTile::mouseReleaseEvent(QMouseEvent *event)
{
    const bool wasPressed = m_pressed;
    m_pressed = false;
    update();
    if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void SeftaHomeTile::keyPressEvent(QKeyEvent *event)
{
    if (isTappable() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SeftaHomeTile::leaveEvent(QEvent *event)
{
    m_pressed = false;
    update();
    QWidget::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------------------------------

SeftaHomeTileGrid::SeftaHomeTileGrid(QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void SeftaHomeTileGrid::addTile(SeftaHomeTile *tile)
{
    tile->setParent(this);
    m_tiles << tile;
    tile->show();
    updateGeometry();
    place();
}

int SeftaHomeTileGrid::columnsAt(int width) const
{
    return std::max(1, m_columns ? m_columns(width) : 2);
}

QSize SeftaHomeTileGrid::tileSizeAt(int width) const
{
    const int columns = columnsAt(width);
    const int tileWidth = std::max(1, (width - (columns - 1) * m_spacing) / columns);
    const int tileHeight = m_fixedHeight > 0 ? m_fixedHeight : int(std::lround(tileWidth / m_aspect));
    return QSize(tileWidth, tileHeight);
}

int SeftaHomeTileGrid::heightForWidth(int width) const
{
    if (m_tiles.isEmpty())
        return 0;
    const int columns = columnsAt(width);
    const int rows = (int(m_tiles.size()) + columns - 1) / columns;
    return rows * tileSizeAt(width).height() + (rows - 1) * m_spacing;
}

QSize SeftaHomeTileGrid::sizeHint() const
{
    const int width = std::max(this->width(), 600);
    return QSize(width, heightForWidth(width));
}

void SeftaHomeTileGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void SeftaHomeTileGrid::place()
{
    const int columns = columnsAt(width());
    const QSize tile = tileSizeAt(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Right to left: the first column is at the right edge.
        const int x = width() - (column + 1) * tile.width() - column * m_spacing;
        m_tiles[i]->setGeometry(x, row * (tile.height() + m_spacing), tile.width(), tile.height());
    }
}

#include "moc_sefta_home_tile.cpp"
