/*
 * Gathers the teacher, grade and school records of a set of schools and passes them to
 * OversightStats::teacherSubjects(). The reads go through the three functions in Sources, so
 * load() works with any set of them, and backendSources() gives those that ask the server. load()
 * awaits them one after another, and an exception from one ends the load without rows.
 */
#include "services/oversight/teacher_subjects_loader.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/oversight/financial_oversight.h"

#include <QHash>
#include <QJsonArray>

namespace OversightTeacherSubjects {

// The parameters are taken by value so that the coroutine frame owns them; references could dangle
// while the query is awaited.
QCoro::Task<Rows> rowsWhereIn(QString collection, QString field, QStringList values)
{
    if (values.isEmpty())
        co_return Rows{};
    SeftaDocumentQuery query;
    query.anyIn = {{field, QJsonArray::fromStringList(values)}};
    Rows rows = co_await SeftaDocumentStore::queryDocuments(collection, query);
    co_return rows;
}

Sources backendSources()
{
    Sources s;
    // Nothing is captured, because a coroutine lambda's captures live in the closure object and
    // not in the coroutine frame.
    s.teachers = [](QStringList ids) -> QCoro::Task<Rows> {
        QJsonObject params;
        params.insert(QStringLiteral("p_school_ids"), QJsonArray::fromStringList(ids));
        const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_oversight_teachers_v1"), params);
        Rows rows;
        for (const QJsonValue &v : answer.toArray())
            if (v.isObject())
                rows << v.toObject();
        co_return rows;
    };
    s.grades = [](QStringList ids) { return rowsWhereIn(QStringLiteral("grades"), QStringLiteral("schoolId"), ids); };
    s.schools = [](QStringList ids) -> QCoro::Task<Rows> {
        if (ids.isEmpty())
            co_return Rows{};
        SeftaDocumentQuery query;
        query.documentIds = ids;
        Rows rows = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
        co_return rows;
    };
    return s;
}

QCoro::Task<QList<OversightStats::TeacherSubject>> load(Sources sources, QStringList schoolIds)
{
    QStringList ids;
    // teacherSubjects() looks up trimmed ids in this list, so an id left untrimmed here would lose
    // its school's rows.
    for (const QString &id : schoolIds)
        if (const QString t = id.trimmed(); !t.isEmpty() && !ids.contains(t))
            ids << t;
    const Rows teachers = co_await sources.teachers(ids);
    const Rows grades = co_await sources.grades(ids);
    const Rows schools = co_await sources.schools(ids);
    QHash<QString, QString> names;
    for (const QJsonObject &s : schools)
        names.insert(json::text(s.value(QLatin1String("_documentId"))), FinancialOversight::schoolName(s));
    co_return OversightStats::teacherSubjects(teachers, grades, names, ids);
}

} // namespace OversightTeacherSubjects
