/*
 * Builds the choices a manager picks from, turns the picks into one server call, and reads the
 * sent notices back. The item functions work on records already loaded; sectionItems makes the
 * section keys that matchesSelectedSection takes apart, so both must keep the same key form.
 * sendNotice, loadHistory and updateNotice reach the server only through the Backend handed to
 * them. The delivery release is a separate step that sendNotice does not start, and its failure
 * goes only to the log.
 */
#include "services/notices/manager_notices.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace ManagerNotices {

namespace {

QString trimmed(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

QString plain(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A section named with the unknownSection text counts as none, just like a blank or missing name;
// the sectionId is not looked at.
bool noSection(const QJsonObject &student)
{
    const QString name = trimmed(student, "sectionName");
    return name.isEmpty() || name == unknownSection;
}

void sortByLabel(QList<Item> &items)
{
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.label < b.label; });
}

QString orNull(const std::optional<QString> &v)
{
    return v ? *v : QStringLiteral("null");
}

} // namespace

QString targetName(Target target)
{
    return target == Target::OneStudent ? QStringLiteral("oneStudent") : QStringLiteral("allStudents");
}

QList<Item> schoolItems(const QList<QJsonObject> &schools, const QStringList &allowedIds)
{
    QList<Item> out;
    for (const QJsonObject &s : schools) {
        const QString id = plain(s, "_documentId");
        if (allowedIds.contains(id))
            out.append({id, plain(s, "name")});
    }
    sortByLabel(out);
    return out;
}

QList<Item> gradeItems(const QList<QJsonObject> &students)
{
    QSet<QString> seen;
    QList<Item> out;
    for (const QJsonObject &s : students) {
        const QString g = trimmed(s, "gradeName");
        if (!g.isEmpty() && !seen.contains(g)) {
            seen.insert(g);
            out.append({g, g});
        }
    }
    sortByLabel(out);
    return out;
}

QList<Item> sectionItems(const QList<QJsonObject> &students)
{
    QSet<QString> seen;
    QList<Item> rest;
    bool anyWithout = false;
    for (const QJsonObject &s : students) {
        if (noSection(s)) {
            anyWithout = true;
            continue;
        }
        const QString name = trimmed(s, "sectionName");
        // The id comes before the name because the name may hold colons itself. Sections with the
        // same name and different ids stay separate.
        const QString key = QStringLiteral("section:") + trimmed(s, "sectionId") + QLatin1Char(':') + name;
        if (!seen.contains(key)) {
            seen.insert(key);
            rest.append({key, name});
        }
    }
    // Added before the sort so that it takes its place by label; the whole-grade choice goes in
    // after the sort and so stays first.
    if (anyWithout)
        rest.append({noSectionKey, noSectionLabel});
    sortByLabel(rest);
    rest.prepend({allGradeKey, allGradeLabel});
    return rest;
}

bool matchesSelectedSection(const QJsonObject &student, const QString &key)
{
    if (key.isEmpty() || key == allGradeKey)
        return true;
    if (key == noSectionKey)
        return noSection(student);
    // A key of an unknown form lets the student through; MonitorNotices::matchesDestination
    // screens such keys out before it calls this.
    if (!key.startsWith(QLatin1String("section:")))
        return true;
    const QStringList parts = key.split(QLatin1Char(':'));
    const QString id = parts.size() >= 2 ? parts[1] : QString();
    // Everything after the second colon is the name: section:12:A:B splits into four parts, giving
    // id 12 and name A:B.
    const QString name = parts.size() >= 3 ? parts.mid(2).join(QLatin1Char(':')) : QString();
    // With an id the name plays no part, so a student whose record spells the section name
    // differently still matches. The name decides only for keys such as section::A.
    if (!id.isEmpty())
        return id == trimmed(student, "sectionId");
    if (!name.isEmpty())
        return name == trimmed(student, "sectionName");
    return false;
}

QList<Item> studentItems(const QList<QJsonObject> &students, const QString &key)
{
    QList<Item> out;
    for (const QJsonObject &s : students)
        if (matchesSelectedSection(s, key))
            out.append({plain(s, "_documentId"), plain(s, "fullName")});
    sortByLabel(out);
    return out;
}

QString eventId(const QString &uid, qint64 micros)
{
    return QStringLiteral("sefta_managerNotice_") + uid + QLatin1Char('_') + QString::number(micros);
}

QString Send::key() const
{
    return QStringList{title, message, schoolIds.join(QLatin1Char(',')), orNull(grade), orNull(sectionKey), orNull(studentId),
                       targetName(target)}
        .join(QLatin1Char('|'));
}

// An id outside the page's list rejects the whole send instead of being dropped: with page schools
// 1 and 2, a student of school 3 gives none. A student with a blank schoolId falls to the selected
// school, then to the whole page list. For all students, both student and selectedSchool are
// ignored.
std::optional<QStringList> sendSchools(Target target, const QStringList &pageSchools, const std::optional<QJsonObject> &student,
                                       const std::optional<QString> &selectedSchool)
{
    QStringList ids;
    if (target == Target::OneStudent) {
        const QString own = student ? trimmed(*student, "schoolId") : QString();
        if (!own.isEmpty())
            ids = {own};
        else if (selectedSchool && !selectedSchool->isEmpty())
            ids = {*selectedSchool};
        else
            ids = pageSchools;
    } else {
        ids = pageSchools;
    }
    if (ids.isEmpty())
        return std::nullopt;
    for (const QString &id : ids)
        if (!pageSchools.contains(id))
            return std::nullopt;
    return ids;
}

