#pragma once

#include "core/sefta_export.h"
#include "services/backend/stale_write.h"
#include "services/students/student_record.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <functional>
#include <optional>

// What the add/edit form of a section takes from the manager.
struct SEFTA_APP_EXPORT StudentForm
{
    QString fullName;
    QString note;
    QString guardianPhone;
    QString address;
};

// The writes of the student register: adding and editing students in a section, the intake approval and
// return, moves (with the student's marks, attendance and behaviour notes, as one write), hiding, the
// guardian contact edits and the chunked writes of a class-list import. Pure rules are separate functions so
// that tests and pages can use them without the backend.
class SEFTA_APP_EXPORT StudentRegisterService
{
public:
    // --- Messages ---
    static QString duplicateInGradeMessage();   // "هذا الطالب موجود مسبقاً داخل الصف"
    static QString missingRecordMessage();      // "سجل الطالب غير موجود"
    static QString invalidPhoneMessage();       // "اكتب رقم هاتف صحيحاً"
    static QString emptyNameMessage();          // "اكتب اسم الطالب أولاً"

    // --- Add and edit in a section ---

    // True when a student of the school (the list of the school's students) sits in the same grade (trimmed
    // `gradeName`) under the same roster name key of `fullName` as the new name. Sections and pending
    // students of the grade all count.
    static bool hasDuplicateInGrade(const QList<QJsonObject> &schoolStudents, const QString &gradeName,
                                    const QString &fullName);
    // The fields the form writes: the trimmed inputs, `isActive` true, the section's placement (the teacher
    // id falls back to the signed-in user when the section has none), `updatedAt` and `updatedBy`.
    static QJsonObject formFields(const StudentForm &form, const QString &sectionId, const QJsonObject &section,
                                  const QString &userId, const QString &now);
    // Adds a student (a SeftaError state with the duplicate message when the grade has the name already),
    // then renumbers the section. Returns the new id.
    static QCoro::Task<QString> addStudent(QString sectionId, QJsonObject section, StudentForm form);
    // The form's four fields as the form shows a student record: the name, the note, the guardian's phone (else the
    // parent's or the father's) and the address (else the older address keys).
    static StudentForm shownForm(const QJsonObject &student);
    // What the edit form's save sends for the student as the form read it (`read`): the fields typed differently from
    // what the form showed, and the section's placement where it differs from the record, with the values read (the
    // teacher only when the section names one).
    static SeftaReadCopyChanges editChanges(const QJsonObject &read, const StudentForm &form, const QString &sectionId,
                                            const QJsonObject &section);
    // Saves the edit of a student read earlier through the server (sefta_student_edit_v1): only what the form
    // changed, refused (seftaStaleWrite, "تغيّر سجل الطالب منذ فتحه، أعد التحميل") when one of those fields changed
    // since the read; then renumbers the section. Answers whether anything was written (false for a retry of a
    // save already stored, or a form left as it was read).
    static QCoro::Task<bool> editStudent(QString studentId, QString sectionId, QJsonObject section, StudentForm form,
                                         QJsonObject read);

    // The student's record as stored now (none when it is gone).
    static QCoro::Task<std::optional<QJsonObject>> student(QString studentId);
    // The same as a read copy for a save (with its id); the missing-record message when it is gone.
    static QCoro::Task<QJsonObject> studentAgain(QString studentId);

    // Renumbers one section: only the numbers that change are written, all in one write. Returns how many
    // numbers were written.
    static QCoro::Task<int> renumberSection(QString sectionId);

    // --- Intake from the accounts department ---

    // The students waiting for the manager: pending by the intake test and of one of the schools (any school
    // when schoolIds is empty and anyWhenEmpty is set), sorted by `fullName` in code-unit order.
    static QList<QJsonObject> pendingStudents(const QList<QJsonObject> &students, const QStringList &schoolIds,
                                              bool anyWhenEmpty);
    // Filter groups in the REST syntax (each a list of alternatives; all must hold) that every student the
    // intake test (StudentRecord::isPendingIntake) accepts passes, and that the server applies to the rows its
    // school index gives: not hidden, and without a section (missing, or no ASCII letter or digit in it), or
    // with a status naming an intake state, or with `pendingManagerAssignment` true. A placed, active student
    // fails them. They may let a few more through (a blank-but-approved student, a status with an intake word
    // inside), so the intake test decides on top.
    static QStringList pendingIntakeServerFilters();
    // The sections a pending student may be approved into: not placeholders, of the student's school and
    // grade (trimmed), with a name; sorted by `name`.
    static QList<QJsonObject> approvalCandidates(const QJsonObject &student, const QList<QJsonObject> &sections);
    // Approves into the section: the student's intake fields, the placement copied into each of the
    // student's `users` records, then the section renumbered (the approved student gets its number).
    static QCoro::Task<> approveIntake(QString studentId, QJsonObject student, QString sectionId, QString sectionName);
    // Returns the request to the accounts department with the reason; nothing else changes.
    static QCoro::Task<> returnIntake(QString studentId, QString reason);

