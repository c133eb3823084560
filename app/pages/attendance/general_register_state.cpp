/*
 * Holds what the daily register knows apart from its widgets: the students of a school, the words
 * read for a day (stored) and the words shown (statuses). loadSchool() must finish before
 * loadDay(), which takes its ids from the students of the chosen grade. The difference between the
 * two maps is the manager's unsaved work; reload(), changedSince() and takeLive() weigh it against
 * newer stored words, and save() passes both maps to the writer. A student missing from statuses
 * counts as present.
 */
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
        // Trimmed before the comparison, so a name stored with a stray space does not give a
        // second entry.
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
    // Without the check for an empty name, students who have no grade would match while no grade
    // is chosen.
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
    // The stable sort keeps students of the same name in the order they were read, so their places
    // do not swap between two drawings.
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
    // The school is copied before the wait: if another one is chosen meanwhile, the late answer no
    // longer matches and is dropped.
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

bool GeneralRegisterState::edited(const QString &studentId) const
{
    // With nothing read, a shown present is no edit; with absent read, a shown present is one.
    return statuses.contains(studentId) && statuses.value(studentId) != stored.value(studentId, AttendanceWords::present);
}

bool GeneralRegisterState::hasEdits() const
{
    for (const QJsonObject &s : gradeStudents())
        if (edited(attendanceText(s, QStringLiteral("_documentId"))))
            return true;
    return false;
}

QHash<QString, QString> GeneralRegisterState::changedSince(const QHash<QString, QString> &live) const
{
    QHash<QString, QString> out;
    for (const QJsonObject &s : gradeStudents()) {
        const QString id = attendanceText(s, QStringLiteral("_documentId"));
        // value() gives an empty text for a missing id, so the presence test is needed to tell a
        // record with an empty word from no record.
        const bool was = stored.contains(id), is = live.contains(id);
        if (was != is || stored.value(id) != live.value(id))
            out.insert(id, live.value(id));
    }
    return out;
}

void GeneralRegisterState::takeLive(const QHash<QString, QString> &live)
{
    for (const QJsonObject &s : gradeStudents()) {
        const QString id = attendanceText(s, QStringLiteral("_documentId"));
        // Both entries go first, so a student without a live record falls back to present.
        stored.remove(id);
        statuses.remove(id);
        if (live.contains(id)) {
            stored.insert(id, live.value(id));
            statuses.insert(id, live.value(id));
        }
    }
}

QCoro::Task<> GeneralRegisterState::reload()
{
    // Copied first because loadSchool() and loadDay() empty both maps.
    const QHash<QString, QString> readBefore = stored, shownBefore = statuses;
    const QString section = sectionKey;
    co_await loadSchool();
    co_await loadDay();
    sectionKey = section;
    // A change of this page's is kept where nobody else changed what the student's day showed since it was read;
    // elsewhere the stored word is shown.
    const QHash<QString, QString> fresh = stored;
    for (auto it = shownBefore.constBegin(); it != shownBefore.constEnd(); ++it) {
        const QString &id = it.key();
        const bool wasEdited = it.value() != readBefore.value(id, AttendanceWords::present);
        // A day without a record shows present: a present record written since changed nothing the page showed.
        const bool untouched = fresh.value(id, AttendanceWords::present) == readBefore.value(id, AttendanceWords::present);
        // Read absent and shown late: if the fresh word is still absent, late is put back; if it
        // is now excused, excused stays shown.
        if (wasEdited && untouched)
            statuses.insert(id, it.value());
    }
}

QCoro::Task<GeneralRegisterState::SaveOutcome> GeneralRegisterState::save()
{
    GeneralAttendanceWriter::Args args;
    args.date = dateKey;
    args.schoolId = schoolId;
    args.statuses = statuses;
    // The words read travel with the words shown, which lets the writer refuse a save made on an
    // old copy.
    args.read = stored;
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
        // Reached when the writer did not throw. The words shown now count as read, so they are no
        // longer edits; after a failure stored is unchanged and the edits remain.
        stored.insert(id, statusOf(id).trimmed());
    }
    SaveOutcome outcome;
    outcome.result = result;
    outcome.pushes = AttendancePushes::bodies(absent, excused, dateKey, schoolId);
    co_return outcome;
}
