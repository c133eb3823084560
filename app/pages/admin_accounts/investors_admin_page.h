#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"
#include "widgets/common/sefta_card_list.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class QPushButton;
class SeftaModal;

// The system administrator's page of the school owners' accounts (role investor): the live list of the owners' main
// accounts with their number of schools, username and monitor mark; adding and changing an owner (name, password,
// linked schools); deleting an owner's record (its schools detached); an owner's administrations (separate sign-ins
// bound to one of its schools) and its one read-only monitor account. Every write is one server procedure.
class SEFTA_APP_EXPORT InvestorsAdminPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("المستثمرون");
    static inline const QString emptyText = QStringLiteral("لا يوجد مستثمرون بعد");
    static inline const QString saved = QStringLiteral("تم حفظ المستثمر وربط مدارسه");
    static inline const QString saveFailed = QStringLiteral("تعذر حفظ المستثمر: ");
    static inline const QString deleted = QStringLiteral("تم حذف المستثمر وفصله عن مدارسه");
    static inline const QString noSchools = QStringLiteral("أضف مدرسة أولاً");
    static inline const QString ownerUsernameTaken = QStringLiteral("اسم المستخدم مستخدم سابقًا");
    static inline const QString usernameTaken = QStringLiteral("اسم المستخدم مستخدم سابقاً");
    static inline const QString noOwnerSchools = QStringLiteral("لا توجد مدارس مرتبطة بالمستثمر الرئيسي");
    static inline const QString noMonitorSchools = QStringLiteral("لا توجد مدارس مرتبطة بهذا المستثمر");
    static inline const QString monitorFromMainOnly = QStringLiteral("حساب المتابعة يُنشأ من الحساب الرئيسي للمستثمر فقط.");

    explicit InvestorsAdminPage(QWidget *parent = nullptr);

    QList<QJsonObject> shownInvestors() const { return m_investors; }
    QList<QWidget *> cards() const { return m_state->cards(); }
    QWidget *cardOf(const QString &investorId) const;
    QPushButton *addButton() const { return m_add; }
    bool isBusy() const { return m_busy; }
    // The monitor a card's live query found for the owner, if any.
    std::optional<QJsonObject> cardMonitor(const QString &investorId) const;
    void showInvestors(const QList<QJsonObject> &users);

    // Add mode without an owner, edit mode with the owner's record.
    QCoro::Task<> openInvestorDialog(std::optional<QJsonObject> investor = std::nullopt);
    QCoro::Task<> deleteInvestor(QJsonObject investor);
    QCoro::Task<> openInvestorAdministrations(QJsonObject investor);
    QCoro::Task<> createMonitorAccount(QJsonObject investor);
    // The card's monitor entry: the monitor when the card found one, else the creation.
    QCoro::Task<> monitorAction(QJsonObject investor);
    static SeftaModal *showMonitorAccount(QWidget *context, const std::optional<QJsonObject> &monitor);

    // The edit's save, given what the dialog would close with and the owner's record as the dialog holds it ("read");
    // it throws what the server refused.
    using FormSave = std::function<QCoro::Task<>(QVariantMap values)>;
    // The owner dialog over these schools (in order): closes with {name, username, password, schoolIds} or none. With
    // a save (the edit), the dialog saves before it closes: a refusal stays in the dialog with what was typed; a save
    // refused because the owner changed since it was read shows a band whose "إعادة التحميل" reads the owner again
    // (a field left as it was shown takes the stored value, the ticks changed here are kept on the stored list).
    static SeftaModal *openInvestorForm(QWidget *context, const std::optional<QJsonObject> &investor,
                                        const QList<QJsonObject> &schools, FormSave save = {});

private:
    QWidget *investorCard(const QJsonObject &investor);
    void refreshCard(const QString &investorId);
    void setBusy(bool busy);
    // The administrations dialog's add button: one addition, then the dialog's list read again.
    QCoro::Task<> addAdministration(QJsonObject investor, SeftaModal *dialog, QWidget *listHost);
    // Adds one administration from the open administrations dialog; true when one was made.
    QCoro::Task<bool> createInvestorAdministration(QJsonObject investor, SeftaModal *listDialog);

    SeftaCardList *m_state = nullptr;
    QPushButton *m_add = nullptr;
    QList<QJsonObject> m_investors;
    QHash<QString, QJsonObject> m_monitors;
    StreamSubscription m_stream;
    bool m_busy = false;
};
