#include "pages/shell/about_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "shell/sefta_shell_settings.h"
#include "style/sefta_theme.h"
#include "platform/sefta_url_opener.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "style/sefta_painting.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>
#include <numbers>

namespace {

constexpr QRgb kPage = SeftaTone::grey97v3;
constexpr QRgb kGoldDark = SeftaTone::amber59v2;
constexpr QRgb kGoldLight = SeftaTone::amber82;

QColor blend(QRgb a, QRgb b, double t)
{
    const QColor ca = QColor::fromRgba(a);
    const QColor cb = QColor::fromRgba(b);
    auto mix = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(mix(ca.red(), cb.red()), mix(ca.green(), cb.green()), mix(ca.blue(), cb.blue()));
}

// The app icon in a white rounded square with a gold border that breathes with the animation.
class AnimatedLogo : public QWidget
{
public:
    explicit AnimatedLogo(QWidget *parent) : QWidget(parent)
    {
        setFixedSize(196 + 40, 196 + 40);
        m_icon = SeftaBrandAssets::appIcon();
        m_animation = new QVariantAnimation(this);
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        m_animation->setDuration(AboutPage::logoCycleMs);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_value = v.toDouble();
            update();
        });
        m_animation->start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const double v = std::sin(2 * std::numbers::pi * m_value);
        const double k = (v + 1) / 2;
        const QRectF square(20, 20 - 3 * v, 196, 196);
        // The gold glow, larger and stronger as the cycle rises.
        QColor glow = QColor::fromRgba(kGoldLight);
        glow.setAlphaF(static_cast<float>(0.35 + 0.25 * k));
        SeftaPainting::softShadow(p, square, 44, glow, 4, 14 + 16 * k);
        QPainterPath path;
        path.addRoundedRect(square, 44, 44);
        p.fillPath(path, m_icon.isNull() ? QColor::fromRgba(SeftaTone::amber96v2) : QColor::fromRgba(SeftaTone::white));
        if (m_icon.isNull()) {
            SeftaIcons::paint(p, square.adjusted(44, 44, -44, -44), SeftaIcon::School, QColor::fromRgba(kGoldDark));
        } else {
            p.save();
            p.setClipPath(path);
            p.drawPixmap(square.adjusted(14, 14, -14, -14), m_icon, QRectF(m_icon.rect()));
            p.restore();
        }
        p.setPen(QPen(blend(kGoldDark, kGoldLight, k), 2.2));
        p.drawPath(path);
    }

private:
    QPixmap m_icon;
    QVariantAnimation *m_animation = nullptr;
    double m_value = 0;
};

class GoldDot : public QWidget
{
public:
    explicit GoldDot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(SeftaTone::amber69));
        p.drawEllipse(rect());
    }
};

// The white rounded card of information rows.
class InfoCard : public QWidget
{
public:
    explicit InfoCard(QWidget *parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TranslucentBackground);
        m_layout = new QVBoxLayout(this);
        m_layout->setContentsMargins(6, 6, 6, 6);
        m_layout->setSpacing(0);
    }
    QVBoxLayout *rows() const { return m_layout; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
        p.fillPath(path, QColor::fromRgba(SeftaTone::white));
        p.setPen(QPen(QColor::fromRgba(SeftaTheme::cardBorder), 1));
        p.drawPath(path);
    }

private:
    QVBoxLayout *m_layout = nullptr;
};

// One row: icon, label, and the value (left to right for links and handles); tappable when it has an action.
class InfoRow : public QWidget
{
public:
    InfoRow(SeftaIcon icon, const QString &label, const QString &value, bool valueLeftToRight, std::function<void()> onTap,
            QWidget *parent)
        : QWidget(parent), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("InfoRow"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(12);
        auto *badge = new QLabel(this);
        badge->setPixmap(SeftaIcons::pixmap(icon, 24, QColor::fromRgba(SeftaTone::sky61)));
        row->addWidget(badge);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *labelText = new QLabel(label, this);
        labelText->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
        texts->addWidget(labelText);
        auto *valueText = new QLabel(value.isEmpty() ? QStringLiteral("—") : value, this);
        valueText->setObjectName(QStringLiteral("InfoRowValue"));
        valueText->setFont(SeftaTheme::font(SeftaTextSize::text));
        valueText->setTextFormat(Qt::PlainText);
        QPalette pal = valueText->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::blacka59));
        valueText->setPalette(pal);
        if (valueLeftToRight) {
            valueText->setLayoutDirection(Qt::LeftToRight);
            valueText->setText(QChar(0x202A) + valueText->text() + QChar(0x202C));
        }
        valueText->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        texts->addWidget(valueText);
        row->addLayout(texts, 1);
        if (m_onTap) {
            setCursor(Qt::PointingHandCursor);
            auto *chevron = new QLabel(this);
            chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 18, QColor::fromRgba(SeftaTone::blacka43)));
            row->addWidget(chevron);
        }
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
        QWidget::mouseReleaseEvent(event);
    }

private:
    std::function<void()> m_onTap;
};

// Holds the page's content and moves it down by an offset (the entrance), reserving room for the whole content.
class EntranceHolder : public QWidget
{
public:
    EntranceHolder() { setAutoFillBackground(false); }

