#include "pages/admin_home/system_admin_home_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "core/sefta_error.h"
#include "widgets/admin/admin_form_dialog.h"
#include "widgets/home/account_switcher_sheet.h"
#include "services/admin/system_admin_service.h"
#include "services/updates/sefta_update_channel.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/pdf_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_brand_assets.h"
#include "style/sefta_theme.h"
#include "widgets/admin/system_database_usage_card.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/common/sefta_accessibility.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_text_field.h"
#include "widgets/home/sefta_home_app_bar.h"
#include "widgets/home/sefta_home_frame.h"

#include <QDebug>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace {

constexpr int kGap = 12;

QLabel *text(const QString &t, int size, QFont::Weight weight, const QString &color, QWidget *parent)
{
    auto *l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    SeftaLook::set(l, SeftaBox().ink(color).clear());
    return l;
}

// The header card: a dark-blue to blue gradient, the shield icon in a translucent square, the greeting and the line
// under it.
class AdminHeader : public QWidget
{
public:
    explicit AdminHeader(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("adminHeader"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(22, 20, 22, 20);
        row->setSpacing(16);
        auto *icon = new QLabel(this);
        QPixmap badge(QSize(58, 58) * 2);
        badge.setDevicePixelRatio(2);
        badge.fill(Qt::transparent);
        {
            QPainter p(&badge);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(SeftaTone::whitea18));
            p.drawRoundedRect(QRectF(0, 0, 58, 58), 16, 16);
            SeftaIcons::paint(p, QRectF(13, 13, 32, 32), SeftaIcon::AdminSettings, QColor::fromRgba(SeftaTone::white));
        }
        icon->setPixmap(badge);
        icon->setFixedSize(58, 58);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(text(QStringLiteral("أهلاً بك في Sefta"), SeftaTextSize::headline, QFont::Black, SeftaTheme::css(QColor::fromRgba(SeftaTone::white)), this));
        texts->addWidget(text(QStringLiteral("إدارة المستثمرين والمدارس والمدراء والطلاب"), SeftaTextSize::field, QFont::Normal,
                              SeftaTheme::css(QColor::fromRgba(SeftaTone::whitea86)), this));
        row->addLayout(texts, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(rect().topRight(), rect().bottomLeft());
        g.setColorAt(0, QColor::fromRgba(SeftaTone::blue19));
        g.setColorAt(1, QColor::fromRgba(SeftaTone::blue46));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRoundedRect(QRectF(rect()), 24, 24);
    }
};

QWidget *sectionTitle(const QString &title, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(8);
    auto *icon = new QLabel(w);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Dashboard, 22, QColor(SeftaTheme::seed)));
    row->addWidget(icon);
    row->addWidget(text(title, SeftaTextSize::emphasis, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), w), 1);
    return w;
}

QWidget *securityNote(QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(QStringLiteral("adminSecurityNote"));
    w->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(w, SeftaSheet()
        .rule(QStringLiteral("#adminSecurityNote"), SeftaBox().ground(SeftaTone::amber97v2).border(SeftaTone::amber81v2)
            .radius(SeftaRadius::panel)));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(10);
    auto *icon = new QLabel(w);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Verified, 24, QColor::fromRgba(SeftaTone::orange47)));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(text(QStringLiteral("كل مدير مدرسة يرتبط بمدرسة واحدة فقط، ولا تظهر له بيانات أي مدرسة أخرى."), SeftaTextSize::field,
                        QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::amber36)), w),
                   1);
    return w;
}

// One label of the sidebar: an icon and the text; the first is shown as the current entry. They react to no tap.
QWidget *navTile(SeftaIcon icon, const QString &label, bool selected, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setObjectName(selected ? QStringLiteral("navTileSelected") : QStringLiteral("navTile"));
    w->setAttribute(Qt::WA_StyledBackground, true);
    if (selected)
        SeftaLook::set(w, SeftaSheet()
            .rule(QStringLiteral("#navTileSelected"), SeftaBox().ground(SeftaTone::purple43a10)
                .radius(SeftaRadius::control)));
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto *i = new QLabel(w);
    i->setPixmap(SeftaIcons::pixmap(icon, 20, selected ? QColor(SeftaTheme::seed) : QColor::fromRgba(SeftaTone::blue48)));
    row->addWidget(i);
    row->addWidget(text(label, SeftaTextSize::field, selected ? QFont::Bold : QFont::Normal, selected ? SeftaTheme::css(QColor::fromRgba(SeftaTone::purple31)) : SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), w), 1);
    return w;
}

