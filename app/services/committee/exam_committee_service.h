#pragma once

#include "core/sefta_export.h"

#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

// The school scope of a committee as stored: the chosen schools expanded over their school groups (ids, no repeats)
// and the distinct non-empty names of those schools in the same order.
struct SEFTA_APP_EXPORT CommitteeSchoolScope
{
    QStringList schoolIds;
    QStringList schoolNames;
};

// One school a committee works on: its id and the name shown for it.
struct SEFTA_APP_EXPORT CommitteeSchoolOption
{
    QString id;
    QString name;
};

// A committee made by the system administrator: its account id and the scope the server stored.
struct SEFTA_APP_EXPORT CommitteeCreated
{
    QString uid;
    CommitteeSchoolScope scope;
};

// The exam committee's service. Committee accounts are users records with role "examCommittee"; the system
// administrator makes them and sets their schools through the server's procedures, which check the caller, expand
// the chosen schools over their groups and store the scope in one step (backend/sql/definitions/97_committee). The
// committee's on/off switch and its visibility to teachers are plain fields of its record that only the
// administrator may change (the server's guards on users records).
class SEFTA_APP_EXPORT ExamCommitteeService
{
public:
    static constexpr int kMinPasswordLength = 6;
    static inline const QString committeeRole = QStringLiteral("examCommittee");
    static inline const QString defaultName = QStringLiteral("اللجنة الامتحانية");

    // --- Pure rules -------------------------------------------------------------------------------------------------

    // The texts of a list value: each element's text (null gives "null"), trimmed; blanks and repeats dropped; order
    // of first occurrence kept. Anything that is not a list gives none.
    static QStringList stringList(const QJsonValue &value);
    // The profile's schoolIds (clean list), then its trimmed schoolId when not empty and not already there.
    static QStringList schoolIdsFromProfile(const QJsonObject &profile);
    // fullName, else name (as text), else "اللجنة الامتحانية".
    static QString committeeName(const QJsonObject &account);
    // Only the value false switches a committee off, or hides it from teachers.
    static bool isActive(const QJsonObject &account);
    static bool isShownToTeachers(const QJsonObject &account);
    // The committee accounts in the page's order: by fullName, else name, else "" (code-unit order, stable).
    static QList<QJsonObject> sortedAccounts(QList<QJsonObject> accounts);
    // The sign-in e-mail of a committee's username (trimmed, lower-cased): a plain e-mail address as it is; a name of
    // a-z, 0-9, ".", "_" and "-" with the internal domain; anything else (Arabic letters, spaces, other signs)
    // "exam.<microseconds>@<internal domain>". The committee always signs in with its username.
    static QString committeeAuthEmail(const QString &username);
    static bool isPlainEmail(const QString &text);

    // --- Backend ----------------------------------------------------------------------------------------------------

    // The signed-in user's id ("" when signed out).
    static QString currentUid();
    // The committee's schools with their names: the profile's schoolName for its schoolId, then its schoolNames
    // paired with its schoolIds by position, then each school still without a name read from its record (name, else
    // schoolName, else the id), one after another; sorted by name in code-unit order.
    static QCoro::Task<QList<CommitteeSchoolOption>> schoolOptionsForProfile(QJsonObject profile);
    // Every live school record, sorted by trimmed name, else schoolName, else "". The collection is read three times,
    // 120 ms apart, and the records of all reads kept (a record seen again replaces its earlier copy).
    static QCoro::Task<QList<QJsonObject>> loadAllSchools();
    // Makes the sign-in account and its committee record. Checks first (state errors, nothing made): the name, the
    // username, a password of at least 6 characters (all trimmed), and that no users record has the lower-cased
    // username. The server stores the scope of the chosen ids expanded over their groups.
    static QCoro::Task<CommitteeCreated> createCommitteeAccountForSchools(QString name, QString password, QStringList schoolIds,
                                                                         QString username);
    // Stores the committee's schools: the chosen ids (none keeps the account without a school) expanded over their
    // groups by the server. Answers the stored scope.
    static QCoro::Task<CommitteeSchoolScope> updateCommitteeSchoolScope(QString accountId, QStringList schoolIds);
    static QCoro::Task<> setTeacherPortalEnabled(QString accountId, bool enabled);
    static QCoro::Task<> setCommitteeActive(QString accountId, bool active);

    // The committees a teacher can reach, per school of the teacher: [{schoolId, schoolName, committeeNames,
    // committees: [{uid, name}]}] sorted by school name; only active committees shown to teachers count. The server
    // answers for the signed-in teacher only: another uid is refused, a blank one gives none.
    static QCoro::Task<QList<QJsonObject>> committeeLinksForTeacher(QString teacherUid);
    // Whether a committee is open to this teacher (one of the links above exists); a blank uid gives false. Each
    // listener that joins gets the answer of a fresh request (a change of the committees shows on the next listen).
    static LiveStream<bool> teacherCommitteeEnabled(QString teacherUid);

    // The live committee accounts (users with role "examCommittee"), for the system administrator.
    static LiveStream<QList<QJsonObject>> committeeAccounts();
    // The live number of monthly plan edit requests addressed to this committee that wait for an answer (status
    // "pending"); a blank uid gives 0 at once.
    static LiveStream<int> committeePendingUnlockCount(QString committeeUid);
    // Counts the pending requests among edit request records (pure part of the stream above).
    static int pendingUnlockCount(const QList<QJsonObject> &requests);
};
