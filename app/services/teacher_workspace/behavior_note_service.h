#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <qcorotask.h>

// Behaviour notes (collection behavior_notes): a teacher's short note about a student in one subject, read by the
// student (and their parents) and announced by a push. The server sets the author fields from the session and lets
// only the author, the school's manager and the system administrator delete a note.
class SEFTA_APP_EXPORT BehaviorNoteService
{
public:
    static inline const QString emptyNote = QStringLiteral("اكتب ملاحظة السلوك أولاً");
    static inline const QString saved = QStringLiteral("تم حفظ ملاحظة السلوك");
    static inline const QString saveFailedPrefix = QStringLiteral("حدث خطأ أثناء الحفظ: ");
    static inline const QString deleted = QStringLiteral("تم حذف الملاحظة");
    static inline const QString deleteFailedPrefix = QStringLiteral("فشل الحذف: ");
    static inline const QString defaultTeacherName = QStringLiteral("مدرس");
    static inline const QString pushLogPrefix = QStringLiteral("Behavior notification error: ");

    // What a note is written about: the student, the section and subject the page was opened with, and the student's
    // record (empty when it could not be read).
    struct Target
    {
        QString studentId;
        QString studentName;
        QString sectionId;
        QString subjectName;
        QJsonObject student;
    };

    // The student's grade name, trimmed, "|", the trimmed subject name.
    static QString subjectKey(const QJsonObject &student, const QString &subjectName);
    // The record of a new note (fields in the order they are written).
    static QJsonObject noteRecord(const Target &target, const QString &note, const QString &teacherId,
                                  const QString &teacherName, const QString &date, const QString &now);
    // The writer's name from their users record: fullName, else name, trimmed; "مدرس" when empty.
    static QString teacherNameOf(const QJsonObject &user);
    // The push of a new note: title, message and data.
    static QString pushTitle(const QString &subjectName);
    static QString pushMessage(const QString &subjectName, const QString &note);
    static QJsonObject pushData(const Target &target, const QString &eventId);

    // Stores the note (trimmed; raises SeftaError(emptyNote) for blanks), then sends the push when the student has an
    // app account (its failure is only logged). Answers the new note's id.
    static QCoro::Task<QString> add(Target target, QString note);
    // Deletes the note (the store's hard delete, else soft delete); the server's refusal reaches the caller.
    static QCoro::Task<> remove(QString noteId);

    // The notes of the teacher's list: only those of the subject key, newest date first.
    static QList<QJsonObject> teacherList(QList<QJsonObject> notes, const QString &subjectKey);
    // The student's list: every subject, newest first by _createdAt, else createdAt, else date.
    static QList<QJsonObject> studentList(QList<QJsonObject> notes);
    // The sender shown without a lookup: teacherName, sentByName, createdByName that is not empty nor "الإدارة";
    // empty when a lookup is needed.
    static QString senderFromNote(const QJsonObject &note);
    // The user id to look the sender up by: createdBy, else sentByUid, else teacherId.
    static QString senderLookupId(const QJsonObject &note);
    // The sender's name, looked up when the note does not carry one; "المدرس" when none can be found.
    static QCoro::Task<QString> senderName(QJsonObject note);
};
