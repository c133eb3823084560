#include "services/plans/plan_chat_handoff.h"

#include "services/backend/detached_wait.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_url_opener.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_archive.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QUrl>


#include <memory>

namespace {

QString value(const QJsonObject &o, const char *key, const QString &fallback = {})
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isUndefined() || v.isNull() ? fallback : json::text(v);
}

} // namespace

QString ChatGptPlanHandoff::prompt(const QJsonObject &row, const std::optional<QString> &planText, const QList<QJsonObject> &preparations)
{
    QString out;
    auto line = [&out](const QString &text) { out += text + QLatin1Char('\n'); };
    line(QStringLiteral("أريد مناقشة وتحليل هذه الخطة الدراسية بالعربية. وضح نقاط القوة والمشاكل واقتراحات التحسين، ثم اسألني عما تحتاجه."));
    line(QStringLiteral("نوع الخطة: ") + (value(row, "planType") == QLatin1String("monthly") ? QStringLiteral("شهرية") : QStringLiteral("سنوية"))
         + QStringLiteral("؛ المادة: ") + value(row, "subject"));
    if (row.contains(QStringLiteral("periodStart")))
        line(QStringLiteral("الفترة: ") + value(row, "periodStart") + QStringLiteral(" إلى ") + value(row, "periodEnd"));
    if (!planText)
        line(QStringLiteral("الخطة في ملف PDF المرفق؛ إذا لم يصلك الملف اطلب مني إرفاقه."));
    else
        line(QStringLiteral("نص الخطة:\n") + *planText);
    line(QStringLiteral("العينة التالية تضم حتى عشرة تحاضير أخيرة لهذه المادة فقط. قارن آخر تحضير بالخطة وبين أين وصل المدرس، ولا تفترض أنها "
                        "سجل كامل أو تستنتج نسبة إنجاز مؤكدة دون دليل."));
    if (preparations.isEmpty())
        line(QStringLiteral("لم تتوفر تحاضير للمقارنة؛ ناقش جودة الخطة فقط."));
    for (const QJsonObject &p : preparations) {
        const QString date = value(p, "createdAt", value(p, "_createdAt", QStringLiteral("غير محدد")));
        line(QStringLiteral("التاريخ: ") + date + QStringLiteral("؛ الصفحات: ") + value(p, "fromPage", QStringLiteral("غير محددة")) + QStringLiteral(" إلى ")
             + value(p, "toPage", QStringLiteral("غير محددة")) + QStringLiteral("؛ الصف: ") + value(p, "gradeName") + QLatin1Char(' ')
             + value(p, "sectionName"));
        QString note = value(p, "note");
        if (note.size() > maxNoteLength)
            note = note.left(maxNoteLength) + QStringLiteral(" [مقتطف]");
        line(note);
    }
    return out;
}

QCoro::Task<QString> ChatGptPlanHandoff::compose(QJsonObject row, std::optional<QString> planText, PreparationsLoader loader,
                                                 std::chrono::milliseconds limit)
{
    // The loader runs on its own; the hand-off waits for it at most `limit`. What the loader answers later is
    // kept by the shared state only and then dropped.
    struct Outcome {
        QList<QJsonObject> preparations;
        bool failed = false;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // Named functions, not temporaries in the co_await below: g++ 12 destroys such a temporary twice.
    std::function<QCoro::Task<>()> op = [loader = std::move(loader), outcome]() -> QCoro::Task<> {
        if (!loader)
            throw SeftaError::state(QStringLiteral("no loader"));
        outcome->preparations = co_await loader();
        outcome->done = true;
    };
    std::function<void(std::exception_ptr)> onError = [outcome](std::exception_ptr) { outcome->failed = true; };
    co_await SeftaDetachedWait::within(std::move(op), limit, std::move(onError));
    if (!outcome->done || outcome->failed)
        co_return prompt(row, planText, {}) + QLatin1Char('\n') + preparationsFailedNote;
    co_return prompt(row, planText, outcome->preparations);
}

QCoro::Task<QList<QJsonObject>> ChatGptPlanHandoff::preparationsOf(QJsonObject row, QString schoolId)
{
    QString owner = value(row, "ownerId");
    if (owner.isEmpty())
        owner = value(row, "teacherId");
    SeftaDocumentQuery query;
    query.equals = {{QStringLiteral("schoolId"), schoolId},
                    {QStringLiteral("ownerId"), owner},
                    {QStringLiteral("subject"), row.value(QStringLiteral("subject"))},
                    {QStringLiteral("entryType"), QStringLiteral("preparation")},
                    {QStringLiteral("isPublished"), true}};
    for (const char *key : {"gradeName", "sectionId"})
        if (row.contains(QLatin1String(key)))
            query.equals.insert(QLatin1String(key), row.value(QLatin1String(key)));
    query.descending = true;
    query.limit = 10;
    co_return co_await SeftaDocumentStore::queryDocuments(QStringLiteral("lesson_plans"), query);
}

QCoro::Task<QString> ChatGptPlanHandoff::transfer(std::optional<QByteArray> pdf, QString prompt)
{
    if (prompt.size() > maxPromptLength)
        throw SeftaError::state(QStringLiteral("النص كبير جداً للنسخ؛ استخدم ملف PDF لهذه الخطة"));
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(prompt);
    QString result = QStringLiteral("opened");
    if (pdf) {
        co_await SeftaPdfArchive::save(*pdf, QStringLiteral("teaching_plan.pdf"));
        result = QStringLiteral("pdf");
    }
    const QString address = SeftaBackend::isInitialized() ? SeftaBackend::client().config().aiChatUrl.trimmed() : QString();
    const QUrl url(address);
    if (address.isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https"))
        throw SeftaError::state(notConfiguredMessage);
    if (!co_await SeftaUrlOpener::instance().open(url))
        throw SeftaError::state(QStringLiteral("تم نسخ الخطة، لكن تعذر فتح ChatGPT؛ افتحه والصق النص"));
    co_return result;
}
