#include "pages/transport/transport_kit.h"

#include "core/sefta_error.h"

#include "pages/auth/sefta_sign_out.h"
#include "shell/sefta_modal.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "services/auth/transport_saved_accounts.h"
#include "style/sefta_theme.h"

#include <QDebug>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

QColor TransportTheme::tint(const QColor &color)
{
    QColor c = color;
    c.setAlphaF(0.12);
    return c;
}

void TransportTheme::apply(QWidget *page)
{
    page->setLayoutDirection(Qt::RightToLeft);
    page->setAutoFillBackground(true);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, QColor::fromRgba(TransportTheme::page));
    page->setPalette(p);
}

QPushButton *TransportTheme::button(const QString &text, QRgb color, bool filled, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(SeftaTheme::font(14, QFont::Bold));
    b->setMinimumHeight(filled ? 50 : 48);
    const QString c = SeftaTheme::css(QColor::fromRgba(color));
    if (filled)
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 16px; padding: 0 18px; }"
                                        "QPushButton:disabled { background: %2; color: %3; }")
                             .arg(c, SeftaTheme::css(TransportTheme::tint(QColor::fromRgba(color))),
                                  SeftaTheme::css(QColor::fromRgba(TransportTheme::muted))));
    else
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; border-radius: 16px; padding: 0 18px; }"
                                        "QPushButton:disabled { color: %2; border-color: %2; }")
                             .arg(c, SeftaTheme::css(QColor::fromRgba(TransportTheme::muted))));
    return b;
}

QLabel *TransportTheme::label(const QString &text, int size, QFont::Weight weight, QRgb color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(SeftaTheme::css(QColor::fromRgba(color))));
    return l;
}

QLabel *transportNote(const QString &text, QWidget *parent)
{
    QLabel *l = TransportTheme::label(text, 15, QFont::DemiBold, TransportTheme::muted, parent);
    l->setAlignment(Qt::AlignCenter);
    l->setObjectName(QStringLiteral("transportNote"));
    return l;
}

SeftaStateView *transportStateList(QVBoxLayout *column, QVBoxLayout **rows)
{
    auto *list = new QWidget;
    *rows = new QVBoxLayout(list);
    (*rows)->setContentsMargins(0, 0, 0, 0);
    (*rows)->setSpacing(10);
    auto *view = new SeftaStateView(list);
    view->showLoading();
    column->addWidget(view);
    return view;
}

// --- cards ---

TransportCard::TransportCard(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("transportCard"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#transportCard { background: white; border-radius: %1px; border: 1px solid %2; }")
                      .arg(TransportTheme::cardRadius)
                      .arg(SeftaTheme::css(QColor::fromRgba(SeftaTheme::cardBorder))));
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(16, 14, 16, 14);
    m_body->setSpacing(8);
}

