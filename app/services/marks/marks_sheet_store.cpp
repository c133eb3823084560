/*
 * Connects the marks sheets to storage and prepares what they exchange with it. documents() fills
 * the three functions of a store with the document store and the save procedure,
 * MarksSave::parameters() turns one save into the procedure's arguments, and roster() reads a
 * class list through whichever store it is handed. A sheet therefore works the same on a
 * substituted store.
 */
#include "services/marks/marks_sheet_store.h"

#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>

#include <algorithm>

MarksSheetStore MarksSheetStore::documents()
{
    MarksSheetStore store;
    store.get = [](QString collection, QString id) { return SeftaDocumentStore::get(std::move(collection), std::move(id)); };
    store.where = [](QString collection, QJsonObject equals) {
        return SeftaDocumentStore::where(std::move(collection), std::move(equals));
    };
    // The lambda captures nothing and takes the save by value, so the suspended coroutine does not
    // depend on the lambda object or on the caller's copy.
    store.save = [](MarksSave save) -> QCoro::Task<QList<QJsonObject>> {
        const QJsonObject params = save.parameters();
        const QJsonValue answer = co_await SeftaBackend::client().rpc(MarksSave::procedure, params);
        QList<QJsonObject> out;
        for (const QJsonValue &row : answer.toObject().value(QStringLiteral("documents")).toArray())
            out.append(SeftaDocumentStore::rowMap(row.toObject()));
        co_return out;
    };
    return store;
}

QJsonObject MarksSave::parameters() const
{
    QJsonArray list;
    // The member needs this-> because the local array of the same name hides it. An exam save
    // sends each change under "value", the other lists under "entry".
    const bool exam = this->list == QLatin1String("marks");
    for (const Change &c : changes)
        list.append(QJsonObject{{QStringLiteral("studentId"), c.studentId},
                                {QStringLiteral("studentName"), c.studentName},
                                {exam ? QStringLiteral("value") : QStringLiteral("entry"), c.value.isUndefined() ? QJsonValue() : c.value}});
    // The key and the number exclude each other: an exam save sends p_number as null, a paper or
    // quiz save sends p_key as null. An undefined change value was turned into null above because
    // a JSON object does not keep undefined members, and the removal would lose its key.
    return {{QStringLiteral("p_subject_section_id"), subjectSectionId},
            {QStringLiteral("p_subject_name"), subjectName.trimmed()},
            {QStringLiteral("p_list"), this->list},
            {QStringLiteral("p_key"), exam ? QJsonValue(key) : QJsonValue()},
            {QStringLiteral("p_number"), exam ? QJsonValue() : QJsonValue(number)},
            {QStringLiteral("p_changes"), list}};
}

namespace {

// (Outside the coroutine: g++ 12 cannot compile these lambdas inside one.)
void sortByName(QList<QJsonObject> &list, bool withName)
{
    const auto key = [withName](const QJsonObject &s) {
        const QString full = s.value(QStringLiteral("fullName")).toString();
        return !full.isEmpty() || !withName ? full : s.value(QStringLiteral("name")).toString();
    };
    // Names compare by character code, not by locale rules, and students with equal names keep the
    // order in which they were read.
    std::stable_sort(list.begin(), list.end(), [&key](const QJsonObject &a, const QJsonObject &b) { return key(a) < key(b); });
}

} // namespace

namespace SeftaMarksSheets {

QString studentName(const QJsonObject &student, bool withName)
{
    const QString full = student.value(QStringLiteral("fullName")).toString().trimmed();
    if (!full.isEmpty())
        return full;
    const QString name = student.value(QStringLiteral("name")).toString().trimmed();
    if (withName && !name.isEmpty())
        return name;
    return QStringLiteral("طالب");
}

QString studentId(const QJsonObject &student)
{
    return student.value(QStringLiteral("_documentId")).toString().trimmed();
}

// The arguments are taken by value so that they live in the coroutine's frame across both reads.
QCoro::Task<QList<QJsonObject>> roster(MarksSheetStore store, MarksSheetArgs args, bool withName)
{
    QList<QJsonObject> out;
    const QString section = args.sectionId.trimmed();
    if (section.isEmpty())
        co_return out;
    const QJsonObject bySection{{QStringLiteral("sectionId"), section}};
    const QList<QJsonObject> rows = co_await store.where(QStringLiteral("students"), bySection);
    for (const QJsonObject &s : rows) {
        if (s.value(QStringLiteral("isDeleted")).toBool())
            continue;
        // An empty school id in the arguments switches this filter off.
        if (!args.schoolId.isEmpty() && s.value(QStringLiteral("schoolId")).toString() != args.schoolId)
            continue;
        out.append(s);
    }
    // Nobody under the roster section: the students of the same school, grade and section name.
    if (out.isEmpty() && !args.sectionName.trimmed().isEmpty() && !args.schoolId.isEmpty() && !args.gradeName.isEmpty()) {
        // This also runs when the section had rows but the filters above dropped them all. The
        // section name is compared after the read, trimmed on both sides, so a name stored with
        // stray blanks still matches.
        const QJsonObject byGrade{{QStringLiteral("schoolId"), args.schoolId}, {QStringLiteral("gradeName"), args.gradeName}};
        const QList<QJsonObject> same = co_await store.where(QStringLiteral("students"), byGrade);
        for (const QJsonObject &s : same)
            if (!s.value(QStringLiteral("isDeleted")).toBool()
                && s.value(QStringLiteral("sectionName")).toString().trimmed() == args.sectionName.trimmed())
                out.append(s);
    }
    sortByName(out, withName);
    co_return out;
}

} // namespace SeftaMarksSheets
