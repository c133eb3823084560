/*
 * Turns plain lists of JSON records into what the student-level pages show, without keeping any
 * state between calls. StudentLevelBrowser::view narrows the students step by step, from the
 * permitted schools to a grade and then a section, and stops at the first choice not yet made.
 * StudentLastSeen first indexes the users records with tables; resolve then looks up one student
 * in those indexes, and text and color format the time it returns.
 */
#include "pages/student_reports/student_level_browser.h"

#include "style/sefta_tones.h"

#include "core/iso_time.h"
#include "core/json_values.h"

#include <algorithm>

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QString::fromLatin1(key)));
}

// A field, or its older name when the field is missing or null.
QJsonValue firstPresent(const QJsonObject &o, const char *key, const char *older)
{
    // Null counts as missing here, but an empty string counts as present and hides the older name.
    const QJsonValue v = o.value(QString::fromLatin1(key));
    return v.isUndefined() || v.isNull() ? o.value(QString::fromLatin1(older)) : v;
}

} // namespace

bool StudentLevelBrowser::allowed(const QJsonObject &student, const QStringList &schoolIds)
{
    return schoolIds.isEmpty() || schoolIds.contains(field(student, "schoolId"));
}

QString StudentLevelBrowser::shownName(const QJsonObject &student)
{
    // The test is for the key, so a fullName that is present but null or empty does not get the
    // fallback.
    return student.contains(QStringLiteral("fullName")) ? field(student, "fullName") : QStringLiteral("طالب بدون اسم");
}

StudentLevelBrowser::View StudentLevelBrowser::view(const QList<QJsonObject> &students, const QStringList &schoolIds,
                                                    const std::optional<QString> &grade, const std::optional<QString> &sectionId)
{
    View v;
    QList<QJsonObject> kept;
    for (const QJsonObject &s : students)
        if (allowed(s, schoolIds))
            kept.append(s);
    for (const QJsonObject &s : kept) {
        const QString g = field(s, "gradeName").trimmed();
        if (!g.isEmpty() && !v.grades.contains(g))
            v.grades.append(g);
    }
    std::sort(v.grades.begin(), v.grades.end());
    // A chosen grade that has left the register stays a valid argument: gradeShown is then false
    // and the section and student lists come out empty.
    v.gradeShown = grade && v.grades.contains(*grade);
    if (!grade)
        return v;
    QList<QJsonObject> ofGrade;
    for (const QJsonObject &s : kept)
        if (field(s, "gradeName").trimmed() == *grade)
            ofGrade.append(s);
    for (const QJsonObject &s : ofGrade) {
        const QString id = field(s, "sectionId");
        const QString name = field(s, "sectionName").trimmed();
        if (id.isEmpty() || name.isEmpty())
            continue;
        // The last name wins while the first position is kept: records (s1, "A"), (s2, "C"), (s1,
        // "B") give s1 "B", then s2 "C".
        auto it = std::find_if(v.sections.begin(), v.sections.end(), [&](const Section &x) { return x.id == id; });
        if (it == v.sections.end())
            v.sections.append(Section{id, name});
        else
            it->name = name;
    }
    v.sectionShown = sectionId && std::any_of(v.sections.begin(), v.sections.end(), [&](const Section &x) { return x.id == *sectionId; });
    if (!sectionId)
        return v;
    // Compares the id alone, so a student whose sectionName is empty is still listed, although
    // that record offered no section above.
    for (const QJsonObject &s : ofGrade)
        if (field(s, "sectionId") == *sectionId)
            v.students.append(s);
    std::stable_sort(v.students.begin(), v.students.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return field(a, "fullName") < field(b, "fullName"); });
    return v;
}

StudentLastSeen::Tables StudentLastSeen::tables(const QList<QJsonObject> &users, const QStringList &schoolIds)
{
    Tables t;
    for (const QJsonObject &u : users) {
        const QString school = field(u, "schoolId");
        // A users record without a schoolId passes even when the school list restricts.
        if (!schoolIds.isEmpty() && !school.isEmpty() && !schoolIds.contains(school))
            continue;
        // Empty keys are left out, and a later record replaces an earlier one under the same key.
        const auto put = [&u](QHash<QString, QJsonObject> &table, const QString &key) {
            if (!key.isEmpty())
                table.insert(key, u);
        };
        put(t.byAccount, field(u, "_documentId").trimmed());
        put(t.byAccount, field(u, "uid").trimmed());
        put(t.byStudent, field(u, "studentId").trimmed());
        put(t.byUsername, field(u, "username").trimmed().toLower());
    }
    return t;
}

std::optional<QDateTime> StudentLastSeen::resolve(const QJsonObject &student, const Tables &tables)
{
    // The student record's own time wins, even if an account holds a later one.
    if (auto own = iso::dateTimeOfValue(firstPresent(student, "lastSeenAt", "lastSeen")))
        return own;
    const QJsonObject *user = nullptr;
    const auto find = [&](const QHash<QString, QJsonObject> &table, const QString &key) {
        auto it = table.constFind(key);
        return key.isEmpty() || it == table.constEnd() ? nullptr : &it.value();
    };
    user = find(tables.byStudent, field(student, "_documentId"));
    if (!user)
        user = find(tables.byAccount, field(student, "userUid").trimmed());
    if (!user)
        user = find(tables.byUsername, field(student, "username").trimmed().toLower());
    if (!user)
        return std::nullopt;
    // The first account found decides; if it has no time, the remaining tables are not tried.
    return iso::dateTimeOfValue(firstPresent(*user, "lastSeenAt", "lastSeen"));
}

QString StudentLastSeen::text(const std::optional<QDateTime> &time)
{
    if (!time)
        return QStringLiteral("آخر ظهور: لا يوجد ظهور مسجل");
    return QStringLiteral("آخر ظهور: ") + time->toLocalTime().toString(QStringLiteral("dd/MM/yyyy - HH:mm"));
}

QColor StudentLastSeen::color(const std::optional<QDateTime> &time, const QDateTime &now)
{
    const QColor red = QColor::fromRgba(SeftaTone::red47);
    if (!time)
        return red;
    // The division drops the part day: 3 days 23 hours gives 3 and is still teal, 7 days 23 hours
    // gives 7 and is amber, 8 days is red. A time later than now gives zero or less, hence teal.
    const qint64 days = (iso::microsOf(now) - iso::microsOf(*time)) / 86400000000LL;
    if (days <= 3)
        return QColor::fromRgba(SeftaTone::teal50);
    if (days <= 7)
        return QColor::fromRgba(SeftaTone::amber70);
    return red;
}
