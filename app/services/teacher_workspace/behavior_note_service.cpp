/*
 * Builds, stores, announces, deletes and lists teachers' notes about a student's behaviour. Adding
 * a note is one coroutine: the text is trimmed, the writer's name is looked up, the record is
 * stored, and then a push goes out if the student's record holds a user id. The two lists are
 * plain functions over records the caller has already fetched. A teacher's list finds its notes by
 * the subjectKey text stored in each record. The sender's name is taken from the note itself if
 * possible, and otherwise from a users lookup.
 */
#include "services/teacher_workspace/behavior_note_service.h"

#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"

#include <QDate>
#include <QDebug>

#include <algorithm>

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

// The zero padding makes text order equal date order, which the date sort in teacherList relies
// on. Without it "2024-10-1" would sort before "2024-9-1".
QString dayKey(const QDate &date)
{
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace

// The grade is part of the key, so a note stored under "Grade 5|Math" is not found when
// teacherList is asked for "Grade 6|Math".
QString BehaviorNoteService::subjectKey(const QJsonObject &student, const QString &subjectName)
{
    return textOf(student, "gradeName").trimmed() + QLatin1Char('|') + subjectName.trimmed();
}

// Stores the note text as passed, so trimming is the caller's job, done in add. One `now` fills
// both time stamps, so a new record has equal createdAt and updatedAt.
QJsonObject BehaviorNoteService::noteRecord(const Target &t, const QString &note, const QString &teacherId,
                                            const QString &teacherName, const QString &date, const QString &now)
{
    return QJsonObject{
        {QStringLiteral("studentId"), t.studentId},
        {QStringLiteral("studentName"), t.studentName},
        {QStringLiteral("teacherId"), teacherId},
        {QStringLiteral("teacherName"), teacherName.trimmed().isEmpty() ? defaultTeacherName : teacherName.trimmed()},
        {QStringLiteral("schoolId"), textOf(t.student, "schoolId")},
        {QStringLiteral("schoolName"), textOf(t.student, "schoolName")},
        {QStringLiteral("gradeId"), textOf(t.student, "gradeId")},
        {QStringLiteral("gradeName"), textOf(t.student, "gradeName")},
        {QStringLiteral("sectionId"), t.sectionId},
        {QStringLiteral("subjectSectionId"), t.sectionId},
        {QStringLiteral("subjectName"), t.subjectName.trimmed()},
        {QStringLiteral("subjectKey"), subjectKey(t.student, t.subjectName)},
        {QStringLiteral("sectionName"), textOf(t.student, "sectionName")},
        {QStringLiteral("date"), date},
        {QStringLiteral("note"), note},
        {QStringLiteral("createdAt"), now},
        {QStringLiteral("createdBy"), teacherId},
        {QStringLiteral("updatedAt"), now},
        {QStringLiteral("updatedBy"), teacherId},
    };
}

QString BehaviorNoteService::teacherNameOf(const QJsonObject &user)
{
    // Trimming comes before the test, so a fullName of spaces also falls through to name.
    QString name = textOf(user, "fullName").trimmed();
    if (name.isEmpty())
        name = textOf(user, "name").trimmed();
    return name.isEmpty() ? defaultTeacherName : name;
}

QString BehaviorNoteService::pushTitle(const QString &subjectName)
{
    const QString subject = subjectName.trimmed();
    return subject.isEmpty() ? QStringLiteral("ملاحظة سلوك") : QStringLiteral("ملاحظة سلوك - ") + subject;
}

QString BehaviorNoteService::pushMessage(const QString &subjectName, const QString &note)
{
    const QString subject = subjectName.trimmed();
    return subject.isEmpty() ? QStringLiteral("تم تسجيل ملاحظة سلوك: ") + note
                             : QStringLiteral("تم تسجيل ملاحظة سلوك في مادة ") + subject + QStringLiteral(": ") + note;
}

QJsonObject BehaviorNoteService::pushData(const Target &t, const QString &eventId)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("behavior")},
                       {QStringLiteral("eventId"), eventId},
                       {QStringLiteral("studentId"), t.studentId},
                       {QStringLiteral("schoolId"), textOf(t.student, "schoolId")},
                       {QStringLiteral("subjectId"), QString()},
                       {QStringLiteral("subjectName"), t.subjectName.trimmed()}};
}

