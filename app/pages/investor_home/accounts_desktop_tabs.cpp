/*
 * Gives the investor home a row of page tabs, or leaves the plain home page when tabs are off.
 * openInvestorPage finds the host around a widget and gives its controller the new page; without
 * such a host it pushes the page on the navigator. The controller holds the tabs, the active id
 * and the registered actions, and emits changed. The host answers with sync(), which brings the
 * page stack, the chips and the sidebar in line. Clicks on chips go back to the controller instead
 * of changing the stack directly.
 */
#include "pages/investor_home/accounts_desktop_tabs.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"

#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_accessibility.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// --- Controller ---

AccountsDesktopTabsController::AccountsDesktopTabsController(QObject *parent) : QObject(parent) {}

// Opening a title again makes another tab, not a switch to the first: "X" twice gives the labels
// "X" and "X (2)". The count is not lowered on close, so the third opening is "X (3)" even when
// the first two are gone. The new tab is active before changed is emitted, so listeners see the
// final state.
QString AccountsDesktopTabsController::openPage(const QString &title, QWidget *page)
{
    QString key = title.trimmed();
    if (key.isEmpty() && page)
        key = QString::fromLatin1(page->metaObject()->className());
    const int n = m_titleCounts.value(key, 0);
    m_titleCounts.insert(key, n + 1);
    // The running number keeps ids apart when titles repeat; the host keys its navigators by id.
    ++m_sequence;
    const QString id = key + QStringLiteral("__") + QString::number(m_sequence);
    const QString label = n == 0 ? key : key + QStringLiteral(" (") + QString::number(n + 1) + QLatin1Char(')');
    m_tabs.append({id, label, page});
    m_activeId = id;
    emit changed();
    return id;
}

int AccountsDesktopTabsController::indexOf(const QString &id) const
{
    for (int i = 0; i < m_tabs.size(); ++i)
        if (m_tabs.at(i).id == id)
            return i;
    return -1;
}

// With tabs A, B, C, closing the active C makes B active, and closing the active A makes B active
// too; closing the sole tab goes back to home. Closing another tab leaves the active one alone,
// and an unknown id does nothing.
void AccountsDesktopTabsController::close(const QString &id)
{
    const int position = indexOf(id);
    if (position < 0)
        return;
    const bool wasActive = m_activeId == id;
    m_tabs.removeAt(position);
    if (wasActive) {
        if (!m_tabs.isEmpty())
            m_activeId = m_tabs.at(std::min<int>(position > 0 ? position - 1 : 0, int(m_tabs.size()) - 1)).id;
        else
            m_activeId = homeId;
    }
    emit changed();
}

// The id is not checked: one that matches no tab makes the host show the home page. Choosing the
// active tab again emits nothing, which spares a full rebuild of chips and sidebar.
void AccountsDesktopTabsController::activate(const QString &id)
{
    if (m_activeId == id)
        return;
    m_activeId = id;
    emit changed();
}

// Keyed by title: a second call with the same title replaces the action but keeps its place in the
// list. A signal is planned when the title is new or its icon or accent differs; a new callback
// alone is stored without one.
void AccountsDesktopTabsController::registerAction(const QColor &accent, SeftaIcon icon, std::function<void()> onTap,
                                                   const QString &title)
{
    const auto earlier = m_actions.constFind(title);
    // Worked out before the insert below, which can make the iterator invalid.
    const bool same = earlier != m_actions.constEnd() && earlier->icon == icon && earlier->accent == accent;
    if (earlier == m_actions.constEnd())
        m_actionOrder << title;
    m_actions.insert(title, Action{title, icon, accent, std::move(onTap)});
    if (!same)
        scheduleNotify();
}

// Follows m_actionOrder, so the actions come in the order of their first registration.
QList<AccountsDesktopTabsController::Action> AccountsDesktopTabsController::actions() const
{
    QList<Action> out;
    for (const QString &title : m_actionOrder)
        out << m_actions.value(title);
    return out;
}

void AccountsDesktopTabsController::scheduleNotify()
{
    // Registrations in one round share a single pending signal, and after dispose() none is
    // planned.
    if (m_notifyScheduled || m_disposed)
        return;
    m_notifyScheduled = true;
    // Cards register while they are built: one notification after the current round of the event loop.
    QTimer::singleShot(0, this, [this] {
        m_notifyScheduled = false;
        // Checked again, since dispose() can come between the planning and the timer.
        if (!m_disposed)
            emit changed();
    });
}