QPixmap roundedIcon(int size)
{
    QPixmap out(QSize(size, size) * 2);
    out.setDevicePixelRatio(2);
    out.fill(Qt::transparent);
    const QPixmap icon = SeftaBrandAssets::appIcon();
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), 12, 12);
    p.setClipPath(clip);
    if (!icon.isNull())
        p.drawPixmap(QRectF(0, 0, size, size), icon, QRectF(icon.rect()));
    else
        p.fillRect(QRectF(0, 0, size, size), QColor(SeftaTheme::seed));
    return out;
}

QPushButton *dialogButton(SeftaDialogCard *card, const QString &label, const QString &variant, const QString &name, bool danger = false)
{
    QPushButton *b = card->addButton(label, variant);
    b->setObjectName(name);
    if (danger)
        SeftaLook::set(b, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTheme::danger()).ink(SeftaTone::white).noBorder()));
    return b;
}

} // namespace

// --- AdminActionCard ---

AdminActionCard::AdminActionCard(SeftaIcon icon, const QColor &accent, const QString &label, std::function<void()> action,
                                 QWidget *parent)
    : QWidget(parent), m_icon(icon), m_accent(accent), m_label(label), m_action(std::move(action))
{
    setObjectName(QStringLiteral("adminActionCard"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Before the name: naming the control makes its reader interface, which takes the mark into account.
    SeftaAccessibility::markTappable(this);
    setAccessibleName(label);
    setToolTip(label);
}

void AdminActionCard::activate()
{
    if (m_action)
        m_action();
}

void AdminActionCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(2, 1, -2, -3);
    // A raised card: a soft shadow under a white rounded face.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(SeftaTone::blue8a7));
    p.drawRoundedRect(r.translated(0, 2), 20, 20);
    p.setBrush(QColor::fromRgba(SeftaTone::white));
    p.setPen(QPen(hasFocus() ? QColor(SeftaTheme::seed) : QColor::fromRgba(SeftaTone::blacka7), hasFocus() ? 2 : 1));
    p.drawRoundedRect(r, 20, 20);

    const double box = 52;
    const double textHeight = QFontMetrics(SeftaTheme::font(SeftaTextSize::field, QFont::Bold)).lineSpacing() * 2;
    const double blockHeight = box + 10 + textHeight;
    const double top = r.top() + std::max(8.0, (r.height() - blockHeight) / 2);
    const QRectF square(r.center().x() - box / 2, top, box, box);
    QColor tint = m_accent;
    tint.setAlphaF(0.10);
    p.setPen(Qt::NoPen);
    p.setBrush(tint);
    p.drawRoundedRect(square, 16, 16);
    SeftaIcons::paint(p, square.adjusted(11.5, 11.5, -11.5, -11.5), m_icon, m_accent);

    // The label: bold, centred, two lines at most, the second cut with an ellipsis.
    const QFont font = SeftaTheme::font(SeftaTextSize::field, QFont::Bold);
    const QFontMetricsF fm(font);
    const double width = r.width() - 16;
    QTextLayout layout(m_label, font);
    QTextOption option(Qt::AlignHCenter);
    option.setTextDirection(Qt::RightToLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (;;) {
        QTextLine l = layout.createLine();
        if (!l.isValid())
            break;
        l.setLineWidth(width);
        if (lines.size() == 1) {
            lines << fm.elidedText(m_label.mid(l.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << m_label.mid(l.textStart(), l.textLength()).trimmed();
    }
    layout.endLayout();
    p.setFont(font);
    p.setPen(QColor::fromRgba(SeftaTone::slate16v2));
    double y = square.bottom() + 10;
    for (const QString &line : lines) {
        p.drawText(QRectF(r.left() + 8, y, width, fm.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += fm.lineSpacing();
    }
}

void AdminActionCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void AdminActionCard::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
        activate();
        return;
    }
    QWidget::keyPressEvent(event);
}

// --- AdminActionGrid ---

AdminActionGrid::AdminActionGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("adminActionGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void AdminActionGrid::addCard(AdminActionCard *card)
{
    card->setParent(this);
    m_cards << card;
    card->show();
    updateGeometry();
    place();
}

void AdminActionGrid::setLayoutWidth(int width)
{
    if (width == m_layoutWidth)
        return;
    m_layoutWidth = width;
    updateGeometry();
    place();
}

int AdminActionGrid::heightForWidth(int width) const
{
    const int columns = columnsAt(width);
    const int cell = std::max(0, (width - (columns - 1) * kGap) / columns);
    const int rows = int((m_cards.size() + columns - 1) / columns);
    return rows * cell + std::max(0, rows - 1) * kGap;
}

QSize AdminActionGrid::sizeHint() const
{
    return QSize(720, heightForWidth(720));
}

QSize AdminActionGrid::minimumSizeHint() const
{
    // Three cells of the card's smallest size side by side.
    return QSize(3 * 96 + 2 * kGap, heightForWidth(3 * 96 + 2 * kGap));
}

void AdminActionGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void AdminActionGrid::place()
{
    const int columns = columnsAt(width());
    const int cell = std::max(0, (width() - (columns - 1) * kGap) / columns);
    for (int i = 0; i < m_cards.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        // Reading order of a right-to-left grid: the first card at the right.
        const int x = width() - (column + 1) * cell - column * kGap;
        m_cards.at(i)->setGeometry(x, row * (cell + kGap), cell, cell);
    }
}

// --- SystemAdminHomePage ---

QString SystemAdminHomePage::adminName(const QJsonObject &profile)
{
    const QString full = profile.value(QStringLiteral("fullName")).toString();
    if (!full.trimmed().isEmpty())
        return full;
    const QString name = profile.value(QStringLiteral("name")).toString();
    return name.trimmed().isEmpty() ? QStringLiteral("مدير النظام") : name;
}

SystemAdminHomePage::SystemAdminHomePage(const SeftaHomeContext &context, QWidget *parent) : QWidget(parent), m_context(context)
{
    setObjectName(QStringLiteral("SystemAdminHomePage"));
    setLayoutDirection(Qt::RightToLeft);

    const SeftaHomeTop top = SeftaHomeTop::make(title);
    QWidget *content = top.content;
    QVBoxLayout *column = top.column;
    m_usersButton = top.bar->addAction(SeftaIcon::People, usersActionText, QStringLiteral("usersManagement"));
    m_switchButton = top.bar->addAction(SeftaIcon::SwitchAccount, QStringLiteral("تبديل أو إضافة حساب"), QStringLiteral("switchAccount"));
    m_signOutButton = top.bar->addAction(SeftaIcon::Logout, QStringLiteral("تسجيل الخروج"), QStringLiteral("signOut"));
    connect(m_usersButton, &QToolButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaAdminRoutes::users); });
    connect(m_switchButton, &QToolButton::clicked, this, [this] { AccountSwitcherSheet::show(this); });
    connect(m_signOutButton, &QToolButton::clicked, this, [this] { signOut(); });

    m_body = new QWidget(content);
    auto *row = new QHBoxLayout(m_body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The sidebar at the start edge (the right).
    m_sidebar = new QWidget(m_body);
    m_sidebar->setObjectName(QStringLiteral("adminSidebar"));
    m_sidebar->setFixedWidth(sidebarWidth);
    m_sidebar->setAttribute(Qt::WA_StyledBackground, true);
    // The thin line on the sidebar's inner side (the left, in right-to-left pages) is its own border.
    SeftaLook::set(m_sidebar, SeftaSheet()
        .rule(QStringLiteral("#adminSidebar"), SeftaBox().ground(SeftaTone::whitea72)
            .side(SeftaSide::Left, SeftaTone::blue8a10)));
    auto *side = new QVBoxLayout(m_sidebar);
    side->setContentsMargins(18, 22, 18, 22);
    side->setSpacing(8);
    auto *brand = new QHBoxLayout;
    brand->setSpacing(10);
    auto *appIcon = new QLabel(m_sidebar);
    appIcon->setPixmap(roundedIcon(48));
    appIcon->setFixedSize(48, 48);
    brand->addWidget(appIcon);
    brand->addWidget(text(QStringLiteral("Sefta"), SeftaTextSize::banner, QFont::Black, SeftaTheme::css(QColor(SeftaTheme::seed)), m_sidebar), 1);
    side->addLayout(brand);
    side->addSpacing(14);
    side->addWidget(navTile(SeftaIcon::Dashboard, QStringLiteral("لوحة التحكم"), true, m_sidebar));
    side->addWidget(navTile(SeftaIcon::Storage, QStringLiteral("استخدام قاعدة البيانات"), false, m_sidebar));
    side->addWidget(navTile(SeftaIcon::AdminSettings, QStringLiteral("إدارة النظام"), false, m_sidebar));
    side->addWidget(navTile(SeftaIcon::Analytics, QStringLiteral("الإحصائيات"), false, m_sidebar));
    side->addStretch(1);
    auto *divider = new QWidget(m_sidebar);
    divider->setFixedHeight(1);
    divider->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(divider, SeftaBox().ground(SeftaTone::blue8a10));
    side->addWidget(divider);
    m_sidebarName = new QLabel(m_sidebar);
    m_sidebarName->setObjectName(QStringLiteral("adminSidebarName"));
    m_sidebarName->setTextFormat(Qt::PlainText);
    m_sidebarName->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    const QString name = adminName(context.profile);
    m_sidebarName->setText(QFontMetrics(m_sidebarName->font()).elidedText(name, Qt::ElideRight, sidebarWidth - 40));
    m_sidebarName->setToolTip(name);
    side->addWidget(m_sidebarName);
    m_sidebarSignOut = new QPushButton(QStringLiteral("تسجيل الخروج"), m_sidebar);
    m_sidebarSignOut->setObjectName(QStringLiteral("sidebarSignOut"));
    m_sidebarSignOut->setProperty("seftaVariant", QStringLiteral("outlined"));
    m_sidebarSignOut->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Logout, 18, QColor::fromRgba(SeftaTone::slate27))));
    m_sidebarSignOut->setCursor(Qt::PointingHandCursor);
    side->addWidget(m_sidebarSignOut);
    connect(m_sidebarSignOut, &QPushButton::clicked, this, [this] { signOut(); });
    row->addWidget(m_sidebar);

    // The dashboard: a scrolling column, centred and at most 1180 wide beside the sidebar.
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("adminDashboardScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(m_scroll);
    auto *scrollBody = new QWidget;
    auto *centre = new QHBoxLayout(scrollBody);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addStretch(0);
    m_dashboard = new QWidget(scrollBody);
    m_dashboard->setObjectName(QStringLiteral("adminDashboard"));
    centre->addWidget(m_dashboard, 1);
    centre->addStretch(0);
    buildDashboard(m_dashboard);
    m_scroll->setWidget(scrollBody);
    row->addWidget(m_scroll, 1);
    column->addWidget(m_body, 1);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaScreenBackground(content, 0.022, 1.18, this));
    updateLayoutForWidth();
}

void SystemAdminHomePage::buildDashboard(QWidget *host)
{
    auto *column = new QVBoxLayout(host);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(0);
    column->addWidget(new AdminHeader(host));
    column->addSpacing(18);
    m_usage = new SystemDatabaseUsageCard(host);
    m_usage->setMessagePage(this);
    column->addWidget(m_usage);
    column->addSpacing(18);
    column->addWidget(sectionTitle(QStringLiteral("إدارة النظام"), host));
    column->addSpacing(12);
    m_grid = new AdminActionGrid(host);
    column->addWidget(m_grid);
    column->addSpacing(18);
    column->addWidget(securityNote(host));
    column->addStretch(1);
    addCards();
}

void SystemAdminHomePage::addCards()
{
    using namespace SeftaAdminRoutes;
    const auto open = [this](const SeftaPageRoute<> &route) { return [this, &route] { SeftaRoutes::open(this, route); }; };
    const struct {
        SeftaIcon icon;
        QRgb accent;
        QString label;
        std::function<void()> action;
    } cards[] = {
        {SeftaIcon::SystemUpdate, SeftaTone::sky64, QStringLiteral("تنبيه تحديث سفتا"), open(mobileUpdateNotice)},
        {SeftaIcon::Link, SeftaTone::teal55, QStringLiteral("مدارس المتعهدين"), open(contractorSchoolLinks)},
        {SeftaIcon::Download, SeftaTone::blue46, SeftaUpdateChannel::current().platformName(), open(releasePublishing)},
        {SeftaIcon::Apartment, SeftaTone::indigo41, QStringLiteral("المدارس"), open(schoolsAdmin)},
        {SeftaIcon::Briefcase, SeftaTone::orange47, QStringLiteral("المستثمرون"), open(investorsAdmin)},
        {SeftaIcon::Bank, SeftaTheme::seed, QStringLiteral("المؤسس"), open(founderAccountsAdmin)},
        {SeftaIcon::SupportAgent, SeftaTone::cyan56, QStringLiteral("الاستعلامات"), open(inquiryAccountsAdmin)},
        {SeftaIcon::Checklist, SeftaTone::green59, QStringLiteral("اللجان الامتحانية"), open(examCommitteeAdmin)},
        {SeftaIcon::ManageAccounts, SeftaTone::purple37, QStringLiteral("مدراء المدارس"), open(managers)},
        {SeftaIcon::Visibility, SeftaTone::teal44, QStringLiteral("حسابات المتابعة"), open(monitors)},
        {SeftaIcon::Pdf, SeftaTone::red48v2, QStringLiteral("قوالب PDF"), [this] { SeftaRoutes::open(this, SeftaPdfRoutes::templates); }},
        {SeftaIcon::Analytics, SeftaTone::pink49, QStringLiteral("الإحصائيات"), open(studentsStatistics)},
        {SeftaIcon::Megaphone, SeftaTone::orange57, QStringLiteral("رسالة عامة"), open(systemBroadcast)},
        {SeftaIcon::Password, SeftaTone::slate36, QStringLiteral("النظام"), [this] { showCredentialsDialog(); }},
        {SeftaIcon::Restart, SeftaTone::red48v2, QStringLiteral("إعادة تهيئة"), [this] { confirmAndReset(); }},
    };
    for (const auto &c : cards)
        m_grid->addCard(new AdminActionCard(c.icon, QColor::fromRgba(c.accent), c.label, c.action));
}

QList<AdminActionCard *> SystemAdminHomePage::actionCards() const
{
    return m_grid->cards();
}

bool SystemAdminHomePage::sidebarShown() const
{
    return !m_sidebar->isHidden();
}

void SystemAdminHomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayoutForWidth();
}

void SystemAdminHomePage::updateLayoutForWidth()
{
    const int bodyWidth = width();
    const bool wide = bodyWidth >= sidebarBreakpoint;
    m_sidebar->setVisible(wide);
    m_dashboard->setMaximumWidth(wide ? dashboardMaxWidth : QWIDGETSIZE_MAX);
    const int dashboardWidth = wide ? std::min(bodyWidth - sidebarWidth, dashboardMaxWidth) : bodyWidth;
    m_grid->setLayoutWidth(std::max(0, dashboardWidth - 40));
}

SeftaModal *SystemAdminHomePage::openResetWarning(QWidget *context)
{
    return SeftaConfirmDialog::open(
        context, {QStringLiteral("تحذير: إعادة تهيئة"),
                  QStringLiteral("سيتم حذف المدارس والمدراء والمدرسين والطلاب والصفوف والشعب والدرجات والحضور والسلوك والإشعارات "
                                 "والجداول والتحاضير والحسابات والدفعات. سيبقى حساب مدير النظام الحالي فقط."),
                  QStringLiteral("إلغاء"), QStringLiteral("متابعة"), false, QStringLiteral("ResetWarning"), std::nullopt, true});
}

SeftaModal *SystemAdminHomePage::openResetConfirmation(QWidget *context)
{
    auto *card = new SeftaDialogCard(QStringLiteral("التأكيد النهائي"));
    card->setObjectName(QStringLiteral("ResetConfirmation"));
    auto *field = new SeftaTextField(QStringLiteral("اكتب: تصفير النظام"), SeftaTextField::Kind::Text, card);
    field->setObjectName(QStringLiteral("field"));
    field->input()->setPlaceholderText(SystemAdminService::confirmationPhrase);
    card->body()->addWidget(field);
    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    SeftaLook::set(error, SeftaBox().ink(SeftaTheme::danger()));
    error->hide();
    card->body()->addWidget(error);
    QPushButton *cancel = dialogButton(card, QStringLiteral("إلغاء"), QStringLiteral("text"), QStringLiteral("cancel"));
    QPushButton *wipe = dialogButton(card, QStringLiteral("مسح كل البيانات"), QStringLiteral("filled"), QStringLiteral("confirm"), true);
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    const auto accept = [modal, field, error] {
        if (!SystemAdminService::confirmationAccepted(field->text())) {
            // The dialog stays: the line says what must be typed.
            error->setText(QStringLiteral("اكتب العبارة كما هي: ") + SystemAdminService::confirmationPhrase);
            error->show();
            return;
        }
        modal->done(true);
    };
    QObject::connect(wipe, &QPushButton::clicked, modal, accept);
    QObject::connect(field->input(), &QLineEdit::returnPressed, modal, accept);
    SeftaModal::open(context, modal);
    field->input()->setFocus();
    return modal;
}

SeftaModal *SystemAdminHomePage::openCredentialsDialog(QWidget *context, const QString &username)
{
    AdminFormSpec spec;
    spec.title = QStringLiteral("تغيير النظام");
    spec.objectName = QStringLiteral("CredentialsDialog");
    spec.fields = {AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, username, {}, 0, true},
                   // Empty at the start: no stored password is ever shown, and it cannot be revealed.
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور الجديدة"), AdminFormField::Kind::Password, {}, {}, 0,
                                  true, true, false}};
    spec.footnote = QStringLiteral("سيتم استخدام اسم المستخدم وكلمة المرور الجديدة في تسجيل الدخول.");
    return AdminFormDialog::open(context, spec);
}

