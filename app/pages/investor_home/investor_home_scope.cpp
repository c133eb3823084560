/*
 * Reads a few facts from the signed-in profile and picks the owner's schools out of a list of
 * records. Ids go through textOf on both sides of the comparison, so an id stored as a number in
 * one place and as text in the other still matches. An id that is missing comes out as an empty
 * string.
 */
#include "pages/investor_home/investor_home_scope.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString textOf(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    // Seventeen significant digits keep long numeric ids whole: 12345678 gives "12345678", where
    // the default six would give "1.23457e+07".
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// An empty string counts as present, so an empty fullName is returned and name is not tried.
bool present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return !v.isUndefined() && !v.isNull();
}

} // namespace

QString InvestorHomeScope::displayName() const
{
    if (present(m_profile, "fullName"))
        return textOf(m_profile.value(QLatin1String("fullName")));
    if (present(m_profile, "name"))
        return textOf(m_profile.value(QLatin1String("name")));
    return QStringLiteral("المستثمر");
}

QString InvestorHomeScope::investorKey() const
{
    return present(m_profile, "uid") ? textOf(m_profile.value(QLatin1String("uid"))) : textOf(m_profile.value(QLatin1String("_documentId")));
}

QStringList InvestorHomeScope::schoolIds() const
{
    QStringList out;
    const QJsonValue ids = m_profile.value(QLatin1String("schoolIds"));
    if (!ids.isArray())
        return out;
    for (const QJsonValue &v : ids.toArray()) {
        const QString id = textOf(v);
        if (!id.isEmpty())
            out << id;
    }
    return out;
}

QString InvestorHomeScope::activeAccountingSchoolId() const
{
    for (const char *key : {"schoolId", "school_id", "currentSchoolId"}) {
        const QString id = textOf(m_profile.value(QLatin1String(key))).trimmed();
        if (!id.isEmpty())
            return id;
    }
    // With no school named in the profile, a single id settles it: ["5"] gives "5", while ["5",
    // "7"] is ambiguous and gives an empty string.
    const QStringList ids = schoolIds();
    return ids.size() == 1 ? ids.first() : QString();
}

QList<QJsonObject> InvestorHomeScope::ownSchools(const QList<QJsonObject> &schools) const
{
    const QStringList ids = schoolIds();
    QList<QJsonObject> out;
    // A record without an id never matches, because schoolIds() drops empty ids.
    for (const QJsonObject &s : schools)
        if (ids.contains(textOf(s.value(QLatin1String("_documentId")))))
            out << s;
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a.value(QLatin1String("name"))) < textOf(b.value(QLatin1String("name")));
    });
    return out;
}

QString InvestorHomeScope::headerSubtitle(int schoolCount)
{
    return schoolCount == 1 ? QStringLiteral("المدرسة") : QStringLiteral("المدارس المرتبطة: ") + QString::number(schoolCount);
}

int InvestorHomeScope::columnsFor(int width)
{
    return width >= 1180 ? 5 : width >= 900 ? 4 : 3;
}
