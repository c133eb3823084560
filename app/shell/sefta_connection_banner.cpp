#include "shell/sefta_connection_banner.h"

#include "shell/sefta_backend_reachability.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

namespace {
constexpr int kSideInset = 16;
constexpr int kTopInset = 8;
constexpr int kPillHeight = 44;
constexpr int kPillMaxWidth = 390;
} // namespace

// Paints the pill at the given progress: 0 hidden, 1 in place (faded in, slid down from 35 % of its height above).
class SeftaConnectionBanner::NoticeLayer : public QWidget
{
public:
    explicit NoticeLayer(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_TranslucentBackground);
        setLayoutDirection(Qt::RightToLeft);
        hide();
    }

    void setProgress(double progress)
    {
        m_progress = progress;
        setVisible(progress > 0.0);
        update();
    }
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_progress <= 0.0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(std::clamp(m_progress, 0.0, 1.0));
        const QFont font = SeftaTheme::font(14, QFont::Bold);
        const QFontMetrics metrics(font);
        const int iconSize = 20;
        const int padding = 16;
        const int gap = 10;
        const int maxText = std::max(0, std::min(width(), kPillMaxWidth) - 2 * padding - iconSize - gap);
        const QString text = metrics.elidedText(noticeText, Qt::ElideRight, maxText);
        const int pillWidth = std::min(std::min(width(), kPillMaxWidth), 2 * padding + iconSize + gap + metrics.horizontalAdvance(text) + 2);
        const double offset = -0.35 * kPillHeight * (1.0 - m_progress);
        const QRectF pill((width() - pillWidth) / 2.0, kTopInset + offset, pillWidth, kPillHeight);
        QPainterPath path;
        path.addRoundedRect(pill, kPillHeight / 2.0, kPillHeight / 2.0);
        p.fillPath(path, QColor::fromRgba(0xEE2D2921));
        // Right to left: the icon at the right end, the text to its left.
        const QRectF iconBox(pill.right() - padding - iconSize, pill.center().y() - iconSize / 2.0, iconSize, iconSize);
        SeftaIcons::paint(p, iconBox, SeftaIcon::CloudOff, QColor::fromRgba(0xFFFFD45E));
        p.setFont(font);
        p.setPen(Qt::white);
        const QRectF textBox(pill.left() + padding, pill.top(), iconBox.left() - gap - pill.left() - padding, pill.height());
        p.drawText(textBox, Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter, text);
    }

private:
    double m_progress = 0.0;
};

SeftaConnectionBanner::SeftaConnectionBanner(QWidget *child, SeftaBackendReachability *source, QWidget *parent, int countdownMs)
    : QWidget(parent), m_child(child), m_source(source)
{
    m_child->setParent(this);
    m_layer = new NoticeLayer(this);
    m_countdown = new QTimer(this);
    m_countdown->setSingleShot(true);
    m_countdown->setInterval(countdownMs);
    connect(m_countdown, &QTimer::timeout, this, [this]() {
        // The backend stayed out of reach for the whole countdown.
        if (!m_source || !m_source->isReachable())
            setNoticeShown(true);
    });
    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(animationMs);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) { m_layer->setProgress(v.toDouble()); });
    if (m_source) {
        connect(m_source, &SeftaBackendReachability::reachabilityChanged, this, &SeftaConnectionBanner::handleConnection);
        if (!m_source->isReachable())
            handleConnection(false);
    }
}

bool SeftaConnectionBanner::isCountdownRunning() const
{
    return m_countdown->isActive();
}

QWidget *SeftaConnectionBanner::noticeLayer() const
{
    return m_layer;
}

void SeftaConnectionBanner::handleConnection(bool connected)
{
    if (connected) {
        m_countdown->stop();
        if (m_noticeShown)
            setNoticeShown(false);
        return;
    }
    startOfflineCountdown();
}

void SeftaConnectionBanner::startOfflineCountdown()
{
    m_countdown->stop();
    if (!m_noticeShown)
        m_countdown->start();
}

void SeftaConnectionBanner::setNoticeShown(bool shown)
{
    m_noticeShown = shown;
    m_animation->stop();
    m_animation->setStartValue(m_layer->progress());
    m_animation->setEndValue(shown ? 1.0 : 0.0);
    m_layer->raise();
    m_animation->start();
}

void SeftaConnectionBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(rect());
    m_layer->setGeometry(kSideInset, 0, std::max(0, width() - 2 * kSideInset), kTopInset + kPillHeight);
    m_layer->raise();
}

#include "moc_sefta_connection_banner.cpp"
