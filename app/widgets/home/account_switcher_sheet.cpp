/*
 * Lists the accounts saved on this device in a bottom sheet and lets the user switch to one,
 * remove one or sign in to another. load() reads the accounts, keeps the roles that are allowed
 * and calls rebuild(), which draws the list anew from the stored state. m_switchingTo is the
 * shared lock: while it is not empty, rows, remove buttons and the add button start nothing. The
 * actions are coroutines and the sheet can be closed while they wait, so they hold a QPointer to
 * it and test it before touching members again.
 */
#include "widgets/home/account_switcher_sheet.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "services/auth/account_manager.h"
#include "services/auth/auth_service.h"
#include "services/auth/role_labels.h"
#include "shell/routes/auth_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "core/sefta_error.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One account row: tapping it anywhere but on its remove button runs the switch.
class AccountRow : public QWidget
{
public:
    // A plain callback serves instead of a signal, as the class has no Q_OBJECT macro.
    std::function<void()> onTap;
    using QWidget::QWidget;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The release must fall inside the row, so pressing and then dragging off it cancels the
        // tap. The labels in the row let their mouse events pass up to it, while the remove button
        // handles its own clicks.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
};

} // namespace

AccountSwitcherSheet::AccountSwitcherSheet(std::optional<QSet<QString>> requestedRoles, QWidget *parent)
    : QWidget(parent), m_requested(std::move(requestedRoles))
{
    setObjectName(QStringLiteral("AccountSwitcherSheet"));
    setLayoutDirection(Qt::RightToLeft);
    // Without this attribute a QWidget subclass does not paint a background that comes from a
    // style sheet.
    setAttribute(Qt::WA_StyledBackground);
    SeftaLook::set(this, SeftaSheet()
        .rule(QStringLiteral("#AccountSwitcherSheet"), SeftaBox().ground(Qt::white).topRadius(SeftaRadius::sheet)));
    // The resolved roles are used twice: load() filters the saved accounts with them, and
    // addAccount() passes them to the sign-in page.
    m_allowed = AccountRolePolicy::resolve(m_requested);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 10, 20, 20);
    column->setSpacing(12);
    auto *handle = new QWidget(this);
    handle->setFixedSize(44, 5);
    SeftaLook::set(handle, SeftaBox().ground(SeftaTone::grey87).radius(SeftaRadius::hairline));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto *titleRow = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::SwitchAccount, 24, QColor::fromRgba(SeftaTheme::seed)));
    titleRow->addWidget(icon);
    auto *titleLabel = new QLabel(title, this);
    titleLabel->setFont(SeftaTheme::font(19, QFont::ExtraBold));
    titleRow->addWidget(titleLabel, 1);
    column->addLayout(titleRow);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *listHost = new QWidget(scroll);
    m_list = new QVBoxLayout(listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    scroll->setWidget(listHost);
    // The stretch gives the list the spare height, so the add button below stays in view however
    // many accounts there are.
    column->addWidget(scroll, 1);

    m_add = new QPushButton(SeftaIcons::icon(SeftaIcon::PersonAdd, QColor::fromRgba(SeftaTheme::nearBlack)), addText, this);
    m_add->setProperty("seftaVariant", QStringLiteral("outlined"));
    m_add->setCursor(Qt::PointingHandCursor);
    column->addWidget(m_add);
    connect(m_add, &QPushButton::clicked, this, [this]() {
        if (m_switchingTo.isEmpty())
            addAccount();
    });
    // rebuild() needs m_list and m_add, so it comes after both are made. load() is started without
    // being awaited and redraws the list when the accounts have arrived.
    rebuild();
    load();
}

SeftaModal *AccountSwitcherSheet::show(QWidget *context, std::optional<QSet<QString>> requestedRoles)
{
    // The sheet is created without a parent and handed to the modal. closeSheet() and addAccount()
    // later find that modal by walking up the parents.
    auto *modal = new SeftaModal(new AccountSwitcherSheet(std::move(requestedRoles)), SeftaModal::Placement::Bottom);
    modal->setHeightFraction(0.6);
    return SeftaModal::open(context, modal);
}

// Rows follow the order of the shown accounts. An index out of range gives null, and so does every
// index while the list is loading or empty.
QWidget *AccountSwitcherSheet::row(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows.at(index) : nullptr;
}

QString AccountSwitcherSheet::avatarLetter(const SavedAccount &account)
{
    const QString name = account.fullName.trimmed();
    // The name is trimmed first, so " Sara" gives "S" and not a space; a blank name gets a fixed
    // letter.
    return name.isEmpty() ? QStringLiteral("ح") : name.left(1);
}

QString AccountSwitcherSheet::subtitle(const SavedAccount &account)
{
    QStringList parts{SeftaRoleLabels::of(account.role)};
    // A blank school is left out together with its bullet: "Teacher • X • u1" becomes "Teacher •
    // u1".
    if (!account.schoolName.trimmed().isEmpty())
        parts << account.schoolName.trimmed();
    parts << account.username;
    return parts.join(QStringLiteral(" • "));
}

