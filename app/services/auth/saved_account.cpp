#include "services/auth/saved_account.h"

#include "core/json_values.h"

QJsonObject SavedAccount::toJson() const
{
    // QJsonObject orders its keys itself; encode() of AccountManager writes them in the stored order.
    return QJsonObject{{QStringLiteral("uid"), uid},           {QStringLiteral("username"), username},
                       {QStringLiteral("password"), password}, {QStringLiteral("fullName"), fullName},
                       {QStringLiteral("role"), role},         {QStringLiteral("schoolName"), schoolName}};
}

SavedAccount SavedAccount::fromJson(const QJsonObject &map)
{
    const auto field = [&map](const char *key) { return json::text(map.value(QLatin1String(key))); };
    return SavedAccount{field("uid"), field("username"), field("password"), field("fullName"), field("role"), field("schoolName")};
}

bool SavedAccount::matches(const SavedAccount &other) const
{
    // Two entries without a uid are not the same account for that alone.
    return (!uid.isEmpty() && uid == other.uid) || username.toLower() == other.username.toLower();
}

const QSet<QString> &AccountRolePolicy::allRoles()
{
    static const QSet<QString> roles{SeftaRoles::manager, SeftaRoles::teacher,   SeftaRoles::student,
                                     SeftaRoles::investor, SeftaRoles::examCommittee, SeftaRoles::monitor,
                                     SeftaRoles::founder,  SeftaRoles::inquiry,   SeftaRoles::superAdmin,
                                     SeftaRoles::driver,   SeftaRoles::contractor};
    return roles;
}

const QSet<QString> &AccountRolePolicy::schoolRoles()
{
    static const QSet<QString> roles = [] {
        QSet<QString> r = allRoles();
        r.remove(SeftaRoles::driver);
        r.remove(SeftaRoles::contractor);
        return r;
    }();
    return roles;
}

QSet<QString> AccountRolePolicy::resolve(const std::optional<QSet<QString>> &requested)
{
    if (!requested)
        return schoolRoles();
    if (requested->contains(allRoles()))
        return allRoles();
    if (!requested->isEmpty()) {
        bool transportOnly = true;
        for (const QString &r : *requested)
            transportOnly = transportOnly && (r == SeftaRoles::driver || r == SeftaRoles::contractor);
        if (transportOnly)
            return *requested;
    }
    return schoolRoles();
}
