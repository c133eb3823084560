#pragma once

#include "core/sefta_export.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;
class SeftaAppNavigator;

// The tab state of the accounts department's desktop workspace: the open tabs in opening order, the actions the home
// cards offer (by title, in first-registration order) and the tab shown. Tabs are never merged: every opening is a new
// tab with an id of its title and a sequence number that only grows; a title opened again is labelled with its count.
class SEFTA_APP_EXPORT AccountsDesktopTabsController : public QObject
{
    Q_OBJECT
public:
    static inline const QString homeId = QStringLiteral("__ostrel_accounts_home__");

    struct Tab {
        QString id;
        QString label;
        QPointer<QWidget> page;
    };
    struct Action {
        QString title;
        SeftaIcon icon = SeftaIcon::Info;
        QColor accent;
        std::function<void()> onTap;
    };

    explicit AccountsDesktopTabsController(QObject *parent = nullptr);

    // Opens the page in a new tab and shows it; the id of the tab.
    QString openPage(const QString &title, QWidget *page);
    void close(const QString &id);
    void activate(const QString &id);
    void activateHome() { activate(homeId); }
    // Registers (or replaces) the action of a title. A replacement with the same icon and colour notifies nobody.
    void registerAction(const QColor &accent, SeftaIcon icon, std::function<void()> onTap, const QString &title);

    QList<Tab> tabs() const { return m_tabs; }
    QList<Action> actions() const;
    QString activeId() const { return m_activeId; }
    int indexOf(const QString &id) const;
    void dispose();
    bool isDisposed() const { return m_disposed; }

signals:
    void changed();

private:
    void scheduleNotify();

    QList<Tab> m_tabs;
    QStringList m_actionOrder;
    QHash<QString, Action> m_actions;
    QString m_activeId = homeId;
    QHash<QString, int> m_titleCounts;
    int m_sequence = 0;
    bool m_notifyScheduled = false;
    bool m_disposed = false;
};

// The workspace: a tab bar on top (an add button whose menu lists the actions, the home chip "الرئيسية", one chip per
// tab with its close button), the action sidebar "الخيارات" at the start edge and the content, which shows the home
// content or one tab and keeps the others alive. Every tab is its own navigator, so pages a tab opens stay in it and
// keep their history while other tabs are shown.
class SEFTA_APP_EXPORT AccountsDesktopTabsHost : public QWidget
{
    Q_OBJECT
public:
    static constexpr int barHeight = 62;
    static constexpr int sidebarWidth = 250;
    // Below this width the sidebar makes way for the content (the add menu still lists every action).
    static constexpr int sidebarMinWindowWidth = 800;

    AccountsDesktopTabsHost(bool enabled, QWidget *home, QWidget *parent = nullptr);
    ~AccountsDesktopTabsHost() override;

    // The workspace of a widget inside one (its nearest host with tabs enabled), or none.
    static AccountsDesktopTabsController *controllerOf(const QWidget *context);

    AccountsDesktopTabsController *controller() const { return m_controller; }
    QWidget *currentContent() const;
    // The navigator of a tab, or none.
    SeftaAppNavigator *navigatorOf(const QString &id) const { return m_navigators.value(id); }
    QToolButton *addButton() const { return m_add; }
    QList<QWidget *> chips() const { return m_chips; }
    QWidget *sidebar() const { return m_sidebar; }
    QList<QWidget *> sidebarTiles() const { return m_sidebarTiles; }
    QScrollArea *tabStrip() const { return m_strip; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void sync();
    void rebuildChips();
    void rebuildSidebar();
    // Scrolls the strip to the open tab's chip (a narrow window shows only some of the chips).
    void showActiveChip();
    void scrollStripTo(QWidget *chip);

    QPointer<AccountsDesktopTabsController> m_controller;
    QWidget *m_home = nullptr;
    QStackedWidget *m_content = nullptr;
    QHash<QString, SeftaAppNavigator *> m_navigators;
    QToolButton *m_add = nullptr;
    QHBoxLayout *m_chipRow = nullptr;
    QScrollArea *m_strip = nullptr;
    QList<QWidget *> m_chips;
    QWidget *m_sidebar = nullptr;
    QVBoxLayout *m_sidebarList = nullptr;
    QList<QWidget *> m_sidebarTiles;
};

// Opens a page of the investor home: as a new workspace tab titled `title` inside a workspace, else pushed on the
// nearest navigator.
SEFTA_APP_EXPORT void openInvestorPage(QWidget *context, const QString &title, const std::function<QWidget *()> &build);