void AccountSwitcherSheet::closeSheet()
{
    // Finds the nearest enclosing modal; a sheet that is not inside one is left as it is.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget())
        if (auto *modal = qobject_cast<SeftaModal *>(w)) {
            modal->done();
            return;
        }
}

// Runs at the start and again after a removal or a sign-in. Failures are logged and not passed on:
// if the accounts cannot be read, the list stays empty and the empty text is shown.
QCoro::Task<> AccountSwitcherSheet::load()
{
    QPointer<AccountSwitcherSheet> self(this);
    QList<SavedAccount> accounts;
    // Saving the current account is a convenience: when it fails the saved list is still shown.
    try {
        // Comes before getAccounts(), so that the account in use can already be part of the list
        // read there.
        co_await AccountManager::saveCurrentAccountFromStoredRecord();
    } catch (...) {
        qDebug().noquote() << "Saved accounts error: " + seftaErrorMessage(std::current_exception());
    }
    // The sheet may have been destroyed during the wait, so this test has to come before any use
    // of its members, after a failure as well as a success.
    if (!self)
        co_return;
    try {
        accounts = co_await AccountManager::getAccounts();
    } catch (...) {
        qDebug().noquote() << "Saved accounts error: " + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Without a working password store nothing is kept for switching: say so once per run, not silently.
    if (AccountManager::takeStoreUnavailableNotice())
        SeftaMessageBar::show(self, AccountManager::storeUnavailableText);
    // An empty set of allowed roles lets all accounts through; with {"teacher"}, an account with
    // the role "student" is dropped.
    QList<SavedAccount> shown;
    for (const SavedAccount &account : accounts)
        if (self->m_allowed.isEmpty() || self->m_allowed.contains(account.role))
            shown << account;
    self->m_accounts = shown;
    self->m_loading = false;
    self->rebuild();
}

void AccountSwitcherSheet::rebuild()
{
    // Deletion is deferred because a tap on a row leads through switchAccount() back to here,
    // while that row's mouse handler and its onTap are still running.
    for (QWidget *r : std::as_const(m_rows))
        r->deleteLater();
    m_rows.clear();
    // This also clears the dividers, the busy bar, the empty text and the stretch. takeAt() hands
    // over the item, and deleting an item does not delete its widget, so both are dealt with. A
    // second deleteLater() on a row is harmless.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    m_add->setEnabled(m_switchingTo.isEmpty());
    if (m_loading) {
        auto *busy = new QProgressBar;
        // Equal limits of 0 make Qt draw a moving busy bar instead of a percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(48, 4);
        m_list->addWidget(busy, 0, Qt::AlignHCenter);
        m_list->addStretch(1);
        return;
    }
    if (m_accounts.isEmpty()) {
        auto *empty = new QLabel(emptyText);
        empty->setObjectName(QStringLiteral("empty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(SeftaTheme::font(15));
        m_list->addWidget(empty);
        m_list->addStretch(1);
        return;
    }
    const QString sessionUid = AuthService::currentUserId();
    for (const SavedAccount &account : std::as_const(m_accounts)) {
        auto *row = new AccountRow;
        row->setObjectName(QStringLiteral("accountRow"));
        row->setCursor(Qt::PointingHandCursor);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 10, 4, 10);
        line->setSpacing(12);
        auto *avatar = new QLabel(avatarLetter(account), row);
        avatar->setObjectName(QStringLiteral("avatar"));
        avatar->setFixedSize(42, 42);
        avatar->setAlignment(Qt::AlignCenter);
        avatar->setFont(SeftaTheme::font(18, QFont::Bold));
        SeftaLook::set(avatar, SeftaBox().ground(SeftaTone::purple43a12).ink(SeftaTheme::seed)
                .radius(SeftaRadius::round(42)));
        line->addWidget(avatar);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *name = new QLabel(account.fullName.isEmpty() ? account.username : account.fullName, row);
        name->setObjectName(QStringLiteral("name"));
        // Plain text keeps a name that contains markup from being rendered as rich text.
        name->setTextFormat(Qt::PlainText);
        name->setFont(SeftaTheme::font(16, QFont::Bold));
        // Names and usernames in Latin letters stay at the start edge of the row too.
        name->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        texts->addWidget(name);
        auto *sub = new QLabel(subtitle(account), row);
        sub->setObjectName(QStringLiteral("subtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setFont(SeftaTheme::font(13));
        SeftaLook::set(sub, SeftaBox().ink(SeftaTheme::fieldLabel));
        sub->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        // The running switch is tested first, so its row shows the busy bar in place of the check
        // mark or the remove button.
        if (!m_switchingTo.isEmpty() && account.uid == m_switchingTo) {
            auto *busy = new QProgressBar(row);
            busy->setObjectName(QStringLiteral("switching"));
            busy->setRange(0, 0);
            busy->setTextVisible(false);
            busy->setFixedSize(28, 4);
            line->addWidget(busy);
        } else if (!account.uid.isEmpty() && account.uid == sessionUid) {
            // An empty uid does not count as the current account, even if the session's uid is
            // empty too.
            auto *check = new QLabel(row);
            check->setObjectName(QStringLiteral("current"));
            check->setPixmap(SeftaIcons::pixmap(SeftaIcon::Check, 22, QColor::fromRgba(SeftaTone::green46)));
            line->addWidget(check);
        } else {
            auto *remove = new QToolButton(row);
            remove->setObjectName(QStringLiteral("remove"));
            remove->setToolTip(removeTip);
            remove->setAutoRaise(true);
            remove->setIcon(SeftaIcons::icon(SeftaIcon::Close, QColor::fromRgba(SeftaTheme::fieldLabel)));
            remove->setEnabled(m_switchingTo.isEmpty());
            connect(remove, &QToolButton::clicked, this, [this, account]() { removeAccount(account); });
            line->addWidget(remove);
        }
        // The account is captured by value, since load() can replace m_accounts while the row
        // still exists.
        row->onTap = [this, account]() { switchAccount(account); };
        m_list->addWidget(row);
        m_rows << row;
        // Compares addresses, not contents, so two equal accounts still get a divider between
        // them. It works because the loop variable is a reference into m_accounts; looping over
        // copies would put a divider after the last row too.
        if (&account != &m_accounts.constLast()) {
            auto *divider = new QWidget;
            divider->setFixedHeight(1);
            SeftaLook::set(divider, SeftaBox().ground(SeftaTone::grey95));
            m_list->addWidget(divider);
        }
    }
    m_list->addStretch(1);
}

// The account is taken by value on purpose: the coroutine keeps its own copy, while the one held
// by the tapped row goes away with the rebuild() below.
QCoro::Task<> AccountSwitcherSheet::switchAccount(SavedAccount account)
{
    if (!m_switchingTo.isEmpty())
        co_return;
    if (account.uid == AuthService::currentUserId()) {
        closeSheet();
        co_return;
    }
    QPointer<AccountSwitcherSheet> self(this);
    // An empty m_switchingTo means that no switch is running, so an account without a uid needs
    // some other text to hold the lock.
    m_switchingTo = account.uid.isEmpty() ? QStringLiteral("?") : account.uid;
    // Redraws before the wait, so the busy bar shows and the buttons are disabled while the switch
    // runs.
    rebuild();
    bool ok = true;
    try {
        co_await AccountManager::switchTo(account);
    } catch (...) {
        ok = false;
        qDebug().noquote() << "Account switch error: " + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // After a success m_switchingTo stays set, so no further tap can start another switch while
    // the sheet closes.
    if (ok) {
        self->closeSheet();
        co_return;
    }
    // The lock must be released before the redraw, because rebuild() reads it to enable the
    // buttons.
    self->m_switchingTo.clear();
    self->rebuild();
    SeftaMessageBar::show(self, switchFailed);
}

QCoro::Task<> AccountSwitcherSheet::removeAccount(SavedAccount account)
{
    if (!m_switchingTo.isEmpty())
        co_return;
    // The signed-in account's row has no remove button, but the session may have changed since the
    // rows were drawn, so the uid is compared again here.
    if (!account.uid.isEmpty() && account.uid == AuthService::currentUserId()) {
        SeftaMessageBar::show(this, cannotRemoveCurrent, 4000);
        co_return;
    }
    QPointer<AccountSwitcherSheet> self(this);
    co_await AccountManager::removeAccount(account);
    // The list is read anew instead of dropping the row by hand. load() first saves the current
    // account again, which the check above keeps from being the one just removed.
    if (self)
        co_await self->load();
}

QCoro::Task<> AccountSwitcherSheet::addAccount()
{
    QPointer<AccountSwitcherSheet> self(this);
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    // The sheet lies above the pages: it steps aside while the sign-in page is open.
    QPointer<SeftaModal> modal;
    // Stops at the nearest modal, since the cast gives null for other widgets.
    for (QWidget *w = parentWidget(); w && !modal; w = w->parentWidget())
        modal = qobject_cast<SeftaModal *>(w);
    if (modal)
        modal->hide();
    QWidget *login = SeftaRoutes::create(SeftaAuthRoutes::addAccount, {m_allowed});
    // Waits until the sign-in page is left. Its result is not used: the list is read again whether
    // or not an account was added.
    co_await nav->pushForResult(login);
    // Modal and sheet are tested separately, as each of them may have been destroyed while the
    // page was open.
    if (modal)
        modal->show();
    if (self)
        co_await self->load();
}

#include "moc_account_switcher_sheet.cpp"