// The parameters are taken by value because they must outlive each suspension; a reference could
// dangle after the first co_await.
QCoro::Task<QString> BehaviorNoteService::add(Target target, QString note)
{
    const QString text = note.trimmed();
    if (text.isEmpty())
        throw SeftaError::state(emptyNote);
    const QString uid = SeftaDocumentStore::currentUserId();
    QString teacherName;
    if (!uid.isEmpty()) {
        // The lookup only supplies a name. If it fails or finds no user, teacherName stays empty,
        // noteRecord puts in the default name, and the note is still stored.
        try {
            const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
            if (user)
                teacherName = teacherNameOf(*user);
        } catch (...) {
            qDebug().noquote() << "Behavior note writer error: " + seftaErrorMessage(std::current_exception());
        }
    }
    // The day is the local one while the stamp comes from iso::nowUtc, so they can differ near
    // midnight: at 01:00 on 5 March in UTC+3 the date is 5 March and the UTC stamp is still on 4
    // March.
    const QJsonObject record = noteRecord(target, text, uid, teacherName, dayKey(QDate::currentDate()), iso::nowUtc());
    // Storing comes before the push, so an exception here leaves the method and no push announces
    // a note that was not stored.
    const QString id = co_await SeftaDocumentStore::add(QStringLiteral("behavior_notes"), record);
    const QString recipient = textOf(target.student, "userUid").trimmed();
    if (!recipient.isEmpty()) {
        // Time in microseconds plus the student id keeps events apart, as in
        // "behavior_1700000000000000_s1".
        const QString eventId = QStringLiteral("behavior_") + QString::number(Clock::currentMicros()) + QLatin1Char('_') + target.studentId;
        const QStringList recipients{recipient};
        const QString title = pushTitle(target.subjectName);
        const QString message = pushMessage(target.subjectName, text);
        const QJsonObject data = pushData(target, eventId);
        co_await SeftaPushSender::send(recipients, title, message, data, pushLogPrefix);
    }
    co_return id;
}

QCoro::Task<> BehaviorNoteService::remove(QString noteId)
{
    co_await SeftaDocumentStore::deleteBehaviorNote(std::move(noteId));
}

QList<QJsonObject> BehaviorNoteService::teacherList(QList<QJsonObject> notes, const QString &key)
{
    notes.erase(std::remove_if(notes.begin(), notes.end(), [&](const QJsonObject &n) { return textOf(n, "subjectKey") != key; }),
                notes.end());
    // Dates are compared as text, so "2024-03-05" comes before "2024-02-28". The stable sort keeps
    // notes of one day in the order they came in.
    std::stable_sort(notes.begin(), notes.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return textOf(a, "date") > textOf(b, "date");
    });
    return notes;
}

QList<QJsonObject> BehaviorNoteService::studentList(QList<QJsonObject> notes)
{
    // The chosen values are compared as text whichever key they came from. A bare "2024-03-05" is
    // a prefix of "2024-03-05T08:00", hence smaller, and is listed after it.
    auto sortTime = [](const QJsonObject &n) {
        for (const char *key : {"_createdAt", "createdAt", "date"}) {
            const QString v = textOf(n, key);
            if (!v.isEmpty())
                return v;
        }
        return QString();
    };
    std::stable_sort(notes.begin(), notes.end(), [&](const QJsonObject &a, const QJsonObject &b) { return sortTime(a) > sortTime(b); });
    return notes;
}

QString BehaviorNoteService::senderFromNote(const QJsonObject &note)
{
    for (const char *key : {"teacherName", "sentByName", "createdByName"}) {
        const QString v = textOf(note, key).trimmed();
        // A skipped value does not end the search: with "الإدارة" in teacherName and "Teacher A"
        // in createdByName, the result is "Teacher A".
        if (!v.isEmpty() && v != QStringLiteral("الإدارة"))
            return v;
    }
    return {};
}

QString BehaviorNoteService::senderLookupId(const QJsonObject &note)
{
    for (const char *key : {"createdBy", "sentByUid", "teacherId"}) {
        const QString v = textOf(note, key).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return {};
}

QCoro::Task<QString> BehaviorNoteService::senderName(QJsonObject note)
{
    const QString direct = senderFromNote(note);
    if (!direct.isEmpty())
        co_return direct;
    const QString uid = senderLookupId(note);
    if (!uid.isEmpty()) {
        try {
            const std::optional<QJsonObject> user = co_await SeftaDocumentStore::get(QStringLiteral("users"), uid);
            if (user) {
                // teacherNameOf is not used here because it turns an empty name into "مدرس"; this
                // method needs to see the empty name to reach its own fallback.
                QString name = textOf(*user, "fullName").trimmed();
                if (name.isEmpty())
                    name = textOf(*user, "name").trimmed();
                if (!name.isEmpty())
                    co_return name;
            }
        } catch (...) {
            // A failed lookup is logged and falls through to the default, so the caller gets a
            // name to show instead of an exception.
            qDebug().noquote() << "Behavior sender error: " + seftaErrorMessage(std::current_exception());
        }
    }
    co_return QStringLiteral("المدرس");
}
