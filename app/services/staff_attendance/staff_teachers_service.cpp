/*
 * Fetches a school's teacher accounts and one teacher's lessons for a weekday, and shapes both
 * answers for display. schoolTeachers sends its answer through parseTeachers; the accounts then go
 * to registerTeachers, summaryTeachers or monitorTeachers, which differ in whom they admit and
 * which duplicate they keep. teacherLessons asks by dayName, and lessonsFromRows puts the times
 * through clock24, ready for lessonText. Nothing is kept between calls, but the order of the
 * incoming accounts decides between duplicates.
 */
#include "services/staff_attendance/staff_teachers_service.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

QString str(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// QString's < compares character codes, not the rules of a language. The sort is stable, so
// teachers with the same name stay in the order they arrived in.
void sortByName(QList<StaffTeacher> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const StaffTeacher &a, const StaffTeacher &b) { return a.name < b.name; });
}

double indexOf(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

} // namespace

StaffSchoolTeacher StaffSchoolTeacher::fromJson(const QJsonObject &o)
{
    StaffSchoolTeacher t;
    t.id = str(o, "id").trimmed();
    t.fullName = str(o, "fullName");
    t.name = str(o, "name");
    t.inSchoolIds = o.value(QLatin1String("inSchoolIds")).toBool();
    t.inSchoolId = o.value(QLatin1String("inSchoolId")).toBool();
    t.archived = o.value(QLatin1String("archived")).toBool();
    t.personKey = str(o, "personKey");
    return t;
}

QString StaffSchoolTeacher::displayName(const QString &fallback) const
{
    if (!fullName.isEmpty())
        return fullName;
    if (!name.isEmpty())
        return name;
    return fallback;
}

// An answer that is not an array yields an empty list. Items without an id are dropped, since the
// lists below carry that id on, and the server's order is kept.
QList<StaffSchoolTeacher> StaffTeachersService::parseTeachers(const QJsonValue &answer)
{
    QList<StaffSchoolTeacher> out;
    for (const QJsonValue &item : answer.toArray()) {
        if (!item.isObject())
            continue;
        StaffSchoolTeacher t = StaffSchoolTeacher::fromJson(item.toObject());
        if (!t.id.isEmpty())
            out << t;
    }
    return out;
}

QCoro::Task<QList<StaffSchoolTeacher>> StaffTeachersService::schoolTeachers(QString schoolId)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(teachersProcedure, params);
    co_return parseTeachers(answer);
}

QList<StaffTeacher> StaffTeachersService::registerTeachers(const QList<StaffSchoolTeacher> &accounts)
{
    QStringList order;
    QHash<QString, StaffTeacher> byId;
    for (const StaffSchoolTeacher &a : accounts) {
        // Filtering comes before the id is recorded, so an archived entry cannot replace an
        // admitted one with the same id.
        if (a.archived || !(a.inSchoolIds || a.inSchoolId))
            continue;
        if (!byId.contains(a.id))
            order << a.id;
        // insert overwrites, while order keeps the id's first place: entries 1 Ali, 2 Omar, 1 Zaid
        // give 1 Zaid, 2 Omar, which sortByName turns into Omar, Zaid.
        byId.insert(a.id, StaffTeacher{a.id, a.displayName(noName)});
    }
    QList<StaffTeacher> out;
    for (const QString &id : order)
        out << byId.value(id);
    sortByName(out);
    return out;
}

QList<StaffTeacher> StaffTeachersService::summaryTeachers(const QList<StaffSchoolTeacher> &accounts)
{
    QSet<QString> seen;
    QList<StaffTeacher> out;
    for (const StaffSchoolTeacher &a : accounts) {
        if (a.archived || !a.inSchoolIds)
            continue;
        // Accounts without a personKey are told apart by their own id, so they are not merged into
        // one person. The prefix keeps such an id from matching a personKey with the same text: id
        // 7 becomes doc:7.
        const QString key = a.personKey.isEmpty() ? QStringLiteral("doc:") + a.id : a.personKey;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << StaffTeacher{a.id, a.displayName(noNameSummary)};
    }
    sortByName(out);
    return out;
}

// Keeps the accounts in the order given, without sorting. Of two entries with one id the first
// wins, where registerTeachers keeps the later.
QList<StaffTeacher> StaffTeachersService::monitorTeachers(const QList<StaffSchoolTeacher> &accounts)
{
    QList<StaffTeacher> out;
    QSet<QString> seen;
    for (const StaffSchoolTeacher &a : accounts) {
        if (seen.contains(a.id))
            continue;
        seen.insert(a.id);
        out << StaffTeacher{a.id, a.displayName(noName)};
    }
    return out;
}

