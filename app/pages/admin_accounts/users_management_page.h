#pragma once

#include "core/sefta_export.h"

#include "services/admin/admin_account_service.h"
#include "services/documents/live_stream.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The system administrator's list of every users record, sorted by role, with edit, delete (the profile and its
// sign-in account, on the server), and the linking of a manager to a school. It guards itself: only a signed-in user
// whose own record has the role superAdmin sees the list; everybody else gets the "غير مسموح" screen.
class SEFTA_APP_EXPORT UsersManagementPage : public QWidget
{
    Q_OBJECT
public:
    enum class Gate { Checking, Allowed, NotAllowed };
    static inline const QString title = QStringLiteral("إدارة المستخدمين");
    static inline const QString notAllowedTitle = QStringLiteral("غير مسموح");
    static inline const QString notAllowedText = QStringLiteral("هذه الصفحة متاحة لمدير النظام فقط");
    static inline const QString deleted = QStringLiteral("تم حذف المستخدم");
    static inline const QString deleteFailed = QStringLiteral("حدث خطأ أثناء الحذف: ");
    static inline const QString protectedRefusal = QStringLiteral("لا يمكن حذف مدير النظام");

    explicit UsersManagementPage(QWidget *parent = nullptr);

    Gate gate() const { return m_gate; }
    // The users of the last list, in the order shown.
    QList<QJsonObject> shownUsers() const { return m_users; }
    const AdminProtectedIdentities &identities() const { return m_identities; }
    QList<QWidget *> cards() const { return m_cards; }
    SeftaStateView *stateView() const { return m_state; }

    // What the page shows for one list of the users collection, or for a failure of its stream.
    void showUsers(const QList<QJsonObject> &users);
    // The same for a list of the live stream: drawn once, on the next turn of the event loop, for the last list given.
    void showUsersSoon(const QList<QJsonObject> &users);
    void showStreamError(const QString &message);
    // Shows the given records as the allowed list, without the backend (the screen tool's pictures).
    void preview(const QList<QJsonObject> &users, const AdminProtectedIdentities &identities);
    // The delete flow of one card: protected refusal, question, server deletion, then the transfer-history marks.
    QCoro::Task<> deleteUser(QJsonObject user);

private:
    QCoro::Task<> checkAccess();
    void showNotAllowed();
    void startList();
    QWidget *userCard(const QJsonObject &user);
    static QCoro::Task<> markTransferHistory(QString documentId, QString uid);

    Gate m_gate = Gate::Checking;
    SeftaStateView *m_state = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listColumn = nullptr;
    QLabel *m_countChip = nullptr;
    QWidget *m_addButton = nullptr;
    QList<QWidget *> m_cards;
    QList<QJsonObject> m_users;
    std::optional<QList<QJsonObject>> m_pendingUsers;
    AdminProtectedIdentities m_identities;
    StreamSubscription m_stream;
};
