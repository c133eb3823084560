#include "services/schools/linked_schools_service.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

// An insertion-ordered set of ids.
class IdSet
{
public:
    void add(const QString &id)
    {
        if (!id.isEmpty() && !m_seen.contains(id)) {
            m_seen.insert(id);
            m_ids << id;
        }
    }
    void add(const QStringList &ids)
    {
        for (const QString &id : ids)
            add(id);
    }
    void clear()
    {
        m_seen.clear();
        m_ids.clear();
    }
    const QStringList &list() const { return m_ids; }

private:
    QSet<QString> m_seen;
    QStringList m_ids;
};

LinkedSchoolGroup groupOfAnswer(const QJsonValue &answer, const QString &fallbackRoot)
{
    const QJsonObject o = answer.toObject();
    LinkedSchoolGroup group;
    group.rootId = o.value(QLatin1StringView("rootId")).toString(fallbackRoot);
    group.rootName = o.value(QLatin1StringView("rootName")).toString();
    group.schoolIds = LinkedSchoolsService::stringList(o.value(QLatin1StringView("schoolIds")));
    return group;
}

// The records read so far, so that one operation reads each record at most once.
class CachedLookup
{
public:
    QCoro::Task<> fetch(const QString &id)
    {
        if (id.isEmpty() || m_records.contains(id))
            co_return;
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QString(SchoolField::collection), id);
        m_records.insert(id, doc);
    }
    LinkedSchoolsService::Lookup lookup() const
    {
        return [this](const QString &id) { return m_records.value(id); };
    }
    std::optional<QJsonObject> record(const QString &id) const { return m_records.value(id); }

private:
    QHash<QString, std::optional<QJsonObject>> m_records;
};

} // namespace

QStringList LinkedSchoolsService::stringList(const QJsonValue &value)
{
    IdSet out;
    if (!value.isArray())
        return {};
    for (const QJsonValue &v : value.toArray())
        out.add(json::text(v).trimmed());
    return out.list();
}

QString LinkedSchoolsService::schoolNameFromData(const QJsonObject &school)
{
    return SchoolRecord::label(school);
}

QString LinkedSchoolsService::rootIdOf(const QJsonObject &school)
{
    return json::text(school.value(SchoolField::linkedSchoolRootId)).trimmed();
}

QStringList LinkedSchoolsService::linkedSchoolIdsIn(const QString &schoolId, const Lookup &lookup)
{
    const QString id = schoolId.trimmed();
    if (id.isEmpty())
        return {};
    const QJsonObject school = lookup(id).value_or(QJsonObject());
    const QString rootId = rootIdOf(school);
    IdSet set;
    if (!rootId.isEmpty() && rootId != id) {
        const std::optional<QJsonObject> root = lookup(rootId);
        if (!root) {
            // The root cannot be read: it is gone, or the caller may not read it (a member's own record carries the
            // same list as every other member). The school's own list stands, without the root it names.
            for (const QString &member : stringList(school.value(SchoolField::linkedSchoolIds)))
                if (member != rootId)
                    set.add(member);
            set.add(id);
            return set.list();
        }
        const QStringList rootList = stringList(root->value(SchoolField::linkedSchoolIds));
        if (!rootList.isEmpty()) {
            set.add(rootList);
            set.add(id);
            set.add(rootId);
            return set.list();
        }
    }
    set.add(stringList(school.value(SchoolField::linkedSchoolIds)));
    set.add(id);
    return set.list();
}

QStringList LinkedSchoolsService::expandSchoolIdsIn(const QStringList &schoolIds, const Lookup &lookup)
{
    IdSet set;
    for (const QString &raw : schoolIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty())
            continue;
        set.add(linkedSchoolIdsIn(id, lookup));
    }
    return set.list();
}

LinkedSchoolGroup LinkedSchoolsService::groupDetailsIn(const QString &schoolId, const Lookup &lookup)
{
    LinkedSchoolGroup group;
    const QString id = schoolId.trimmed();
    if (id.isEmpty())
        return group;
    const QJsonObject school = lookup(id).value_or(QJsonObject());
    QString rootId = rootIdOf(school);
    std::optional<QJsonObject> root;
    bool dissolved = false;
    if (!rootId.isEmpty() && rootId != id) {
        root = lookup(rootId);
        dissolved = !root.has_value();
    }
    if (!root) {
        // In no group, its own root, or a root that is gone: the school is the root of its own group.
        rootId = id;
        root = school;
    }
    group.rootId = rootId;
    group.rootName = schoolNameFromData(*root);
    IdSet set;
    // A dissolved group's members are not the school's group any more, whatever its own list still says.
    const QStringList rootList = dissolved ? QStringList() : stringList(root->value(SchoolField::linkedSchoolIds));
    if (rootList.isEmpty())
        set.add(rootId);
    set.add(rootList);
    set.add(id);
    set.add(rootId);
    group.schoolIds = set.list();
    return group;
}

bool LinkedSchoolsService::belongsToAnotherGroup(const QJsonObject &school, const QString &rootId, const Lookup &lookup)
{
    const QString own = rootIdOf(school);
    return !own.isEmpty() && own != rootId && lookup(own).has_value();
}

QCoro::Task<QStringList> LinkedSchoolsService::linkedSchoolIdsFor(QString schoolId)
{
    const QString id = schoolId.trimmed();
    if (id.isEmpty())
        co_return QStringList();
    CachedLookup cache;
    co_await cache.fetch(id);
    const QString rootId = rootIdOf(cache.record(id).value_or(QJsonObject()));
    if (!rootId.isEmpty() && rootId != id)
        co_await cache.fetch(rootId);
    co_return linkedSchoolIdsIn(id, cache.lookup());
}

QCoro::Task<QStringList> LinkedSchoolsService::expandSchoolIds(QStringList schoolIds)
{
    IdSet set;
    for (const QString &raw : schoolIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty())
            continue;
        const QStringList group = co_await linkedSchoolIdsFor(id);
        set.add(group);
    }
    co_return set.list();
}

QCoro::Task<LinkedSchoolGroup> LinkedSchoolsService::groupDetailsFor(QString schoolId)
{
    const QString id = schoolId.trimmed();
    if (id.isEmpty())
        co_return LinkedSchoolGroup();
    CachedLookup cache;
    co_await cache.fetch(id);
    const QString rootId = rootIdOf(cache.record(id).value_or(QJsonObject()));
    if (!rootId.isEmpty() && rootId != id)
        co_await cache.fetch(rootId);
    co_return groupDetailsIn(id, cache.lookup());
}

QCoro::Task<LinkedSchoolGroup> LinkedSchoolsService::saveGroup(QString schoolId, LinkedSchoolGroup read, QStringList chosenIds)
{
    const SeftaListChanges change = SeftaListChanges::between(read.schoolIds, chosenIds);
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}, {QStringLiteral("p_root_read"), read.rootId},
                             {QStringLiteral("p_add"), QJsonArray::fromStringList(change.add)},
                             {QStringLiteral("p_remove"), QJsonArray::fromStringList(change.remove)}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_save_school_group_v2"), params);
    co_return groupOfAnswer(answer, schoolId.trimmed());
}

QCoro::Task<> LinkedSchoolsService::detachSchool(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_detach_school_v1"), params);
}
