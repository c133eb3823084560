#pragma once

#include "core/sefta_export.h"

#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class SeftaModal;
class SystemDatabaseUsageCard;

// One action card of the administrator's dashboard: the icon in a rounded square tinted with the accent colour and
// the bold label under it (two lines at most, cut with an ellipsis). A tap anywhere runs the action.
class SEFTA_APP_EXPORT AdminActionCard : public QWidget
{
    Q_OBJECT
public:
    AdminActionCard(SeftaIcon icon, const QColor &accent, const QString &label, std::function<void()> action,
                    QWidget *parent = nullptr);
    QString label() const { return m_label; }
    SeftaIcon icon() const { return m_icon; }
    QColor accent() const { return m_accent; }
    void activate();
    QSize sizeHint() const override { return QSize(160, 160); }
    QSize minimumSizeHint() const override { return QSize(96, 96); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    SeftaIcon m_icon;
    QColor m_accent;
    QString m_label;
    std::function<void()> m_action;
};

// The grid of the action cards: 4 columns when it is given 1050 or more, else 3; gaps of 12; square cells. It is as
// tall as its rows (the dashboard scrolls, not the grid).
class SEFTA_APP_EXPORT AdminActionGrid : public QWidget
{
    Q_OBJECT
public:
    explicit AdminActionGrid(QWidget *parent = nullptr);
    void addCard(AdminActionCard *card);
    QList<AdminActionCard *> cards() const { return m_cards; }
    static int columnsFor(int width) { return width >= 1050 ? 4 : 3; }
    // The width the columns are chosen for: the dashboard's width less its margins, set by the page (a scroll bar
    // beside the grid does not change the number of columns). Until set, the grid's own width.
    void setLayoutWidth(int width);
    int columns() const { return columnsFor(m_layoutWidth > 0 ? m_layoutWidth : width()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    int columnsAt(int width) const { return columnsFor(m_layoutWidth > 0 ? m_layoutWidth : width); }
    QList<AdminActionCard *> m_cards;
    int m_layoutWidth = 0;
};

// The home page of the system administrator: the app bar (users management, account switcher, sign-out), on wide
// bodies (1050 or more) a sidebar at the start edge, and the dashboard: header, database usage, the fifteen action
// cards and the security note. Two cards run the system reset and the administrator's own credentials change.
class SEFTA_APP_EXPORT SystemAdminHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("لوحة مدير النظام");
    static inline const QString usersActionText = QStringLiteral("إدارة المستخدمين");
    static constexpr int sidebarBreakpoint = 1050;
    static constexpr int sidebarWidth = 250;
    static constexpr int dashboardMaxWidth = 1180;

    static inline const QString resetDone = QStringLiteral("تم تصفير النظام بنجاح.");
    static inline const QString resetFailed = QStringLiteral("فشل تصفير النظام: ");
    static inline const QString credentialsDone = QStringLiteral("تم تحديث اسم المستخدم وكلمة المرور.");
    static inline const QString credentialsFailed = QStringLiteral("تعذر تغيير البيانات: ");

    explicit SystemAdminHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);

    QJsonObject profile() const { return m_context.profile; }
    QList<AdminActionCard *> actionCards() const;
    AdminActionGrid *grid() const { return m_grid; }
    QWidget *sidebar() const { return m_sidebar; }
    bool sidebarShown() const;
    QScrollArea *dashboardScroll() const { return m_scroll; }
    QWidget *dashboard() const { return m_dashboard; }
    QLabel *sidebarName() const { return m_sidebarName; }
    QToolButton *usersButton() const { return m_usersButton; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }
    QPushButton *sidebarSignOutButton() const { return m_sidebarSignOut; }
    SystemDatabaseUsageCard *usageCard() const { return m_usage; }
    // The name the sidebar shows: fullName, else name, else "مدير النظام".
    static QString adminName(const QJsonObject &profile);

    // The flows of the two whole-system actions and of the sign-out; each returns when its flow has ended.
    QCoro::Task<> confirmAndReset();
    QCoro::Task<> showCredentialsDialog();
    QCoro::Task<> signOut();

    // The dialogs, for the flows and their tests.
    static SeftaModal *openResetWarning(QWidget *context);
    static SeftaModal *openResetConfirmation(QWidget *context);
    static SeftaModal *openCredentialsDialog(QWidget *context, const QString &username);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildDashboard(QWidget *host);
    void addCards();
    void updateLayoutForWidth();

    SeftaHomeContext m_context;
    QWidget *m_body = nullptr;
    QWidget *m_sidebar = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_dashboard = nullptr;
    AdminActionGrid *m_grid = nullptr;
    SystemDatabaseUsageCard *m_usage = nullptr;
    QLabel *m_sidebarName = nullptr;
    QPushButton *m_sidebarSignOut = nullptr;
    QToolButton *m_usersButton = nullptr;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
    bool m_busy = false;
};