TransportIdentityHeader::TransportIdentityHeader(const QString &title, const QString &caption, const QString &subtitle, SeftaIcon icon,
                                                 QWidget *parent)
    : TransportCard(parent)
{
    setObjectName(QStringLiteral("transportCard"));
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *tile = new QLabel(this);
    tile->setFixedSize(58, 58);
    tile->setAlignment(Qt::AlignCenter);
    tile->setPixmap(SeftaIcons::pixmap(icon, 30, Qt::white));
    tile->setStyleSheet(QStringLiteral("background: %1; border-radius: 16px;").arg(SeftaTheme::css(QColor::fromRgba(TransportTheme::ink))));
    row->addWidget(tile, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(TransportTheme::label(caption, 12, QFont::DemiBold, TransportTheme::muted, this));
    m_title = TransportTheme::label(title, 20, QFont::ExtraBold, TransportTheme::ink, this);
    m_title->setObjectName(QStringLiteral("identityTitle"));
    texts->addWidget(m_title);
    m_subtitle = TransportTheme::label(subtitle, 14, QFont::Normal, TransportTheme::muted, this);
    m_subtitle->setObjectName(QStringLiteral("identitySubtitle"));
    m_subtitle->setVisible(!subtitle.isEmpty());
    texts->addWidget(m_subtitle);
    row->addLayout(texts, 1);
    body()->addLayout(row);
}

QString TransportIdentityHeader::title() const { return m_title->text(); }
QString TransportIdentityHeader::subtitle() const { return m_subtitle->text(); }

TransportDashboardCard::TransportDashboardCard(const QString &title, const QString &subtitle, SeftaIcon icon, QRgb accent,
                                               std::function<void()> onTap, QWidget *parent)
    : QFrame(parent), m_title(title), m_onTap(std::move(onTap))
{
    setObjectName(QStringLiteral("transportTile"));
    setAttribute(Qt::WA_StyledBackground, true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(title);
    setStyleSheet(QStringLiteral("#transportTile { background: white; border-radius: %1px; border: 1px solid %2; }")
                      .arg(TransportTheme::cardRadius)
                      .arg(SeftaTheme::css(QColor::fromRgba(SeftaTheme::cardBorder))));
    setMinimumHeight(150);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    auto *iconTile = new QLabel(this);
    iconTile->setFixedSize(48, 48);
    iconTile->setAlignment(Qt::AlignCenter);
    iconTile->setPixmap(SeftaIcons::pixmap(icon, 26, QColor::fromRgba(accent)));
    iconTile->setStyleSheet(QStringLiteral("background: %1; border-radius: 14px;").arg(SeftaTheme::css(TransportTheme::tint(QColor::fromRgba(accent)))));
    col->addWidget(iconTile, 0, Qt::AlignRight);
    QLabel *t = TransportTheme::label(title, 16, QFont::ExtraBold, TransportTheme::ink, this);
    t->setObjectName(QStringLiteral("tileTitle"));
    col->addWidget(t);
    col->addWidget(TransportTheme::label(subtitle, 13, QFont::Normal, TransportTheme::muted, this));
    col->addStretch(1);
}

void TransportDashboardCard::tap()
{
    if (m_onTap)
        m_onTap();
}

void TransportDashboardCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
    QFrame::mouseReleaseEvent(event);
}

void TransportDashboardCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)
        tap();
    else
        QFrame::keyPressEvent(event);
}

TransportDashboardGrid::TransportDashboardGrid(QList<QWidget *> tiles, QWidget *parent) : QWidget(parent), m_tiles(std::move(tiles))
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(12);
    for (QWidget *t : std::as_const(m_tiles))
        t->setParent(this);
    place(2);
}

void TransportDashboardGrid::place(int columns)
{
    if (columns == m_columns)
        return;
    m_columns = columns;
    for (QWidget *t : std::as_const(m_tiles))
        m_grid->removeWidget(t);
    for (int i = 0; i < m_tiles.size(); ++i)
        m_grid->addWidget(m_tiles[i], i / columns, i % columns);
    for (int c = 0; c < 3; ++c)
        m_grid->setColumnStretch(c, c < columns ? 1 : 0);
}

void TransportDashboardGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(event->size().width() >= 700 ? 3 : 2);
}

TransportSummary::TransportSummary(const QList<TransportSummaryEntry> &entries, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("transportSummary"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const TransportSummaryEntry &e : entries) {
        auto *tile = new QFrame(this);
        tile->setObjectName(QStringLiteral("summaryTile"));
        tile->setAttribute(Qt::WA_StyledBackground, true);
        tile->setStyleSheet(QStringLiteral("#summaryTile { background: %1; border-radius: 16px; }")
                                .arg(SeftaTheme::css(TransportTheme::tint(QColor::fromRgba(e.color)))));
        auto *col = new QVBoxLayout(tile);
        col->setContentsMargins(8, 10, 8, 10);
        col->setSpacing(2);
        QLabel *count = TransportTheme::label(QString::number(e.count), 22, QFont::ExtraBold, e.color, tile);
        count->setAlignment(Qt::AlignCenter);
        col->addWidget(count);
        QLabel *label = TransportTheme::label(e.label, 13, QFont::DemiBold, TransportTheme::ink, tile);
        label->setAlignment(Qt::AlignCenter);
        col->addWidget(label);
        row->addWidget(tile, 1);
        m_texts << e.label + QStringLiteral(": ") + QString::number(e.count);
    }
}