// Cuts the listeners off, so a later signal cannot reach a host that is being torn down. The flag
// stops the delayed signals; openPage, close and activate would still emit, but to no one
// connected before.
void AccountsDesktopTabsController::dispose()
{
    m_disposed = true;
    disconnect(this, &AccountsDesktopTabsController::changed, nullptr, nullptr);
}

// --- Chips and tiles ---

namespace {

const QColor kActiveFill = QColor::fromRgba(SeftaTone::blue95v2);
const QColor kActiveInk = QColor::fromRgba(SeftaTone::blue24);

// One tab in the strip, with its title and active state fixed at construction: the host makes new
// chips rather than updating old ones. It takes callbacks in place of signals, and its active
// property lets the host find the chip to scroll to.
class TabChip : public QWidget
{
public:
    TabChip(const QString &label, bool active, bool closable, SeftaIcon icon, std::function<void()> onTap,
            std::function<void()> onClose, QWidget *parent)
        : QWidget(parent), m_active(active), m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("accountsTabChip"));
        setAttribute(Qt::WA_StyledBackground, true);
        setCursor(Qt::PointingHandCursor);
        // A tab the keyboard reaches and a reader names: a button with the tab's whole title, pressed by Return or
        // Space as by a click.
        SeftaAccessibility::markTappable(this);
        setAccessibleName(label);
        setFocusPolicy(Qt::StrongFocus);
        setMinimumWidth(128);
        setMaximumWidth(250);
        setFixedHeight(40);
        setProperty("active", active);
        SeftaLook::set(this, active ? SeftaSheet()
            .rule(QStringLiteral("#accountsTabChip"), SeftaBox().ground(SeftaTone::blue95v2).border(SeftaTone::blue24)
                .radius(SeftaRadius::control)) : SeftaSheet()
            .rule(QStringLiteral("#accountsTabChip"), SeftaBox().ground(SeftaTone::grey98v4)
                .border(SeftaTone::slate85v2).radius(SeftaRadius::control)));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(10, 4, 6, 4);
        row->setSpacing(6);
        const QColor ink = active ? kActiveInk : QColor::fromRgba(SeftaTone::slate47);
        auto *iconLabel = new QLabel(this);
        iconLabel->setPixmap(SeftaIcons::pixmap(icon, 18, ink));
        row->addWidget(iconLabel);
        m_label = new QLabel(this);
        m_label->setObjectName(QStringLiteral("chipLabel"));
        m_label->setFont(SeftaTheme::font(SeftaTextSize::text, active ? QFont::Bold : QFont::Normal));
        SeftaLook::set(m_label, SeftaBox()
                .ink(active ? kActiveInk : QColor::fromRgba(SeftaTone::slate16)));
        m_full = label;
        row->addWidget(m_label, 1);
        if (closable) {
            auto *close = new QToolButton(this);
            close->setObjectName(QStringLiteral("chipClose"));
            close->setIcon(SeftaIcons::icon(SeftaIcon::Close, ink));
            close->setAutoRaise(true);
            close->setToolTip(QStringLiteral("إغلاق التبويب"));
            // Every tab has its close: readers hear which tab it closes.
            close->setAccessibleName(QStringLiteral("إغلاق تبويب ") + label);
            // The handler and the timer hold copies of onClose and no pointer to the chip, so the
            // call works after the chip is deleted. A closable chip needs a non-empty onClose, as
            // it is called unchecked.
            QObject::connect(close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
                // The chip goes away with the tab: run after the click has been handled.
                QTimer::singleShot(0, [onClose] { onClose(); });
            });
            row->addWidget(close);
        }
        elide();
    }
    QString text() const { return m_full; }
    bool isActive() const { return m_active; }
    void tap()
    {
        if (m_onTap)
            m_onTap();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        elide();
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A press dragged off the chip before the release does nothing. The tap waits for the
        // timer because it can lead to a rebuild that discards this chip; tied to this, the timer
        // is dropped if the chip goes first.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QTimer::singleShot(0, this, [this] { tap(); });
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            QTimer::singleShot(0, this, [this] { tap(); });
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    // Cuts from m_full and not from the shown text, so a chip that grows gets its letters back.
    // The floor of 40 px covers a label with little or no width.
    void elide()
    {
        const int room = std::max(40, m_label->width());
        m_label->setText(m_label->fontMetrics().elidedText(m_full, Qt::ElideRight, room));
        m_label->setToolTip(m_full);
    }
    QLabel *m_label = nullptr;
    QString m_full;
    bool m_active = false;
    std::function<void()> m_onTap;
};

