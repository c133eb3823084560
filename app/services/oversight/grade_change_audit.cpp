#include "services/oversight/grade_change_audit.h"

#include "core/json_values.h"
#include "platform/preferences_store.h"
#include "services/backend/backend_client.h"

#include <QJsonArray>
#include <QTimeZone>

#include <algorithm>

namespace GradeChangeAudit {

namespace {

QString field(const QJsonObject &row, const char *key)
{
    return json::text(row.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &row)
{
    return field(row, "_documentId");
}

} // namespace

QDateTime epoch()
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime);
}

QDateTime auditDate(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return epoch();
    const QString text = json::text(value).trimmed();
    if (text.isEmpty())
        return epoch();
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    return parsed.isValid() ? parsed : epoch();
}

QList<QJsonObject> changesOf(const QList<QJsonObject> &rows, const QStringList &schoolIds)
{
    QList<QJsonObject> kept;
    for (const QJsonObject &row : rows)
        if (schoolIds.contains(field(row, "schoolId")))
            kept << row;
    std::stable_sort(kept.begin(), kept.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return auditDate(a.value(QLatin1String("changedAt"))) > auditDate(b.value(QLatin1String("changedAt")));
    });
    return kept;
}

QStringList readers(const QJsonObject &row)
{
    QStringList ids;
    const QJsonValue list = row.value(QLatin1String("readByMonitorIds"));
    if (!list.isArray())
        return ids;
    for (const QJsonValue &v : list.toArray())
        ids << json::text(v);
    return ids;
}

int unseenCount(const QList<QJsonObject> &rows, const QStringList &schoolIds, const QDateTime &lastSeen, const QString &viewerId)
{
    const QDateTime seen = lastSeen.toUTC();
    int count = 0;
    for (const QJsonObject &row : rows) {
        if (!schoolIds.contains(field(row, "schoolId")))
            continue;
        if (auditDate(row.value(QLatin1String("changedAt"))).toUTC() <= seen)
            continue;
        if (!viewerId.isEmpty() && readers(row).contains(viewerId))
            continue;
        ++count;
    }
    return count;
}

QList<QJsonObject> rowsToMark(const QList<QJsonObject> &rows, const QString &viewerId, const QSet<QString> &alreadyMarked)
{
    QList<QJsonObject> out;
    if (viewerId.isEmpty())
        return out;
    for (const QJsonObject &row : rows)
        if (!alreadyMarked.contains(idOf(row)) && !readers(row).contains(viewerId))
            out << row;
    return out;
}

CardText cardText(const QJsonObject &row)
{
    CardText c;
    const QString operation = field(row, "operation");
    c.deletion = operation == QStringLiteral("حذف");
    c.title = field(row, "studentName");
    if (c.title.isEmpty())
        c.title = QStringLiteral("طالب");
    QString label = field(row, "markLabel");
    if (label.isEmpty())
        label = field(row, "markKey");
    QString oldValue = field(row, "oldValue");
    if (oldValue.isEmpty())
        oldValue = QStringLiteral("فارغ");
    QString newValue = field(row, "newValue");
    if (newValue.isEmpty())
        newValue = QStringLiteral("محذوف");
    const QString when = auditDate(row.value(QLatin1String("changedAt"))).toLocalTime().toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
    c.lines << field(row, "schoolName")
            << field(row, "gradeName") + QLatin1Char(' ') + field(row, "sectionName") + QStringLiteral(" • ") + field(row, "subjectName")
            << QStringLiteral("المدرس: ") + field(row, "teacherName")
            << label + QStringLiteral(": ") + oldValue + QStringLiteral(" ← ") + newValue
            << (operation.isEmpty() ? QStringLiteral("تعديل") : operation) + QStringLiteral(" • ") + when;
    return c;
}

QString seenKey(const QString &viewerId)
{
    return QStringLiteral("monitor_grade_last_seen_") + viewerId;
}

QDateTime loadLastSeen(const PreferencesStore &store, const QString &viewerId)
{
    if (viewerId.trimmed().isEmpty())
        return epoch();
    try {
        const std::optional<QString> text = store.value(seenKey(viewerId));
        if (!text)
            return epoch();
        const QDateTime at = QDateTime::fromString(*text, Qt::ISODateWithMs);
        return at.isValid() ? at.toUTC() : epoch();
    } catch (...) {
        return epoch();
    }
}

bool saveLastSeen(PreferencesStore &store, const QString &viewerId, const QList<QJsonObject> &rows)
{
    if (viewerId.trimmed().isEmpty() || rows.isEmpty())
        return false;
    const QDateTime start = epoch().toUTC();
    QDateTime newest = start;
    for (const QJsonObject &row : rows) {
        const QDateTime at = auditDate(row.value(QLatin1String("changedAt"))).toUTC();
        if (at > newest)
            newest = at;
    }
    if (newest == start)
        return false;
    try {
        store.setValue(seenKey(viewerId), newest.toString(Qt::ISODateWithMs));
    } catch (...) {
        return false;   // the marker stays as it was; the badges keep their count
    }
    GradeChangeSeenRevision::instance().bump();
    return true;
}

QCoro::Task<int> markRead(QStringList ids, QString viewerId)
{
    const QJsonObject params{{QStringLiteral("p_ids"), QJsonArray::fromStringList(ids)}, {QStringLiteral("p_viewer"), viewerId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_grade_change_logs_mark_read_v1"), params);
    co_return answer.toInt();
}

} // namespace GradeChangeAudit

GradeChangeSeenRevision &GradeChangeSeenRevision::instance()
{
    static GradeChangeSeenRevision revision;
    return revision;
}

void GradeChangeSeenRevision::bump()
{
    ++m_value;
    emit changed(m_value);
}

#include "moc_grade_change_audit.cpp"
