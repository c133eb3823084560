/*
 * Filters and orders the section rows of a grade and carries out their reads and writes. The list
 * rules work on plain JSON rows, and moveSection expects its rows in the order listedSections gave
 * them, so that its index means the row the user sees. Moving, deleting, renaming and the
 * teacher's subject section each go through one server procedure, while addSection and
 * ensureManagerSubjectSection query the collection first and then add a document themselves. A
 * backend error from such an add is turned into the page's error by writeError; errors of the
 * other calls reach the caller as they are. Nothing is kept between calls.
 */
#include "services/grades/section_service.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/grade_data_service.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString idOf(const QJsonObject &o)
{
    return o.value(QLatin1String("_documentId")).toString();
}

} // namespace

bool SectionService::isNoSection(const QJsonObject &section)
{
    // The name test catches rows whose flag is absent, false or not a boolean: a row named "  "
    // counts as no-section whatever isNoSection says.
    return section.value(QLatin1String("isNoSection")).toBool(false) || textOf(section, "name").trimmed().isEmpty();
}

QList<QJsonObject> SectionService::listedSections(const QList<QJsonObject> &rows, bool subjectView, const QString &gradeName)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : rows) {
        if (isNoSection(r))
            continue;
        // A row with a subject or a rosterSectionId is a subject section, which carries its
        // class's name; letting it through would list the same class twice.
        if (subjectView && (textOf(r, "gradeName") != gradeName || !textOf(r, "subject").trimmed().isEmpty() ||
                            !textOf(r, "rosterSectionId").trimmed().isEmpty()))
            continue;
        out.append(r);
    }
    // For example "B" at 0, "A" at 1 and "C" without a sortOrder come out as B, A, C, because C
    // counts as 9999. The stable sort leaves rows equal in both position and name in the order
    // they were given.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int pa = GradeDataService::sortOrderOf(a), pb = GradeDataService::sortOrderOf(b);
        if (pa != pb)
            return pa < pb;
        return textOf(a, "name") < textOf(b, "name");
    });
    return out;
}

std::optional<QStringList> SectionService::movedOrder(const QList<QJsonObject> &listed, int index, int delta)
{
    // Both places must exist before the swap. With three rows, index 0 with delta −1 gives target
    // −1 and index 2 with delta 1 gives target 3; both answer nothing.
    const int target = index + delta;
    if (index < 0 || index >= listed.size() || target < 0 || target >= listed.size())
        return std::nullopt;
    QStringList ids;
    for (const QJsonObject &s : listed)
        ids << idOf(s);
    // This exchanges two places and does not shift the rows between them, so it equals a move only
    // for a delta of ±1: a, b, c with index 0 and delta 2 would become c, b, a.
    ids.swapItemsAt(index, target);
    return ids;
}

LiveStream<QList<QJsonObject>> SectionService::watchSections(QJsonObject equals)
{
    SeftaStreamFilters filters;
    filters.equals = equals;
    // The rows are passed on unfiltered; leaving out no-section rows and sorting is the work of
    // listedSections.
    return SeftaDocumentStore::streamCollection(collection, filters);
}