QWidget *sidebarTile(const AccountsDesktopTabsController::Action &action, QWidget *parent)
{
    auto *tile = new QToolButton(parent);
    tile->setObjectName(QStringLiteral("accountsSidebarTile"));
    tile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tile->setIcon(SeftaIcons::icon(action.icon, action.accent));
    tile->setIconSize(QSize(22, 22));
    tile->setText(action.title);
    tile->setToolTip(action.title);
    tile->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    tile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tile->setMinimumHeight(52);
    tile->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(tile, SeftaSheet()
        .rule(QStringLiteral("#accountsSidebarTile"), SeftaBox().ground(SeftaTone::white).border(SeftaTone::grey92)
            .radius(SeftaRadius::tile).padding(6, 10).textAlign(Qt::AlignRight).ink(SeftaTone::slate8))
        .rule(QStringLiteral("#accountsSidebarTile:hover"), SeftaBox().borderColour(action.accent)));
    QObject::connect(tile, &QToolButton::clicked, tile, [onTap = action.onTap] {
        if (onTap)
            onTap();
    });
    return tile;
}

} // namespace

// --- Host ---

AccountsDesktopTabsHost::AccountsDesktopTabsHost(bool enabled, QWidget *home, QWidget *parent) : QWidget(parent), m_home(home)
{
    setObjectName(QStringLiteral("AccountsDesktopTabsHost"));
    setLayoutDirection(Qt::RightToLeft);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Without tabs the controller, strip, sidebar and stack are not made, which is why
    // controllerOf, currentContent and resizeEvent test for them.
    if (!enabled) {
        outer->addWidget(home);
        return;
    }
    m_controller = new AccountsDesktopTabsController(this);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("accountsTabBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(bar, SeftaSheet()
        .rule(QStringLiteral("#accountsTabBar"), SeftaBox().ground(SeftaTone::white)
            .side(SeftaSide::Bottom, SeftaTone::grey92)));
    bar->setFixedHeight(barHeight);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(10, 6, 10, 0);
    barRow->setSpacing(8);
    m_add = new QToolButton(bar);
    m_add->setObjectName(QStringLiteral("accountsAddTab"));
    m_add->setToolTip(QStringLiteral("فتح تبويب جديد"));
    m_add->setText(QStringLiteral("+"));
    m_add->setFont(SeftaTheme::font(SeftaTextSize::notice, QFont::Bold));
    m_add->setFixedSize(40, 40);
    SeftaLook::set(m_add, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTone::blue96).ink(SeftaTone::blue24)
            .radius(SeftaRadius::chip))
        .rule(QStringLiteral("QToolButton:disabled"), SeftaBox().ink(SeftaTone::slate66v2).ground(SeftaTone::grey96)));
    m_add->setPopupMode(QToolButton::InstantPopup);
    m_add->setMenu(new QMenu(m_add));
    m_add->menu()->setLayoutDirection(Qt::RightToLeft);
    barRow->addWidget(m_add, 0, Qt::AlignTop);
    auto *strip = new QScrollArea(bar);
    strip->setObjectName(QStringLiteral("accountsTabStrip"));
    strip->setFrameShape(QFrame::NoFrame);
    strip->setWidgetResizable(true);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    strip->horizontalScrollBar()->setFixedHeight(6);
    auto *chips = new QWidget(strip);
    m_chipRow = new QHBoxLayout(chips);
    m_chipRow->setContentsMargins(0, 0, 0, 4);
    m_chipRow->setSpacing(8);
    // The stretch stays last and packs the chips at the row's start; new chips are inserted ahead
    // of it.
    m_chipRow->addStretch(1);
    strip->setWidget(chips);
    m_strip = strip;
    connect(strip->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { showActiveChip(); });
    barRow->addWidget(strip, 1);
    outer->addWidget(bar);

    auto *below = new QWidget(this);
    auto *belowRow = new QHBoxLayout(below);
    belowRow->setContentsMargins(0, 0, 0, 0);
    belowRow->setSpacing(0);
    m_sidebar = new QWidget(below);
    m_sidebar->setObjectName(QStringLiteral("accountsSidebar"));
    m_sidebar->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(m_sidebar, SeftaSheet()
        .rule(QStringLiteral("#accountsSidebar"), SeftaBox().ground(SeftaTone::grey98v2)
            .side(SeftaSide::Left, SeftaTone::grey92)));
    m_sidebar->setFixedWidth(sidebarWidth);
    auto *sideColumn = new QVBoxLayout(m_sidebar);
    sideColumn->setContentsMargins(12, 14, 12, 12);
    sideColumn->setSpacing(10);
    auto *sideTitle = new QLabel(QStringLiteral("الخيارات"), m_sidebar);
    sideTitle->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    sideColumn->addWidget(sideTitle);
    auto *sideScroll = new QScrollArea(m_sidebar);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setWidgetResizable(true);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(sideScroll);
    auto *sideBody = new QWidget(sideScroll);
    m_sidebarList = new QVBoxLayout(sideBody);
    m_sidebarList->setContentsMargins(0, 0, 0, 0);
    m_sidebarList->setSpacing(8);
    m_sidebarList->addStretch(1);
    sideScroll->setWidget(sideBody);
    sideColumn->addWidget(sideScroll, 1);
    belowRow->addWidget(m_sidebar);
    m_content = new QStackedWidget(below);
    // Home is index 0 of the stack, so tab i belongs at index i + 1; sync() relies on this.
    m_content->addWidget(home);
    belowRow->addWidget(m_content, 1);
    outer->addWidget(below, 1);

    connect(m_controller, &AccountsDesktopTabsController::changed, this, [this] { sync(); });
    sync();
}

