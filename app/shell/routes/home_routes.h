#pragma once

#include "shell/sefta_routes.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>

#include <functional>

// What a home page gets from the sign-in gate: the signed-in profile (the page's only data input) and the sign-out that
// every home page offers (the caller asks for confirmation first; see SeftaSignOut).
struct SEFTA_APP_EXPORT SeftaHomeContext
{
    QJsonObject profile;
    std::function<QCoro::Task<>()> signOut;
};

// The home page of each role. A role whose home is not built yet opens the role's placeholder workspace page.
namespace SeftaHomeRoutes {

inline const SeftaPageRoute<SeftaHomeContext> superAdmin{"home.superAdmin"};
inline const SeftaPageRoute<SeftaHomeContext> investor{"home.investor"};
inline const SeftaPageRoute<SeftaHomeContext> founder{"home.founder"};
inline const SeftaPageRoute<SeftaHomeContext> monitor{"home.monitor"};
inline const SeftaPageRoute<SeftaHomeContext> inquiry{"home.inquiry"};
inline const SeftaPageRoute<SeftaHomeContext> examCommittee{"home.examCommittee"};
inline const SeftaPageRoute<SeftaHomeContext> teacher{"home.teacher"};
inline const SeftaPageRoute<SeftaHomeContext> manager{"home.manager"};
inline const SeftaPageRoute<SeftaHomeContext> student{"home.student"};
inline const SeftaPageRoute<SeftaHomeContext> contractor{"home.contractor"};
inline const SeftaPageRoute<SeftaHomeContext> driver{"home.driver"};

// The placeholder workspace of a role whose home is not built yet: the role, the signed-in user, sign-out and a notice
// that the workspace comes later.
struct PlaceholderArgs
{
    QString role;
    SeftaHomeContext context;
};
inline const SeftaPageRoute<PlaceholderArgs> placeholder{"home.placeholder"};

// The home route of a role as the profile names it ("admin", "manager", "teacher", …), or none.
SEFTA_APP_EXPORT const SeftaPageRoute<SeftaHomeContext> *forRole(const QString &role);

} // namespace SeftaHomeRoutes
