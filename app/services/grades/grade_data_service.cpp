/*
 * Reads, groups and edits a school's grades, which are stored as flat documents: each carries a
 * grade name, and those with a subject text are that grade's subjects. groupGrades turns such a
 * list, from a single read or a live stream, into sorted groups with a header and ordered
 * subjects. Adding and editing translate backend errors through writeError, except the stale-edit
 * error, which keeps its code. Positions come in as stored values or typed text, and kNoPosition
 * stands for none in both cases.
 */
#include "services/grades/grade_data_service.h"

#include "core/digits.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/academic_grade_order.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace {

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

} // namespace

QString GradeGroup::headerId() const
{
    return header.value(QLatin1String("_documentId")).toString();
}

bool GradeDataService::isGradeHeader(const QJsonObject &document)
{
    // A document flagged as header may also have a subject; groupGrades then uses it as the header
    // and lists it among the subjects as well.
    return document.value(QLatin1String("isGradeHeader")).toBool(false) || textOf(document, "subject").trimmed().isEmpty();
}

int GradeDataService::sortOrderOf(const QJsonObject &document)
{
    const QJsonValue v = document.value(QLatin1String("sortOrder"));
    if (v.isDouble()) {
        const double d = v.toDouble();
        // The range check keeps the cast below within int, whose largest value is 2,147,483,647;
        // converting a double outside the range is undefined behaviour in C++.
        if (!std::isfinite(d) || std::fabs(d) > 2.0e9)
            return kNoPosition;
        // The fraction is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A text gets no such
        // treatment: "2.9" fails toInt and counts as no position.
        return int(std::trunc(d));
    }
    if (v.isString()) {
        bool ok = false;
        const int n = v.toString().trimmed().toInt(&ok);
        return ok ? n : kNoPosition;
    }
    return kNoPosition;
}

std::optional<int> GradeDataService::parsePosition(const QString &typed)
{
    // QString::toInt reads ASCII digits only, so the typed digits are converted first.
    const QString t = digits::toAscii(typed.trimmed());
    if (t.isEmpty())
        return kNoPosition;
    bool ok = false;
    const int n = t.toInt(&ok);
    // No value means the text is not a whole number that fits an int, which the caller can tell
    // apart from a blank field, where kNoPosition is returned.
    if (!ok)
        return std::nullopt;
    return n;
}

QList<GradeGroup> GradeDataService::groupGrades(const QList<QJsonObject> &documents)
{
    QList<GradeGroup> groups;
    // Holds indexes rather than pointers, because appending to groups may move its elements. The
    // indexes hold only until groups is sorted at the end.
    QHash<QString, int> byName;
    for (const QJsonObject &doc : documents) {
        const QJsonValue nameValue = doc.value(QLatin1String("name"));
        // Documents with no name share the unnamedGrade group, while a name that is present but
        // blank forms a group of its own under the empty text.
        const QString name = nameValue.isUndefined() || nameValue.isNull() ? unnamedGrade : json::text(nameValue).trimmed();
        auto it = byName.find(name);
        if (it == byName.end()) {
            it = byName.insert(name, int(groups.size()));
            GradeGroup g;
            g.name = name;
            groups.append(g);
        }
        groups[it.value()].documents.append(doc);
    }
    for (GradeGroup &g : groups) {
        const auto header = std::find_if(g.documents.cbegin(), g.documents.cend(), [](const QJsonObject &d) { return isGradeHeader(d); });
        // first() is valid here because a group is created only when a document is about to be
        // added to it. Without a real header, the first delivered document stands in.
        g.header = header != g.documents.cend() ? *header : g.documents.first();
        for (const QJsonObject &d : std::as_const(g.documents))
            if (!textOf(d, "subject").trimmed().isEmpty())
                g.subjects.append(d);
        // Position decides first and the subject text breaks ties: C at 1, A at 2 and B at 1 come
        // out as B, C, A.
        std::stable_sort(g.subjects.begin(), g.subjects.end(), [](const QJsonObject &a, const QJsonObject &b) {
            const int pa = sortOrderOf(a), pb = sortOrderOf(b);
            if (pa != pb)
                return pa < pb;
            return textOf(a, "subject") < textOf(b, "subject");
        });
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GradeGroup &a, const GradeGroup &b) { return compareAcademicGrades(a.name, b.name) < 0; });
    return groups;
}

int GradeDataService::shownPosition(const QJsonObject &subject, int place)
{
    const int own = sortOrderOf(subject);
    // place counts from zero, so a subject without a position in the first place shows 1, while
    // one with its own position 5 shows 5 wherever it stands.
    return own == kNoPosition ? place + 1 : own;
}

