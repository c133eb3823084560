#include "widgets/committee/exam_committee_visuals.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "style/sefta_feature_palettes.h"

#include "widgets/common/schedule_motion.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_motion.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <cmath>
#include <numbers>

namespace {

// The committee's colours: the backdrop's ground, the blobs' blue, gold and green, the card's two blues and its gold.

// A looping clock from 0 to 1 (and back to 0 when `mirrored`) driving `apply`, owned by `owner`.
QVariantAnimation *startClock(QWidget *owner, int ms, bool mirrored, QEasingCurve curve, std::function<void(double)> apply)
{
    auto *clock = new QVariantAnimation(owner);
    clock->setDuration(mirrored ? 2 * ms : ms);
    clock->setStartValue(0.0);
    clock->setEndValue(mirrored ? 0.0 : 1.0);
    if (mirrored)
        clock->setKeyValueAt(0.5, 1.0);
    clock->setEasingCurve(curve);
    clock->setLoopCount(-1);
    QObject::connect(clock, &QVariantAnimation::valueChanged, owner, [apply](const QVariant &v) { apply(v.toDouble()); });
    clock->start();
    return clock;
}

} // namespace

// --- the backdrop ---

ExamCommitteeAnimatedBackground::ExamCommitteeAnimatedBackground(QWidget *content, double watermarkOpacity, QWidget *parent)
    : QWidget(parent), m_content(content), m_opacity(watermarkOpacity)
{
    setObjectName(QStringLiteral("committeeBackground"));
    setLayoutDirection(Qt::RightToLeft);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content->setParent(this);
    layout->addWidget(m_content);
}

QList<ExamCommitteeAnimatedBackground::Blob> ExamCommitteeAnimatedBackground::blobsAt(const QSizeF &size, double v)
{
    const double w = size.width(), h = size.height();
    QList<Blob> out;
    // 1: top 18v - 80, right 30v - 90.
    out << Blob{QRectF(w - (30 * v - 90) - 260, 18 * v - 80, 260, 260), QColor::fromRgba(SeftaCommitteePalette::blue), 0.12};
    // 2: left 24(1 - v) - 110, bottom 28v + 20.
    out << Blob{QRectF(24 * (1 - v) - 110, h - (28 * v + 20) - 300, 300, 300), QColor::fromRgba(SeftaCommitteePalette::gold), 0.10};
    // 3: left 0.38 W, top 0.28 H + 18 sin(pi v).
    out << Blob{QRectF(0.38 * w, 0.28 * h + 18 * std::sin(std::numbers::pi * v), 180, 180), QColor::fromRgba(SeftaCommitteePalette::green), 0.07};
    return out;
}

QRectF ExamCommitteeAnimatedBackground::markRect(const QSizeF &size)
{
    const double side = std::clamp(0.78 * size.width(), 240.0, 620.0);
    return QRectF((size.width() - side) / 2, (size.height() - side) / 2, side, side);
}

void ExamCommitteeAnimatedBackground::setPhase(double v)
{
    m_phase = v;
    update();
}

bool ExamCommitteeAnimatedBackground::drifting() const
{
    return m_clock && m_clock->state() == QAbstractAnimation::Running;
}

void ExamCommitteeAnimatedBackground::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_clock && SeftaMotion::allowed())
        m_clock = startClock(this, 8000, true, QEasingCurve::Linear, [this](double v) { setPhase(v); });
}

void ExamCommitteeAnimatedBackground::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    update();
}

void ExamCommitteeAnimatedBackground::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(SeftaCommitteePalette::ground));
    for (const Blob &b : blobsAt(size(), m_phase)) {
        // The circle with its glow (80 of blur, 20 of spread): a radial fall-off past the circle's edge.
        const double r = b.circle.width() / 2, glow = 20 + 80;
        QRadialGradient g(b.circle.center(), r + glow);
        QColor solid = b.color;
        solid.setAlphaF(float(b.strength));
        QColor clear = b.color;
        clear.setAlphaF(0);
        g.setColorAt(0, solid);
        g.setColorAt(r / (r + glow), solid);
        g.setColorAt(1, clear);
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(b.circle.center(), r + glow, r + glow);
    }
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (!mark.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(m_opacity);
        const QRectF box = markRect(size());
        const QSizeF fitted = QSizeF(mark.size()).scaled(box.size(), Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(box.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), mark, QRectF(mark.rect()));
    }
}

// --- the pulsing tile ---

