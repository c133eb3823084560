#include "pages/auth/login_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "pages/auth/student_qr_scanner_hook.h"
#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "shell/routes/shell_routes.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "core/sefta_error.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_icons.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_text_field.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadialGradient>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kCardOverlap = 42;
constexpr int kCardMaxWidth = 440;

// The header band's two forms: the full one, and a lower one for windows under 600 px high, so the card's title and
// first field show beside the header in a low window.
struct HeaderMetrics
{
    int height;
    int iconSide;
    int iconTop;
};
constexpr HeaderMetrics kFullHeader{390, 104, 40};
constexpr HeaderMetrics kLowHeader{250, 64, 20};
constexpr int kLowWindowHeight = 600;

// The header band with its curved lower edge, the gradient, three soft glowing circles, the application icon, the
// product name and its line. The card and the footer are laid over it by the canvas, which is as high as they need
// for its width (the scroll area around it scrolls the rest) and lays them out again whenever the card's content
// changes (an error shown or hidden).
class LoginCanvas : public QWidget
{
public:
    LoginCanvas(QWidget *card, QWidget *footer, QWidget *parent) : QWidget(parent), m_card(card), m_footer(footer)
    {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        card->setParent(this);
        footer->setParent(this);
        m_name = new QLabel(LoginPage::productName, this);
        m_name->setFont(SeftaTheme::font(SeftaTextSize::brand, QFont::ExtraBold));
        m_name->setAlignment(Qt::AlignCenter);
        SeftaLook::set(m_name, SeftaBox().ink(SeftaTone::white).clear());
        m_line = new QLabel(LoginPage::productLine, this);
        m_line->setFont(SeftaTheme::font(SeftaTextSize::body, QFont::DemiBold));
        m_line->setAlignment(Qt::AlignCenter);
        SeftaLook::set(m_line, SeftaBox().ink(SeftaTone::whitea78).clear().letterSpacing(2));
        m_line->setLayoutDirection(Qt::LeftToRight);
    }

    static int cardWidthFor(int w) { return std::min(kCardMaxWidth, std::max(0, w - 32)); }

    // The header's form for the height the scroll area shows.
    HeaderMetrics header() const
    {
        const QWidget *view = parentWidget();
        return view && view->height() > 0 && view->height() < kLowWindowHeight ? kLowHeader : kFullHeader;
    }

    int cardHeight(int cw) const
    {
        return m_card->hasHeightForWidth() ? m_card->heightForWidth(cw) : m_card->sizeHint().height();
    }

    int heightForWidth(int w) const override
    {
        return header().height - kCardOverlap + cardHeight(cardWidthFor(w)) + 20 + m_footer->sizeHint().height() + 28;
    }
    bool hasHeightForWidth() const override { return true; }
    QSize sizeHint() const override { return QSize(480, heightForWidth(480)); }
    QSize minimumSizeHint() const override
    {
        return QSize(std::max(m_name->sizeHint().width(), m_line->sizeHint().width()), 0);
    }

protected:
    bool event(QEvent *event) override
    {
        // A child's size hint changed (the card's error shown or hidden): lay out again and let the scroll area
        // take the new height.
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }

    void place()
    {
        const HeaderMetrics band = header();
        const int cw = cardWidthFor(width());
        const int cardH = cardHeight(cw);
        const int top = band.height - kCardOverlap;
        m_card->setGeometry((width() - cw) / 2, top, cw, cardH);
        const int footerH = m_footer->sizeHint().height();
        m_footer->setGeometry(16, top + cardH + 20, width() - 32, footerH);
        const int nameTop = band.iconTop + band.iconSide + (band.height == kFullHeader.height ? 14 : 4);
        const int nameH = m_name->sizeHint().height();
        m_name->setGeometry(0, nameTop, width(), nameH);
        m_line->setGeometry(0, nameTop + nameH - 6, width(), m_line->sizeHint().height());
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor::fromRgba(SeftaTheme::pageBackground));
        const HeaderMetrics metrics = header();
        const double w = width();
        const double h = metrics.height;
        QPainterPath band;
        band.moveTo(0, 0);
        band.lineTo(w, 0);
        band.lineTo(w, 0.76 * h);
        band.cubicTo(0.70 * w, 1.05 * h, 0.18 * w, 0.98 * h, 0, 0.76 * h);
        band.closeSubpath();
        QLinearGradient gradient(QPointF(w, 0), QPointF(0, h));
        gradient.setColorAt(0, QColor::fromRgba(SeftaTone::blue18));
        gradient.setColorAt(0.55, QColor::fromRgba(SeftaTone::indigo30));
        gradient.setColorAt(1, QColor::fromRgba(SeftaTheme::seed));
        p.fillPath(band, gradient);
        p.save();
        p.setClipPath(band);
        const struct { double x, y, r; QRgb color; } circles[] = {
            {0.12 * w, 0.18 * h, 90, SeftaTone::purple43a33}, {0.88 * w, 0.30 * h, 120, SeftaTone::cyan69a27}, {0.55 * w, 0.80 * h, 80, SeftaTone::whitea20}};
        for (const auto &c : circles) {
            QRadialGradient glow(QPointF(c.x, c.y), c.r);
            glow.setColorAt(0, QColor::fromRgba(c.color));
            glow.setColorAt(1, Qt::transparent);
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(QPointF(c.x, c.y), c.r, c.r);
        }
        p.restore();
        const QPixmap icon = SeftaBrandAssets::appIcon();
        const double side = metrics.iconSide;
        const QRectF iconRect((w - side) / 2.0, metrics.iconTop, side, side);
        if (!icon.isNull()) {
            QPainterPath rounded;
            rounded.addRoundedRect(iconRect, side / 4.0, side / 4.0);
            p.save();
            p.setClipPath(rounded);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawPixmap(iconRect, icon, icon.rect());
            p.restore();
        }
    }

