#include "services/transport/transport_profile.h"

#include "core/json_values.h"

#include <QJsonArray>

QString TransportProfile::text(const QJsonObject &map, const QString &key)
{
    const QJsonValue v = map.value(key);
    return v.isString() || v.isDouble() ? json::text(v) : QString();
}

QString TransportProfile::firstText(const QJsonObject &map, const QStringList &keys, const QString &fallback)
{
    for (const QString &key : keys) {
        const QString t = text(map, key).trimmed();
        if (!t.isEmpty())
            return t;
    }
    return fallback;
}

QStringList TransportProfile::linkedSchools(const QJsonObject &profile)
{
    QStringList ids;
    const QJsonValue list = profile.value(QStringLiteral("schoolIds"));
    if (list.isArray()) {
        for (const QJsonValue &v : list.toArray()) {
            const QString id = v.isString() || v.isDouble() ? json::text(v).trimmed() : QString();
            if (!id.isEmpty() && !ids.contains(id))
                ids << id;
        }
    }
    if (ids.isEmpty()) {
        const QString single = text(profile, QStringLiteral("schoolId")).trimmed();
        if (!single.isEmpty())
            ids << single;
    }
    return ids;
}

QString TransportProfile::currentSchool(const QJsonObject &profile)
{
    const QString own = text(profile, QStringLiteral("schoolId")).trimmed();
    const QStringList linked = linkedSchools(profile);
    if (!linked.isEmpty() && !linked.contains(own))
        return linked.first();
    return own;
}

QString TransportProfile::joined(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &p : parts) {
        if (!p.trimmed().isEmpty())
            kept << p.trimmed();
    }
    return kept.join(separator);
}