    // --- Moves ---

    // Moves students into a section: each student gets the section's whole placement, and each of their
    // `marks`, `attendance` and `behavior_notes` documents the section's id and name. Everything is written
    // in one write, so either all of it lands or none. Then the sections left and the section entered are
    // renumbered. Returns how many students moved.
    static QCoro::Task<int> moveStudents(QStringList studentIds, QString destinationId, QJsonObject destination);

    // The edit-and-move save. When a section is chosen on the page (sectionChosen), the student takes that
    // section's whole placement (its subject and teacher included, even when empty); otherwise the student's
    // own grade id, section name, subject and teacher stay. The student's `users` records follow, and when
    // the section changes so do the student's marks, attendance and behaviour notes, all in one write; both
    // sections are then renumbered.
    struct EditMove
    {
        QString fullName;
        QString note;
        QString schoolId;
        QString schoolName;
        QString gradeName;
        QString sectionId;
        QJsonObject section;     // the chosen section's data (empty when none was chosen on the page)
        bool sectionChosen = false;
    };
    static QJsonObject editMoveFields(const QJsonObject &student, const EditMove &edit, const QString &now);
    static QCoro::Task<> editAndMove(QString studentId, EditMove edit);

    // --- Hiding ---

    // Hides the student (reads it again first: the missing-record message when it is gone), disables the
    // student's app accounts, and renumbers the former section when renumber is set.
    static QCoro::Task<> hideStudent(QString studentId, bool renumber);

    // --- Contacts ---

    // The refusal of a typed guardian phone: empty when it may be saved (empty, or 10 or more digits of any
    // accepted script), else the invalid-phone message.
    static QString phoneRefusal(const QString &typed);
    // The guardian's phone and the address prompts write the one field typed over the value they showed from
    // `read` (the student as the page holds it, with its id), judged by the student edit's procedure: a field
    // changed by someone else since the read refuses the save (seftaStaleWrite, "تغيّر سجل الطالب منذ فتحه، أعد
    // التحميل", nothing stored); a retry of the value stored writes nothing. Answer whether anything was written.
    static QCoro::Task<bool> saveGuardianPhone(QJsonObject read, QString typed);
    static QCoro::Task<bool> saveAddress(QJsonObject read, QString typed);
    // The same save of any of the student's fields: `fields` as typed, judged against `read`.
    static QCoro::Task<bool> saveReadFields(QJsonObject read, QJsonObject fields);
    // The chat number of a phone: its digits (any accepted script); a number written with "+" or "00" in
    // front is international and keeps its own country code ("00" dropped); one written with a single
    // leading "0" is Iraqi ("964" for the "0"); ten digits starting with "7" get "964" in front.
    static QString whatsappNumber(const QString &phone);
    // The chat number of a guardian's phone on a student's card: its digits (any accepted script); written with "+"
    // or "00" in front it keeps its own country code ("00964" loses its "00"); then a leading "07" becomes "9647" and
    // a leading "7" gets "964" in front, whatever the number's length.
    static QString guardianWhatsappNumber(const QString &phone);
    // The click-to-chat link: base + "/" + number, with `text` = one zero-width space when asked.
    static QUrl whatsappUrl(const QString &base, const QString &number, bool withBlankText);
    // The digits of a phone for a call, "+" kept.
    static QString dialDigits(const QString &phone);

    // --- Import ---

    // Writes the imported students in chunks of StudentImportService::writeChunkSize, one write a chunk,
    // reporting (saved, total) after each; then renumbers the section. Names already in the section are left
    // out. Any failure (the section read, a chunk, the renumbering) raises a SeftaError state that says how many
    // students were saved before it.
    static QCoro::Task<int> writeImported(QString sectionId, QJsonObject section, QStringList names,
                                          std::function<void(int, int)> progress = {});
    static QString importFailedMessage(int saved, const QString &error);

    // --- Passwords of app accounts ---

    // The issued passwords of the given students that the caller may see (school managers and the accounts
    // department of the students' schools), by student id. The server keeps them out of the records.
    static QCoro::Task<QHash<QString, QString>> platformPasswords(QStringList studentIds);

private:
    static QJsonObject stored(const QJsonObject &row);
};
