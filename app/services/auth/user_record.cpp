#include "services/auth/user_record.h"

#include "core/json_values.h"

#include <QJsonArray>

namespace {

QString userText(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

bool userFlag(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)) == QJsonValue(true);
}

QStringList userTexts(const QJsonObject &o, const char *key)
{
    QStringList out;
    for (const QJsonValue &v : o.value(QLatin1String(key)).toArray())
        out.append(json::text(v));
    return out;
}

} // namespace

UserRecord UserRecord::fromJson(const QJsonObject &document)
{
    UserRecord r;
    r.m_data = document;
    r.m_uid = userText(document, "uid");
    r.m_id = document.contains(QLatin1String("_documentId")) ? userText(document, "_documentId") : r.m_uid;
    r.m_email = userText(document, "email");
    r.m_fullName = userText(document, "fullName");
    r.m_name = userText(document, "name");
    r.m_role = userText(document, "role").trimmed();
    r.m_username = userText(document, "username");
    r.m_studentId = userText(document, "studentId").trimmed();
    r.m_schoolId = userText(document, "schoolId");
    r.m_schoolName = userText(document, "schoolName");
    r.m_schoolIds = userTexts(document, "schoolIds");
    r.m_schoolNames = userTexts(document, "schoolNames");
    r.m_gradeId = userText(document, "gradeId");
    r.m_gradeName = userText(document, "gradeName");
    r.m_sectionId = userText(document, "sectionId");
    r.m_sectionName = userText(document, "sectionName");
    r.m_isFounder = userFlag(document, "isFounder");
    r.m_committeeAccount = userFlag(document, "committeeAccount");
    r.m_mustChangePassword = userFlag(document, "mustChangePassword");
    r.m_gradesLocked = userFlag(document, "gradesLocked");
    r.m_studentAccountLocked = userFlag(document, "ostrelStudentAccountLocked");
    return r;
}

QString UserRecord::displayName(const QString &fallback) const
{
    if (!m_fullName.trimmed().isEmpty())
        return m_fullName;
    if (!m_name.trimmed().isEmpty())
        return m_name;
    return fallback;
}
