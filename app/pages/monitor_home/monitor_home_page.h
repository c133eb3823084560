#pragma once

#include "core/sefta_export.h"

#include "pages/monitor_home/monitor_school_scope.h"
#include "services/documents/live_stream.h"
#include "services/oversight/monitor_scope_service.h"
#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class SeftaStateView;
class QToolButton;
class QVBoxLayout;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaRoleHeader;

// The home page of a monitor: a read-only follow-up dashboard over the schools in its scope (its owner's schools, or
// its own when the system administrator assigned them directly). It has the server bring the monitor's record in line
// with the owner's schools, follows the school records live, and shows ten follow-up and statistics cards that open the
// pages of other areas for the visible schools (all greyed while no school is visible), the grade-change card pulsing
// while there are changes the monitor has not seen, and the list of the schools in scope.
class SEFTA_APP_EXPORT MonitorHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("لوحة المتابعة");
    static inline const QString roleLabel = QStringLiteral("حساب المتابعة");
    static inline const QString statisticsHeading = QStringLiteral("المتابعة والإحصائيات");
    static inline const QString schoolsHeading = QStringLiteral("المدارس ضمن نطاق المتابعة");
    static inline const QString schoolLine = QStringLiteral("ضمن نطاق المتابعة - عرض فقط");
    static inline const QString noSchools = QStringLiteral("لا توجد مدارس متاحة ضمن هذا الحساب");
    static inline const QString closingNote = QStringLiteral(
        "لوحة المتابعة للعرض والمتابعة فقط. سجل الحضور والغياب يُقرأ مباشرة من السجل الذي تحفظه إدارة المدرسة.");
    static inline const QString schoolsErrorPrefix = QStringLiteral("تعذر تحميل المدارس: ");
    static inline const QString resultsTitle = QStringLiteral("نتائج الطلاب");

    // Where the page's data comes from; by default the live "schools" collection, the session's user id and the
    // server's owner-scope sync.
    struct Sources
    {
        std::function<LiveStream<QList<QJsonObject>>()> schools;
        std::optional<QString> signedInUid;
        std::function<QCoro::Task<MonitorOwnerScope>()> syncOwnerScope;
    };

    explicit MonitorHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    MonitorHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    const MonitorSchoolScope &scope() const { return m_scope; }
    QJsonObject profile() const { return m_context.profile; }
    // The owner's school ids once the sync answered with some; none before, without an owner, or after a failure.
    std::optional<QStringList> ownerSchoolIds() const { return m_ownerIds; }
    QStringList scopeIds() const { return m_scope.scopeIds(m_ownerIds); }
    QStringList visibleSchoolIds() const { return m_visibleIds; }
    bool hasSchools() const { return m_loaded; }
    bool isScopeSyncDone() const { return m_syncDone; }
    QString viewerId() const { return m_viewerId; }

    QList<SeftaHomeTile *> cards() const;
    SeftaHomeTile *gradeChangesCard() const;
    // The school rows shown (each the school's name), or the no-school card's text.
    QStringList schoolRows() const;
    SeftaStateView *stateView() const { return m_state; }
    SeftaRoleHeader *header() const { return m_header; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }
    QWidget *featureLinks() const { return m_featureLinks; }
    QWidget *gradeChangesBadge() const { return m_badge; }

    void showSchools(const QList<QJsonObject> &schools);
    void showStreamError(const QString &message);
    void showAccountSwitcher();
    QCoro::Task<> signOut();

private:
    QCoro::Task<> syncScopeThenFollowSchools(std::function<QCoro::Task<MonitorOwnerScope>()> sync);
    void followSchools();
    void addCard(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle,
                 std::function<void(const QStringList &)> open);
    void rebuildSchoolRows(const QList<QJsonObject> &visible);
    void rebuildEmbedded();

    SeftaHomeContext m_context;
    MonitorSchoolScope m_scope;
    std::function<LiveStream<QList<QJsonObject>>()> m_schoolSource;
    QString m_viewerId;
    std::optional<QStringList> m_ownerIds;
    QStringList m_visibleIds;
    bool m_loaded = false;
    bool m_syncDone = false;
    QList<std::function<void(const QStringList &)>> m_cardOpen;
    SeftaStateView *m_state = nullptr;
    SeftaRoleHeader *m_header = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    QVBoxLayout *m_schoolList = nullptr;
    QList<QWidget *> m_schoolRows;
    QVBoxLayout *m_linksSlot = nullptr;
    QPointer<QWidget> m_featureLinks;
    QPointer<QWidget> m_badge;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
    StreamSubscription m_schools;
};
