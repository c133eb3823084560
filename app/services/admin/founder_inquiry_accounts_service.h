#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The system administrator's founder and reception (inquiry) accounts.
//
// A founder is an owner account (role "investor") with the founder marks (appRole and accountType "founder",
// isFounder true) and readOnly true; a reception account is a follow-up account (role "monitor") with accountType and
// appRole "inquiry", tied straight to its schools (monitorScopeType "directSchools", no owner links). Both are made by
// the server in one step (create-user-account: the sign-in account with the typed password and the profile; no
// document keeps the password). Their schools change by additions and removals the server applies to the stored
// lists, for the administrator only. The passes that bring stored records of earlier forms into the present one run on the
// server, for the administrator only.
enum class OversightAccountKind { Founder, Inquiry };

namespace OversightAccountRules {

// A list value gives the text of each entry, trimmed, empty entries dropped; any other value gives none.
SEFTA_APP_EXPORT QStringList stringList(const QJsonValue &value);
// The founder test of the sign-in gate: role "founder", or appRole (accountType when appRole is missing) "founder",
// or isFounder true.
SEFTA_APP_EXPORT bool isFounder(const QJsonObject &user);
// The school's name on these pages. Founders: name, else schoolName, else "مدرسة", trimmed; empty gives "مدرسة".
// Reception: name, else schoolName, else "مدرسة", trimmed (a name of blanks only gives an empty text).
SEFTA_APP_EXPORT QString schoolName(OversightAccountKind kind, const QJsonObject &school);
// The school list of the pages, in plain character order. Founders: by name, else schoolName, else empty text (as
// stored); reception: by schoolName() above.
SEFTA_APP_EXPORT QList<QJsonObject> sortedSchools(OversightAccountKind kind, QList<QJsonObject> schools);
// The listed accounts, in plain character order. Founders: the live records that pass the founder test, by fullName,
// else name; reception: the live records, by fullName.
SEFTA_APP_EXPORT QList<QJsonObject> accountsForList(OversightAccountKind kind, const QList<QJsonObject> &users);
// The school keys of a record with the chosen ids (in the choice's order): schoolIds, schoolNames (the names of the
// chosen listed schools in the list's order; ids naming no listed school have none), and schoolId/schoolName (the one
// school when exactly one id was chosen, else empty texts).
SEFTA_APP_EXPORT QJsonObject schoolFields(OversightAccountKind kind, const QStringList &chosenIds, const QList<QJsonObject> &sortedSchools);
// The profile of a new account (without uid and e-mail, which the server sets): the name, the username (trimmed and
// lower-cased), the marks of its kind and the school keys.
SEFTA_APP_EXPORT QJsonObject newProfile(OversightAccountKind kind, const QString &name, const QString &username,
                                        const QJsonObject &schoolKeys);
// The card subtitle: founders: username, "<n> مدارس" and the school names joined by " • "; reception: the username
// and the names, or "لا توجد مدارس مرتبطة". Blank lines are dropped.
SEFTA_APP_EXPORT QString cardSubtitle(OversightAccountKind kind, const QJsonObject &user);

} // namespace OversightAccountRules

class SEFTA_APP_EXPORT FounderInquiryAccountsService
{
public:
    // The server's pass for the kind (founders into the founder form; reception records of role "inquiry" into the
    // present form). Answers the number of records rewritten.
    static QCoro::Task<int> bringIntoPresentForm(OversightAccountKind kind);
    // Every schools document, sorted for the kind.
    static QCoro::Task<QList<QJsonObject>> loadSchools(OversightAccountKind kind);
    // The whole creation after the dialogs: a taken username is refused ("اسم المستخدم مستخدم سابقاً"), the school
    // list is read again for the names, and the server makes the account with its profile. Answers the new uid.
    static QCoro::Task<QString> createAccount(OversightAccountKind kind, QString name, QString username, QString password,
                                              QStringList schoolIds);
    // The change of an account's schools from the ones its card read (readIds) to the chosen ones: the schools added
    // and removed, applied by the server to the lists as stored under the record's lock (a school another
    // administrator linked or unlinked meanwhile keeps that change); the names and the single school follow on the
    // server (founders stay read-only). Answers whether anything was written (false for a retry).
    static QCoro::Task<bool> setSchools(QString documentId, QStringList readIds, QStringList chosenIds);
};
