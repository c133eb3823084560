#pragma once

#include "core/sefta_export.h"

#include "services/auth/saved_account.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The bottom sheet that every home page opens from its account button: the accounts saved on this device that this
// sheet may offer (AccountRolePolicy::resolve of the requested roles), the signed-in one marked, one tap to switch,
// removal of saved accounts, and adding one through the sign-in page in add-account mode.
class SEFTA_APP_EXPORT AccountSwitcherSheet : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("تبديل الحساب");
    static inline const QString emptyText = QStringLiteral("لا توجد حسابات محفوظة بعد.");
    static inline const QString addText = QStringLiteral("إضافة حساب");
    static inline const QString removeTip = QStringLiteral("حذف الحساب المحفوظ");
    static inline const QString switchFailed = QStringLiteral("تعذر التبديل إلى الحساب. قد تحتاج إلى تسجيل دخوله من جديد.");
    static inline const QString cannotRemoveCurrent = QStringLiteral("لا يمكن حذف الحساب المستخدم حالياً.");

    explicit AccountSwitcherSheet(std::optional<QSet<QString>> requestedRoles, QWidget *parent = nullptr);

    // Opens the sheet as a modal bottom sheet on the navigator nearest to the context.
    static SeftaModal *show(QWidget *context, std::optional<QSet<QString>> requestedRoles = std::nullopt);

    QSet<QString> allowedRoles() const { return m_allowed; }
    bool isLoading() const { return m_loading; }
    QList<SavedAccount> accounts() const { return m_accounts; }
    QString switchingTo() const { return m_switchingTo; }
    QPushButton *addButton() const { return m_add; }
    // The row of an account (by its position in the list), none when out of range.
    QWidget *row(int index) const;

    // The first character of the trimmed full name, "ح" when blank; the subtitle of a row.
    static QString avatarLetter(const SavedAccount &account);
    static QString subtitle(const SavedAccount &account);

    QCoro::Task<> load();
    QCoro::Task<> switchAccount(SavedAccount account);
    QCoro::Task<> removeAccount(SavedAccount account);
    QCoro::Task<> addAccount();

private:
    void rebuild();
    void closeSheet();

    std::optional<QSet<QString>> m_requested;
    QSet<QString> m_allowed;
    bool m_loading = true;
    QList<SavedAccount> m_accounts;
    QString m_switchingTo;
    QVBoxLayout *m_list = nullptr;
    QPushButton *m_add = nullptr;
    QList<QWidget *> m_rows;
};
