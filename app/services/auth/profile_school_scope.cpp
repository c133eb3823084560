#include "services/auth/profile_school_scope.h"

#include "core/json_values.h"

#include <QJsonArray>
#include <QSet>

QStringList ProfileSchoolScope::ids(const QJsonObject &profile)
{
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QJsonValue &v) {
        const QString id = json::text(v);
        if (id.isEmpty() || seen.contains(id))
            return;
        seen.insert(id);
        out.append(id);
    };

    const QJsonValue schoolIds = profile.value(QStringLiteral("schoolIds"));
    if (schoolIds.isArray()) {
        for (const QJsonValue &v : schoolIds.toArray())
            add(v);
    }
    add(profile.value(QStringLiteral("schoolId")));
    const QJsonValue assignments = profile.value(QStringLiteral("assignments"));
    if (assignments.isArray()) {
        for (const QJsonValue &a : assignments.toArray()) {
            if (a.isObject())
                add(a.toObject().value(QStringLiteral("schoolId")));
        }
    }
    return out;
}