QCoro::Task<> SystemAdminHomePage::confirmAndReset()
{
    if (m_busy)
        co_return;
    QPointer<SystemAdminHomePage> self(this);
    m_busy = true;
    const QVariant warned = co_await openResetWarning(this)->waitForResult();
    if (!self)
        co_return;
    if (warned != QVariant(true)) {
        m_busy = false;
        co_return;
    }
    const QVariant confirmed = co_await openResetConfirmation(this)->waitForResult();
    if (!self)
        co_return;
    if (confirmed != QVariant(true)) {
        m_busy = false;
        co_return;
    }
    // The progress dialog cannot be dismissed while the server works.
    auto *card = new SeftaDialogCard(QStringLiteral("إعادة تهيئة"));
    card->setObjectName(QStringLiteral("ResetProgress"));
    auto *spinner = new QProgressBar(card);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedHeight(8);
    card->body()->addWidget(spinner);
    QLabel *progress = card->addText(QStringLiteral("جاري البدء..."));
    progress->setObjectName(QStringLiteral("progressText"));
    progress->setAlignment(Qt::AlignCenter);
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    modal->setDismissOnOutsideTap(false);
    modal->setDismissOnBack(false);
    SeftaModal::open(this, modal);
    QPointer<SeftaModal> progressModal(modal);
    QPointer<QLabel> progressLabel(progress);
    QString failure;
    try {
        const SystemAdminService::Progress report = [progressLabel](const QString &t) {
            if (progressLabel)
                progressLabel->setText(t);
        };
        co_await SystemAdminService::resetSystem(report);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (progressModal)
        progressModal->done();
    if (!self)
        co_return;
    m_busy = false;
    if (failure.isEmpty()) {
        SeftaMessageBar::show(this, resetDone);
    } else {
        qDebug().noquote() << "System reset error: " + failure;
        SeftaMessageBar::show(this, resetFailed + failure);
    }
    if (m_usage)
        m_usage->refresh();
}

QCoro::Task<> SystemAdminHomePage::showCredentialsDialog()
{
    if (m_busy)
        co_return;
    QPointer<SystemAdminHomePage> self(this);
    m_busy = true;
    const QString username = m_context.profile.value(QStringLiteral("username")).toString();
    const QVariant answer = co_await openCredentialsDialog(this, username)->waitForResult();
    if (!self)
        co_return;
    if (!answer.isValid()) {
        m_busy = false;
        co_return;
    }
    const QVariantMap values = answer.toMap();
    QString failure;
    try {
        co_await SystemAdminService::updateAdminCredentials(values.value(QStringLiteral("username")).toString(),
                                                            values.value(QStringLiteral("password")).toString());
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    m_busy = false;
    SeftaMessageBar::show(this, failure.isEmpty() ? credentialsDone : credentialsFailed + failure);
}

QCoro::Task<> SystemAdminHomePage::signOut()
{
    if (m_busy || !m_context.signOut)
        co_return;
    QPointer<SystemAdminHomePage> self(this);
    m_busy = true;
    const auto signOutAction = m_context.signOut;
    // The question is built before it is awaited (a braced argument inside co_await is destroyed twice by g++ 12).
    SeftaConfirmDialogSpec question{QStringLiteral("تسجيل الخروج"), QStringLiteral("هل تريد تسجيل الخروج من حساب مدير النظام؟"),
                                                             QStringLiteral("إلغاء"), QStringLiteral("خروج"), true,
                                                             QStringLiteral("AdminSignOutConfirm"), SeftaIcon::Logout};
    const bool yes = co_await SeftaConfirmDialog::ask(this, question);
    if (yes && self) {
        try {
            co_await signOutAction();
        } catch (...) {
            const QString message = seftaErrorMessage(std::current_exception());
            qDebug().noquote() << "Sign-out error: " + message;
            if (self)
                SeftaMessageBar::show(self, QStringLiteral("تعذر تسجيل الخروج: ") + message);
        }
    }
    if (self)
        self->m_busy = false;
}

#include "moc_system_admin_home_page.cpp"
