/*
 * Derives a monitor's scope from its profile and filters school records by it. The text getters
 * read the profile through json::text and fall back to fixed wording; scopeIds chooses between the
 * owner's ids and the profile's, and its result is meant for visibleSchools, which shares the id
 * rule and the name order of ManagerSchoolScope.
 */
#include "pages/monitor_home/monitor_school_scope.h"

#include "core/json_values.h"
#include "widgets/home/manager_school_scope.h"

#include <QJsonArray>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// Returns the value of the first key that has text, so the order of the keys is their priority.
QString firstText(const QJsonObject &o, std::initializer_list<const char *> keys, const QString &fallback)
{
    for (const char *key : keys) {
        const QString value = textOf(o, key);
        if (!value.isEmpty())
            return value;
    }
    return fallback;
}

} // namespace

QString MonitorSchoolScope::investorKey() const
{
    const QString own = textOf(m_profile, "monitorInvestorId").trimmed();
    // The own key is trimmed before the test, so one made of spaces also falls back to
    // parentInvestorId.
    return own.isEmpty() ? textOf(m_profile, "parentInvestorId").trimmed() : own;
}

QStringList MonitorSchoolScope::schoolIds() const
{
    QStringList ids;
    const QJsonValue list = m_profile.value(QLatin1String("schoolIds"));
    if (!list.isArray())
        return ids;
    for (const QJsonValue &entry : list.toArray()) {
        const QString id = json::text(entry).trimmed();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

QString MonitorSchoolScope::displayName() const
{
    return firstText(m_profile, {"fullName", "name"}, defaultName);
}

QString MonitorSchoolScope::ownerName() const
{
    return firstText(m_profile, {"monitorInvestorName"}, defaultOwnerName);
}

QString MonitorSchoolScope::headerSubtitle() const
{
    return QStringLiteral("متابعة: ") + ownerName() + QStringLiteral(" • قراءة ومتابعة فقط");
}

QStringList MonitorSchoolScope::scopeIds(const std::optional<QStringList> &ownerSchoolIds) const
{
    // An empty owner list counts as unknown: owner ids none and profile ids A give A.
    if (ownerSchoolIds && !ownerSchoolIds->isEmpty())
        return *ownerSchoolIds;
    return schoolIds();
}

QList<QJsonObject> MonitorSchoolScope::visibleSchools(const QList<QJsonObject> &schools, const QStringList &scopeIds)
{
    QList<QJsonObject> kept;
    for (const QJsonObject &school : schools) {
        // Walks the records, not the ids, so an id repeated in the scope does not repeat its
        // school.
        if (scopeIds.contains(ManagerSchoolScope::schoolId(school)))
            kept << school;
    }
    return ManagerSchoolScope::sortedByName(kept);
}

QString MonitorSchoolScope::schoolName(const QJsonObject &school)
{
    const QString name = textOf(school, "name");
    return name.isEmpty() ? unnamedSchool : name;
}
