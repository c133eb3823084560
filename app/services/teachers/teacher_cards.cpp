#include "services/teachers/teacher_cards.h"

#include "core/json_values.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QStringList sortedUnion(QStringList a, const QStringList &b)
{
    for (const QString &s : b)
        if (!a.contains(s))
            a << s;
    std::sort(a.begin(), a.end());
    return a;
}

} // namespace

QString TeacherCard::loginName() const
{
    const QString user = username.trimmed();
    return user.isEmpty() ? email.trimmed() : user;
}

QList<QJsonObject> TeacherCard::schoolEntries(const QString &schoolId) const
{
    QList<QJsonObject> out;
    for (const QJsonObject &e : TeacherCards::readAssignments(data.value(QStringLiteral("assignments"))))
        if (field(e, "schoolId") == schoolId)
            out << e;
    return out;
}

QList<QJsonObject> TeacherCards::readAssignments(const QJsonValue &value)
{
    QList<QJsonObject> out;
    for (const QJsonValue &v : value.toArray())
        if (v.isObject())
            out << v.toObject();
    return out;
}

QStringList TeacherCards::readStringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray()) {
        const QString t = json::text(v);
        if (!t.trimmed().isEmpty())
            out << t;
    }
    return out;
}

QString TeacherCards::uniqueTeacherKey(const QJsonObject &data, const QString &documentId)
{
    const QString email = field(data, "email").trimmed().toLower();
    if (!email.isEmpty())
        return QStringLiteral("email:") + email;
    const QString uid = field(data, "uid").trimmed();
    if (!uid.isEmpty())
        return QStringLiteral("uid:") + uid;
    return QStringLiteral("doc:") + documentId;
}

QList<TeacherCard> TeacherCards::build(const QList<QJsonObject> &documents, const QString &schoolId, const QString &schoolName)
{
    QList<TeacherCard> cards;
    QHash<QString, qsizetype> byKey;
    for (const QJsonObject &doc : documents) {
        QJsonObject data = doc;
        const QString id = field(doc, "_documentId");
        if (field(data, "role").trimmed() != QStringLiteral("teacher") || data.value(QStringLiteral("_deleted")).toBool(false)
            || data.value(QStringLiteral("isActive")) == QJsonValue(false))
            continue;
        if (!readStringList(data.value(QStringLiteral("schoolIds"))).contains(schoolId)
            || readStringList(data.value(QStringLiteral("archivedSchoolIds"))).contains(schoolId))
            continue;
        TeacherCard c;
        c.documentId = id;
        c.data = data;
        const QJsonValue full = data.value(QStringLiteral("fullName")), plain = data.value(QStringLiteral("name"));
        c.name = !full.isUndefined() && !full.isNull() ? json::text(full)
               : !plain.isUndefined() && !plain.isNull() ? json::text(plain) : noName;
        c.email = field(data, "email");
        c.username = field(data, "username");
        c.schoolNames = {schoolName};
        for (const QJsonObject &e : readAssignments(data.value(QStringLiteral("assignments")))) {
            if (field(e, "schoolId") != schoolId)
                continue;
            const QString sn = field(e, "schoolName").trimmed(), sub = field(e, "subject").trimmed();
            if (!sn.isEmpty() && !c.schoolNames.contains(sn))
                c.schoolNames << sn;
            if (!sub.isEmpty() && !c.subjects.contains(sub))
                c.subjects << sub;
        }
        std::sort(c.schoolNames.begin(), c.schoolNames.end());
        std::sort(c.subjects.begin(), c.subjects.end());
        const QString key = uniqueTeacherKey(data, id);
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            byKey.insert(key, cards.size());
            cards << c;
            continue;
        }
        TeacherCard &earlier = cards[*it];
        if (earlier.name.trimmed().isEmpty())
            earlier.name = c.name;
        if (earlier.email.trimmed().isEmpty())
            earlier.email = c.email;
        if (earlier.username.trimmed().isEmpty())
            earlier.username = c.username;
        earlier.schoolNames = sortedUnion(earlier.schoolNames, c.schoolNames);
        earlier.subjects = sortedUnion(earlier.subjects, c.subjects);
    }
    std::stable_sort(cards.begin(), cards.end(), [](const TeacherCard &a, const TeacherCard &b) {
        if (a.name != b.name)
            return a.name < b.name;
        return a.email < b.email;
    });
    return cards;
}

