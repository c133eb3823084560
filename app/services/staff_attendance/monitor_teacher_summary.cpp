/*
 * Counts, for each school of a scope, the days its teachers are recorded present and absent. load
 * fetches the school documents, the teacher accounts and the attendance records in turn and hands
 * them to build, which awaits nothing and works from its arguments. build first lays down a zeroed
 * line per listed teacher, then adds the records to those lines, and sorts by name last, because
 * counting finds a line by its position in the list.
 */
#include "services/staff_attendance/monitor_teacher_summary.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"

#include <algorithm>

QString MonitorTeacherSummary::schoolName(const QString &schoolId) const
{
    return schoolNames.value(schoolId, noSchoolDocument);
}

MonitorTeacherSummary MonitorTeacherSummary::build(const QStringList &schoolIds, const QList<QJsonObject> &schools,
                                                   const QHash<QString, QList<StaffTeacher>> &teachers,
                                                   const QList<QJsonObject> &records)
{
    MonitorTeacherSummary s;
    s.schoolIds = schoolIds;
    for (const QJsonObject &school : schools) {
        const QString id = json::text(school.value(QLatin1String("_documentId"))).trimmed();
        if (id.isEmpty() || !schoolIds.contains(id))
            continue;
        const QString name = json::text(school.value(QLatin1String("name")));
        s.schoolNames.insert(id, name.isEmpty() ? unnamedSchool : name);
    }
    // Lets a record reach its teacher's line without searching the list. It gets the same school
    // keys as stats, and the positions stay right because lines are only appended until counting
    // ends.
    QHash<QString, QHash<QString, int>> index;  // school → teacher id → position in stats
    for (const QString &schoolId : schoolIds) {
        if (s.stats.contains(schoolId))
            continue;
        QList<StaffTeacherStats> list;
        QHash<QString, int> at;
        for (const StaffTeacher &t : teachers.value(schoolId)) {
            if (at.contains(t.id))
                continue;
            at.insert(t.id, int(list.size()));
            list << StaffTeacherStats{t.id, t.name, 0, 0};
        }
        // A school without teacher accounts still gets its empty list here, since the record loop
        // drops schools that are missing from stats.
        s.stats.insert(schoolId, list);
        index.insert(schoolId, at);
    }
    for (const QJsonObject &r : records) {
        const QString schoolId = json::text(r.value(QLatin1String("schoolId"))).trimmed();
        if (!s.stats.contains(schoolId))
            continue;
        const QString teacherId = json::text(r.value(QLatin1String("teacherId"))).trimmed();
        if (teacherId.isEmpty())
            continue;
        const QString status = json::text(r.value(QLatin1String("status"))).trimmed();
        if (status != QLatin1String("present") && status != QLatin1String("absent"))
            continue;
        QList<StaffTeacherStats> &list = s.stats[schoolId];
        QHash<QString, int> &at = index[schoolId];
        if (!at.contains(teacherId)) {
            const QString name = json::text(r.value(QLatin1String("teacherName"))).trimmed();
            at.insert(teacherId, int(list.size()));
            list << StaffTeacherStats{teacherId, name.isEmpty() ? unnamedTeacher : name, 0, 0};
        }
        // Taken after the possible append above, which may reallocate the list and would leave an
        // earlier reference dangling.
        StaffTeacherStats &stats = list[at.value(teacherId)];
        if (status == QLatin1String("present"))
            ++stats.present;
        else
            ++stats.absent;
    }
    // Teachers who share a name keep the order they were added in, so listed accounts come before
    // lines made from records.
    for (auto it = s.stats.begin(); it != s.stats.end(); ++it) {
        std::stable_sort(it->begin(), it->end(),
                         [](const StaffTeacherStats &a, const StaffTeacherStats &b) { return a.name < b.name; });
    }
    return s;
}

// Takes the ids by value because the coroutine suspends at its co_awaits and must still own them
// afterwards.
QCoro::Task<MonitorTeacherSummary> MonitorTeacherSummary::load(QStringList schoolIds)
{
    QList<QJsonObject> schools;
    if (!schoolIds.isEmpty()) {
        SeftaDocumentQuery query;
        query.documentIds = schoolIds;
        schools = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
    }
    QHash<QString, QList<StaffTeacher>> teachers;
    for (const QString &id : schoolIds) {
        if (teachers.contains(id))
            continue;
        const QList<StaffSchoolTeacher> accounts = co_await StaffTeachersService::schoolTeachers(id);
        teachers.insert(id, StaffTeachersService::monitorTeachers(accounts));
    }
    const QList<QJsonObject> records = co_await SeftaTeacherAttendanceService::recordsOf(schoolIds);
    co_return build(schoolIds, schools, teachers, records);
}