QString GradeDataService::subjectNameProblem(const QString &subject)
{
    // An empty result means no problem was found; a blank subject passes, as only the slash is
    // tested.
    if (subject.contains(QLatin1Char('/')))
        return QStringLiteral("اسم المادة لا يقبل الرمز \"/\"");
    return {};
}

SeftaError GradeDataService::writeError(const BackendError &error)
{
    // 42501 is PostgreSQL's code for insufficient privilege. Other errors keep their kind and
    // message but lose their code, so a caller that needs the code must look at it before this
    // conversion.
    if (error.code() == QLatin1String("42501"))
        return SeftaError::state(notAllowedMessage);
    return SeftaError(error.kind(), error.message());
}

QCoro::Task<QList<QJsonObject>> GradeDataService::gradesForSchool(QString schoolId)
{
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
    co_return co_await SeftaDocumentStore::where(collection, equals);
}

LiveStream<QList<QJsonObject>> GradeDataService::watchGrades(QString schoolId)
{
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("schoolId"), schoolId}};
    return SeftaDocumentStore::streamCollection(collection, filters);
}

QCoro::Task<QString> GradeDataService::addGrade(QJsonObject data)
{
    const QString now = iso::nowUtc();
    // Both stamps take the same instant, so a new document has equal times; insert replaces any
    // stamps the caller had put in data.
    data.insert(QStringLiteral("createdAt"), now);
    data.insert(QStringLiteral("updatedAt"), now);
    QString id;
    try {
        id = co_await SeftaDocumentStore::add(collection, data);
    } catch (const BackendError &e) {
        throw writeError(e);
    }
    co_return id;
}

QCoro::Task<std::optional<QJsonObject>> GradeDataService::grade(QString documentId)
{
    std::optional<QJsonObject> row = co_await SeftaDocumentStore::get(collection, documentId);
    co_return row;
}

QCoro::Task<bool> GradeDataService::updateGrade(QString documentId, QJsonObject edited, QJsonObject read)
{
    // Compares the edited copy with the one the page first read, so fields the user left alone are
    // not sent. If nothing differs, the server is not called and the answer is false.
    const SeftaReadCopyChanges changes = SeftaReadCopyChanges::between(read, edited);
    if (changes.isEmpty())
        co_return false;
    const QJsonObject params{{QStringLiteral("p_grade_id"), documentId},
                             {QStringLiteral("p_changes"), changes.changes},
                             {QStringLiteral("p_read"), changes.read}};
    QJsonValue answer;
    try {
        answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_grade_edit_v1"), params);
    } catch (const BackendError &e) {
        // Must come before writeError, which would drop the code and leave the page unable to tell
        // a stale row from other failures.
        if (e.code() == QLatin1String("40001"))
            throw;   // stale: the page says so and offers to read the row again
        throw writeError(e);
    }
    // False therefore also covers an answer without a true "written", not just an edit that
    // changed nothing.
    co_return answer.toObject().value(QLatin1String("written")).toBool();
}

QCoro::Task<> GradeDataService::deleteGradeCascade(QString gradeId)
{
    const QJsonObject params{{QStringLiteral("p_grade_id"), gradeId}};
    // The cascade is one procedure call rather than a series of deletes from the client, so the
    // client cannot stop halfway through it. Errors arrive as BackendError, without the writeError
    // translation.
    co_await SeftaBackend::client().rpc(QStringLiteral("sefta_delete_grade_cascade_v1"), params);
}

QCoro::Task<int> GradeDataService::cleanupLegacyMainSections(QString schoolId)
{
    const QJsonObject equals{{QStringLiteral("schoolId"), schoolId}};
    const QList<QJsonObject> sections = co_await SeftaDocumentStore::where(QStringLiteral("sections"), equals);
    const QString now = iso::nowUtc();
    int marked = 0;
    for (const QJsonObject &s : sections) {
        const QString id = s.value(QLatin1String("_documentId")).toString();
        // Skips sections that are already marked or have a name, so a repeated run marks only what
        // is left and returns 0 when nothing is.
        if (id.isEmpty() || s.value(QLatin1String("isNoSection")).toBool(false) || !textOf(s, "name").trimmed().isEmpty())
            continue;
        const QJsonObject patch{{QStringLiteral("isNoSection"), true}, {QStringLiteral("updatedAt"), now}};
        // Each write is awaited before the next one starts. If one throws, the earlier sections
        // stay marked and the count is lost, but a new run carries on with the rest.
        co_await SeftaDocumentStore::set(QStringLiteral("sections"), id, patch, true);
        ++marked;
    }
    co_return marked;
}