private:
    QWidget *m_card;
    QWidget *m_footer;
    QLabel *m_name = nullptr;
    QLabel *m_line = nullptr;
};

// The card's column, which knows its height for a width (the canvas lays the card out by it).
class CardColumn : public QWidget
{
public:
    using QWidget::QWidget;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : 0; }
};

class HeightCard : public SeftaWatermarkCard
{
public:
    using SeftaWatermarkCard::SeftaWatermarkCard;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override
    {
        const QMargins shadow = shadowMargins();
        return child()->heightForWidth(w - shadow.left() - shadow.right() - 48) + 48 + shadow.top() + shadow.bottom();
    }
};

QPushButton *linkButton(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setProperty("seftaVariant", QStringLiteral("text"));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

LoginPage::LoginPage(const Options &options, QWidget *parent) : QWidget(parent), m_options(options)
{
    setObjectName(QStringLiteral("LoginPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_allowed = AccountRolePolicy::resolve(options.roles);
    const bool add = options.addAccount;

    auto *column = new CardColumn;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *badge = new QLabel(column);
    badge->setPixmap(SeftaIcons::pixmap(SeftaIcon::People, 34, QColor::fromRgba(SeftaTheme::seed)));
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    SeftaLook::set(badge, SeftaBox().ground(SeftaTone::purple43a11).radius(SeftaRadius::round(64)));
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    m_title = new QLabel(add ? addTitleText : titleText, column);
    m_title->setFont(SeftaTheme::font(SeftaTextSize::headline, QFont::ExtraBold));
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_title);
    auto *subtitle = new QLabel(add ? addSubtitleText : subtitleText, column);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setWordWrap(true);
    subtitle->setFont(SeftaTheme::font(SeftaTextSize::text));
    layout->addWidget(subtitle);

    m_username = new SeftaTextField(usernameLabel, SeftaTextField::Kind::Text, column);
    m_username->input()->setLayoutDirection(Qt::LeftToRight);
    m_username->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    layout->addWidget(m_username);
    m_password = new SeftaTextField(passwordLabel, SeftaTextField::Kind::Password, column);
    layout->addWidget(m_password);
    connect(m_username->input(), &QLineEdit::returnPressed, m_password->input(), qOverload<>(&QWidget::setFocus));
    connect(m_password->input(), &QLineEdit::returnPressed, this, [this]() {
        if (!m_busy)
            login();
    });

    if (!add || m_allowed.contains(QStringLiteral("student"))) {
        m_qr = new QPushButton(SeftaIcons::icon(SeftaIcon::QrCode, QColor::fromRgba(SeftaTheme::nearBlack)),
                               add ? addQrText : qrText, column);
        m_qr->setProperty("seftaVariant", QStringLiteral("outlined"));
        m_qr->setCursor(Qt::PointingHandCursor);
        layout->addWidget(m_qr);
        auto *hint = new QLabel(add ? addQrHint : qrHint, column);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignCenter);
        hint->setFont(SeftaTheme::font(SeftaTextSize::small));
        SeftaLook::set(hint, SeftaBox().ink(SeftaTheme::fieldLabel));
        layout->addWidget(hint);
        connect(m_qr, &QPushButton::clicked, this, [this]() { scanStudentQrAndLogin(); });
    }

    m_error = new QLabel(column);
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setAlignment(Qt::AlignCenter);
    SeftaLook::set(m_error, SeftaBox().ink(SeftaTone::red31).ground(SeftaTone::red95).radius(SeftaRadius::control)
            .padding(10));
    m_error->hide();
    layout->addWidget(m_error);

    m_signIn = new QPushButton(SeftaIcons::icon(SeftaIcon::Back, QColor::fromRgba(SeftaTone::white)), signInText, column);
    m_signIn->setProperty("seftaVariant", QStringLiteral("filled"));
    m_signIn->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_signIn);
    connect(m_signIn, &QPushButton::clicked, this, [this]() {
        if (!m_busy)
            login();
    });

    if (!add) {
        auto *links = new QWidget(column);
        auto *row = new QHBoxLayout(links);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        m_privacy = linkButton(privacyText, links);
        row->addWidget(m_privacy);
        row->addWidget(new QLabel(QStringLiteral("•"), links));
        m_terms = linkButton(termsText, links);
        row->addWidget(m_terms);
        row->addStretch(1);
        layout->addWidget(links);
        connect(m_privacy, &QPushButton::clicked, this, [this]() {
            SeftaRoutes::open(this, SeftaShellRoutes::privacy);
        });
        connect(m_terms, &QPushButton::clicked, this, [this]() {
            SeftaRoutes::open(this, SeftaShellRoutes::terms);
        });
    }
    auto *hint = new QLabel(loginHint, column);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    hint->setFont(SeftaTheme::font(SeftaTextSize::small));
    SeftaLook::set(hint, SeftaBox().ink(SeftaTheme::fieldLabel));
    layout->addWidget(hint);

    auto *card = new HeightCard(column, QMargins(24, 24, 24, 24), QColor::fromRgba(SeftaTone::white), std::nullopt, 22);
    auto *footer = new QLabel(footerText);
    footer->setAlignment(Qt::AlignCenter);
    footer->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    SeftaLook::set(footer, SeftaBox().ink(SeftaTheme::fieldLabel));

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(new LoginCanvas(card, footer, m_scroll));
    outer->addWidget(m_scroll);
}

