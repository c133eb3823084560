#include "services/plans/plan_files.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/pdf/cloudflare_school_files.h"

#include <QJsonArray>

SchoolPlanPeriod SchoolPlanPeriod::of(int year, int fromMonth, int toMonth, bool singleMonth)
{
    SchoolPlanPeriod p;
    p.start = QDate(year, fromMonth, 1);
    if (singleMonth) {
        p.end = QDate(year, fromMonth, p.start.daysInMonth());
        return p;
    }
    const int endYear = toMonth < fromMonth ? year + 1 : year;
    const QDate first(endYear, toMonth, 1);
    p.end = QDate(endYear, toMonth, first.daysInMonth());
    return p;
}

QStringList PlanFileService::subjectsOf(const QJsonObject &teacher, const QString &schoolId)
{
    QStringList out;
    const QJsonValue list = teacher.value(QStringLiteral("assignments"));
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject a = v.toObject();
        if (json::text(a.value(QStringLiteral("schoolId"))) != schoolId)
            continue;
        const QJsonValue subject = a.value(QStringLiteral("subject"));
        const QString name = subject.isUndefined() || subject.isNull() ? json::text(a.value(QStringLiteral("subjectName"))) : json::text(subject);
        if (!name.trimmed().isEmpty() && !out.contains(name))
            out << name;
    }
    return out;
}

QString PlanFileService::day(QDate date)
{
    return date.toString(Qt::ISODate);
}

QString PlanFileService::writtenFileName(const QString &planType)
{
    return QStringLiteral("plan_") + planType + QStringLiteral(".txt");
}

QJsonObject PlanFileService::rowData(const QString &schoolId, const QString &subject, const QString &planType, const QString &planSource,
                                     const QString &fileKey, const QString &fileName, const SchoolPlanPeriod &period)
{
    QJsonObject data{{QStringLiteral("schoolId"), schoolId},     {QStringLiteral("subject"), subject},
                     {QStringLiteral("planType"), planType},     {QStringLiteral("planSource"), planSource},
                     {QStringLiteral("fileKey"), fileKey},       {QStringLiteral("fileName"), fileName},
                     {QStringLiteral("storage"), QStringLiteral("cloudflare")}};
    if (planSource == QLatin1String("written")) {
        data.insert(QStringLiteral("periodStart"), day(period.start));
        data.insert(QStringLiteral("periodEnd"), day(period.end));
    }
    return data;
}

QCoro::Task<QJsonObject> PlanFileService::upload(QByteArray bytes, QString fileName, QString schoolId)
{
    co_return co_await CloudflareSchoolFiles::upload(std::move(bytes), QStringLiteral("plan"), fileName, schoolId);
}

QCoro::Task<> PlanFileService::write(QString documentId, QJsonObject data)
{
    const QJsonObject params{{QStringLiteral("p_document_id"), documentId}, {QStringLiteral("p_data"), data}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_plan_file_write_v1"), params);
}
