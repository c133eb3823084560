#include "pages/attendance/general_register_state.h"

#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"

#include <QSet>

#include <algorithm>

QStringList GeneralRegisterState::grades() const
{
    QSet<QString> seen;
    QStringList out;
    for (const QJsonObject &s : schoolStudents) {
        const QString g = attendanceText(s, QStringLiteral("gradeName")).trimmed();
        if (!g.isEmpty() && !seen.contains(g)) {
            seen.insert(g);
            out.append(g);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

QList<QJsonObject> GeneralRegisterState::gradeStudents() const
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : schoolStudents)
        if (!gradeName.isEmpty() && attendanceText(s, QStringLiteral("gradeName")).trimmed() == gradeName)
            out.append(s);
    return out;
}

QList<QJsonObject> GeneralRegisterState::listed() const
{
    QList<QJsonObject> out;
    if (sectionKey.isEmpty())
        return out;
    for (const QJsonObject &s : gradeStudents())
        if (AttendanceSectionChoice::matches(s, sectionKey))
            out.append(s);
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return attendanceText(a, QStringLiteral("fullName")) < attendanceText(b, QStringLiteral("fullName"));
    });
    return out;
}

QCoro::Task<> GeneralRegisterState::loadSchool()
{
    schoolStudents.clear();
    stored.clear();
    statuses.clear();
    if (schoolId.isEmpty())
        co_return;
    const QString school = schoolId;
    const QJsonObject bySchool{{QStringLiteral("schoolId"), school}};
    QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), bySchool);
    if (school == schoolId)
        schoolStudents = rows;
}

QCoro::Task<> GeneralRegisterState::loadDay()
{
    stored.clear();
    statuses.clear();
    if (schoolId.isEmpty() || gradeName.isEmpty())
        co_return;
    QStringList ids;
    for (const QJsonObject &s : gradeStudents())
        ids.append(attendanceText(s, QStringLiteral("_documentId")));
    const QString school = schoolId, day = dateKey, grade = gradeName;
    QHash<QString, QString> found = co_await AttendanceReads::storedStatuses(school, day, ids);
    if (school != schoolId || day != dateKey || grade != gradeName)
        co_return;  // a newer choice took over meanwhile
    stored = found;
    statuses = found;
}

QCoro::Task<GeneralRegisterState::SaveOutcome> GeneralRegisterState::save()
{
    GeneralAttendanceWriter::Args args;
    args.date = dateKey;
    args.gradeName = gradeName;
    args.schoolId = schoolId;
    args.schoolName = schoolName;
    args.statuses = statuses;
    const QList<QJsonObject> students = listed();
    args.students = students;
    const GeneralAttendanceResult result = co_await GeneralAttendanceWriter::save(args);
    QList<QJsonObject> absent, excused;
    for (const QJsonObject &s : students) {
        const QString id = attendanceText(s, QStringLiteral("_documentId"));
        if (result.newlyAbsentIds.contains(id))
            absent.append(s);
        if (result.newlyExcusedIds.contains(id))
            excused.append(s);
        stored.insert(id, statusOf(id).trimmed());
    }
    SaveOutcome outcome;
    outcome.result = result;
    outcome.pushes = AttendancePushes::bodies(absent, excused, dateKey, schoolId);
    co_return outcome;
}
