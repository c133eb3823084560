#pragma once

#include "core/sefta_export.h"

#include "widgets/home/manager_school_scope.h"
#include "services/documents/live_stream.h"
#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QStackedWidget;
class QToolButton;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaRoleHeader;
class SeftaWatermarkCard;
class TransportFeatureCard;

// The home page of a school manager: the schools the manager runs (from the profile and the live school records), a
// header with the manager's name, e-mail and school count, thirteen feature tiles and the transport card. Tiles of
// pages that work on one school ask which school first (not with one school); the others get every visible school, in
// name order. It writes nothing; a school linked, unlinked or renamed shows at the next emission of the school records.
class SEFTA_APP_EXPORT ManagerHomePage : public QWidget
{
    Q_OBJECT
public:
    enum class State { Loading, Error, Empty, Ready };

    static inline const QString title = QStringLiteral("لوحة المدير");
    static inline const QString roleLabel = QStringLiteral("حساب مدير المدرسة");
    static inline const QString emptyHeading = QStringLiteral("لا توجد مدارس مرتبطة بهذا المدير");
    static inline const QString emptyWithIds = QStringLiteral("هذا المدير لديه schoolIds، لكن لم يتم العثور على مدارس مطابقة.");
    static inline const QString emptyWithoutIds = QStringLiteral(
        "لا توجد مدارس مرتبطة بهذا المدير.\n\nتأكد من ربط المدير بمدرسة من إدارة المستخدمين، أو تأكد أن حقل managerEmail داخل المدرسة مطابق للإيميل.");
    static inline const QString noEmail = QStringLiteral("لا يوجد إيميل");
    static inline const QString errorPrefix = QStringLiteral("حدث خطأ:\n");
    static inline const QString transportTitle = QStringLiteral("إدارة النقل");
    static inline const QString transportSubtitle = QStringLiteral("إدارة المتعهدين والسائقين والنقل المدرسي");
    static inline const QString signOutTitle = QStringLiteral("تسجيل الخروج");
    static inline const QString signOutMessage = QStringLiteral("هل تريد تسجيل الخروج من الحساب؟");
    static inline const QString signOutCancel = QStringLiteral("إلغاء");
    static inline const QString signOutConfirm = QStringLiteral("خروج");

    // The account switcher offers these roles only.
    static QSet<QString> switcherRoles();

    // Where the page's data comes from: the live school records and the signed-in account's e-mail. By default the
    // document store's live "schools" collection and the session's user.
    struct Sources
    {
        std::function<LiveStream<QList<QJsonObject>>()> schools;
        std::optional<QString> signedInEmail;
    };

    explicit ManagerHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    ManagerHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    const ManagerSchoolScope &scope() const { return m_scope; }
    QJsonObject profile() const { return m_context.profile; }
    State state() const { return m_state; }
    // The visible schools of the last emission (name order).
    QList<QJsonObject> visibleSchools() const { return m_visible; }

    QList<SeftaHomeTile *> tiles() const;
    TransportFeatureCard *transportCard() const { return m_transport; }
    SeftaRoleHeader *header() const { return m_header; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *emptyExplanation() const { return m_emptyExplanation; }
    QLabel *emptyEmail() const { return m_emptyEmail; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }
    QWidget *headerMark() const { return m_mark; }

    // What the page shows for one emission of the school records, or for a failure of their stream.
    void showSchools(const QList<QJsonObject> &schools);
    void showStreamError(const QString &message);

    // The school a one-school page opens with: the chooser's answer (none when dismissed, or when the page is gone).
    QCoro::Task<std::optional<QJsonObject>> chooseSchool();
    QCoro::Task<> confirmSignOut();
    void showAccountSwitcher();

private:
    void buildReady(QWidget *host);
    SeftaHomeTile *addTile(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle,
                           std::function<void()> action);
    // Runs the action with the chosen school (id, name for pages) when one comes back and the page is still there.
    std::function<void()> withChosenSchool(std::function<void(const QString &, const QString &)> open);
    std::function<void()> withVisibleIds(std::function<void(const QStringList &)> open);
    void setState(State state);

    SeftaHomeContext m_context;
    ManagerSchoolScope m_scope;
    State m_state = State::Loading;
    QList<QJsonObject> m_visible;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_emptyExplanation = nullptr;
    QLabel *m_emptyEmail = nullptr;
    SeftaRoleHeader *m_header = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    TransportFeatureCard *m_transport = nullptr;
    QWidget *m_mark = nullptr;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
    StreamSubscription m_schools;
};
