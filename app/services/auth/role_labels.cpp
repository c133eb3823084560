#include "services/auth/role_labels.h"

#include <QHash>

QString SeftaRoleLabels::of(const QString &role)
{
    static const QHash<QString, QString> labels = {
        {QStringLiteral("investor"), QStringLiteral("حسابات")},
        {QStringLiteral("founder"), QStringLiteral("مؤسس")},
        {QStringLiteral("manager"), QStringLiteral("مدير")},
        {QStringLiteral("student"), QStringLiteral("طالب")},
        {QStringLiteral("teacher"), QStringLiteral("مدرس")},
        {QStringLiteral("examCommittee"), QStringLiteral("اللجنة الامتحانية")},
        {QStringLiteral("monitor"), QStringLiteral("متابعة")},
        {QStringLiteral("contractor"), QStringLiteral("متعهد")},
        {QStringLiteral("driver"), QStringLiteral("سائق")},
        {QStringLiteral("superAdmin"), QStringLiteral("مدير النظام")},
    };
    const QString trimmed = role.trimmed();
    if (trimmed.isEmpty())
        return QStringLiteral("حساب");
    return labels.value(trimmed, trimmed);
}