    void setContent(QWidget *content) { m_content = content; }
    void setOffset(double offset)
    {
        m_offset = offset;
        place();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const int h = m_content->layout()->hasHeightForWidth() ? m_content->layout()->totalHeightForWidth(w)
                                                               : m_content->sizeHint().height();
        return h + 18;
    }
    QSize sizeHint() const override { return {m_content->sizeHint().width(), heightForWidth(m_content->sizeHint().width())}; }
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 320))}; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

private:
    void place()
    {
        if (m_content)
            m_content->setGeometry(0, static_cast<int>(std::lround(m_offset)), width(), std::max(height() - 18, heightForWidth(width()) - 18));
    }

    QWidget *m_content = nullptr;
    double m_offset = 18;
};

} // namespace

QString AboutPage::runningVersionText()
{
    const QString running = QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0).trimmed();
    return running.isEmpty() ? versionText : QStringLiteral("الإصدار v") + running;
}

AboutPage::AboutPage(QWidget *parent) : QWidget(parent)
{
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new SeftaAppBar(title, this);
    bar->setTransparent(true);
    outer->addWidget(bar);

    auto *scroll = seftaVerticalScroll(this);
    auto *holder = new EntranceHolder;
    m_holder = holder;
    m_content = new QWidget(m_holder);
    holder->setContent(m_content);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(20, 8, 20, 28);
    column->setSpacing(14);
    column->addWidget(new AnimatedLogo(m_content), 0, Qt::AlignHCenter);

    // A right-to-left mark first: the title begins with a Latin word, and would otherwise read left to right.
    auto *productTitleLabel = new QLabel(QChar(0x200F) + productTitle, m_content);
    productTitleLabel->setFont(SeftaTheme::font(SeftaTextSize::hero, QFont::ExtraBold));
    productTitleLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(productTitleLabel);

    auto *chip = new QLabel(runningVersionText(), m_content);
    chip->setObjectName(QStringLiteral("AboutVersionChip"));
    chip->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::Bold));
    SeftaLook::set(chip, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ground(SeftaTone::amber95).ink(SeftaTone::amber42)
            .border(SeftaTone::amber81).radius(SeftaRadius::tile).padding(4, 14)));
    column->addWidget(chip, 0, Qt::AlignHCenter);

    auto *card = new InfoCard(m_content);
    card->setMaximumWidth(560);
    const QString telegram = SeftaShellSettings::current().telegramUrl;
    m_telegramRow = new InfoRow(SeftaIcon::Send, telegramLabel, telegram, true, [this]() { openTelegram(); }, card);
    card->rows()->addWidget(m_telegramRow);
    card->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto *cardRow = new QHBoxLayout;
    cardRow->addStretch(1);
    cardRow->addWidget(card, 100);
    cardRow->addStretch(1);
    column->addLayout(cardRow);
    // Without a configured channel there is nothing to open: no row that only says "—".
    card->setVisible(!telegram.trimmed().isEmpty());

    auto *closing = new QHBoxLayout;
    closing->setSpacing(10);
    closing->addStretch(1);
    closing->addWidget(new GoldDot(m_content), 0, Qt::AlignVCenter);
    auto *closingText = new QLabel(closingLine, m_content);
    closingText->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    QPalette pal = closingText->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::amber47));
    closingText->setPalette(pal);
    closing->addWidget(closingText);
    closing->addWidget(new GoldDot(m_content), 0, Qt::AlignVCenter);
    closing->addStretch(1);
    column->addSpacing(6);
    column->addLayout(closing);
    column->addStretch(1);

    scroll->setWidget(m_holder);
    outer->addWidget(scroll, 1);

    // Entrance: the content fades in and rises from 18 px below its place, once.
    auto *opacity = new QGraphicsOpacityEffect(m_content);
    opacity->setOpacity(0.0);
    m_content->setGraphicsEffect(opacity);
    m_entrance = new QVariantAnimation(this);
    m_entrance->setStartValue(0.0);
    m_entrance->setEndValue(1.0);
    m_entrance->setDuration(entranceMs);
    m_entrance->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_entrance, &QVariantAnimation::valueChanged, this, [this, opacity, holder](const QVariant &v) {
        m_entranceValue = v.toDouble();
        opacity->setOpacity(m_entranceValue);
        holder->setOffset(18.0 * (1.0 - m_entranceValue));
    });
    connect(m_entrance, &QVariantAnimation::finished, this, [opacity]() { opacity->setEnabled(false); });
    m_entrance->start();
}

void AboutPage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor::fromRgba(kPage));
}

QCoro::Task<> AboutPage::openTelegram()
{
    QPointer<AboutPage> self(this);
    const QUrl url(SeftaShellSettings::current().telegramUrl.trimmed(), QUrl::StrictMode);
    bool opened = false;
    try {
        opened = url.isValid() && !url.isEmpty() && co_await SeftaUrlOpener::instance().open(url);
    } catch (...) {
        opened = false;
    }
    if (!opened && self && self->isVisible())
        SeftaMessageBar::show(self, telegramFailure, SeftaMessageBar::defaultDurationMs);
}

#include "moc_about_page.cpp"
