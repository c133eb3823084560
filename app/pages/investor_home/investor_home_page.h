#pragma once

#include "core/sefta_export.h"
#include "pages/investor_home/investor_home_scope.h"
#include "services/documents/live_stream.h"
#include "shell/routes/home_routes.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include "style/sefta_icons.h"
#include <QWidget>

#include <functional>

class AccountsDesktopTabsHost;
class QLabel;
class QStackedWidget;
class QToolButton;
class SeftaHomeTile;
class SeftaHomeTileGrid;
class SeftaAccountingReminder;
class SeftaRoleHeader;

// The home page of the owner's accounts department ("الحسابات"): the owner's schools followed live, a greeting header
// and ten cards, all inside the tabbed desktop workspace, so every card opens its page in a tab of its own.
class SEFTA_APP_EXPORT InvestorHomePage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الحسابات");
    static inline const QString schoolsErrorPrefix = QStringLiteral("تعذر تحميل المدارس: ");

    struct Sources {
        std::function<LiveStream<QList<QJsonObject>>()> schools;  // default: the live schools collection
        // The live refund totals of the owner's schools for the refund card's count (the server's answer, as
        // TuitionCorrectionService::refundTotalsOf reads it); none: the card keeps its fixed line.
        std::function<LiveStream<QJsonValue>(QStringList schoolIds)> refunds;
    };

    explicit InvestorHomePage(const SeftaHomeContext &context, QWidget *parent = nullptr);
    InvestorHomePage(const SeftaHomeContext &context, Sources sources, QWidget *parent = nullptr);

    const InvestorHomeScope &scope() const { return m_scope; }
    QList<QJsonObject> schools() const { return m_schools; }
    AccountsDesktopTabsHost *workspace() const { return m_host; }
    QList<SeftaHomeTile *> cards() const;
    SeftaRoleHeader *header() const { return m_header; }
    QLabel *errorLabel() const { return m_error; }
    QToolButton *signOutButton() const { return m_signOut; }

    void showSchools(const QList<QJsonObject> &rows);
    void showStreamError(const QString &message);
    QCoro::Task<> signOut();

private:
    void addCard(SeftaIcon icon, QRgb accent, const QString &title, const QString &subtitle, std::function<QWidget *()> build);

    SeftaHomeContext m_context;
    InvestorHomeScope m_scope;
    QList<QJsonObject> m_schools;
    QList<std::function<void()>> m_open;
    QList<QPair<SeftaIcon, QRgb>> m_looks;
    AccountsDesktopTabsHost *m_host = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_error = nullptr;
    SeftaRoleHeader *m_header = nullptr;
    SeftaHomeTileGrid *m_grid = nullptr;
    QToolButton *m_signOut = nullptr;
    SeftaAccountingReminder *m_reminder = nullptr;  // the live home's check of earlier days' hand-overs
    StreamSubscription m_subscription;
    std::function<LiveStream<QJsonValue>(QStringList schoolIds)> m_refunds;
    QStringList m_refundSchoolIds;
    QObject *m_refundCount = nullptr;
};

// The page behind the card "الحسابات": the owner-level services and the owner's schools, each leading to that school's
// tuition accounts (pushed in the same tab).
class SEFTA_APP_EXPORT InvestorAccountsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حسابات مدارسي");
    static inline const QString noSchools = QStringLiteral("لا توجد مدارس مرتبطة بهذا الحساب");

    InvestorAccountsPage(QList<QJsonObject> schools, QString investorKey, bool readOnly, QWidget *parent = nullptr);

    // The choice cards in order (title of each).
    QStringList cardTitles() const;
    QWidget *card(const QString &title) const;
    void openSchool(const QJsonObject &school);

private:
    QList<QJsonObject> m_schools;
    QString m_investorKey;
    bool m_readOnly = false;
    QList<QWidget *> m_cards;
};
