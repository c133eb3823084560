/*
 * Prepares a monitor's notice as plain data: the choices to offer, the students it reaches, the
 * document for each of them and the push. It does no storage or network work itself; a filled
 * Notice goes to document for each student and to pushData. destinationItems makes the keys that
 * matchesDestination checks, and studentItems and recipients both filter through that check, so
 * the list shown and the students reached follow one rule. Section keys share their form with
 * ManagerNotices, which does the actual matching.
 */
#include "services/notices/monitor_notices.h"

#include "core/json_values.h"

#include <QSet>

#include <algorithm>

namespace MonitorNotices {

namespace MN = ManagerNotices;

namespace {

QString trimmed(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

QString plain(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString orSelection(const QJsonObject &o, const char *key, const QString &selection)
{
    // Only a missing or null field takes the selection; an empty text stored in the student's
    // record stays empty.
    const QJsonValue v = o.value(QLatin1String(key));
    return (v.isUndefined() || v.isNull()) ? selection : json::text(v);
}

} // namespace

QString displayTitle(const QString &senderName)
{
    return QStringLiteral("تبليغ من المتابعة - ") + senderName;
}

QString messageOf(const QString &title, const QString &body)
{
    return title.trimmed() + QStringLiteral(": ") + body.trimmed();
}

QList<MN::Item> schoolItems(const QList<QJsonObject> &schools, const QStringList &allowedIds)
{
    QList<MN::Item> out = MN::schoolItems(schools, allowedIds);
    // Sorted by the stored name (a missing one as empty text), shown as "مدرسة".
    for (MN::Item &i : out)
        if (i.label.isEmpty())
            i.label = QStringLiteral("مدرسة");
    return out;
}

QList<MN::Item> destinationItems(const QList<QJsonObject> &students)
{
    // The whole grade is offered even when the student list is empty.
    QList<MN::Item> out{{MN::allGradeKey, allGradeLabel}};
    QSet<QString> seen;
    for (const QJsonObject &s : students) {
        const QString name = trimmed(s, "sectionName");
        if (name.isEmpty() || name == MN::unknownSection)
            continue;
        const QString key = QStringLiteral("section:") + trimmed(s, "sectionId") + QLatin1Char(':') + name;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append({key, QStringLiteral("الشعبة ") + name});
    }
    return out;
}

bool matchesDestination(const QJsonObject &student, const QString &key)
{
    if (key == MN::allGradeKey)
        return true;
    // Turns away empty and unknown keys, the no-section key among them.
    // ManagerNotices::matchesSelectedSection treats these differently: there an empty or unknown
    // key matches everyone.
    if (!key.startsWith(QLatin1String("section:")))
        return false;
    return MN::matchesSelectedSection(student, key);
}

QList<MN::Item> studentItems(const QList<QJsonObject> &students, const QString &key)
{
    // Sorts by the stored name and not the shown one: students without a name have the empty text
    // as sort key and come first, although they are shown as "طالب".
    QList<QPair<QString, MN::Item>> keyed;
    for (const QJsonObject &s : students)
        if (matchesDestination(s, key)) {
            const QString name = plain(s, "fullName");
            keyed.append({name, MN::Item{plain(s, "_documentId"), name.isEmpty() ? QStringLiteral("طالب") : name}});
        }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MN::Item> out;
    for (const auto &k : keyed)
        out.append(k.second);
    return out;
}

QList<QJsonObject> recipients(const QList<QJsonObject> &students, const QString &key)
{
    QSet<QString> seen;
    QList<QJsonObject> out;
    for (const QJsonObject &s : students) {
        if (!matchesDestination(s, key))
            continue;
        const QString uid = trimmed(s, "userUid");
        // The prefixes keep account ids and record ids apart, so account 7 and record 7 are two
        // recipients. Two records with account u1 give one recipient, and the later record is left
        // out.
        const QString k = uid.isEmpty() ? QStringLiteral("student:") + plain(s, "_documentId") : QStringLiteral("uid:") + uid;
        if (seen.contains(k))
            continue;
        seen.insert(k);
        out.append(s);
    }
    return out;
}

QJsonObject document(const Notice &n, const QJsonObject &student, bool single)
{
    QJsonObject d{
        {QStringLiteral("studentId"), plain(student, "_documentId")},
        {QStringLiteral("userUid"), single ? trimmed(student, "userUid") : plain(student, "userUid")},
        {QStringLiteral("studentName"), plain(student, "fullName")},
        {QStringLiteral("schoolId"), orSelection(student, "schoolId", n.schoolId)},
        {QStringLiteral("schoolName"), orSelection(student, "schoolName", n.schoolName)},
        {QStringLiteral("gradeName"), orSelection(student, "gradeName", n.grade)},
        {QStringLiteral("sectionId"), plain(student, "sectionId")},
        {QStringLiteral("sectionName"), plain(student, "sectionName")},
        {QStringLiteral("title"), n.title},
        {QStringLiteral("message"), n.message},
        {QStringLiteral("originalTitle"), n.originalTitle},
        {QStringLiteral("type"), QStringLiteral("monitorNotice")},
        {QStringLiteral("eventId"), n.eventId},
        {QStringLiteral("sentByUid"), n.senderUid},
        {QStringLiteral("sentByName"), n.senderName},
        {QStringLiteral("senderRole"), QStringLiteral("monitor")},
        {QStringLiteral("isRead"), false},
        {QStringLiteral("createdAt"), n.createdAt},
    };
    // A single notice has no targetName. For a group the destination key alone decides between
    // grade and section, so destinationKey must be the key the students were chosen with.
    if (single) {
        d.insert(QStringLiteral("targetType"), QStringLiteral("oneStudent"));
    } else {
        d.insert(QStringLiteral("targetType"), n.destinationKey == MN::allGradeKey ? QStringLiteral("grade") : QStringLiteral("section"));
        d.insert(QStringLiteral("targetName"), n.destinationLabel);
    }
    return d;
}

QString documentId(const QString &eventId, const QString &studentDocId)
{
    // Event e1 and student s5 give e1_s5. The same pair gives the same id again, so repeating a
    // write with the same event id addresses the same document.
    return eventId + QLatin1Char('_') + studentDocId;
}

QStringList pushIds(const QList<QJsonObject> &students)
{
    QStringList out;
    for (const QJsonObject &s : students) {
        const QString uid = trimmed(s, "userUid");
        // Students without an account are passed over here although recipients keeps them, so this
        // list can be shorter than the list of documents to write.
        if (!uid.isEmpty() && !out.contains(uid))
            out.append(uid);
    }
    return out;
}

QJsonObject pushData(const Notice &n, bool single, const QString &studentId)
{
    QJsonObject d{{QStringLiteral("type"), QStringLiteral("monitorNotice")},
                  {QStringLiteral("eventId"), n.eventId},
                  {QStringLiteral("senderRole"), QStringLiteral("monitor")},
                  {QStringLiteral("schoolId"), n.schoolId}};
    // studentId is used only for a single student; a group push names the grade and the
    // destination instead.
    if (single) {
        d.insert(QStringLiteral("targetType"), QStringLiteral("oneStudent"));
        d.insert(QStringLiteral("studentId"), studentId);
    } else {
        d.insert(QStringLiteral("targetType"), n.destinationKey == MN::allGradeKey ? QStringLiteral("grade") : QStringLiteral("section"));
        d.insert(QStringLiteral("gradeName"), n.grade);
        d.insert(QStringLiteral("destinationName"), n.destinationLabel);
    }
    return d;
}

} // namespace MonitorNotices
