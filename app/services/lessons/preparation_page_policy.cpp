#include "services/lessons/preparation_page_policy.h"

#include <QJsonArray>
#include <QRegularExpression>

QString PreparationPagePolicy::normalized(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.trimmed().replace(space, QStringLiteral(" "));
}

bool PreparationPagePolicy::requiresPages(const QJsonObject &settings, const QString &subject, const QString &gradeName)
{
    const QString s = normalized(subject);
    const QJsonValue exemptions = settings.value(QStringLiteral("pageExemptions"));
    if (exemptions.isArray() && !gradeName.isEmpty()) {
        const QString g = normalized(gradeName);
        for (const QJsonValue &v : exemptions.toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject e = v.toObject();
            if (normalized(e.value(QStringLiteral("gradeName")).toString()) == g
                && normalized(e.value(QStringLiteral("subject")).toString()) == s)
                return false;
        }
        return true;
    }
    const QJsonValue without = settings.value(QStringLiteral("subjectsWithoutPages"));
    if (without.isArray()) {
        for (const QJsonValue &v : without.toArray())
            if (v.isString() && normalized(v.toString()) == s)
                return false;
        return true;
    }
    return true;
}