QString StaffTeachersService::dayName(const QDate &date)
{
    // QDate counts Monday as 1 and Sunday as 7; an invalid date has day 0 and gives an empty name.
    switch (date.dayOfWeek()) {
    case 1: return QStringLiteral("الاثنين");
    case 2: return QStringLiteral("الثلاثاء");
    case 3: return QStringLiteral("الأربعاء");
    case 4: return QStringLiteral("الخميس");
    case 5: return QStringLiteral("الجمعة");
    case 6: return QStringLiteral("السبت");
    case 7: return QStringLiteral("الأحد");
    default: return {};
    }
}

QString StaffTeachersService::clock24(const QString &text)
{
    static const QRegularExpression clock(
        QStringLiteral("^\\s*(\\d{1,2})[:：](\\d{2})\\s*(ص|م|صباحاً|صباحا|مساءً|مساء|AM|PM|am|pm|a\\.m\\.|p\\.m\\.)?\\s*$"));
    const QString trimmed = text.trimmed();
    const QRegularExpressionMatch m = clock.match(trimmed);
    if (!m.hasMatch())
        return trimmed;
    int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    const QString suffix = m.captured(3).toLower();
    const bool pm = suffix.startsWith(QStringLiteral("م")) || suffix.startsWith(QLatin1Char('p'));
    const bool am = suffix.startsWith(QStringLiteral("ص")) || suffix.startsWith(QLatin1Char('a'));
    // A morning or evening mark only goes with hours 1 to 12, so 13:30 PM comes back as it was, as
    // do 24:00 and 8:75.
    if (minute > 59 || hour > 23 || ((pm || am) && (hour < 1 || hour > 12)))
        return trimmed;
    // Hour 12 needs its own care: 12:15 PM stays 12:15, while 12:15 AM becomes 00:15 in the next
    // step.
    if (pm && hour < 12)
        hour += 12;
    if (am && hour == 12)
        hour = 0;
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
}

QList<QJsonObject> StaffTeachersService::lessonsFromRows(const QJsonArray &rows)
{
    QList<QJsonObject> out;
    QSet<QString> seen;
    for (const QJsonValue &value : rows) {
        if (!value.isObject())
            continue;
        const QJsonObject row = value.toObject();
        const QString start = str(row, "startTimeText").trimmed().isEmpty() ? str(row, "timeText") : str(row, "startTimeText");
        QJsonObject lesson{{QStringLiteral("subject"), str(row, "subject")},
                           {QStringLiteral("gradeName"), str(row, "gradeName")},
                           {QStringLiteral("sectionName"), str(row, "sectionName")},
                           {QStringLiteral("lessonIndex"), row.value(QLatin1String("lessonIndex"))},
                           {QStringLiteral("startTimeText"), clock24(start)},
                           {QStringLiteral("endTimeText"), clock24(str(row, "endTimeText"))}};
        // QJsonObject does not store an undefined value, so the key would be missing; writing null
        // gives every lesson map the same keys.
        if (lesson.value(QLatin1String("lessonIndex")).isUndefined())
            lesson.insert(QStringLiteral("lessonIndex"), QJsonValue());
        // The times are not part of the key, so of two rows that differ only in time the first is
        // kept. The separator stops neighbouring texts from running together: ab with c and a with
        // bc stay different.
        const QString key = QStringList{QString::fromUtf8(json::encode(lesson.value(QLatin1String("lessonIndex")))),
                                        lesson.value(QLatin1String("subject")).toString().trimmed(),
                                        lesson.value(QLatin1String("gradeName")).toString().trimmed(),
                                        lesson.value(QLatin1String("sectionName")).toString().trimmed()}
                                .join(QChar(0x1f));
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << lesson;
    }
    // A null or text index counts as 0 and so comes before lesson 1; equal indexes keep the order
    // of their rows.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return indexOf(a.value(QLatin1String("lessonIndex"))) < indexOf(b.value(QLatin1String("lessonIndex")));
    });
    return out;
}

QCoro::Task<QList<QJsonObject>> StaffTeachersService::teacherLessons(QString schoolId, QString teacherId, QDate day)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_teacher_id"), teacherId},
                             {QStringLiteral("p_day_name"), dayName(day)}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(lessonsProcedure, params);
    co_return lessonsFromRows(answer.toArray());
}

QString StaffTeachersService::lessonText(const QJsonObject &lesson)
{
    auto joined = [](const QStringList &parts, const QString &sep) {
        QStringList kept;
        for (const QString &p : parts) {
            if (!p.trimmed().isEmpty())
                kept << p.trimmed();
        }
        return kept.join(sep);
    };
    // An inner pair with nothing in it becomes an empty part that the outer join drops. Math,
    // Grade 5, no section, 08:00 and 08:45 give "Math | Grade 5 | 08:00 - 08:45".
    return joined({str(lesson, "subject"), joined({str(lesson, "gradeName"), str(lesson, "sectionName")}, QStringLiteral(" - ")),
                   joined({str(lesson, "startTimeText"), str(lesson, "endTimeText")}, QStringLiteral(" - "))},
                  QStringLiteral(" | "));
}