QCoro::Task<bool> SectionService::moveSection(QList<QJsonObject> listed, int index, int delta)
{
    const std::optional<QStringList> ids = movedOrder(listed, index, delta);
    if (!ids)
        co_return false;
    // The whole order is sent, not just the two swapped ids: rows that share a sortOrder, or have
    // none, hold no distinct numbers to exchange.
    const QJsonObject params{{QStringLiteral("p_section_ids"), QJsonArray::fromStringList(*ids)}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_reorder_sections_v1"), params);
    co_return true;
}

QCoro::Task<> SectionService::deleteSection(QString sectionId)
{
    const QJsonObject params{{QStringLiteral("p_section_id"), sectionId}};
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_delete_section_v1"), params);
}

QCoro::Task<int> SectionService::renameSection(QString sectionId, QString name)
{
    const QJsonObject params{{QStringLiteral("p_section_id"), sectionId}, {QStringLiteral("p_name"), name.trimmed()}};
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_rename_section_v1"), params);
    // An answer that is not a whole number reads as 0.
    co_return answer.toInt();
}

QCoro::Task<std::optional<QString>> SectionService::addSection(NewSection section)
{
    const QString name = section.name.trimmed();
    const QJsonObject same{{QStringLiteral("gradeId"), section.gradeId}, {QStringLiteral("name"), name}};
    // The trimmed name is both searched and stored, so typing "A " finds an existing "A".
    const QList<QJsonObject> duplicates = co_await SeftaDocumentStore::where(collection, same);
    if (!duplicates.isEmpty())
        co_return std::nullopt;
    const QJsonObject ofGrade{{QStringLiteral("gradeId"), section.gradeId}};
    // The query asks only for the gradeId, so subject sections under it count as well. With three
    // rows numbered 0, 1 and 2 the new one gets 3 and sorts after them.
    const QList<QJsonObject> existing = co_await SeftaDocumentStore::where(collection, ofGrade);
    const QString now = iso::nowUtc();
    const QJsonObject data{
        {QStringLiteral("name"), name},
        {QStringLiteral("isNoSection"), false},
        {QStringLiteral("subject"), textOf(section.grade, "subject")},
        {QStringLiteral("gradeId"), section.gradeId},
        {QStringLiteral("gradeName"), section.gradeName},
        {QStringLiteral("schoolId"), textOf(section.grade, "schoolId")},
        {QStringLiteral("schoolName"), textOf(section.grade, "schoolName")},
        {QStringLiteral("teacherId"), section.managerMode ? QString() : section.teacherId},
        {QStringLiteral("teacherName"),
         section.managerMode ? QString() : (section.teacherName.isEmpty() ? QStringLiteral("مدرس") : section.teacherName)},
        {QStringLiteral("sortOrder"), int(existing.size())},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("updatedAt"), now},
    };
    QString id;
    // Only the add is covered, so a failure of the two reads above is not reworded. The id is
    // declared outside the block to outlive it.
    try {
        id = co_await SeftaDocumentStore::add(collection, data);
    } catch (const BackendError &e) {
        throw GradeDataService::writeError(e);
    }
    co_return id;
}

QCoro::Task<QString> SectionService::ensureManagerSubjectSection(QJsonObject grade, QString gradeId, QString gradeName,
                                                                 QJsonObject rosterSection)
{
    const QString subject = textOf(grade, "subject").trimmed();
    const QString rosterId = idOf(rosterSection);
    const QJsonObject equals{{QStringLiteral("gradeId"), gradeId}, {QStringLiteral("rosterSectionId"), rosterId}};
    const QList<QJsonObject> found = co_await SeftaDocumentStore::where(collection, equals);
    // The subject is compared here and not in the query because stored subjects may carry outer
    // spaces, which an exact match would miss.
    for (const QJsonObject &s : found)
        if (textOf(s, "subject").trimmed() == subject)
            co_return idOf(s);
    // The raw value is copied so that the subject section starts at the same place as its class.
    // Absent or null becomes 9999, which sorts last among ordinary positions.
    const QJsonValue rosterOrder = rosterSection.value(QLatin1String("sortOrder"));
    const QString now = iso::nowUtc();
    // gradeId, rosterSectionId and the trimmed subject are what the lookup above matches on;
    // without them the next call would not find this row and would add another.
    const QJsonObject data{
        {QStringLiteral("name"), textOf(rosterSection, "name")},
        {QStringLiteral("isNoSection"), false},
        {QStringLiteral("rosterSectionId"), rosterId},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("gradeId"), gradeId},
        {QStringLiteral("gradeName"), gradeName},
        {QStringLiteral("schoolId"), textOf(grade, "schoolId")},
        {QStringLiteral("schoolName"), textOf(grade, "schoolName")},
        {QStringLiteral("sortOrder"), rosterOrder.isUndefined() || rosterOrder.isNull() ? QJsonValue(GradeDataService::kNoPosition)
                                                                                       : rosterOrder},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("updatedAt"), now},
    };
    QString id;
    try {
        id = co_await SeftaDocumentStore::add(collection, data);
    } catch (const BackendError &e) {
        throw GradeDataService::writeError(e);
    }
    co_return id;
}

