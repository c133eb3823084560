#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QStringList>

// The school ids a profile covers: schoolIds (in order), then schoolId, then the schoolId of each
// assignment, each once, in the order first seen. Empty texts are skipped; ids are not trimmed
// (" A" and "A" are different ids).
struct SEFTA_APP_EXPORT ProfileSchoolScope {
    static QStringList ids(const QJsonObject &profile);
};