QString LoginPage::errorText() const
{
    return m_error->isHidden() ? QString() : m_error->text();
}

void LoginPage::setError(const QString &text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
    if (auto *canvas = m_scroll->widget())
        canvas->updateGeometry();
}

void LoginPage::setBusy(bool busy)
{
    m_busy = busy;
    m_signIn->setEnabled(!busy);
    m_signIn->setText(busy ? QStringLiteral("…") : signInText);
    if (m_qr)
        m_qr->setEnabled(!busy);
}

void LoginPage::closeSelf()
{
    if (SeftaAppNavigator *nav = SeftaAppNavigator::of(this); nav && nav->currentPage() == this && nav->canPop())
        nav->pop();
}

QCoro::Task<> LoginPage::login()
{
    if (m_busy)
        co_return;
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    setBusy(true);
    setError({});
    QPointer<LoginPage> self(this);
    const QString username = m_username->text();
    const QString password = m_password->text();
    const bool add = m_options.addAccount;
    const QSet<QString> allowed = m_allowed;
    std::exception_ptr failure;
    bool saved = false;
    bool refusedRole = false;
    try {
        if (add) {
            SavedAccount account = co_await AuthService::verifyAccountWithoutSwitch(username, password);
            refusedRole = !allowed.isEmpty() && !allowed.contains(account.role);
            if (refusedRole)
                throw SeftaError::state(roleNotAllowed);
            if (account.password.isEmpty())
                account.password = password;
            if (account.username.isEmpty())
                account.username = username;
            // An account the device cannot keep is not added: the page says why instead of closing as if it were.
            if (!co_await AccountManager::saveVerifiedAccount(account)) {
                AccountManager::takeStoreUnavailableNotice();
                throw SeftaError::state(AccountManager::storeUnavailableText);
            }
            saved = true;
        } else {
            co_await AuthService::signIn(username, password);
            AccountManager::rememberCurrentLogin(username, password);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error's own text only: it never carries the password or a token.
        qDebug().noquote() << "LOGIN_REAL_ERROR: " + seftaErrorMessage(failure);
        if (self)
            self->setError(refusedRole ? roleNotAllowedText : AuthService::friendlyLoginError(failure));
    }
    if (!self)
        co_return;
    self->setBusy(false);
    if (saved)
        self->closeSelf();
}

QCoro::Task<> LoginPage::scanStudentQrAndLogin()
{
    if (m_busy)
        co_return;
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    QPointer<LoginPage> self(this);
    QWidget *scanner = StudentQrScannerHook::create();
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!scanner || !nav) {
        delete scanner;
        setError(qrUnavailable);
        co_return;
    }
    const QVariant result = co_await nav->pushForResult(scanner);
    if (!self)
        co_return;
    const std::optional<StudentQrCredentials> credentials = StudentQrScannerHook::credentialsFrom(result);
    if (!credentials)
        co_return;
    // The code's account is checked on the isolated client (the session is not touched): only a student's own
    // credentials go on to the sign-in.
    QString role;
    std::exception_ptr failure;
    try {
        const SavedAccount account =
            co_await AuthService::verifyAccountWithoutSwitch(credentials->username(), credentials->password());
        role = account.role.trimmed().toLower();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        bool authRefusal = false;
        try {
            std::rethrow_exception(failure);
        } catch (const FirebaseAuthException &) {
            authRefusal = true;
        } catch (...) {
        }
        qDebug().noquote() << "LOGIN_REAL_ERROR: " + seftaErrorMessage(failure);
        self->setError(authRefusal ? AuthService::friendlyLoginError(failure) : qrReadFailed);
        co_return;
    }
    if (role != QLatin1String("student")) {
        self->setError(notStudentQr);
        co_return;
    }
    self->m_username->setText(credentials->username());
    self->m_password->setText(credentials->password());
    self->setError({});
    co_await self->login();
}

#include "moc_login_page.cpp"
