#pragma once

#include "core/sefta_export.h"

#include "shell/routes/home_routes.h"
#include "style/sefta_icons.h"

#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaRoleHeader;

// The landing page of a signed-in teacher: a greeting, nine tool cards, the committee card and the footer. The page
// keeps no data of its own; every card that hands a profile on reads the teacher's users record first, so the opened
// page sees the assignments and schools as they are stored now.
class SEFTA_APP_EXPORT TeacherHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("لوحة المدرس");
    static inline const QString roleLabel = QStringLiteral("مدرس");
    static inline const QString headerSubtitle = QStringLiteral("إدارة صفوفك وطلابك من مكان واحد");
    static inline const QString sectionTitle = QStringLiteral("الأدوات الرئيسية");
    static inline const QString footer = QStringLiteral("Sefta Teacher - نظام إدارة الصفوف والطلاب");
    static inline const QString committeeTitle = QStringLiteral("اللجنة الامتحانية");
    static inline const QString committeeSubtitle = QStringLiteral("مراسلة اللجنة والخطط وطلبات الخطط الشهرية");
    static inline const QString profileFailedPrefix = QStringLiteral("تعذر قراءة بيانات حسابك: ");
    static inline const QString signOutTitle = QStringLiteral("تسجيل الخروج");
    static inline const QString signOutMessage = QStringLiteral("هل تريد تسجيل الخروج من الحساب؟");

    // The account switcher offers these roles only.
    static QSet<QString> switcherRoles() { return {QStringLiteral("manager"), QStringLiteral("teacher")}; }

    // Where the fresh profile comes from: by default the users record of the session's user, read through the store.
    struct Sources
    {
        std::function<QString()> sessionUserId;
        std::function<QCoro::Task<std::optional<QJsonObject>>(QString)> readUser;
    };

    explicit TeacherHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    TeacherHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    QJsonObject profile() const { return m_context.profile; }
    // fullName, else name (a missing or null key), else "مدرس"; an empty fullName is shown empty.
    static QString teacherName(const QJsonObject &profile);
    // uid, else teacherId, else the session user id.
    QString teacherId() const;
    QStringList schoolScope() const;

    QList<SeftaHomeTile *> tiles() const;
    SeftaHomeTile *committeeCard() const { return m_committee; }
    SeftaRoleHeader *header() const { return m_header; }
    QLabel *footerLabel() const { return m_footer; }
    QToolButton *chatButton() const { return m_chatButton; }
    QToolButton *switchAccountButton() const { return m_switchButton; }
    QToolButton *signOutButton() const { return m_signOutButton; }
    QWidget *headerMark() const { return m_mark; }

    // The teacher's users record as stored now: a copy of the page's profile without a session user or when the
    // record is absent; a failed read raises.
    QCoro::Task<QJsonObject> freshProfile();
    QCoro::Task<> confirmSignOut();
    void showAccountSwitcher();

private:
    SeftaHomeTile *addTile(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle, std::function<void()> action);
    // The action of a card that opens its page with the fresh profile (only if the page is still shown).
    std::function<void()> withFreshProfile(std::function<void(const QJsonObject &)> open);

    SeftaHomeContext m_context;
    Sources m_sources;
    SeftaRoleHeader *m_header = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    SeftaHomeTile *m_committee = nullptr;
    QLabel *m_footer = nullptr;
    QWidget *m_mark = nullptr;
    QToolButton *m_chatButton = nullptr;
    QToolButton *m_switchButton = nullptr;
    QToolButton *m_signOutButton = nullptr;
};
