#pragma once

#include "shell/sefta_routes.h"

#include <QSet>
#include <QString>

#include <optional>

// Pages of the sign-in area that other areas open.
namespace SeftaAuthRoutes {

struct AddAccountArgs
{
    // The roles that may be added (none: the signed-in account's rule decides).
    std::optional<QSet<QString>> roles;
};

// The sign-in page in add-account mode: another saved account is signed in beside the current one.
inline const SeftaPageRoute<AddAccountArgs> addAccount{"auth.addAccount"};

} // namespace SeftaAuthRoutes
