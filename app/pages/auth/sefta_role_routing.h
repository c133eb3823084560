#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QString>

// How the sign-in gate reads a signed-in profile: who is a founder, which role a profile is routed by, and what the gate
// shows for it. Keys whose value is null count as missing; texts are taken as their text form and trimmed. Role names are
// compared exactly (case-sensitive).
class SEFTA_APP_EXPORT SeftaRoleRouting
{
public:
    // The text form of a profile value, trimmed; empty when missing or null.
    static QString text(const QJsonObject &profile, const QString &key);
    // Whether the key is present with a non-null value.
    static bool isPresent(const QJsonObject &profile, const QString &key);
    // The trimmed text of the first present key of the two (a present but empty first key hides the second).
    static QString firstPresent(const QJsonObject &profile, const QString &first, const QString &second);

    // True when the trimmed role is "founder", or the first present of appRole and accountType is "founder", or
    // isFounder is the boolean true.
    static bool isFounderProfile(const QJsonObject &profile);
    // A founder profile is handed on with appRole/accountType "founder", isFounder and readOnly true; any other as it is.
    static QJsonObject forGate(const QJsonObject &profile);
    // The role the gate routes by: "founder" for founders; "inquiry"/"examCommittee" from the first present of
    // accountType and appRole; "examCommittee" when committeeAccount is the boolean true; else the trimmed role.
    static QString resolvedRole(const QJsonObject &profile);

    enum class Screen {
        ChangePassword,   // mustChangePassword is the boolean true (wins over everything)
        EmptyRole,        // no role yet: the gate waits and loads again
        Home,             // the home page of a known role
        StudentLockCheck, // a student: the lock check decides between the locked screen and the student home
        NoAccess,         // a role outside the table
    };
    struct Route
    {
        Screen screen = Screen::EmptyRole;
        QString role;            // the resolved role
        bool backGuard = false;  // the home page asks before the program closes
    };
    static Route route(const QJsonObject &profile);

    // The eleven roles, in the order of the routing table.
    static const QStringList &knownRoles();
    // The class name of the home page of a known role ("" for others).
    static QString homePageName(const QString &role);
};
