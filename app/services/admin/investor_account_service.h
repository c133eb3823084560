#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// A school owner's new or changed main account as the administrator's dialog gives it.
struct SEFTA_APP_EXPORT InvestorAccountInput {
    QString name;
    QString username;  // ignored when changing an account
    QString password;  // a change: empty keeps the current password
    QStringList schoolIds;
};

// A new account under an owner: an administration bound to one of its schools, or its monitor.
struct SEFTA_APP_EXPORT InvestorSubAccountInput {
    QString investorId;
    QString schoolId;  // administrations only
    QString name;
    QString username;
    QString password;
};

// The system administrator's work on the school owners' accounts (role investor). Every write is one server procedure
// that checks the caller is an active system administrator and does its whole work in one transaction: the sign-in
// account with the typed password, the users record and the school links together. No document holds a password.
// Refusals arrive as errors with the server's Arabic text.
class SEFTA_APP_EXPORT InvestorAccountService
{
public:
    static constexpr int kMinPasswordLength = 6;

    // The new owner's account id (= its users document id).
    static QCoro::Task<QString> createInvestor(InvestorAccountInput input);
    // The owner's name, schools (detaching the ones left out) and, when a password is given, its password.
    static QCoro::Task<> updateInvestor(QString investorId, InvestorAccountInput input);
    // The owners' dialog's edit of an owner it read (`read`, the record as shown): the name only when it was typed
    // differently from the one shown, with the values read; the schools ticked and unticked, applied by the server to
    // the list as stored; the account made active again and any forced password change cleared, judged against the
    // values read, so a dialog opened before another administrator switched the owner off is refused with "تغيّر
    // حساب المستثمر منذ فتحه، أعد التحميل" (seftaStaleWrite) and nothing is stored. Answers whether anything was
    // written (false for a retry of a save that went through).
    static QCoro::Task<bool> saveInvestor(QString investorId, QJsonObject read, InvestorAccountInput input);
    // The owner's users record, its schools detached. The number of schools detached.
    static QCoro::Task<int> deleteInvestor(QString investorId);
    // The new administration's account id and the name of its school.
    static QCoro::Task<QPair<QString, QString>> createAdministration(InvestorSubAccountInput input);
    // The new monitor's account id.
    static QCoro::Task<QString> createMonitor(InvestorSubAccountInput input);

    // The owner's monitor: the first users record whose monitorInvestorId is the owner and whose role is monitor.
    static QCoro::Task<std::optional<QJsonObject>> findMonitor(QString investorId);
    // The owner's administrations, in administration order.
    static QCoro::Task<QList<QJsonObject>> loadAdministrations(QString investorId);
    // True when a users record holds this username (one read, as stored).
    static QCoro::Task<bool> usernameTaken(QString username);
};

// The pure rules of the owners' page.
namespace InvestorRules {

// An owner's main account: not an administration, not a founder account.
SEFTA_APP_EXPORT bool isMainAccount(const QJsonObject &user);
SEFTA_APP_EXPORT QList<QJsonObject> mainAccounts(const QList<QJsonObject> &users);
// An administration of this owner: role investor, isInvestorAdministration true, parentInvestorId (trimmed) = owner.
SEFTA_APP_EXPORT bool isAdministrationOf(const QJsonObject &user, const QString &investorId);
// Sorted by schoolName, else fullName, else "", in code-unit order.
SEFTA_APP_EXPORT QList<QJsonObject> sortedAdministrations(QList<QJsonObject> administrations);
// The role read as text is monitor.
SEFTA_APP_EXPORT bool isMonitor(const QJsonObject &user);
// The first monitor among the records.
SEFTA_APP_EXPORT std::optional<QJsonObject> firstMonitor(const QList<QJsonObject> &users);
// fullName, else name, else the fallback (the texts as stored).
SEFTA_APP_EXPORT QString displayName(const QJsonObject &user, const QString &fallback);
// The non-empty entries of a list value as texts (not a list: none).
SEFTA_APP_EXPORT QStringList textList(const QJsonValue &value);
// The card's lines: "عدد المدارس: n" (the owner's schools), "\nاسم المستخدم: u" and, with a monitor, "\nالمتابعة: فعالة".
SEFTA_APP_EXPORT QString cardSubtitle(const QJsonObject &investor, bool hasMonitor);

} // namespace InvestorRules