TransportBadge::TransportBadge(const QString &text, QRgb color, SeftaIcon icon, QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("transportBadge"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#transportBadge { background: %1; border-radius: 12px; }")
                      .arg(SeftaTheme::css(TransportTheme::tint(QColor::fromRgba(color)))));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    auto *i = new QLabel(this);
    i->setPixmap(SeftaIcons::pixmap(icon, 16, QColor::fromRgba(color)));
    row->addWidget(i);
    m_text = TransportTheme::label(text, 13, QFont::Bold, color, this);
    m_text->setWordWrap(false);
    row->addWidget(m_text);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

QString TransportBadge::text() const { return m_text->text(); }
void TransportBadge::setText(const QString &text) { m_text->setText(text); }

// --- avatars ---

SeftaIcon TransportAvatar::iconOf(const QString &kind, SeftaIcon fallback)
{
    const QString k = kind.trimmed().toLower();
    if (k.contains(QLatin1String("student")))
        return SeftaIcon::School;
    if (k.contains(QLatin1String("teacher")))
        return SeftaIcon::Presenter;
    if (k.contains(QLatin1String("manager")) || k.contains(QLatin1String("admin")))
        return SeftaIcon::AdminSettings;
    if (k.contains(QLatin1String("investor")))
        return SeftaIcon::Briefcase;
    if (k.contains(QLatin1String("driver")))
        return SeftaIcon::Bus;
    if (k.contains(QLatin1String("contractor")))
        return SeftaIcon::Verified;
    return fallback;
}

QRgb TransportAvatar::colorOf(const QString &kind)
{
    const QString k = kind.trimmed().toLower();
    if (k.contains(QLatin1String("student")))
        return TransportTheme::primary;
    if (k.contains(QLatin1String("teacher")))
        return TransportTheme::secondary;
    if (k.contains(QLatin1String("manager")) || k.contains(QLatin1String("admin")))
        return TransportTheme::violet;
    if (k.contains(QLatin1String("investor")))
        return TransportTheme::amber;
    if (k.contains(QLatin1String("driver")))
        return TransportTheme::orange;
    if (k.contains(QLatin1String("contractor")))
        return TransportTheme::teal;
    return TransportTheme::slate;
}

TransportAvatar::TransportAvatar(const QString &kind, SeftaIcon fallback, int radius, int number, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_icon(iconOf(kind, fallback)), m_color(colorOf(kind)), m_radius(radius), m_number(number)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TransportAvatar::sizeHint() const
{
    return QSize(2 * m_radius + 4, 2 * m_radius + 4);
}

void TransportAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(2, 2, 2 * m_radius, 2 * m_radius);
    p.setPen(Qt::NoPen);
    p.setBrush(TransportTheme::tint(QColor::fromRgba(m_color)));
    p.drawEllipse(circle);
    const qreal iconSize = 0.95 * m_radius;
    SeftaIcons::paint(p, QRectF(circle.center().x() - iconSize / 2, circle.center().y() - iconSize / 2, iconSize, iconSize), m_icon,
                      QColor::fromRgba(m_color));
    if (m_number > 0) {
        const qreal d = qMax<qreal>(16, m_radius * 0.8);
        const QRectF dot(0, height() - d, d, d);
        p.setBrush(QColor::fromRgba(m_color));
        p.drawEllipse(dot);
        p.setPen(Qt::white);
        p.setFont(SeftaTheme::font(int(d * 0.6), QFont::Bold));
        p.drawText(dot, Qt::AlignCenter, QString::number(m_number));
    }
}

TransportStudentCard::TransportStudentCard(const QString &title, const QString &subtitle, QWidget *avatar, QWidget *trailing,
                                           const QList<QWidget *> &badges, QWidget *footer, std::function<void()> onTap,
                                           QWidget *parent)
    : TransportCard(parent), m_title(title), m_subtitle(subtitle), m_onTap(std::move(onTap))
{
    setProperty("transportTitle", title);
    if (m_onTap)
        setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    if (!avatar)
        avatar = new TransportAvatar(QStringLiteral("students"), SeftaIcon::Person, 22);
    avatar->setParent(this);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *t = TransportTheme::label(title, 16, QFont::ExtraBold, TransportTheme::ink, this);
    t->setObjectName(QStringLiteral("cardTitle"));
    texts->addWidget(t);
    if (!subtitle.isEmpty()) {
        QLabel *s = TransportTheme::label(subtitle, 13, QFont::Normal, TransportTheme::muted, this);
        s->setObjectName(QStringLiteral("cardSubtitle"));
        texts->addWidget(s);
    }
    row->addLayout(texts, 1);
    if (trailing) {
        trailing->setParent(this);
        row->addWidget(trailing, 0, Qt::AlignTop);
    }
    body()->addLayout(row);
    if (!badges.isEmpty()) {
        auto *wrap = new QHBoxLayout;
        wrap->setSpacing(6);
        for (QWidget *b : badges) {
            b->setParent(this);
            wrap->addWidget(b);
        }
        wrap->addStretch(1);
        body()->addLayout(wrap);
    }
    if (footer) {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(SeftaTheme::css(QColor::fromRgba(SeftaTheme::cardBorder))));
        body()->addWidget(line);
        footer->setParent(this);
        body()->addWidget(footer);
    }
}

void TransportStudentCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_onTap();
    TransportCard::mouseReleaseEvent(event);
}

QCoro::Task<> transportSignOut(QWidget *page, std::function<QCoro::Task<>()> signOut, QString username, TransportSavedLogins list)
{
    const QString name = username.trimmed();
    const std::function<QCoro::Task<>()> run = [signOut, name, list]() -> QCoro::Task<> {
        co_await signOut();
        if (name.isEmpty())
            co_return;
        try {
            if (list == TransportSavedLogins::Driver)
                co_await DriverSavedAccountsService::removeLogin(name);
            else
                co_await ContractorSavedAccountsService::removeLogin(name);
        } catch (const std::exception &e) {
            qWarning() << "Saved transport login not removed:" << e.what();
        }
    };
    const SeftaConfirmDialogSpec question = SeftaSignOut::question(QStringLiteral("هل أنت متأكد من تسجيل الخروج من الحساب؟"));
    co_await SeftaSignOut::run(page, run, question);
}

void transportShowCredentials(QWidget *page, const QString &title, const QString &objectName, const QString &username,
                              const QString &password)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(objectName);
    card->addText(QStringLiteral("احفظ بيانات الدخول الآن؛ لن تظهر كلمة المرور مرة أخرى."));
    const QStringList lines{QStringLiteral("اسم المستخدم: ") + username, QStringLiteral("كلمة المرور: ") + password};
    for (const QString &line : lines)
        card->addText(line)->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    SeftaModal::open(page, modal);
}

QCoro::Task<bool> TransportRowsLoad::run(QPointer<QObject> page, QCoro::Task<TransportRows> fetch, std::function<void()> redraw)
{
    loaded = false;
    error.reset();
    redraw();
    std::optional<QString> failure;
    TransportRows fetched;
    try {
        fetched = co_await std::move(fetch);
    } catch (const std::exception &e) {
        const auto *s = dynamic_cast<const SeftaError *>(&e);
        failure = s ? s->message() : QString::fromUtf8(e.what());
    }
    if (!page)
        co_return false;
    if (failure) {
        qWarning() << "Transport list not loaded:" << *failure;
        error = failure;
    } else {
        rows = fetched;
    }
    loaded = true;
    redraw();
    co_return !failure;
}

QVBoxLayout *TransportRowsLoad::freshColumn(QVBoxLayout *host, QWidget *&content, int spacing, int index)
{
    if (content)
        content->deleteLater();
    content = new QWidget;
    auto *col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    host->insertWidget(index, content);
    return col;
}

std::optional<QString> TransportRowsLoad::showState(QVBoxLayout *column, QWidget *content, const QString &failureText,
                                                    std::function<void()> retry) const
{
    if (!loaded) {
        column->addWidget(transportNote(loadingText, content));
        return loadingText;
    }
    if (!error)
        return std::nullopt;
    if (retry) {
        QPushButton *button = TransportTheme::button(failureText, TransportTheme::primary, false, content);
        button->setObjectName(QStringLiteral("retry"));
        QObject::connect(button, &QPushButton::clicked, content, std::move(retry));
        column->addWidget(button);
        return failureText;
    }
    const QString text = failureText + *error;
    column->addWidget(transportNote(text, content));
    return text;
}

#include "moc_transport_kit.cpp"