QList<TeacherCard> TeacherCards::search(const QList<TeacherCard> &cards, const QString &text)
{
    const QString needle = text.trimmed().toLower();
    if (needle.isEmpty())
        return cards;
    QList<TeacherCard> out;
    for (const TeacherCard &c : cards)
        if (c.name.toLower().contains(needle))
            out << c;
    return out;
}

QStringList TeacherCards::liveIdentities(const QList<QJsonObject> &documents)
{
    QStringList out;
    for (const QJsonObject &d : documents) {
        if (d.value(QStringLiteral("_deleted")).toBool(false) || d.value(QStringLiteral("isActive")) == QJsonValue(false))
            continue;
        out << field(d, "_documentId");
        const QString uid = field(d, "uid").trimmed();
        if (!uid.isEmpty())
            out << uid;
    }
    return out;
}

QString TeacherCards::entryLabel(const QJsonObject &entry)
{
    return field(entry, "gradeName") + QStringLiteral(" / ") + field(entry, "sectionName") + QStringLiteral(" / ") + field(entry, "subject");
}

QList<TeacherHistoryItem> TeacherHistoryItem::build(const QList<QJsonObject> &records, const QStringList &liveIdentities)
{
    QList<QJsonObject> sorted = records;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return field(a, "createdAt") > field(b, "createdAt");
    });
    const QSet<QString> live(liveIdentities.begin(), liveIdentities.end());
    QList<TeacherHistoryItem> out;
    for (const QJsonObject &r : sorted) {
        TeacherHistoryItem item;
        item.id = field(r, "_documentId");
        item.data = r;
        item.archive = field(r, "action") == QStringLiteral("archive_teacher");
        const QJsonObject first = r.value(QStringLiteral("assignments")).toArray().at(0).toObject();
        auto pick = [&](const char *key) {
            const QString own = field(r, key);
            return own.isEmpty() && !r.contains(QLatin1String(key)) ? field(first, key) : own;
        };
        const QString oldName = r.contains(QStringLiteral("oldTeacherName")) ? field(r, "oldTeacherName") : QStringLiteral("مدرس");
        const QString newName = r.contains(QStringLiteral("newTeacherName")) ? field(r, "newTeacherName") : QStringLiteral("مدرس");
        if (item.archive) {
            item.title = QStringLiteral("مدرس سابق: ") + oldName;
            item.subtitle = field(r, "status") == QStringLiteral("restored") ? QStringLiteral("تمت استعادة المدرس إلى المدرسة")
                                                                               : QStringLiteral("تم إلغاء ارتباط المدرس بهذه المدرسة فقط، وحسابه ما زال فعالاً");
            bool identityLive = live.contains(field(r, "oldTeacherId").trimmed());
            for (const QString &i : TeacherCards::readStringList(r.value(QStringLiteral("teacherIdentityIds"))))
                identityLive = identityLive || live.contains(i.trimmed());
            item.restorable = field(r, "status") == QStringLiteral("archived")
                              && r.value(QStringLiteral("oldTeacherAccountDeleted")) != QJsonValue(true)
                              && r.value(QStringLiteral("accountDeleted")) != QJsonValue(true) && identityLive;
        } else {
            const QString subject = pick("subject");
            item.title = subject.isEmpty() ? QStringLiteral("مادة منقولة") : subject;
            item.struck = !subject.isEmpty();
            QStringList lines;
            if (!pick("gradeName").isEmpty())
                lines << pick("gradeName");
            if (!pick("sectionName").isEmpty())
                lines << QStringLiteral("الشعبة: ") + pick("sectionName");
            lines << QStringLiteral("تم إلغاء ارتباط ") + oldName + QStringLiteral(" ونقل الصلاحية إلى ") + newName;
            item.subtitle = lines.join(QLatin1Char('\n'));
        }
        out << item;
    }
    return out;
}
