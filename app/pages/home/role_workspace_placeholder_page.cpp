#include "pages/home/role_workspace_placeholder_page.h"

#include "core/json_values.h"
#include "services/auth/role_labels.h"
#include "widgets/common/sefta_sign_out.h"
#include "shell/routes/shell_routes.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_tones.h"
#include "widgets/brand/sefta_role_header.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The text of a profile value, trimmed; empty when missing or null.
QString profileText(const QJsonObject &profile, const QString &key)
{
    return json::text(profile.value(key)).trimmed();
}

} // namespace

// The table is built once, on the first call. A role that is not in it gets the text of
// SeftaRoleLabels::of, so an entry is needed just where the heading should differ from the role's
// label.
QString RoleWorkspacePlaceholderPage::workspaceName(const QString &role)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("superAdmin"), QStringLiteral("حساب مدير النظام")},
        {QStringLiteral("investor"), QStringLiteral("الحسابات")},
        {QStringLiteral("founder"), QStringLiteral("حساب المؤسس")},
        {QStringLiteral("monitor"), QStringLiteral("حساب المتابعة")},
        {QStringLiteral("inquiry"), QStringLiteral("حساب الاستعلامات")},
        {QStringLiteral("examCommittee"), QStringLiteral("حساب اللجنة الامتحانية")},
        {QStringLiteral("teacher"), QStringLiteral("حساب المدرس")},
        {QStringLiteral("manager"), QStringLiteral("حساب مدير المدرسة")},
        {QStringLiteral("student"), QStringLiteral("حساب الطالب")},
        {QStringLiteral("contractor"), QStringLiteral("حساب المتعهد")},
        {QStringLiteral("driver"), QStringLiteral("حساب السائق")},
    };
    return names.value(role, SeftaRoleLabels::of(role));
}

// Falls back from fullName to name and from username to email, then joins the two parts. With
// fullName "A" and username "a1" the result is "A • a1"; with one part it is that part alone, and
// with neither it is empty.
QString RoleWorkspacePlaceholderPage::userLine(const QJsonObject &profile)
{
    QString name = profileText(profile, QStringLiteral("fullName"));
    if (name.isEmpty())
        name = profileText(profile, QStringLiteral("name"));
    QString login = profileText(profile, QStringLiteral("username"));
    if (login.isEmpty())
        login = profileText(profile, QStringLiteral("email"));
    if (name.isEmpty())
        return login;
    // A login equal to the name is shown once, so the line does not read "a1 • a1".
    if (login.isEmpty() || login == name)
        return name;
    return name + QStringLiteral(" • ") + login;
}

RoleWorkspacePlaceholderPage::RoleWorkspacePlaceholderPage(const QString &role, const SeftaHomeContext &context,
                                                           QWidget *parent)
    : QWidget(parent), m_role(role), m_context(context)
{
    setObjectName(QStringLiteral("RoleWorkspacePlaceholderPage"));
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // The header gets the bare name without the login, so the fallback is repeated here instead of
    // using userLine.
    QString name = profileText(context.profile, QStringLiteral("fullName"));
    if (name.isEmpty())
        name = profileText(context.profile, QStringLiteral("name"));
    const QString school = profileText(context.profile, QStringLiteral("schoolName"));
    column->addWidget(new SeftaRoleHeader(name, workspaceName(role), school, SeftaIcon::Person, nullptr, content));

    auto *cardBody = new QWidget;
    auto *cardColumn = new QVBoxLayout(cardBody);
    cardColumn->setSpacing(12);
    auto *icon = new QLabel(cardBody);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Info, 44, QColor::fromRgba(SeftaTheme::seed)));
    icon->setAlignment(Qt::AlignCenter);
    // Set after the pixmap, since the size hint comes from it; the minimum keeps the layout from
    // squeezing and clipping the icon.
    icon->setMinimumSize(icon->sizeHint());
    cardColumn->addWidget(icon);
    auto *noticeLabel = new QLabel(notice, cardBody);
    noticeLabel->setObjectName(QStringLiteral("notice"));
    noticeLabel->setWordWrap(true);
    noticeLabel->setAlignment(Qt::AlignCenter);
    noticeLabel->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    cardColumn->addWidget(noticeLabel);
    m_user = new QLabel(QStringLiteral("الحساب الحالي: ") + userLine(context.profile), cardBody);
    m_user->setObjectName(QStringLiteral("user"));
    // As plain text, markup in a profile value is shown as typed, where QLabel's default would
    // render it.
    m_user->setTextFormat(Qt::PlainText);
    m_user->setWordWrap(true);
    m_user->setAlignment(Qt::AlignCenter);
    m_user->setFont(SeftaTheme::font(SeftaTextSize::field));
    cardColumn->addWidget(m_user);
    m_signOut = new QPushButton(SeftaIcons::icon(SeftaIcon::Logout, QColor::fromRgba(SeftaTone::white)), signOutText, cardBody);
    m_signOut->setProperty("seftaVariant", QStringLiteral("filled"));
    m_signOut->setCursor(Qt::PointingHandCursor);
    cardColumn->addWidget(m_signOut);
    auto *about = new QPushButton(SeftaIcons::icon(SeftaIcon::Info, QColor::fromRgba(SeftaTheme::nearBlack)),
                                  QStringLiteral("حول التطبيق"), cardBody);
    about->setProperty("seftaVariant", QStringLiteral("text"));
    about->setCursor(Qt::PointingHandCursor);
    cardColumn->addWidget(about, 0, Qt::AlignHCenter);
    connect(about, &QPushButton::clicked, this, [this]() {
        SeftaRoutes::open(this, SeftaShellRoutes::about);
    });
    // The card is centred between two stretches, at most 560 px wide and as narrow as the window asks; its text
    // wraps, so its height follows its width, and the whole column scrolls in a window too low for it.
    auto *card = new SeftaWatermarkCard(cardBody, QMargins(24, 24, 24, 24), QColor::fromRgba(SeftaTone::white), std::nullopt, 22, {}, content);
    QSizePolicy cardPolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    cardPolicy.setHeightForWidth(true);
    card->setSizePolicy(cardPolicy);
    card->setMaximumWidth(560);
    column->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // The factor of 100 against 1 and 1 gives the card nearly the whole row until it reaches its
    // maximum; then the stretches share the rest. In a row of 952 px the card takes 560 and about
    // 196 stay on either side.
    row->addWidget(card, 100);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);

    auto *scroll = seftaVerticalScroll();
    content->setAutoFillBackground(false);
    // The scroll area owns content from here on, which is why content was made without a parent.
    scroll->setWidget(content);
    outer->addWidget(new SeftaScreenBackground(scroll, 0.03, 1.0, this));
    // QCoro starts the task at the call, so its return value can be dropped and the sign-out still
    // runs on.
    connect(m_signOut, &QPushButton::clicked, this, [this]() { confirmSignOut(); });
}

QCoro::Task<> RoleWorkspacePlaceholderPage::confirmSignOut()
{
    co_await SeftaSignOut::confirmAndRun(this, m_context.signOut);
}

#include "moc_role_workspace_placeholder_page.cpp"
