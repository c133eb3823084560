/*
 * Builds a release from a JSON record without rejecting anything, so a caller must ask
 * isComplete() before relying on the version or the address.
 */
#include "services/updates/sefta_release.h"

#include "core/json_values.h"

SeftaRelease SeftaRelease::fromMap(const QJsonObject &map)
{
    SeftaRelease r;
    r.version = json::text(map.value(QStringLiteral("version"))).trimmed();
    r.downloadUrl = json::text(map.value(QStringLiteral("downloadUrl"))).trimmed();
    r.notes = json::text(map.value(QStringLiteral("notes"))).trimmed();
    const QJsonValue mandatory = map.value(QStringLiteral("mandatory"));
    r.mandatory = mandatory.isBool() && mandatory.toBool();
    return r;
}
