#include "services/plans/plan_progress_analysis.h"

#include "core/json_values.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

using S = ExamCommitteeService;

qint64 planTime(const QJsonObject &plan)
{
    for (const char *key : {"periodEnd", "updatedAt"}) {
        const QJsonValue v = plan.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        const auto d = S::dateOf(v);
        if (d)
            return d->toMSecsSinceEpoch();
    }
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

QDateTime localOr(const QJsonValue &value, const QDateTime &fallback)
{
    const auto d = S::dateOf(value);
    return d ? d->toLocalTime() : fallback;
}

} // namespace

QList<QJsonObject> PlanProgressAnalysis::latestPlans(const QList<QJsonObject> &plans, const QStringList &schoolIds)
{
    QStringList order;
    QHash<QString, QJsonObject> kept;
    for (const QJsonObject &plan : plans) {
        if (!schoolIds.contains(json::text(plan.value(QStringLiteral("schoolId")))))
            continue;
        const QString teacher = json::text(plan.value(QStringLiteral("teacherId")));
        const QString key = S::planAssignmentKey(plan);
        if (teacher.isEmpty() || key.isEmpty())
            continue;
        const QString full = teacher + QLatin1Char('|') + key;
        auto it = kept.find(full);
        if (it == kept.end()) {
            order << full;
            kept.insert(full, plan);
        } else if (planTime(plan) > planTime(*it)) {
            *it = plan;
        }
    }
    QList<QJsonObject> out;
    for (const QString &k : order)
        out << kept.value(k);
    return out;
}

std::optional<int> PlanProgressAnalysis::pageOf(const QJsonValue &value)
{
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = json::text(value).trimmed();
    if (value.isUndefined() || value.isNull() || !whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int page = text.toInt(&ok);
    return ok ? std::optional<int>(page) : std::nullopt;
}

double PlanProgressAnalysis::progressPercent(const PlanAnalysisRow &row)
{
    const int first = S::planFromPage(row.plan);
    const int span = row.targetPage - first + 1;
    if (row.targetPage <= 0 || span <= 0 || !row.reachedPage)
        return 0.0;
    const int done = std::clamp(*row.reachedPage - first + 1, 0, span);
    return std::clamp(double(done) / double(span) * 100.0, 0.0, 100.0);
}

int PlanProgressAnalysis::rounded(double percent)
{
    return int(std::round(percent));
}

QString PlanProgressAnalysis::status(const PlanAnalysisRow &row)
{
    if (!row.reachedPage)
        return noPreparation;
    if (*row.reachedPage > row.targetPage)
        return advanced;
    return progressPercent(row) >= 50.0 ? normal : late;
}

std::optional<QString> PlanProgressAnalysis::differenceText(const PlanAnalysisRow &row)
{
    if (!row.reachedPage)
        return std::nullopt;
    const int d = *row.reachedPage - row.targetPage;
    if (d == 0)
        return QStringLiteral("مطابق تماماً للخطة");
    if (d < 0)
        return QStringLiteral("أقل من نهاية الخطة بمقدار ") + QString::number(-d) + QStringLiteral(" صفحة");
    return QStringLiteral("متجاوز للخطة بمقدار ") + QString::number(d) + QStringLiteral(" صفحة");
}

std::optional<QString> PlanProgressAnalysis::resolutionText(const QJsonObject &plan)
{
    const QString type = json::text(plan.value(QStringLiteral("resolutionType")));
    if (type == QLatin1String("extended"))
        return QStringLiteral("تمديد بالإضافة");
    if (type == QLatin1String("skipped")) {
        const QJsonValue reason = plan.value(QStringLiteral("resolutionReason"));
        return QStringLiteral("تخطي الخطة: ") + (reason.isUndefined() || reason.isNull() ? QString() : json::text(reason));
    }
    return std::nullopt;
}

int PlanProgressAnalysis::overallPercent(const QList<PlanAnalysisRow> &rows)
{
    if (rows.isEmpty())
        return 0;
    double sum = 0;
    for (const PlanAnalysisRow &r : rows)
        sum += progressPercent(r);
    return rounded(sum / double(rows.size()));
}

void PlanProgressAnalysis::sortRows(QList<PlanAnalysisRow> &rows)
{
    auto key = [](const PlanAnalysisRow &r, const char *field) { return json::text(r.plan.value(QLatin1String(field))); };
    std::stable_sort(rows.begin(), rows.end(), [&](const PlanAnalysisRow &a, const PlanAnalysisRow &b) {
        for (const char *f : {"teacherName", "schoolName", "subjectName"}) {
            const QString x = key(a, f), y = key(b, f);
            if (x != y)
                return x < y;
        }
        return false;
    });
}

QCoro::Task<QList<PlanAnalysisRow>> PlanProgressAnalysis::load(QStringList schoolIds)
{
    if (schoolIds.isEmpty())
        co_return {};
    // The server hands the committee only the plans of its own schools.
    const QList<QJsonObject> all = co_await SeftaDocumentStore::all(QStringLiteral("teacher_monthly_plans"));
    QList<PlanAnalysisRow> rows;
    for (const QJsonObject &plan : latestPlans(all, schoolIds)) {
        PlanAnalysisRow row;
        row.plan = plan;
        const std::optional<QJsonObject> latest = co_await S::latestPreparationForPlan(plan);
        if (latest)
            row.reachedPage = pageOf(latest->value(QStringLiteral("toPage")));
        row.targetPage = S::planToPage(plan);
        const QDateTime start = localOr(plan.value(QStringLiteral("periodStart")), QDateTime::currentDateTime());
        const QDateTime end = localOr(plan.value(QStringLiteral("periodEnd")), start);
        row.lessonCount = co_await S::scheduledLessonCount(plan, end, start, json::text(plan.value(QStringLiteral("teacherId"))));
        rows << row;
    }
    sortRows(rows);
    co_return rows;
}
