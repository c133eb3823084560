#include "services/results/committee_marks_editor.h"

#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/privileged_marks_service.h"
#include "services/results/exam_results_service.h"
#include "services/students/academic_grade_order.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace CommitteeMarksEditor {

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

QString firstOf(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *k : keys)
        if (const QString t = field(o, k); !t.isEmpty())
            return t;
    return {};
}

const QStringList &derivedKeys()
{
    static const QStringList keys{QStringLiteral("firstSemesterAverage"), QStringLiteral("secondSemesterAverage"),
                                  QStringLiteral("annualPursuit"), QStringLiteral("finalAverage"), QStringLiteral("level")};
    return keys;
}

int studentNumber(const QJsonObject &student)
{
    return SeftaMarks::wholeMark(student.value(QStringLiteral("studentNumber"))).value_or(999999);
}

} // namespace

bool Selection::complete() const
{
    return !schoolId.isEmpty() && !gradeName.isEmpty() && !sectionName.isEmpty() && !subjectName.isEmpty();
}

QList<Assignment> assignmentRows(const QList<QJsonObject> &teachers, const QString &schoolId)
{
    QList<Assignment> rows;
    const QString school = schoolId.trimmed();
    if (school.isEmpty())
        return rows;
    for (const QJsonObject &t : teachers) {
        if (t.value(QStringLiteral("isActive")) == QJsonValue(false))
            continue;
        const QString id = firstOf(t, {"_documentId", "id", "uid"});
        QString name = firstOf(t, {"fullName", "name", "username"});
        if (name.isEmpty())
            name = QStringLiteral("مدرس");
        for (const QJsonValue &v : t.value(QStringLiteral("assignments")).toArray()) {
            if (!v.isObject())
                continue;
            const QJsonObject a = v.toObject();
            if (field(a, "schoolId") != school)
                continue;
            Assignment row{id, name, field(a, "gradeName"), field(a, "sectionName"), field(a, "sectionId"),
                           firstOf(a, {"subject", "subjectName"}), field(a, "subjectId")};
            if (row.teacherId.isEmpty() || row.gradeName.isEmpty() || row.sectionName.isEmpty() || row.subjectName.isEmpty())
                continue;
            rows << row;
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Assignment &a, const Assignment &b) {
        if (a.teacherName != b.teacherName)
            return a.teacherName < b.teacherName;
        if (const int g = compareAcademicGrades(a.gradeName, b.gradeName); g != 0)
            return g < 0;
        if (a.sectionName != b.sectionName)
            return a.sectionName < b.sectionName;
        return a.subjectName < b.subjectName;
    });
    return rows;
}

QList<Option> teachers(const QList<Assignment> &rows)
{
    QList<Option> out;
    QSet<QString> seen;
    for (const Assignment &r : rows)
        if (!seen.contains(r.teacherId)) {
            seen.insert(r.teacherId);
            out << Option{r.teacherId, r.teacherName};
        }
    std::stable_sort(out.begin(), out.end(), [](const Option &a, const Option &b) { return a.name < b.name; });
    return out;
}

QStringList grades(const QList<Assignment> &rows, const QString &teacherId)
{
    QStringList out;
    for (const Assignment &r : rows)
        if (!teacherId.isEmpty() && r.teacherId == teacherId && !out.contains(r.gradeName))
            out << r.gradeName;
    std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return out;
}

QList<Option> sections(const QList<Assignment> &rows, const QString &teacherId, const QString &gradeName)
{
    QList<Option> out;
    QSet<QString> seen;
    for (const Assignment &r : rows) {
        if (teacherId.isEmpty() || r.teacherId != teacherId || r.gradeName != gradeName || r.sectionName.isEmpty())
            continue;
        const QString key = r.sectionId.isEmpty() ? r.sectionName : r.sectionId;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out << Option{key, r.sectionName};
    }
    std::stable_sort(out.begin(), out.end(), [](const Option &a, const Option &b) { return a.name < b.name; });
    return out;
}

QList<Assignment> subjectRows(const QList<Assignment> &rows, const QString &teacherId, const QString &gradeName,
                              const QString &sectionId, const QString &sectionName)
{
    QList<Assignment> out;
    QSet<QString> seen;
    for (const Assignment &r : rows) {
        if (teacherId.isEmpty() || r.teacherId != teacherId || r.gradeName != gradeName)
            continue;
        if (sectionId.isEmpty() ? (sectionName.isEmpty() || r.sectionName != sectionName) : r.sectionId != sectionId)
            continue;
        // Two rows naming the same subject the same way would be one choice twice: offered once.
        if (seen.contains(subjectValue(r)))
            continue;
        seen.insert(subjectValue(r));
        out << r;
    }
    return out;
}

QString subjectValue(const Assignment &row)
{
    return row.subjectName + QLatin1Char('|') + row.subjectId;
}

QList<QJsonObject> sectionStudents(const QList<QJsonObject> &students, const QString &sectionId, const QString &sectionName)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : students) {
        if (s.value(QStringLiteral("isDeleted")) == QJsonValue(true))
            continue;
        const QString ownId = field(s, "sectionId");
        const bool inSection = (!sectionId.isEmpty() && !ownId.isEmpty()) ? ownId == sectionId
                                                                          : field(s, "sectionName") == sectionName;
        if (inSection)
            out << s;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const int na = studentNumber(a), nb = studentNumber(b);
        if (na != nb)
            return na < nb;
        return firstOf(a, {"fullName", "name"}) < firstOf(b, {"fullName", "name"});
    });
    return out;
}