ExamCommitteePulseIcon::ExamCommitteePulseIcon(SeftaIcon icon, const QColor &foreground, const QColor &background, int size, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_foreground(foreground), m_background(background), m_size(size)
{
    setObjectName(QStringLiteral("committeePulseIcon"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

QSize ExamCommitteePulseIcon::sizeHint() const
{
    // Room for the largest pulse and the glow.
    const int side = int(std::ceil(m_size * 1.06)) + 8;
    return QSize(side, side);
}

bool ExamCommitteePulseIcon::pulsing() const
{
    return m_clock && m_clock->state() == QAbstractAnimation::Running;
}

void ExamCommitteePulseIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_clock && SeftaMotion::allowed())
        m_clock = startClock(this, 1300, true, QEasingCurve::InOutSine, [this](double v) {
            m_scale = 0.96 + 0.10 * v;
            update();
        });
}

void ExamCommitteePulseIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = m_size * (m_clock ? m_scale : 1.0);
    const QRectF tile(QPointF(width() / 2.0 - side / 2, height() / 2.0 - side / 2), QSizeF(side, side));
    const double radius = 0.3 * side;
    for (int i = 3; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(tile.adjusted(-i, -i, i, i), radius + i, radius + i);
        QColor glow = m_foreground;
        glow.setAlphaF(0.16f / 3);
        p.fillPath(halo, glow);
    }
    QPainterPath shape;
    shape.addRoundedRect(tile, radius, radius);
    p.fillPath(shape, m_background);
    QColor edge = m_foreground;
    edge.setAlphaF(0.24f);
    p.setPen(QPen(edge, 1));
    p.drawPath(shape);
    const double icon = 0.52 * side;
    SeftaIcons::paint(p, QRectF(tile.center() - QPointF(icon / 2, icon / 2), QSizeF(icon, icon)), m_icon, m_foreground);
}

// --- the header card ---

ExamCommitteeHeroCard::ExamCommitteeHeroCard(const QString &title, const QString &subtitle, int count, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("committeeHero"));
    setLayoutDirection(Qt::RightToLeft);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 18, 20, 18);
    row->setSpacing(14);
    QColor tileGround = Qt::white;
    tileGround.setAlphaF(0.13f);
    m_pulse = new ExamCommitteePulseIcon(SeftaIcon::Checklist, QColor::fromRgba(SeftaCommitteePalette::paleGold), tileGround, 64, this);
    row->addWidget(m_pulse, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *caption = seftaTextLabel(QStringLiteral("اللجنة الامتحانية"), this, SeftaTextSize::small, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaCommitteePalette::paleGold)));
    caption->setObjectName(QStringLiteral("heroCaption"));
    texts->addWidget(caption);
    m_title = seftaTextLabel(title, this, SeftaTextSize::notice, QFont::Bold, QStringLiteral("white"));
    m_title->setObjectName(QStringLiteral("heroTitle"));
    texts->addWidget(m_title);
    m_subtitle = seftaTextLabel(subtitle, this, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::whitea80)));
    m_subtitle->setObjectName(QStringLiteral("heroSubtitle"));
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("heroCountBox"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(box, SeftaSheet()
        .rule(QStringLiteral("#heroCountBox"), SeftaBox().border(SeftaTone::whitea28).radius(SeftaRadius::panel)
            .ground(SeftaTone::whitea10)));
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(12, 8, 12, 8);
    boxColumn->setSpacing(0);
    m_count = seftaTextLabel(QString::number(count), box, SeftaTextSize::headline, QFont::Bold, QStringLiteral("white"));
    m_count->setObjectName(QStringLiteral("heroCount"));
    m_count->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(m_count);
    QLabel *word = seftaTextLabel(QStringLiteral("مدرسة"), box, SeftaTextSize::small, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::whitea85)));
    word->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(word);
    row->addWidget(box, 0, Qt::AlignVCenter);
}

void ExamCommitteeHeroCard::setSubtitle(const QString &subtitle) { m_subtitle->setText(subtitle); }
void ExamCommitteeHeroCard::setCount(int count) { m_count->setText(QString::number(count)); }
QString ExamCommitteeHeroCard::title() const { return m_title->text(); }
QString ExamCommitteeHeroCard::subtitle() const { return m_subtitle->text(); }
QString ExamCommitteeHeroCard::countText() const { return m_count->text(); }

bool ExamCommitteeHeroCard::sweeping() const
{
    return m_clock && m_clock->state() == QAbstractAnimation::Running;
}

void ExamCommitteeHeroCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_grew)
        return;
    m_grew = true;
    if (!SeftaMotion::allowed())
        return;
    m_clock = startClock(this, 3000, false, QEasingCurve::Linear, [this](double v) {
        m_sheen = v;
        update();
    });
    // The growth from 93 %, once, with a slight overshoot at its end.
    auto *effect = new ScheduleMotionEffect(this);
    effect->setFrame(1.0, {}, 0.93);
    setGraphicsEffect(effect);
    auto *grow = new QVariantAnimation(this);
    grow->setDuration(650);
    grow->setStartValue(0.93);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutBack);
    connect(grow, &QVariantAnimation::valueChanged, effect, [effect](const QVariant &v) { effect->setFrame(1.0, {}, v.toDouble()); });
    connect(grow, &QVariantAnimation::finished, this, [this, effect] {
        if (graphicsEffect() == effect)
            setGraphicsEffect(nullptr);
    });
    grow->start(QAbstractAnimation::DeleteWhenStopped);
}

void ExamCommitteeHeroCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(2, 2, -2, -4);
    for (int i = 3; i >= 1; --i) {
        QPainterPath halo;
        halo.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 28 + i, 28 + i);
        p.fillPath(halo, QColor::fromRgba(SeftaCommitteePalette::cardHalo));
    }
    QPainterPath shape;
    shape.addRoundedRect(card, 28, 28);
    QLinearGradient ground(card.topRight(), card.bottomLeft());
    ground.setColorAt(0, QColor::fromRgba(SeftaCommitteePalette::cardLight));
    ground.setColorAt(1, QColor::fromRgba(SeftaCommitteePalette::cardDark));
    p.fillPath(shape, ground);
    p.save();
    p.setClipPath(shape);
    // The product mark at the bottom left, pushed 12 left and 18 down past the corner.
    const QPixmap mark = SeftaBrandAssets::splashMark();
    if (!mark.isNull()) {
        p.setOpacity(0.1);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(QRectF(card.left() - 12, card.bottom() + 18 - 190, 190, 190), mark, QRectF(mark.rect()));
        p.setOpacity(1.0);
    }
    // A faint white circle cut by the top left corner.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(SeftaTone::whitea6));
    p.drawEllipse(QPointF(card.left() + 20, card.top() + 10), 75, 75);
    // The sheen: a 70-wide stripe tilted a quarter radian, (W + 260) v - 160 from the right edge.
    if (m_clock) {
        const double x = card.right() - sheenOffset(card.width(), m_sheen);
        p.translate(x, card.center().y());
        p.rotate(0.25 * 180 / std::numbers::pi);
        QLinearGradient sheen(QPointF(-35, 0), QPointF(35, 0));
        sheen.setColorAt(0, QColor::fromRgba(SeftaTone::whitea0));
        sheen.setColorAt(0.5, QColor::fromRgba(SeftaTone::whitea12));
        sheen.setColorAt(1, QColor::fromRgba(SeftaTone::whitea0));
        p.fillRect(QRectF(-35, -card.height(), 70, 2 * card.height()), sheen);
    }
    p.restore();
}

// --- the entrance ---

ExamCommitteeReveal::ExamCommitteeReveal(QWidget *content, int delayMs, QWidget *parent)
    : QWidget(parent), m_content(content), m_delay(std::max(0, delayMs))
{
    setObjectName(QStringLiteral("committeeReveal"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_content->setParent(this);
    layout->addWidget(m_content);
    // Held in place, invisible, until revealed.
    if (SeftaMotion::allowed()) {
        auto *effect = new ScheduleMotionEffect(m_content);
        effect->setFrame(0.0, {}, 1.0);
        m_content->setGraphicsEffect(effect);
    }
    setSizePolicy(m_content->sizePolicy());
}

void ExamCommitteeReveal::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (!SeftaMotion::allowed()) {
        m_content->setGraphicsEffect(nullptr);
        m_revealed = true;
        return;
    }
    QPointer<ExamCommitteeReveal> self(this);
    // The delay is not cancelled when the reveal goes: the guard makes it do nothing then.
    QTimer::singleShot(m_delay, [self] {
        if (self)
            self->reveal();
    });
}

void ExamCommitteeReveal::reveal()
{
    m_revealed = true;
    auto *effect = qobject_cast<ScheduleMotionEffect *>(m_content->graphicsEffect());
    if (!effect)
        return;
    const double drop = 0.12 * m_content->height();
    auto *anim = new QVariantAnimation(this);
    anim->setDuration(520);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    connect(anim, &QVariantAnimation::valueChanged, effect, [effect, drop](const QVariant &v) {
        const double t = v.toDouble() * 520;   // milliseconds since the reveal
        const double fade = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(1.0, t / 450));
        const double slide = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(std::min(1.0, t / 520));
        effect->setFrame(fade, QPointF(0, drop * (1 - slide)), 1.0);
    });
    connect(anim, &QVariantAnimation::finished, this, [this, effect] {
        if (m_content->graphicsEffect() == effect)
            m_content->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

#include "moc_exam_committee_visuals.cpp"
