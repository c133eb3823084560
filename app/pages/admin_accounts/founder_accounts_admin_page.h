#pragma once

#include "core/sefta_export.h"

#include "services/admin/founder_inquiry_accounts_service.h"
#include "services/documents/live_stream.h"
#include "widgets/common/sefta_card_list.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPushButton;
class QToolButton;
class SeftaAppBar;
class SeftaModal;

// What differs between the founder and the reception account pages: their texts and how they start.
struct SEFTA_APP_EXPORT OversightAccountsTexts {
    QString title;
    QString createTooltip;      // the app bar action; empty: no action
    QString addLabel;           // the floating button
    QString emptyList;
    QString accountFallback;    // a card without a name
    QString createTitle;
    QString nameLabel;
    QString missingNameOrUsername;
    QString created;            // followed by the number of schools and createdUnit
    QString createdUnit;
    QString createFailed;
    QString pickTitle;
    QString schoolsUpdated;
    QString passFailed;         // the start pass's failure prefix
};

// The system administrator's list of one kind of oversight account (founders, reception accounts): the live list,
// creating an account with its schools (the server makes the sign-in account and its profile in one step), changing
// an account's schools, and the server pass that brings stored records of earlier forms into the present one.
class SEFTA_APP_EXPORT OversightAccountsAdminPage : public QWidget
{
    Q_OBJECT
public:
    QList<QJsonObject> shownAccounts() const { return m_accounts; }
    QList<QWidget *> cards() const { return m_list->cards(); }
    SeftaCardList *list() const { return m_list; }
    QPushButton *addButton() const { return m_add; }
    QToolButton *createAction() const { return m_createAction; }
    bool isBusy() const { return m_busy; }
    // True until the start pass has ended (the reception page shows its list only afterwards).
    bool isConverting() const { return m_converting; }
    OversightAccountKind kind() const { return m_kind; }
    void showAccounts(const QList<QJsonObject> &users);

    QCoro::Task<> createAccount();
    QCoro::Task<> editSchools(QJsonObject account);
    // The school choice: the chosen ids in the order they were ticked, or none when cancelled (or the page closed).
    QCoro::Task<std::optional<QStringList>> pickSchools(QStringList initial = {});
    // The choice dialog over the given (sorted) schools; closes with the chosen ids (QStringList) or none.
    static SeftaModal *openSchoolPicker(QWidget *context, OversightAccountKind kind, const QString &title,
                                        const QList<QJsonObject> &schools, const QStringList &initial);

signals:
    void conversionFinished();

protected:
    OversightAccountsAdminPage(OversightAccountKind kind, OversightAccountsTexts texts, QWidget *parent);
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QCoro::Task<> runStartPass();
    void listen();
    QWidget *accountCard(const QJsonObject &account);
    void setBusy(bool busy);
    void placeAddButton();

    OversightAccountKind m_kind;
    OversightAccountsTexts m_texts;
    SeftaCardList *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QToolButton *m_createAction = nullptr;
    QList<QJsonObject> m_accounts;
    StreamSubscription m_stream;
    bool m_busy = false;
    bool m_converting = true;
};

// The founder accounts (owner accounts with the founder marks). The page first has the server bring every founder
// record into the founder form, then follows the owner records and lists those with the founder marks.
class SEFTA_APP_EXPORT FounderAccountsAdminPage : public OversightAccountsAdminPage
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حسابات المؤسسين");
    explicit FounderAccountsAdminPage(QWidget *parent = nullptr);
};
