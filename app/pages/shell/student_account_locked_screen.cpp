/*
 * Shows a locked account as a card on a painted page, with ways to phone, chat, retry and sign
 * out. One number, m_pulse, drives all the idle motion: an endless animation writes it, the badge
 * and the strip read it through a pointer, and the page's own paintEvent reads it directly. A
 * second animation runs once and brings the card in by changing its opacity and its offset inside
 * CardStage. The buttons lead either to the two actions handed to the constructor or to links
 * built by the static URL helpers.
 */
#include "pages/shell/student_account_locked_screen.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "shell/sefta_shell_settings.h"
#include "style/sefta_theme.h"
#include "platform/sefta_url_opener.h"
#include "style/sefta_icons.h"
#include "style/sefta_painting.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrlQuery>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QRgb kPage = SeftaTone::grey98v3;
constexpr QRgb kGold = SeftaTone::amber69;
constexpr QRgb kGoldDeep = SeftaTone::amber59;
constexpr QRgb kBlue = SeftaTone::blue39;
// Upper limit for the card's width, used both when placing it and in the stage's size hint, where
// 32 for the side gaps makes it 502.
constexpr int kCardMaxWidth = 470;

// Replaces whatever opacity the colour carries with a, where 0 is clear and 1 is solid. The clamp
// is there because QColor accepts only that range.
QColor alpha(QRgb rgb, double a)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlphaF(static_cast<float>(std::clamp(a, 0.0, 1.0)));
    return c;
}

// The animated lock: a light gold circle with a gold lock and a small blue payments bubble, breathing with the pulse.
class LockBadge : public QWidget
{
public:
    // Keeps only the address of the owner's pulse value. That value must stay alive while the
    // badge can paint, and the owner has to call update() after changing it, since the badge can't
    // notice a change by itself.
    LockBadge(const double *pulse, QWidget *parent) : QWidget(parent), m_pulse(pulse) { setFixedSize(180, 170); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double p = *m_pulse;
        // The size runs from 0.92 at p = 0 through 1.0 at p = 0.5 to 1.08 at p = 1. The easing
        // slows it near both ends, so the turn looks soft.
        const double scale = 0.92 + 0.16 * QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(p);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the middle of the widget before scaling, so the badge grows evenly
        // around its centre. The shapes below use coordinates relative to that point.
        painter.translate(width() / 2.0, height() / 2.0);
        painter.scale(scale, scale);
        const QRectF circle(-54, -54, 108, 108);
        // Glow: blur 20 + 18p, spread 2 + 4p, gold at 0.18 + 0.18p.
        SeftaPainting::softShadow(painter, circle.adjusted(-(2 + 4 * p), -(2 + 4 * p), 2 + 4 * p, 2 + 4 * p), 60,
                                  alpha(kGold, 0.18 + 0.18 * p), 0, 20 + 18 * p);
        QLinearGradient fill(circle.topLeft(), circle.bottomRight());
        fill.setColorAt(0, QColor::fromRgba(SeftaTone::amber97));
        fill.setColorAt(1, QColor::fromRgba(SeftaTone::amber90));
        painter.setPen(QPen(alpha(kGold, 0.6), 1.5));
        painter.setBrush(fill);
        painter.drawEllipse(circle);
        SeftaIcons::paint(painter, QRectF(-27, -29, 54, 54), SeftaIcon::Lock, QColor::fromRgba(kGoldDeep));
        // The payments bubble, rising by 4p.
        const QRectF bubble(20, 18 - 4 * p, 38, 38);
        painter.setPen(QPen(QColor::fromRgba(SeftaTone::white), 2.5));
        painter.setBrush(QColor::fromRgba(kBlue));
        painter.drawEllipse(bubble);
        // Taking 9 off each side of the 38 px bubble leaves a 20 px square for the icon.
        SeftaIcons::paint(painter, bubble.adjusted(9, 9, -9, -9), SeftaIcon::Payments, QColor::fromRgba(SeftaTone::white));
    }

private:
    const double *m_pulse;
};