QCoro::Task<QList<QJsonObject>> SectionService::myAssignments()
{
    const QString uid = SeftaDocumentStore::currentUserId();
    QList<QJsonObject> out;
    // Nobody signed in, no users record and an assignments value that is not an array all end in
    // the same empty list, so the caller cannot tell them apart.
    if (uid.isEmpty())
        co_return out;
    const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
    if (!user)
        co_return out;
    const QJsonValue list = user->value(QLatin1String("assignments"));
    if (!list.isArray())
        co_return out;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject())
            out.append(v.toObject());
    co_return out;
}

QString SectionService::assignmentSubject(const QJsonObject &assignment, const QJsonObject &grade)
{
    // The test is for the key, not for its content: an assignment with an empty subject keeps it
    // and does not fall back to the grade's.
    if (assignment.contains(QLatin1String("subject")))
        return textOf(assignment, "subject");
    return textOf(grade, "subject");
}

QCoro::Task<std::optional<QString>> SectionService::findRosterSection(QJsonObject grade, QString gradeName, QString sectionName)
{
    const QString schoolId = textOf(grade, "schoolId");
    const QJsonObject ofGrade{{QStringLiteral("schoolId"), schoolId}, {QStringLiteral("name"), gradeName}};
    const QList<QJsonObject> grades = co_await SeftaDocumentStore::where(GradeDataService::collection, ofGrade);
    for (const QJsonObject &g : grades) {
        // Subject rows repeat the grade's name and so match the query too; only header-like
        // documents are searched for the class. When several match, the first one holding such a
        // section decides.
        if (!(g.value(QLatin1String("isGradeHeader")).toBool(false) || textOf(g, "subject").trimmed().isEmpty()))
            continue;
        const QJsonObject equals{{QStringLiteral("gradeId"), idOf(g)}, {QStringLiteral("name"), sectionName}};
        const QList<QJsonObject> sections = co_await SeftaDocumentStore::where(collection, equals);
        if (!sections.isEmpty())
            co_return idOf(sections.first());
    }
    // Reached only when no header has a section of that name. The first usable student settles the
    // answer; students who point to different sections are not weighed against each other.
    const QJsonObject ofClass{{QStringLiteral("schoolId"), schoolId},
                              {QStringLiteral("gradeName"), gradeName},
                              {QStringLiteral("sectionName"), sectionName}};
    const QList<QJsonObject> students = co_await SeftaDocumentStore::where(QStringLiteral("students"), ofClass);
    // A hidden student keeps no class: only a placed, live student tells where the class is.
    for (const QJsonObject &st : students) {
        if (st.value(QLatin1String("isDeleted")).toBool(false))
            continue;
        const QString section = textOf(st, "sectionId").trimmed();
        if (!section.isEmpty())
            co_return section;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> SectionService::teacherSubjectSection(QString gradeId, QJsonObject assignment, QString subject,
                                                           QString rosterId)
{
    const QJsonObject params{
        {QStringLiteral("p_grade_id"), gradeId},
        {QStringLiteral("p_section_name"), textOf(assignment, "sectionName")},
        {QStringLiteral("p_subject"), subject.trimmed()},
        {QStringLiteral("p_school_id"), textOf(assignment, "schoolId").trimmed()},
        {QStringLiteral("p_roster_section_id"), rosterId},
    };
    const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_teacher_subject_section_v1"), params);
    // An answer that is not text becomes an empty id, not an error.
    co_return answer.toString();
}
