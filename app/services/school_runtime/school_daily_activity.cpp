#include "services/school_runtime/school_daily_activity.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "platform/sefta_pdf_platform.h"
#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/staff_attendance/sefta_teacher_attendance_service.h"

#include <QJsonArray>

QList<QJsonObject> SchoolDailyActivity::rowsOf(const QJsonValue &reply)
{
    if (!reply.isArray())
        throw SeftaError::state(badReplyMessage);
    QList<QJsonObject> rows;
    const QJsonArray list = reply.toArray();
    for (const QJsonValue &v : list)
        rows << v.toObject();
    return rows;
}

QCoro::Task<QList<QJsonObject>> SchoolDailyActivity::load(QString schoolId, QDate day)
{
    const QJsonObject params{{QStringLiteral("p_school_id"), schoolId},
                             {QStringLiteral("p_date"), SeftaTeacherAttendanceService::dateKey(day)}};
    const QJsonValue reply = co_await SeftaBackend::client().rpc(procedure, params);
    co_return rowsOf(reply);
}

QString SchoolDailyActivity::subtitle(const QJsonObject &row)
{
    const QJsonObject attendance = row.value(QStringLiteral("attendance")).toObject();
    const QJsonValue notes = attendance.value(QStringLiteral("notes"));
    return QStringLiteral("حصص اليوم: ") + json::text(row.value(QStringLiteral("scheduledLessons")))
         + QStringLiteral(" • تحاضير اليوم: ") + json::text(row.value(QStringLiteral("preparationCount"))) + QLatin1Char('\n')
         + (notes.isString() ? notes.toString() : QString());
}

bool SchoolDailyActivity::mark(const QJsonObject &row, const QString &key)
{
    const QJsonValue v = row.value(key);
    return v.isBool() && v.toBool();
}

QCoro::Task<QList<QJsonObject>> SchoolDailyActivity::notesRecords(QString schoolId, QDate first, QDate last)
{
    SeftaDocumentQuery q;
    q.equals = {{QStringLiteral("schoolId"), schoolId}};
    q.orFilters << QStringLiteral("data->>dateKey.gte.") + RestQuery::quoteValue(SeftaTeacherAttendanceService::dateKey(first))
                << QStringLiteral("data->>dateKey.lte.") + RestQuery::quoteValue(SeftaTeacherAttendanceService::dateKey(last));
    co_return co_await SeftaDocumentStore::queryDocuments(SeftaTeacherAttendanceService::collection, q);
}

QByteArray SchoolDailyActivity::notesPdf(const QList<QJsonObject> &records)
{
    SeftaPdfDocument doc(SeftaPdfPageFormat::a4());
    doc.setTitle(notesHeading);
    doc.addHeading(notesHeading, 20);
    for (const QJsonObject &r : records) {
        const QString notes = json::text(r.value(QStringLiteral("notes")));
        if (notes.trimmed().isEmpty())
            continue;
        doc.addSpace(8);
        doc.addParagraph(json::text(r.value(QStringLiteral("teacherName"))) + QStringLiteral(" — ")
                             + json::text(r.value(QStringLiteral("dateKey"))),
                         SeftaPdfTextStyle::of(12, true));
        doc.addParagraph(notes, SeftaPdfTextStyle::of(11));
        doc.addRule(0.5, Qt::gray, 8);
    }
    return doc.toPdf();
}

QCoro::Task<bool> SchoolDailyActivity::printNotes(QString schoolId, QDate first, QDate last)
{
    const QList<QJsonObject> records = co_await notesRecords(schoolId, first, last);
    const QByteArray pdf = notesPdf(records);
    co_return co_await SeftaPdfPlatform::printer().print(pdf, notesHeading, SeftaPdfPageFormat::a4());
}