// The payment strip: a wallet at the right end, an open lock at the left, and the gold "دفع" tag travelling between.
class PaymentStrip : public QWidget
{
public:
    // Reads the pulse through a borrowed pointer in the same way as the badge. Only the height is
    // fixed; the width comes from the card's column.
    PaymentStrip(const double *pulse, QWidget *parent) : QWidget(parent), m_pulse(pulse) { setFixedHeight(74); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const double p = *m_pulse;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double cy = height() / 2.0;
        QPainterPath track;
        // The track leaves 10 px free above and below, so it is 54 px high in the 74 px widget and
        // the 28 px tag has room to tilt inside it.
        track.addRoundedRect(QRectF(0, 10, width(), height() - 20), 18, 18);
        painter.fillPath(track, QColor::fromRgba(SeftaTone::amber96));
        painter.setPen(QPen(alpha(kGold, 0.35), 2, Qt::DashLine, Qt::RoundCap));
        // The dashes start 48 px from each end, while the icons end at 14 + 28 = 42 px, which
        // leaves a gap of 6 px.
        painter.drawLine(QPointF(48, cy), QPointF(width() - 48, cy));
        SeftaIcons::paint(painter, QRectF(width() - 14 - 28, cy - 14, 28, 28), SeftaIcon::Wallet, QColor::fromRgba(kBlue));
        SeftaIcons::paint(painter, QRectF(14, cy - 14, 28, 28), SeftaIcon::LockOpen, QColor::fromRgba(kGoldDeep));
        // The tag: from 58 px to 178 px from the right edge, tilting between -0.1 and +0.1 radians.
        const double fromRight = 58 + 120 * p;
        const QSizeF tag(46, 28);
        painter.save();
        // fromRight measures to the tag's right edge, so half its width is taken off to find the
        // centre. In a strip 410 wide the centre goes from 410 - 58 - 23 = 329 to 209. The travel
        // is 120 px whatever the width.
        painter.translate(width() - fromRight - tag.width() / 2.0, cy);
        // QPainter::rotate() takes degrees, so the radians are converted: p = 0 gives about -5.7,
        // p = 0.5 gives 0 and p = 1 gives about +5.7.
        painter.rotate((0.2 * p - 0.1) * 180.0 / 3.14159265358979323846);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(-tag.width() / 2, -tag.height() / 2, tag.width(), tag.height()), 9, 9);
        QLinearGradient gold(QPointF(-tag.width() / 2, 0), QPointF(tag.width() / 2, 0));
        gold.setColorAt(0, QColor::fromRgba(SeftaTone::amber81));
        gold.setColorAt(1, QColor::fromRgba(kGold));
        painter.fillPath(shape, gold);
        painter.setPen(QColor::fromRgba(SeftaTone::white));
        painter.setFont(SeftaTheme::font(SeftaTextSize::body, QFont::Bold));
        painter.drawText(QRectF(-tag.width() / 2, -tag.height() / 2, tag.width(), tag.height()), Qt::AlignCenter,
                         StudentAccountLockedScreen::payTag);
        painter.restore();
    }

private:
    const double *m_pulse;
};

// The white, gold-bordered card.
class LockedCard : public QWidget
{
public:
    // Only the rounded box and its shadow are painted, so the widget has to be translucent for the
    // page to show around the corners.
    explicit LockedCard(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The box is smaller than the widget to leave room for the shadow, most of it below. The
        // column margins set in the screen's constructor are counted from the widget's edge, so 30
        // at the side is 22 inside the visible border.
        const QRectF box = QRectF(rect()).adjusted(8, 2, -8, -14);
        SeftaPainting::softShadow(p, box, 28, QColor::fromRgba(SeftaTone::blue18a10), 8, 22);
        QPainterPath path;
        path.addRoundedRect(box, 28, 28);
        p.fillPath(path, QColor::fromRgba(SeftaTone::white));
        p.setPen(QPen(alpha(kGold, 0.55), 1.4));
        p.drawPath(path);
    }
};

