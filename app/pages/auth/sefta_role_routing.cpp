#include "pages/auth/sefta_role_routing.h"

#include "services/auth/user_record.h"
#include "core/json_values.h"

#include <QHash>

QString SeftaRoleRouting::text(const QJsonObject &profile, const QString &key)
{
    return json::text(profile.value(key)).trimmed();
}

bool SeftaRoleRouting::isPresent(const QJsonObject &profile, const QString &key)
{
    const QJsonValue value = profile.value(key);
    return !value.isUndefined() && !value.isNull();
}

QString SeftaRoleRouting::firstPresent(const QJsonObject &profile, const QString &first, const QString &second)
{
    if (isPresent(profile, first))
        return text(profile, first);
    return text(profile, second);
}

bool SeftaRoleRouting::isFounderProfile(const QJsonObject &profile)
{
    static const QString founder = QStringLiteral("founder");
    return text(profile, QStringLiteral("role")) == founder ||
           firstPresent(profile, QStringLiteral("appRole"), QStringLiteral("accountType")) == founder ||
           UserRecord::fromJson(profile).isFounder();
}

QJsonObject SeftaRoleRouting::forGate(const QJsonObject &profile)
{
    if (!isFounderProfile(profile))
        return profile;
    QJsonObject copy = profile;
    copy.insert(QStringLiteral("appRole"), QStringLiteral("founder"));
    copy.insert(QStringLiteral("accountType"), QStringLiteral("founder"));
    copy.insert(QStringLiteral("isFounder"), true);
    copy.insert(QStringLiteral("readOnly"), true);
    return copy;
}

QString SeftaRoleRouting::resolvedRole(const QJsonObject &profile)
{
    if (isFounderProfile(profile))
        return QStringLiteral("founder");
    const QString refined = firstPresent(profile, QStringLiteral("accountType"), QStringLiteral("appRole"));
    if (refined == QLatin1String("inquiry") || refined == QLatin1String("examCommittee"))
        return refined;
    if (UserRecord::fromJson(profile).isCommitteeAccount())
        return QStringLiteral("examCommittee");
    return text(profile, QStringLiteral("role"));
}

SeftaRoleRouting::Route SeftaRoleRouting::route(const QJsonObject &profile)
{
    Route r;
    r.role = resolvedRole(profile);
    if (UserRecord::fromJson(profile).mustChangePassword()) {
        r.screen = Screen::ChangePassword;
        return r;
    }
    if (r.role.isEmpty()) {
        r.screen = Screen::EmptyRole;
        return r;
    }
    if (r.role == QLatin1String("student")) {
        r.screen = Screen::StudentLockCheck;
        r.backGuard = true;  // around the student home only; the locked screen is not guarded
        return r;
    }
    if (r.role == QLatin1String("contractor") || r.role == QLatin1String("driver")) {
        r.screen = Screen::Home;
        return r;
    }
    if (knownRoles().contains(r.role)) {
        r.screen = Screen::Home;
        r.backGuard = true;
        return r;
    }
    r.screen = Screen::NoAccess;
    return r;
}

const QStringList &SeftaRoleRouting::knownRoles()
{
    static const QStringList roles = {
        QStringLiteral("superAdmin"), QStringLiteral("investor"), QStringLiteral("founder"),
        QStringLiteral("monitor"),    QStringLiteral("inquiry"),  QStringLiteral("examCommittee"),
        QStringLiteral("teacher"),    QStringLiteral("manager"),  QStringLiteral("student"),
        QStringLiteral("contractor"), QStringLiteral("driver"),
    };
    return roles;
}

QString SeftaRoleRouting::homePageName(const QString &role)
{
    static const QHash<QString, QString> names = {
        {QStringLiteral("superAdmin"), QStringLiteral("SystemAdminHomePage")},
        {QStringLiteral("investor"), QStringLiteral("InvestorHomePage")},
        {QStringLiteral("founder"), QStringLiteral("FounderHomePage")},
        {QStringLiteral("monitor"), QStringLiteral("MonitorHomePage")},
        {QStringLiteral("inquiry"), QStringLiteral("InquiryHomePage")},
        {QStringLiteral("examCommittee"), QStringLiteral("ExamCommitteeHomePage")},
        {QStringLiteral("teacher"), QStringLiteral("TeacherHomePage")},
        {QStringLiteral("manager"), QStringLiteral("ManagerHomePage")},
        {QStringLiteral("student"), QStringLiteral("StudentHomeConnected")},
        {QStringLiteral("contractor"), QStringLiteral("ContractorHomePage")},
        {QStringLiteral("driver"), QStringLiteral("DriverHomePage")},
    };
    return names.value(role);
}

