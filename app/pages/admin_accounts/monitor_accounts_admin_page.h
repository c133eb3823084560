#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "widgets/common/sefta_card_list.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

class QPushButton;
class QVBoxLayout;
class SeftaModal;

// The system administrator's monitor accounts (role monitor, reception accounts excepted): the live list, creating
// an account (the sign-in account with the typed password and its read-only profile in one step on the server) and
// linking an account directly to chosen schools (the schools ticked or unticked in the dialog are added to or removed
// from the stored lists on the server, so another administrator's change made meanwhile stays).
class SEFTA_APP_EXPORT MonitorAccountsAdminPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حسابات المتابعة");

    explicit MonitorAccountsAdminPage(QWidget *parent = nullptr);

    QList<QJsonObject> shownMonitors() const { return m_monitors; }
    QList<QWidget *> cards() const { return m_state->cards(); }
    QPushButton *addButton() const { return m_add; }
    bool isBusy() const { return m_busy; }
    void showMonitors(const QList<QJsonObject> &users);

    QCoro::Task<> createMonitor();
    QCoro::Task<> linkDirectSchools(QJsonObject monitor);
    // The link dialog: the schools (in order) with the ticked ids; closes with the chosen ids (QStringList).
    static SeftaModal *openLinkDialog(QWidget *context, const QString &monitorName, const QList<QJsonObject> &schools,
                                      const QStringList &selected);

private:
    QWidget *monitorCard(const QJsonObject &monitor);
    void setBusy(bool busy);

    SeftaCardList *m_state = nullptr;
    QPushButton *m_add = nullptr;
    QList<QJsonObject> m_monitors;
    StreamSubscription m_stream;
    bool m_busy = false;
};
