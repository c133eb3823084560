#include "shell/sefta_premium_splash_page.h"

#include "style/sefta_theme.h"
#include "style/sefta_brand_assets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRadialGradient>
#include <QTimer>

#include <cmath>
#include <numbers>

namespace {

constexpr QRgb kGold = 0xFFC9A452;
constexpr QRgb kAmber = 0xFFEF9F27;
constexpr QRgb kTaglineGold = 0xFFE7C878;

QColor withOpacity(QRgb rgb, double opacity)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

// The top edge of a box of `extent` placed at a vertical alignment from -1 (top) to 1 (bottom) in `space`.
double alignedTop(double space, double extent, double alignment)
{
    return (space - extent) * (1.0 + alignment) / 2.0;
}

} // namespace

SeftaPremiumSplashPage::SeftaPremiumSplashPage(QWidget *parent, int introDurationMs, int pulseDurationMs) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_mark = SeftaBrandAssets::splashMark();

    m_introAnimation = new QPropertyAnimation(this, "intro", this);
    m_introAnimation->setDuration(introDurationMs);
    m_introAnimation->setStartValue(0.0);
    m_introAnimation->setEndValue(1.0);
    m_pulseAnimation = new QPropertyAnimation(this, "pulse", this);
    m_pulseAnimation->setDuration(pulseDurationMs);
    m_pulseAnimation->setStartValue(0.0);
    m_pulseAnimation->setEndValue(1.0);
    m_pulseAnimation->setLoopCount(-1);
}

void SeftaPremiumSplashPage::setIntro(double value)
{
    m_intro = value;
    update();
}

void SeftaPremiumSplashPage::setPulse(double value)
{
    m_pulse = value;
    update();
}

bool SeftaPremiumSplashPage::isPulseRunning() const
{
    return m_pulseAnimation->state() == QAbstractAnimation::Running;
}

bool SeftaPremiumSplashPage::isIntroRunning() const
{
    return m_introAnimation->state() == QAbstractAnimation::Running;
}

void SeftaPremiumSplashPage::stopAnimations()
{
    m_introAnimation->stop();
    m_pulseAnimation->stop();
}

double SeftaPremiumSplashPage::sizeUnit(int windowWidth)
{
    return std::min(windowWidth * 0.38, 170.0);
}

double SeftaPremiumSplashPage::phase(double intro, double begin, double end, QEasingCurve::Type curve)
{
    const double x = std::clamp((intro - begin) / (end - begin), 0.0, 1.0);
    return QEasingCurve(curve).valueForProgress(x);
}

SeftaPremiumSplashPage::Phases SeftaPremiumSplashPage::phasesAt(double intro)
{
    Phases p;
    p.mark = phase(intro, 0.05, 0.45, QEasingCurve::OutBack);
    p.rings = phase(intro, 0.20, 0.55);
    p.word = phase(intro, 0.45, 0.70);
    p.tagline = phase(intro, 0.58, 0.82);
    p.progress = phase(intro, 0.30, 1.00, QEasingCurve::InOutCubic);
    return p;
}

double SeftaPremiumSplashPage::progressFill(double intro)
{
    return std::clamp(phasesAt(intro).progress, 0.02, 1.0);
}

void SeftaPremiumSplashPage::mousePressEvent(QMouseEvent *event)
{
    // While the splash is up it takes every click, so nothing underneath is hit.
    event->accept();
}

void SeftaPremiumSplashPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_painted && m_introAnimation->state() == QAbstractAnimation::Stopped && m_intro == 0) {
        m_introAnimation->start();
        m_pulseAnimation->start();
    }
    if (m_pulseAnimation->state() == QAbstractAnimation::Paused)
        m_pulseAnimation->resume();
}