// The controller is a child of the host and is deleted by the base class destructor, when members
// such as m_navigators are already gone. Cutting its signal here keeps sync() from running on
// them.
AccountsDesktopTabsHost::~AccountsDesktopTabsHost()
{
    if (m_controller)
        m_controller->dispose();
}

// Walks up from the widget itself to the nearest host with tabs; a host without them is passed
// over, so one further out can answer. Null when there is none.
AccountsDesktopTabsController *AccountsDesktopTabsHost::controllerOf(const QWidget *context)
{
    for (const QWidget *w = context; w; w = w->parentWidget())
        if (auto *host = qobject_cast<const AccountsDesktopTabsHost *>(w); host && host->m_controller)
            return host->m_controller;
    return nullptr;
}

QWidget *AccountsDesktopTabsHost::currentContent() const
{
    return m_content ? m_content->currentWidget() : m_home;
}

// Compares the stack with the controller's tabs and changes what differs. Closed tabs go first, so
// that the remaining navigators move down before their places are checked. With A and B open the
// stack is home, A, B; closing A leaves B at index 1, where the first tab belongs, and nothing has
// to move.
void AccountsDesktopTabsHost::sync()
{
    const QList<AccountsDesktopTabsController::Tab> tabs = m_controller->tabs();
    // Navigators of closed tabs go, with their pages.
    QSet<QString> open;
    for (const auto &tab : tabs)
        open.insert(tab.id);
    for (auto it = m_navigators.begin(); it != m_navigators.end();) {
        if (!open.contains(it.key())) {
            m_content->removeWidget(it.value());
            // Deleted later, not now: the close may come from code still running inside that page.
            it.value()->deleteLater();
            it = m_navigators.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = 0; i < tabs.size(); ++i) {
        const auto &tab = tabs.at(i);
        SeftaAppNavigator *navigator = m_navigators.value(tab.id);
        // Made once per tab and kept under its id, so the tab's page survives later syncs and
        // switches.
        if (!navigator) {
            navigator = new SeftaAppNavigator(nullptr, m_content);
            navigator->setObjectName(tab.id);
            if (tab.page)
                navigator->resetTo(tab.page);
            m_navigators.insert(tab.id, navigator);
        }
        if (m_content->indexOf(navigator) != i + 1) {
            m_content->removeWidget(navigator);
            m_content->insertWidget(i + 1, navigator);
        }
    }
    const int active = m_controller->indexOf(m_controller->activeId());
    // An id without a tab, such as home's, gives -1 and so index 0; the tab at position 1 gives
    // index 2.
    m_content->setCurrentIndex(active < 0 ? 0 : active + 1);
    rebuildChips();
    rebuildSidebar();
}

// Replaces the whole row, home chip first and without a close button. Old chips are deleted later
// because the call can start from one of them.
void AccountsDesktopTabsHost::rebuildChips()
{
    for (QWidget *chip : std::as_const(m_chips))
        chip->deleteLater();
    m_chips.clear();
    QWidget *row = m_chipRow->parentWidget();
    const QString active = m_controller->activeId();
    // A close runs from a timer not tied to the chip, so it may fire when the controller is gone;
    // the guarded pointer makes it do nothing then.
    QPointer<AccountsDesktopTabsController> controller = m_controller;
    auto *home = new TabChip(QStringLiteral("الرئيسية"), active == AccountsDesktopTabsController::homeId, false, SeftaIcon::School,
                             [controller] { if (controller) controller->activateHome(); }, {}, row);
    m_chips << home;
    for (const auto &tab : m_controller->tabs()) {
        const QString id = tab.id;
        m_chips << new TabChip(tab.label, active == id, true, SeftaIcon::Pdf,
                               [controller, id] { if (controller) controller->activate(id); },
                               [controller, id] { if (controller) controller->close(id); }, row);
    }
    // Old chips can stay in the layout until they are deleted; counting from 0 puts the new ones
    // ahead of them and of the stretch.
    for (int i = 0; i < m_chips.size(); ++i)
        m_chipRow->insertWidget(i, m_chips.at(i));
    showActiveChip();
}

void AccountsDesktopTabsHost::showActiveChip()
{
    // After the chips are laid out (the strip's range changes when they no longer fit: called again then).
    QTimer::singleShot(0, this, [this] {
        for (QWidget *chip : std::as_const(m_chips))
            if (chip->property("active").toBool())
                scrollStripTo(chip);
    });
}

void AccountsDesktopTabsHost::scrollStripTo(QWidget *chip)
{
    // QScrollArea::ensureWidgetVisible reads the bar's value as a left-to-right offset; right to left the bar's 0
    // shows the row's right end. The row's offset is worked out here and given to the bar in its own direction.
    QWidget *row = m_strip->widget();
    QScrollBar *bar = m_strip->horizontalScrollBar();
    const int margin = 8;
    const int width = m_strip->viewport()->width();
    const int shownFrom = -row->x();
    const QRect at(chip->mapTo(row, QPoint(0, 0)), chip->size());
    // Moves as little as needed, with a margin of 8 px. In a row of 1000 px shown through 400 px
    // from 0, a chip at 500 to 627 gives 627 + 8 - 400 + 1 = 236, so 635 is the last pixel in
    // view. Right to left the bar, with maximum 600, is set to 364.
    int from = shownFrom;
    if (at.left() - margin < shownFrom)
        from = at.left() - margin;
    else if (at.right() + margin > shownFrom + width)
        from = at.right() + margin - width + 1;
    if (from == shownFrom)
        return;
    bar->setValue(isRightToLeft() || m_strip->isRightToLeft() ? bar->maximum() - from : from);
}

// Feeds the side tiles and the plus menu from the same actions, so a window too narrow for the
// sidebar still offers them.
void AccountsDesktopTabsHost::rebuildSidebar()
{
    const QList<AccountsDesktopTabsController::Action> actions = m_controller->actions();
    for (QWidget *tile : std::as_const(m_sidebarTiles))
        tile->deleteLater();
    m_sidebarTiles.clear();
    QWidget *list = m_sidebarList->parentWidget();
    for (const auto &action : actions) {
        QWidget *tile = sidebarTile(action, list);
        m_sidebarList->insertWidget(int(m_sidebarTiles.size()), tile);
        m_sidebarTiles << tile;
    }
    QMenu *menu = m_add->menu();
    menu->clear();
    for (const auto &action : actions) {
        QAction *item = menu->addAction(SeftaIcons::icon(action.icon, action.accent), action.title);
        connect(item, &QAction::triggered, this, [onTap = action.onTap] {
            if (onTap)
                onTap();
        });
    }
    m_add->setEnabled(!actions.isEmpty());
}

void AccountsDesktopTabsHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_sidebar)
        m_sidebar->setVisible(event->size().width() >= sidebarMinWindowWidth);
    // A narrower strip can push the active chip out of view. Without tabs the chip list is empty
    // and the call does nothing.
    showActiveChip();
}

// The page is built once a place for it is found, so with neither a tab host nor a navigator no
// page is made. The title names the tab; the navigator branch does not use it.
void openInvestorPage(QWidget *context, const QString &title, const std::function<QWidget *()> &build)
{
    if (AccountsDesktopTabsController *controller = AccountsDesktopTabsHost::controllerOf(context)) {
        controller->openPage(title, build());
        return;
    }
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(context))
        navigator->push(build());
}

#include "moc_accounts_desktop_tabs.cpp"