QString studentName(const QJsonObject &student)
{
    const QString name = firstOf(student, {"fullName", "name"});
    return name.isEmpty() ? QStringLiteral("طالب") : name;
}

QString primaryDocumentId(const Selection &selection, const QString &studentId)
{
    const QString subjectKey = selection.subjectId.trimmed().isEmpty() ? selection.subjectName.trimmed() : selection.subjectId.trimmed();
    return selection.sectionId + QLatin1Char('_') + subjectKey + QLatin1Char('_') + studentId;
}

bool recordMatches(const QJsonObject &record, const Selection &selection)
{
    const QString subject = firstOf(record, {"subjectName", "subject"});
    const QString subjectId = field(record, "subjectId");
    const bool sameSubject = (!subject.isEmpty() && subject == selection.subjectName.trimmed())
                             || (!subjectId.isEmpty() && subjectId == selection.subjectId.trimmed());
    if (!sameSubject)
        return false;
    const QString section = firstOf(record, {"sectionId", "subjectSectionId"});
    return section.isEmpty() || selection.sectionId.isEmpty() || section == selection.sectionId;
}

Input readInput(const QString &text)
{
    // Arabic-Indic and Eastern Arabic-Indic digits count as the digits they are.
    QString t = text.trimmed();
    for (QChar &c : t) {
        if (c >= QChar(0x0660) && c <= QChar(0x0669))
            c = QChar(u'0' + (c.unicode() - 0x0660));
        else if (c >= QChar(0x06F0) && c <= QChar(0x06F9))
            c = QChar(u'0' + (c.unicode() - 0x06F0));
    }
    if (t.isEmpty())
        return {true, std::nullopt};
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (!digits.match(t).hasMatch())
        return {false, std::nullopt};
    return {true, std::clamp(t.toInt(), 0, 100)};
}

QJsonObject patchFor(QJsonObject storedMarks, const QString &field, std::optional<int> value)
{
    if (value)
        storedMarks.insert(field, *value);
    else
        storedMarks.remove(field);
    SeftaMarks::recalculate(storedMarks);
    QJsonObject patch{{field, value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null)}};
    for (const QString &key : derivedKeys())
        patch.insert(key, storedMarks.contains(key) ? storedMarks.value(key) : QJsonValue(QJsonValue::Null));
    return patch;
}

QCoro::Task<QList<QJsonObject>> loadSchools(QStringList schoolIds)
{
    QList<QJsonObject> out;
    QStringList seen;
    for (const QString &raw : schoolIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen << id;
        const QString collection = QStringLiteral("schools");
        std::optional<QJsonObject> school = co_await SeftaDocumentStore::get(collection, id);
        if (!school)
            continue;
        school->insert(QStringLiteral("_documentId"), id);
        out << *school;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::text(a.value(QStringLiteral("name"))) < json::text(b.value(QStringLiteral("name")));
    });
    co_return out;
}

QCoro::Task<QList<QJsonObject>> loadTeachers(QString schoolId)
{
    // The server answers the school's teachers with their assignments of this school only.
    QJsonObject params;
    params.insert(QStringLiteral("p_school_ids"), QJsonArray{schoolId});
    const QString procedure = QStringLiteral("sefta_oversight_teachers_v1");
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params);
    QList<QJsonObject> out;
    for (const QJsonValue &v : answer.toArray())
        if (v.isObject())
            out << v.toObject();
    co_return out;
}

QCoro::Task<QList<QJsonObject>> loadGradeStudents(QString schoolId, QString gradeName)
{
    // The results area's reader of a school's live students (the server admits the school's committee and its
    // supervisors); the grade and the section are chosen here, student by student.
    const QList<QJsonObject> school = co_await ExamResultsService::students(schoolId, QString(), QString(), QString());
    QList<QJsonObject> out;
    for (QJsonObject s : school) {
        if (field(s, "gradeName") != gradeName.trimmed())
            continue;
        s.insert(QStringLiteral("_documentId"), s.value(QStringLiteral("id")));
        out << s;
    }
    co_return out;
}

QCoro::Task<std::optional<QJsonObject>> markRecord(Selection selection, QString studentId)
{
    const QString primary = primaryDocumentId(selection, studentId);
    const QString collection = QStringLiteral("marks");
    std::optional<QJsonObject> exact = co_await SeftaDocumentStore::get(collection, primary);
    if (exact) {
        exact->insert(QStringLiteral("_documentId"), primary);
        co_return exact;
    }
    QJsonObject byStudent;
    byStudent.insert(QStringLiteral("studentId"), studentId);
    const QList<QJsonObject> records = co_await SeftaDocumentStore::where(collection, byStudent);
    for (const QJsonObject &r : records)
        if (recordMatches(r, selection))
            co_return r;
    co_return std::nullopt;
}

QCoro::Task<> writeMark(Selection selection, QJsonObject student, std::optional<int> value)
{
    const QString studentId = json::text(student.value(QStringLiteral("_documentId"))).trimmed();
    const std::optional<QJsonObject> record = co_await markRecord(selection, studentId);
    const QJsonObject stored = record ? record->value(QStringLiteral("marks")).toObject() : QJsonObject();
    QString documentId = record ? json::text(record->value(QStringLiteral("_documentId"))).trimmed() : QString();
    if (documentId.isEmpty())
        documentId = primaryDocumentId(selection, studentId);
    co_await PrivilegedMarksService::writeMark(documentId, patchFor(stored, selection.markField, value), selection.schoolId,
                                               selection.sectionId, studentId, studentName(student), selection.subjectId,
                                               selection.subjectName);
}

} // namespace CommitteeMarksEditor