void SeftaPremiumSplashPage::paintEvent(QPaintEvent *)
{
    if (!m_painted) {
        m_painted = true;
        // After this frame has gone out: the intro plays from its start now that it can be seen (when the program
        // was busy between showing the page and painting it, the animation clock has run on unseen).
        QTimer::singleShot(0, this, [this]() {
            if (m_introAnimation->state() == QAbstractAnimation::Running && m_introAnimation->currentTime() > 0) {
                m_introAnimation->stop();
                m_introAnimation->start();
            }
            emit firstFramePainted();
        });
    }
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const double w = width();
    const double h = height();

    // Ground: navy, lit from slightly above the middle.
    QRadialGradient ground(QPointF(w / 2.0, h * 0.42), std::hypot(w, h) * 0.62);
    ground.setColorAt(0.0, QColor::fromRgba(0xFF1B4F8C));
    ground.setColorAt(0.55, QColor::fromRgba(0xFF0B2E4F));
    ground.setColorAt(1.0, QColor::fromRgba(0xFF06192C));
    p.fillRect(rect(), QColor::fromRgba(0xFF06192C));
    p.fillRect(rect(), ground);

    const double s = sizeUnit(window() ? window()->width() : width());
    const Phases ph = phasesAt(m_intro);
    const double pulse = m_pulse;

    // 1. Emblem.
    const double side = 2.4 * s;
    const QPointF centre(w / 2.0, alignedTop(h, side, -0.2) + side / 2.0);

    const double glowOpacity = (std::abs(std::sin(2 * std::numbers::pi * pulse)) * 0.45 + 0.55) * 0.32 * ph.mark;
    if (glowOpacity > 0) {
        QRadialGradient glow(centre, 1.05 * s);
        glow.setColorAt(0.0, withOpacity(kAmber, glowOpacity));
        glow.setColorAt(1.0, withOpacity(kAmber, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, 1.05 * s, 1.05 * s);
    }
    p.setBrush(Qt::NoBrush);
    for (double shift : {0.0, 0.5}) {
        const double q = std::fmod(pulse + shift, 1.0);
        const double opacity = (1.0 - q) * 0.45 * ph.rings;
        if (opacity <= 0)
            continue;
        const double radius = 1.25 * s * (1.0 + 0.8 * q) / 2.0;
        p.setPen(QPen(withOpacity(kGold, opacity), 1.4));
        p.drawEllipse(centre, radius, radius);
    }
    if (ph.rings > 0) {
        p.setPen(QPen(withOpacity(kGold, 0.5 * ph.rings), 1.6));
        p.drawEllipse(centre, 1.42 * s / 2.0, 1.42 * s / 2.0);
    }
    const double markOpacity = std::clamp(ph.mark, 0.0, 1.0);
    if (markOpacity > 0 && !m_mark.isNull()) {
        p.save();
        p.setOpacity(markOpacity);
        p.translate(centre);
        p.rotate(-0.35 * (1.0 - ph.mark) * 180.0 / std::numbers::pi);
        const double scale = 0.6 + 0.4 * ph.mark;
        p.scale(scale, scale);
        p.drawPixmap(QRectF(-s / 2.0, -s / 2.0, s, s), m_mark, QRectF(m_mark.rect()));
        p.restore();
    }

    // 2. Text block: the product word (left to right) and the tagline under it.
    QFont wordFont = SeftaTheme::font(40, QFont::Black);
    wordFont.setLetterSpacing(QFont::AbsoluteSpacing, 6.0 + 4.0 * ph.word);
    QFont taglineFont = SeftaTheme::font(17, QFont::Bold);
    const QFontMetricsF wordMetrics(wordFont);
    const QFontMetricsF taglineMetrics(taglineFont);
    const double blockHeight = wordMetrics.height() + 6.0 + taglineMetrics.height();
    const double blockTop = alignedTop(h, blockHeight, 0.38);
    if (ph.word > 0) {
        p.save();
        p.setOpacity(std::clamp(ph.word, 0.0, 1.0));
        p.setFont(wordFont);
        p.setPen(Qt::white);
        p.setLayoutDirection(Qt::LeftToRight);
        const QRectF box(0, blockTop + 18.0 * (1.0 - ph.word), w, wordMetrics.height());
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, word);
        p.restore();
    }
    if (ph.tagline > 0) {
        p.save();
        p.setOpacity(std::clamp(ph.tagline, 0.0, 1.0));
        p.setFont(taglineFont);
        p.setPen(QColor::fromRgba(kTaglineGold));
        p.setLayoutDirection(Qt::RightToLeft);
        const QRectF box(0, blockTop + wordMetrics.height() + 6.0 + 12.0 * (1.0 - ph.tagline), w, taglineMetrics.height());
        p.drawText(box, Qt::AlignHCenter | Qt::AlignVCenter, tagline);
        p.restore();
    }

    // 3. Progress bar, filled from its start (right) edge.
    const QRectF track(w / 2.0 - 65.0, h - 72.0 - 4.0, 130.0, 4.0);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, static_cast<int>(0.14 * 255)));
    p.drawRoundedRect(track, 2, 2);
    const double fillWidth = track.width() * progressFill(m_intro);
    const QRectF filled(track.right() - fillWidth, track.top(), fillWidth, track.height());
    QLinearGradient gold(filled.topRight(), filled.topLeft());
    gold.setColorAt(0.0, QColor::fromRgba(kGold));
    gold.setColorAt(1.0, QColor::fromRgba(kAmber));
    p.setBrush(gold);
    p.drawRoundedRect(filled, 2, 2);
}

#include "moc_sefta_premium_splash_page.cpp"
