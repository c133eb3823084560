/*
 * Asks the server to bring the calling monitor's schools in line with the owner's and reads the
 * JSON answer into a plain struct. The call sends no parameters, and a field missing from the
 * answer leaves false or an empty list.
 */
#include "services/oversight/monitor_scope_service.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"

#include <QJsonArray>

namespace {

// A value that is not an array gives an empty list, since toArray() then has no entries.
QStringList texts(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &entry : value.toArray()) {
        const QString text = json::text(entry).trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

} // namespace

MonitorOwnerScope MonitorOwnerScope::fromJson(const QJsonObject &answer)
{
    MonitorOwnerScope scope;
    scope.hasOwner = answer.value(QLatin1String("hasOwner")).toBool();
    scope.ownerFound = answer.value(QLatin1String("ownerFound")).toBool();
    scope.ownerSchoolIds = texts(answer.value(QLatin1String("schoolIds")));
    scope.ownerSchoolNames = texts(answer.value(QLatin1String("schoolNames")));
    scope.updated = answer.value(QLatin1String("updated")).toBool();
    return scope;
}

QCoro::Task<MonitorOwnerScope> MonitorScopeService::syncOwnerScope()
{
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, QJsonObject{});
    co_return MonitorOwnerScope::fromJson(answer.toObject());
}
