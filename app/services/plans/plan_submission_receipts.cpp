#include "services/plans/plan_submission_receipts.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

qint64 receiptTime(const QJsonObject &o)
{
    auto d = PlanSubmissionReceipts::date(o.value(QStringLiteral("createdAt")));
    if (!d)
        d = PlanSubmissionReceipts::date(o.value(QStringLiteral("_createdAt")));
    return d ? d->toMSecsSinceEpoch() : 0;
}

QJsonValue firstPresent(const QJsonObject &o, const char *a, const char *b)
{
    const QJsonValue v = o.value(QLatin1String(a));
    return v.isUndefined() || v.isNull() ? o.value(QLatin1String(b)) : v;
}

} // namespace

QCoro::Task<QList<QJsonObject>> PlanSubmissionReceipts::loadAnnual(QStringList schoolIds)
{
    if (schoolIds.isEmpty())
        co_return {};
    QJsonArray ids;
    for (const QString &id : schoolIds)
        ids.append(id);
    SeftaDocumentQuery typed;
    typed.anyIn = {{QStringLiteral("schoolId"), ids}};
    SeftaDocumentQuery files = typed;
    files.orFilters = {QStringLiteral("data->>planType.is.null,data->>planType.eq.annual")};
    // Both reads start before either is awaited, so they run at the same time.
    QCoro::Task<QList<QJsonObject>> typedTask = SeftaDocumentStore::queryDocuments(annualPlans, typed);
    QCoro::Task<QList<QJsonObject>> fileTask = SeftaDocumentStore::queryDocuments(planFiles, files);
    QList<QJsonObject> out = co_await std::move(typedTask);
    const QList<QJsonObject> rows = co_await std::move(fileTask);
    for (const QJsonObject &row : rows)
        out << file(row);
    sortNewestFirst(out);
    co_return out;
}

QJsonObject PlanSubmissionReceipts::file(const QJsonObject &row)
{
    QJsonObject r = row;
    r.insert(QStringLiteral("_filePlan"), true);
    const QJsonValue owner = firstPresent(row, "ownerId", "teacherId");
    if (owner.isUndefined() || owner.isNull())
        r.remove(QStringLiteral("teacherId"));
    else
        r.insert(QStringLiteral("teacherId"), owner);
    r.insert(QStringLiteral("subjectName"), firstPresent(row, "subject", "subjectName"));
    const QJsonValue name = row.value(QStringLiteral("fileName"));
    r.insert(QStringLiteral("details"), QStringLiteral("خطة مرفقة: ")
                                            + (name.isUndefined() || name.isNull() ? QStringLiteral("ملف") : json::text(name)));
    return r;
}

std::optional<QDateTime> PlanSubmissionReceipts::date(const QJsonValue &value)
{
    return iso::dateTimeOfValue(value);
}

QString PlanSubmissionReceipts::norm(const QJsonValue &value)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    QString t = json::text(value).trimmed().toLower();
    for (QChar &c : t) {
        if (c == QChar(0x0623) || c == QChar(0x0625) || c == QChar(0x0622))
            c = QChar(0x0627);
        else if (c == QChar(0x0649))
            c = QChar(0x064A);
    }
    return t.replace(spaces, QStringLiteral(" "));
}

bool PlanSubmissionReceipts::belongsToTeacher(const QJsonObject &plan, const QJsonObject &teacher)
{
    const QString sender = json::text(firstPresent(plan, "teacherId", "ownerId"));
    if (sender.isEmpty())
        return false;
    for (const char *key : {"uid", "_documentId", "teacherId"}) {
        const QString id = json::text(teacher.value(QLatin1String(key)));
        if (!id.isEmpty() && id == sender)
            return true;
    }
    return false;
}

bool PlanSubmissionReceipts::matches(const QJsonObject &assignment, const QJsonObject &plan)
{
    if (plan.value(QStringLiteral("_deleted")).toBool())
        return false;
    if (json::text(plan.value(QStringLiteral("fileKey"))).isEmpty())
        return false;
    const QString school = json::text(plan.value(QStringLiteral("schoolId")));
    if (school.isEmpty() || school != json::text(assignment.value(QStringLiteral("schoolId"))))
        return false;
    const QString planSubject = norm(firstPresent(plan, "subject", "subjectName"));
    const QString subject = norm(firstPresent(assignment, "subject", "subjectName"));
    if (planSubject.isEmpty() || subject.isEmpty() || planSubject != subject)
        return false;
    for (const char *key : {"gradeId", "gradeName", "sectionId", "sectionName"}) {
        const QString v = norm(plan.value(QLatin1String(key)));
        if (!v.isEmpty() && v != norm(assignment.value(QLatin1String(key))))
            return false;
    }
    return true;
}

void PlanSubmissionReceipts::sortNewestFirst(QList<QJsonObject> &receipts)
{
    std::stable_sort(receipts.begin(), receipts.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return receiptTime(a) > receiptTime(b); });
}
