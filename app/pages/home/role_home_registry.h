#pragma once

#include "sefta_app.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>

// What a home page gets from the sign-in gate: the signed-in profile (the page's only data input) and the sign-out that
// every home page offers (the caller asks for confirmation first; see SeftaSignOut).
struct SEFTA_APP_EXPORT SeftaHomeContext
{
    QJsonObject profile;
    std::function<QCoro::Task<>()> signOut;
};

// The home pages of the roles. Each role's subsystem registers the factory of its home page here when it is part of the
// program; until then the gate opens RoleWorkspacePlaceholderPage for that role.
class SEFTA_APP_EXPORT SeftaRoleHomeRegistry
{
public:
    using Factory = std::function<QWidget *(const SeftaHomeContext &context)>;

    // Registers (or, with an empty factory, removes) the home page of a role.
    static void setFactory(const QString &role, Factory factory);
    static bool hasFactory(const QString &role);
    // The home page of the role: the registered one, else the placeholder.
    static QWidget *create(const QString &role, const SeftaHomeContext &context);
};