QString HistoryRow::subtitle() const
{
    return (withdrawn ? QStringLiteral("مسحوب") : body) + QStringLiteral("\nحُفظ لـ ") + QString::number(recipientCount) +
           QStringLiteral(" طالب — قرأه ") + QString::number(readCount) + QStringLiteral("\nالبوش: ") + pushState;
}

std::optional<QList<HistoryRow>> historyRows(const QJsonValue &answer)
{
    // An empty list is a valid answer with no rows; none is kept for an answer that is no list,
    // and loadHistory turns that into an error.
    if (!answer.isArray())
        return std::nullopt;
    QList<HistoryRow> rows;
    for (const QJsonValue &v : answer.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        HistoryRow r;
        r.eventId = plain(o, "eventId");
        r.title = plain(o, "originalTitle");
        r.body = plain(o, "body");
        r.recipientCount = int(json::toNumber(o.value(QStringLiteral("recipientCount"))));
        r.readCount = int(json::toNumber(o.value(QStringLiteral("readCount"))));
        const QJsonValue push = o.value(QStringLiteral("pushState"));
        r.pushState = (push.isUndefined() || push.isNull()) ? QStringLiteral("غير مؤكد") : json::text(push);
        r.withdrawn = o.value(QStringLiteral("_deleted")).toBool(false);
        rows.append(r);
    }
    return rows;
}

namespace {

// Takes the event by value so that the text lives in the coroutine frame while the call is
// pending. The catch takes everything because no caller awaits the task to receive an exception.
QCoro::Task<> releaseInBackground(QString event)
{
    QJsonObject body;
    body.insert(QStringLiteral("event"), event);
    try {
        co_await SeftaBackend::client().invokeFunction(releaseFunction, body);
    } catch (...) {
        // Logs only the kind before the first colon: notice:abc is logged as notice, without the
        // id.
        qInfo() << "Delivery release not confirmed:" << event.section(QLatin1Char(':'), 0, 0);
    }
}

} // namespace

void releaseDeliveryInBackground(QString event)
{
    // Dropping the returned task does not cancel it; a QCoro task starts at once and runs on by
    // itself.
    releaseInBackground(std::move(event));
}

Backend Backend::remote()
{
    Backend b;
    b.rpc = [](QString procedure, QJsonObject params) -> QCoro::Task<QJsonValue> {
        co_return co_await SeftaBackend::client().rpc(procedure, params);
    };
    b.release = [](QString event) { releaseDeliveryInBackground(std::move(event)); };
    b.currentUid = [] { return SeftaDocumentStore::currentUserId(); };
    return b;
}

QCoro::Task<int> sendNotice(Backend backend, QString eventId, Send send)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_event_id"), eventId);
    params.insert(QStringLiteral("p_school_ids"), QJsonArray::fromStringList(send.schoolIds));
    params.insert(QStringLiteral("p_title"), send.title);
    params.insert(QStringLiteral("p_message"), send.message);
    // A studentId still set in Send is not passed on when the target is all students. Grade and
    // section go out as null whatever Send holds, so here they count only in Send::key.
    if (send.target == Target::OneStudent && send.studentId)
        params.insert(QStringLiteral("p_student_id"), *send.studentId);
    else
        params.insert(QStringLiteral("p_student_id"), QJsonValue(QJsonValue::Null));
    params.insert(QStringLiteral("p_grade"), QJsonValue(QJsonValue::Null));
    params.insert(QStringLiteral("p_section"), QJsonValue(QJsonValue::Null));
    const QJsonValue answer = co_await backend.rpc(sendProcedure, params);
    co_return int(json::toNumber(answer.toObject().value(QStringLiteral("recipientCount"))));
}

QCoro::Task<QList<HistoryRow>> loadHistory(Backend backend)
{
    const QJsonObject none;
    const QJsonValue answer = co_await backend.rpc(historyProcedure, none);
    const std::optional<QList<HistoryRow>> rows = historyRows(answer);
    if (!rows)
        throw SeftaError(SeftaError::Kind::Format, QStringLiteral("تعذر تحميل سجل التبليغات."));
    co_return *rows;
}

// One procedure serves both edit and withdrawal, told apart by p_delete. The answer is not read;
// an exception from the call reaches whoever awaits the task.
QCoro::Task<> updateNotice(Backend backend, QString eventId, QString title, QString message, bool withdraw)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_event_id"), eventId);
    params.insert(QStringLiteral("p_title"), title);
    params.insert(QStringLiteral("p_message"), message);
    params.insert(QStringLiteral("p_delete"), withdraw);
    co_await backend.rpc(updateProcedure, params);
}

} // namespace ManagerNotices
