#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "widgets/common/sefta_card_list.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

// The system administrator's school managers: the live list of role manager, adding a manager (the sign-in account
// with the typed password, the profile and the school's manager link in one step on the server), editing one (name,
// username, a new password set by the server when typed, a move to another school) and deleting one (the profile
// with its sign-in account; the school's link to it is taken away).
class SEFTA_APP_EXPORT ManagersAdminPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("مدراء المدارس");

    explicit ManagersAdminPage(QWidget *parent = nullptr);

    QList<QJsonObject> shownManagers() const { return m_managers; }
    QList<QWidget *> cards() const { return m_state->cards(); }
    QPushButton *addButton() const { return m_add; }
    SeftaStateView *stateView() const { return m_state; }
    void showManagers(const QList<QJsonObject> &managers);

    QCoro::Task<> addManager();
    QCoro::Task<> editManager(QJsonObject manager);
    QCoro::Task<> deleteManager(QJsonObject manager);

private:
    QWidget *managerCard(const QJsonObject &manager);

    SeftaCardList *m_state = nullptr;
    QPushButton *m_add = nullptr;
    QList<QJsonObject> m_managers;
    StreamSubscription m_stream;
    bool m_busy = false;
};
