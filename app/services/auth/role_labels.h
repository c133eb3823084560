#pragma once

#include "core/sefta_export.h"

#include <QString>

// The Arabic name of an account's role, as the account lists and the placeholder workspace show it.
namespace SeftaRoleLabels {
// The label of a trimmed role; "حساب" for none, the role itself for one outside the table.
SEFTA_APP_EXPORT QString of(const QString &role);
} // namespace SeftaRoleLabels
