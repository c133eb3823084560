#pragma once

#include "core/sefta_export.h"
#include "shell/routes/home_routes.h"

#include <QString>

class QWidget;

// The home page of a role: the page its home route opens once that role's area registers it, else the role's
// placeholder workspace (SeftaHomeRoutes::placeholder).
class SEFTA_APP_EXPORT SeftaRoleHomeRegistry
{
public:
    static bool hasHome(const QString &role);
    static QWidget *create(const QString &role, const SeftaHomeContext &context);
};