// Centres the card (at most 470 wide) and moves it by the entrance offset; tall enough for the whole card.
class CardStage : public QWidget
{
public:
    // Becomes the card's parent and so its owner. The card is in no layout here, which is why
    // place() has to set its geometry by hand.
    explicit CardStage(QWidget *card) : m_card(card) { m_card->setParent(this); }
    // The offset is a share of the card's height, and a positive value pushes the card down. At
    // 0.16 a card 600 high sits 96 px below its resting place.
    void setOffsetFraction(double fraction)
    {
        m_fraction = fraction;
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    // The extra 48 is 24 above and 24 below the card, matching the smallest top gap in place().
    // Change the two together, or the card's lower edge could be cut off.
    int heightForWidth(int w) const override { return cardHeight(cardWidth(w)) + 48; }
    QSize sizeHint() const override { return {kCardMaxWidth + 32, heightForWidth(kCardMaxWidth + 32)}; }
    // A minimum width of 0 lets the stage shrink with the window. The height is worked out for at
    // least 320 px, because wrapped text in a stage not yet laid out could otherwise ask for a
    // very tall one.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 320))}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    // Keeps 16 px free on each side: 400 gives 368, 600 gives 470, and anything under 32 gives 0
    // rather than a negative width.
    static int cardWidth(int w) { return std::max(0, std::min(kCardMaxWidth, w - 32)); }
    // The message label wraps, so the height depends on the width and has to be asked of the
    // layout. The plain size hint serves only a layout that has no such dependence.
    int cardHeight(int w) const
    {
        return m_card->layout()->hasHeightForWidth() ? m_card->layout()->totalHeightForWidth(w) : m_card->sizeHint().height();
    }
    // Centres the card, but starts it no higher than 24 px before the offset is added. For a stage
    // 800 high and a card 600 high the resting top is 100, and at the entrance offset of 0.16 it
    // is 196. Runs on each resize and each offset change.
    void place()
    {
        const int w = cardWidth(width());
        const int h = cardHeight(w);
        const int y = std::max(24, (height() - h) / 2) + static_cast<int>(std::lround(m_fraction * h));
        m_card->setGeometry((width() - w) / 2, y, w, h);
    }

    QWidget *m_card;
    // Equals the offset at the start of the entrance, so a layout that happens before the first
    // animation step already puts the card in its starting place.
    double m_fraction = 0.16;
};

QPushButton *makeButton(const QString &text, SeftaIcon icon, const QColor &iconColor, QWidget *parent)
{
    auto *button = new QPushButton(SeftaIcons::icon(icon, iconColor), text, parent);
    button->setIconSize(QSize(20, 20));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

// Builds the card from top to bottom, puts it on a scrolling stage and then starts both
// animations. The phone is trimmed first because its emptiness decides whether the phone box
// exists. An empty endpoint is replaced by the setting once, here, so a later change of the
// setting doesn't reach an open screen.
StudentAccountLockedScreen::StudentAccountLockedScreen(const QString &phone, std::function<QCoro::Task<>()> signOut,
                                                       std::function<void()> retry, const QString &whatsAppEndpoint,
                                                       QWidget *parent)
    : QWidget(parent), m_phone(phone.trimmed()),
      m_whatsAppEndpoint(whatsAppEndpoint.isEmpty() ? SeftaShellSettings::current().whatsappUrl : whatsAppEndpoint),
      m_signOutAction(std::move(signOut)), m_retryAction(std::move(retry))
{
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *card = new LockedCard(nullptr);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(30, 22, 30, 34);
    column->setSpacing(12);
    column->addWidget(new LockBadge(&m_pulse, card), 0, Qt::AlignHCenter);
    auto *titleLabel = new QLabel(title, card);
    titleLabel->setFont(SeftaTheme::font(SeftaTextSize::screenTitle, QFont::ExtraBold));
    titleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(titleLabel);
    auto *messageLabel = new QLabel(message, card);
    messageLabel->setFont(SeftaTheme::font(SeftaTextSize::title));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    column->addWidget(messageLabel);
    column->addWidget(new PaymentStrip(&m_pulse, card));

    // Without a phone the box is left out, and callButton() and whatsAppButton() return null.
    // Callers have to check for that, or ask hasPhoneBox().
    if (!m_phone.isEmpty()) {
        auto *box = new QWidget(card);
        box->setObjectName(QStringLiteral("AccountsPhoneBox"));
        box->setAttribute(Qt::WA_StyledBackground);
        SeftaLook::set(box, SeftaSheet()
            .rule(QStringLiteral("#AccountsPhoneBox"), SeftaBox().ground(SeftaTone::blue95v3).border(SeftaTone::blue89)
                .radius(SeftaRadius::round(40))));
        auto *boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(16, 14, 16, 16);
        boxColumn->setSpacing(8);
        auto *label = new QLabel(phoneLabel, box);
        label->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::Bold));
        label->setAlignment(Qt::AlignCenter);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kBlue));
        label->setPalette(pal);
        boxColumn->addWidget(label);
        // U+202A and U+202C wrap the number in a left-to-right run, so a plus sign or spaces keep
        // their place on this right-to-left page. Plain text format stops the value from being
        // read as markup.
        auto *number = new QLabel(QChar(0x202A) + m_phone + QChar(0x202C), box);
        number->setObjectName(QStringLiteral("AccountsPhoneNumber"));
        number->setTextFormat(Qt::PlainText);
        number->setFont(SeftaTheme::font(SeftaTextSize::hero, QFont::Bold));
        number->setAlignment(Qt::AlignCenter);
        number->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxColumn->addWidget(number);
        auto *buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        m_call = makeButton(callText, SeftaIcon::Phone, QColor::fromRgba(SeftaTheme::nearBlack), box);
        m_call->setProperty("seftaVariant", QStringLiteral("outlined"));
        SeftaLook::set(m_call, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().minHeight(46).ground(SeftaTone::white)));
        m_whatsApp = makeButton(whatsAppText, SeftaIcon::Chat, QColor::fromRgba(SeftaTone::white), box);
        SeftaLook::set(m_whatsApp, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTone::green61).minHeight(46))
            .rule(QStringLiteral("QPushButton:hover"), SeftaBox().ground(SeftaTone::green54)));
        buttons->addWidget(m_call, 1);
        buttons->addWidget(m_whatsApp, 1);
        boxColumn->addLayout(buttons);
        column->addWidget(box);
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        connect(m_call, &QPushButton::clicked, this, [this]() { callAccounts(); });
        connect(m_whatsApp, &QPushButton::clicked, this, [this]() { whatsAppAccounts(); });
    }

    m_retry = makeButton(retryText, SeftaIcon::Refresh, QColor::fromRgba(SeftaTone::white), card);
    SeftaLook::set(m_retry, SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox()
            .ground(SeftaGradient{{0, 0}, {1, 0}, {{0, QColor::fromRgba(SeftaTone::amber69)}, {1, QColor::fromRgba(SeftaTone::amber59)}}}))
        .rule(QStringLiteral("QPushButton:hover"), SeftaBox().ground(SeftaTone::amber59)));
    column->addWidget(m_retry);
    // Calling an empty std::function throws, so a screen made without a retry action ignores the
    // click.
    connect(m_retry, &QPushButton::clicked, this, [this]() {
        if (m_retryAction)
            m_retryAction();
    });
    m_signOut = makeButton(signOutText, SeftaIcon::Logout, QColor::fromRgba(SeftaTone::red40), card);
    m_signOut->setProperty("seftaVariant", QStringLiteral("text"));
    SeftaLook::set(m_signOut, SeftaSheet().rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::red40)));
    column->addWidget(m_signOut, 0, Qt::AlignHCenter);
    connect(m_signOut, &QPushButton::clicked, this, [this]() { runSignOut(); });

    auto *stage = new CardStage(card);
    auto *scroll = seftaVerticalScroll(this);
    stage->setAutoFillBackground(false);
    scroll->setWidget(stage);
    outer->addWidget(scroll);

    // Entrance: fade over 0.12–0.75 of the run, slide up from 16 % of the card's height over 0.05–0.8.
    auto *opacity = new QGraphicsOpacityEffect(card);
    // The card starts fully clear, so it can't flash up before the first animation step.
    opacity->setOpacity(0.0);
    card->setGraphicsEffect(opacity);
    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(entranceMs);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [opacity, stage](const QVariant &v) {
        const double t = v.toDouble();
        // Maps the part of the run between begin and end onto 0 to 1 and then eases it. For the
        // fade, t = 0.435 lies halfway between 0.12 and 0.75, and OutQuad turns 0.5 into an
        // opacity of 0.75. Outside the part the clamp holds the end values.
        auto interval = [t](double begin, double end, const QEasingCurve &curve) {
            return curve.valueForProgress(std::clamp((t - begin) / (end - begin), 0.0, 1.0));
        };
        opacity->setOpacity(interval(0.12, 0.75, QEasingCurve(QEasingCurve::OutQuad)));
        QEasingCurve back(QEasingCurve::OutBack);
        // OutBack goes past 1 before it settles, so the offset turns slightly negative and the
        // card rises a little above its resting place, then drops back.
        back.setOvershoot(1.0);
        stage->setOffsetFraction(0.16 * (1.0 - interval(0.05, 0.8, back)));
    });
    // An active opacity effect draws the whole card through an off-screen picture. The pulse
    // repaints parts of the card without end, so the effect is switched off once it has nothing
    // left to do.
    connect(m_entrance, &QVariantAnimation::finished, this, [opacity]() { opacity->setEnabled(false); });
    m_entrance->start();

    // Pulse: 0 → 1 → 0 over two runs of 1700 ms, without end.
    m_pulseAnimation = new QVariantAnimation(this);
    m_pulseAnimation->setDuration(2 * pulseMs);
    m_pulseAnimation->setStartValue(0.0);
    m_pulseAnimation->setKeyValueAt(0.5, 1.0);
    m_pulseAnimation->setEndValue(0.0);
    m_pulseAnimation->setLoopCount(-1);
    connect(m_pulseAnimation, &QVariantAnimation::valueChanged, this, [this, card](const QVariant &v) {
        const double p = v.toDouble();
        // The value can repeat, for instance where one loop ends at 0 and the next starts at 0.
        // Such a step needs no repaint.
        if (p == m_pulse)
            return;
        m_pulse = p;
        update();
        // Only direct children of the card are searched, so the badge and the strip must stay
        // direct children to keep moving. They have no Q_OBJECT macro, hence the search for
        // QWidget and the dynamic_cast.
        for (QWidget *child : card->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (dynamic_cast<LockBadge *>(child) || dynamic_cast<PaymentStrip *>(child))
                child->update();
        }
    });
    m_pulseAnimation->start();
}

