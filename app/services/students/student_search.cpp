/*
 * Filters a list of student records by a typed query and turns a record into the texts a search
 * result shows. The query and each name pass through the same normalization before they are
 * compared, and that normalized name is also the sort key. Names, grades and sections are read
 * through one fallback helper, so records with the older keys are found and shown alike. Nothing
 * is stored between calls.
 */
#include "services/students/student_search.h"

#include "services/students/student_name_keys.h"

#include <QStringList>

#include <algorithm>

namespace {

// A field, or its older name when the field is missing or null.
QJsonValue fieldOr(const QJsonObject &object, const char *key, const char *fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // An empty string counts as present: `fullName` "" hides a filled `name`.
    if (value.isUndefined() || value.isNull())
        return object.value(QLatin1String(fallback));
    return value;
}

} // namespace

QString StudentSearch::title()
{
    return QStringLiteral("البحث عن طالب");
}

QString StudentSearch::fieldHint()
{
    return QStringLiteral("اسم الطالب");
}

QString StudentSearch::closeTooltip()
{
    return QStringLiteral("إغلاق");
}

QString StudentSearch::loadFailed()
{
    return QStringLiteral("تعذر تحميل الطلاب للبحث");
}

QString StudentSearch::retryLabel()
{
    return QStringLiteral("إعادة المحاولة");
}

QString StudentSearch::noMatch()
{
    return QStringLiteral("لا يوجد طالب مطابق");
}

QList<QJsonObject> StudentSearch::matches(const QList<QJsonObject> &students, const QString &query)
{
    const QString normalizedQuery = studentSearchText(query);
    QList<std::pair<QString, const QJsonObject *>> kept;
    for (const QJsonObject &student : students) {
        const QJsonValue deleted = student.value(QLatin1String("isDeleted"));
        // Only a real boolean true drops the student; a missing flag, 1 or "true" keeps it.
        if (deleted.isBool() && deleted.toBool())
            continue;
        const QString name = studentSearchText(fieldOr(student, "fullName", "name"));
        // The pointer avoids copying records while sorting; it stays valid because `students`
        // outlives `kept` and is not changed here.
        if (studentSearchTextMatches(name, normalizedQuery))
            kept.append({name, &student});
    }
    // Compares by code unit, not locale; students with equal normalized names keep their input
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QJsonObject> out;
    out.reserve(kept.size());
    for (const auto &entry : kept)
        out.append(*entry.second);
    return out;
}

QString StudentSearch::displayName(const QJsonObject &student)
{
    const QString name = studentValueText(fieldOr(student, "fullName", "name"));
    // The blank test trims, but the name itself is returned untrimmed.
    return name.trimmed().isEmpty() ? QStringLiteral("طالب") : name;
}

QString StudentSearch::subtitle(const QJsonObject &student)
{
    QStringList parts;
    for (const QJsonValue &value : {student.value(QLatin1String("schoolName")), fieldOr(student, "gradeName", "grade"),
                                    fieldOr(student, "sectionName", "section")}) {
        const QString text = studentValueText(value);
        // Skipping blank parts avoids stray separators: without a grade, the school and section
        // are joined by one bullet.
        if (!text.trimmed().isEmpty())
            parts.append(text);
    }
    return parts.join(QStringLiteral(" • "));
}
