#include "widgets/home/manager_school_scope.h"

#include "core/json_values.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

ManagerSchoolScope::ManagerSchoolScope(QJsonObject profile, const QString &signedInEmail) : m_profile(std::move(profile))
{
    auto add = [this](const QString &id) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !m_ids.contains(trimmed))
            m_ids << trimmed;
    };
    add(textOf(m_profile, "schoolId"));
    const QJsonValue list = m_profile.value(QLatin1String("schoolIds"));
    if (list.isArray()) {
        for (const QJsonValue &entry : list.toArray())
            add(json::text(entry));
    }
    const QString email = signedInEmail.trimmed().isEmpty() ? textOf(m_profile, "email") : signedInEmail;
    m_email = email.trimmed().toLower();
}

QString ManagerSchoolScope::managerName() const
{
    for (const char *key : {"fullName", "name"}) {
        const QString value = textOf(m_profile, key);
        if (!value.isEmpty())
            return value;
    }
    return defaultName;
}

QList<QJsonObject> ManagerSchoolScope::filterSchools(const QList<QJsonObject> &schools) const
{
    QList<QJsonObject> kept;
    for (const QJsonObject &school : schools) {
        const bool inScope = m_ids.isEmpty()
                                 ? (!m_email.isEmpty() && textOf(school, "managerEmail").trimmed().toLower() == m_email)
                                 : m_ids.contains(schoolId(school));
        if (inScope)
            kept << school;
    }
    return kept;
}

QList<QJsonObject> ManagerSchoolScope::visibleSchools(const QList<QJsonObject> &schools) const
{
    return sortedByName(filterSchools(schools));
}

QString ManagerSchoolScope::schoolId(const QJsonObject &school)
{
    return textOf(school, "_documentId");
}

QString ManagerSchoolScope::schoolNameForPages(const QJsonObject &school)
{
    const QString name = textOf(school, "name");
    return name.isEmpty() ? unnamedSchoolForPages : name;
}

QString ManagerSchoolScope::schoolNameInChooser(const QJsonObject &school)
{
    const QString name = textOf(school, "name");
    return name.isEmpty() ? unnamedSchoolInChooser : name;
}

QStringList ManagerSchoolScope::idsOf(const QList<QJsonObject> &schools)
{
    QStringList ids;
    for (const QJsonObject &school : schools)
        ids << schoolId(school);
    return ids;
}

QList<QJsonObject> ManagerSchoolScope::sortedByName(QList<QJsonObject> schools)
{
    std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return QString::compare(textOf(a, "name"), textOf(b, "name"), Qt::CaseSensitive) < 0;
    });
    return schools;
}

QString ManagerSchoolScope::countText(int count)
{
    if (count == 1)
        return QStringLiteral("مدرسة واحدة مرتبطة");
    return QString::number(count) + QStringLiteral(" مدارس مرتبطة");
}

QString ManagerSchoolScope::headerSubtitle(const QString &email, int count)
{
    const QString trimmed = email.trimmed();
    if (trimmed.isEmpty())
        return countText(count);
    return trimmed + QStringLiteral(" • ") + countText(count);
}