QUrl StudentAccountLockedScreen::callUrl(const QString &phone)
{
    const QString trimmed = phone.trimmed();
    if (trimmed.isEmpty())
        return {};
    // The phone is set as a path and not parsed as URL text, so a # or ? in it stays part of the
    // number and doesn't start a fragment or a query.
    QUrl url;
    url.setScheme(QStringLiteral("tel"));
    url.setPath(trimmed);
    return url;
}

// Keeps ASCII digits only; spaces, plus signs and digits of other scripts are dropped. "0770 12"
// becomes "077012" and then "96477012", while "+964 770" becomes "964770" and is left as it is.
QString StudentAccountLockedScreen::whatsAppDigits(const QString &phone)
{
    QString digits;
    for (const QChar c : phone) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits.append(c);
    }
    if (digits.startsWith(QLatin1Char('0')))
        digits = QStringLiteral("964") + digits.mid(1);
    return digits;
}

QUrl StudentAccountLockedScreen::whatsAppUrl(const QString &phone, const QString &endpoint)
{
    const QString digits = whatsAppDigits(phone.trimmed());
    if (digits.isEmpty())
        return {};
    QString base = endpoint.trimmed();
    // Trailing slashes are removed so that exactly one stands between the endpoint and the digits.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base + QLatin1Char('/') + digits, QUrl::StrictMode);
    // An endpoint that is empty or lacks a scheme yields no host, and strict parsing rejects
    // malformed text. Both end in an empty URL, which whatsAppAccounts() takes as nothing to open.
    if (!url.isValid() || url.host().isEmpty())
        return {};
    QUrlQuery query;
    // The greeting is percent-encoded before it enters the query, so its spaces and Arabic letters
    // arrive as one value.
    query.addQueryItem(QStringLiteral("text"), QString::fromUtf8(QUrl::toPercentEncoding(whatsAppGreeting)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

// Ends quietly when there is no phone or when the opener reports that it can't open the link. The
// URL is a local of the coroutine, so it lives until open() has finished.
QCoro::Task<> StudentAccountLockedScreen::callAccounts()
{
    const QUrl url = callUrl(m_phone);
    if (url.isEmpty())
        co_return;
    SeftaUrlOpener &opener = SeftaUrlOpener::instance();
    if (opener.canOpen(url))
        co_await opener.open(url);
}

// Works like callAccounts(), but also ends quietly when the endpoint can't be made into a valid
// link.
QCoro::Task<> StudentAccountLockedScreen::whatsAppAccounts()
{
    const QUrl url = whatsAppUrl(m_phone, m_whatsAppEndpoint);
    if (url.isEmpty())
        co_return;
    SeftaUrlOpener &opener = SeftaUrlOpener::instance();
    if (opener.canOpen(url))
        co_await opener.open(url);
}

QCoro::Task<> StudentAccountLockedScreen::runSignOut()
{
    if (!m_signOutAction)
        co_return;
    // Signing out may close this screen while the action is still running. After the wait members
    // are reached only through this guarded pointer, which is null once the screen is gone.
    QPointer<StudentAccountLockedScreen> self(this);
    // Disabled while the action runs, so a second click can't start another sign-out.
    m_signOut->setEnabled(false);
    co_await m_signOutAction();
    if (self)
        self->m_signOut->setEnabled(true);
}

void StudentAccountLockedScreen::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), QColor::fromRgba(kPage));
    const double w = width();
    const double h = height();
    const double pulse = m_pulse;
    // Four soft circles near the corners, gold and blue alternating, drifting with the pulse.
    struct Spot
    {
        double x, y;
        bool gold;
    };
    // Centres are shares of the page's width and height, so the spots follow the window's size
    // while their radii stay in pixels.
    const Spot spots[] = {{0.12, 0.16, true}, {0.88, 0.22, false}, {0.16, 0.78, false}, {0.84, 0.82, true}};
    int i = 0;
    for (const Spot &spot : spots) {
        // Spots with an even index move down and the others up, by at most 3 % of the height. On a
        // page 800 high that is 24 px at full pulse.
        const double drift = (i % 2 == 0 ? 1 : -1) * 0.03 * h * pulse;
        // Gold grows from 34 to 41 while blue shrinks from 39 to 34, so the two colours breathe
        // against each other.
        const double r = spot.gold ? 34 + 7 * pulse : 34 + 5 * (1 - pulse);
        const QPointF c(spot.x * w, spot.y * h + drift);
        // The gradient has the same radius as the circle, so the colour has faded to nothing at
        // the rim and no edge shows.
        QRadialGradient g(c, r);
        const QRgb base = spot.gold ? kGold : kBlue;
        g.setColorAt(0, alpha(base, 0.16));
        g.setColorAt(1, alpha(base, 0.0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r, r);
        ++i;
    }
    // A faint gold arc across the page at 58 % of its height, bowing up through the middle.
    QPainterPath arc;
    arc.moveTo(0.12 * w, 0.58 * h);
    // The control point lies at 0.46 of the height, but a quadratic curve goes only halfway
    // towards it, so the top of the arc is at 0.52.
    arc.quadTo(0.5 * w, 0.58 * h - 0.12 * h, 0.88 * w, 0.58 * h);
    p.setPen(QPen(alpha(kGold, 0.16), 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(arc);
}

#include "moc_student_account_locked_screen.cpp"
