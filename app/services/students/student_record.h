#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The `students` record: one document per student of every school. Its document id is the student's identity
// in the whole system (`studentId` of marks, attendance, behaviour notes, notifications and of the student's
// `users` record); a student keeps it when moved, renamed or hidden.
//
// Everything here is pure: field names, the reading rules of the record's older aliases, and the patches that
// the writers of the register send, built so that the record's invariants hold after each of them:
//  - a student placed in a section carries that section's id and name and the grade and school of that
//    section: a write that changes `sectionId` rewrites `sectionName`, `gradeId`, `gradeName`, `schoolId` and
//    `schoolName` with it (the intake approval keeps the grade and school given by the intake);
//  - right after a renumbering, the `studentNumber` values of a section are exactly 1..n;
//  - a hidden student has `isDeleted` true, empty grade and section fields, and its former placement in the
//    `deletedPrevious…` fields.
namespace StudentField {
inline constexpr QLatin1StringView fullName{"fullName"};
inline constexpr QLatin1StringView name{"name"};
inline constexpr QLatin1StringView note{"note"};
inline constexpr QLatin1StringView guardianPhone{"guardianPhone"};
inline constexpr QLatin1StringView address{"address"};
inline constexpr QLatin1StringView isActive{"isActive"};
inline constexpr QLatin1StringView schoolId{"schoolId"};
inline constexpr QLatin1StringView schoolName{"schoolName"};
inline constexpr QLatin1StringView gradeId{"gradeId"};
inline constexpr QLatin1StringView gradeName{"gradeName"};
inline constexpr QLatin1StringView grade{"grade"};
inline constexpr QLatin1StringView sectionId{"sectionId"};
inline constexpr QLatin1StringView sectionName{"sectionName"};
inline constexpr QLatin1StringView subject{"subject"};
inline constexpr QLatin1StringView teacherId{"teacherId"};
inline constexpr QLatin1StringView teacherName{"teacherName"};
inline constexpr QLatin1StringView studentNumber{"studentNumber"};
inline constexpr QLatin1StringView createdAt{"createdAt"};
inline constexpr QLatin1StringView createdBy{"createdBy"};
inline constexpr QLatin1StringView updatedAt{"updatedAt"};
inline constexpr QLatin1StringView updatedBy{"updatedBy"};
inline constexpr QLatin1StringView lastSeenAt{"lastSeenAt"};
inline constexpr QLatin1StringView lastSeen{"lastSeen"};
inline constexpr QLatin1StringView registrationStatus{"registrationStatus"};
inline constexpr QLatin1StringView managerApprovalStatus{"managerApprovalStatus"};
inline constexpr QLatin1StringView pendingManagerAssignment{"pendingManagerAssignment"};
inline constexpr QLatin1StringView managerReturnReason{"managerReturnReason"};
inline constexpr QLatin1StringView managerApprovedAt{"managerApprovedAt"};
inline constexpr QLatin1StringView managerReturnedAt{"managerReturnedAt"};
inline constexpr QLatin1StringView username{"username"};
inline constexpr QLatin1StringView platformPassword{"platformPassword"};
inline constexpr QLatin1StringView userUid{"userUid"};
inline constexpr QLatin1StringView isDeleted{"isDeleted"};
inline constexpr QLatin1StringView deletedAt{"deletedAt"};
inline constexpr QLatin1StringView deletedByRole{"deletedByRole"};
inline constexpr QLatin1StringView deletedPreviousGradeId{"deletedPreviousGradeId"};
inline constexpr QLatin1StringView deletedPreviousGradeName{"deletedPreviousGradeName"};
inline constexpr QLatin1StringView deletedPreviousSectionId{"deletedPreviousSectionId"};
inline constexpr QLatin1StringView deletedPreviousSectionName{"deletedPreviousSectionName"};
inline constexpr QLatin1StringView tuitionFee{"tuitionFee"};
inline constexpr QLatin1StringView tuitionPaid{"tuitionPaid"};
inline constexpr QLatin1StringView tuitionRemaining{"tuitionRemaining"};
} // namespace StudentField

// Intake states of a student registered by the accounts department.
namespace StudentRegistration {
inline constexpr QLatin1StringView pendingManager{"pending_manager"};
inline constexpr QLatin1StringView returnedToAccounts{"returned_to_accounts"};
inline constexpr QLatin1StringView active{"active"};
} // namespace StudentRegistration

// Where a student sits: the school, grade and section, and the subject and teacher of the section. Taken from
// a `sections` record, every field as text (a missing field gives the empty text).
struct SEFTA_APP_EXPORT StudentPlacement
{
    QString schoolId;
    QString schoolName;
    QString gradeId;
    QString gradeName;
    QString sectionId;
    QString sectionName;
    QString subject;
    QString teacherId;
    QString teacherName;

    // The placement a section gives: its id, its `name` as the section name, and its grade, school, subject
    // and teacher fields.
    static StudentPlacement fromSection(const QString &sectionId, const QJsonObject &section);
    // The placement a student record holds now.
    static StudentPlacement ofStudent(const QJsonObject &student);

    bool isPlaced() const { return !sectionId.isEmpty(); }
    // All nine fields, written together.
    QJsonObject fields() const;

    friend bool operator==(const StudentPlacement &, const StudentPlacement &) = default;
};

class SEFTA_APP_EXPORT StudentRecord
{
public:
    StudentRecord() = default;
    // A document as read (the data with `_documentId`), or a plain data map with the id given apart.
    explicit StudentRecord(QJsonObject document, QString id = {});

    const QJsonObject &data() const { return m_data; }
    QString id() const { return m_id; }

    QString fullName() const;       // `fullName` as text
    QString nameOrOlderName() const; // `fullName`, else `name` (missing or null), as text
    QString note() const;
    QString text(QLatin1StringView field) const;

    // The guardian's phone as the section pages read it: the first of `guardianPhone`, `parentPhone`,
    // `fatherPhone` whose trimmed text is not empty.
    QString guardianPhone() const;
    // The same with `phoneNumber` as a fourth alias (the all-students register).
    QString anyGuardianPhone() const;
    // The first of `address`, `studentAddress`, `homeAddress`, `residentialAddress` that is not blank.
    QString address() const;

    StudentPlacement placement() const { return StudentPlacement::ofStudent(m_data); }
    // The stored number read as text and parsed as an integer; none for an empty text, a missing key or
    // anything that does not parse.
    std::optional<int> studentNumber() const;

    bool isHidden() const;         // `isDeleted` is the boolean true
    // The REST filter group that keeps the students who are not hidden (for counts the server makes).
    static QString notHiddenFilter() { return QStringLiteral("data->isDeleted.is.null,data->isDeleted.neq.true"); }
    bool hasAppAccount() const;    // `userUid` as text is not empty
    // The intake test of the manager's pending panel, first match wins: hidden -> no; "pending_manager" or
    // "returned_to_accounts" -> yes; `pendingManagerAssignment` true -> yes; "active" -> no; approved, placed
    // or with an app account -> no; otherwise yes.
    bool isPendingIntake() const;

    // --- Patches written by the register (each also sets `updatedAt` to the given time) ---

    // A move into a section: the nine placement fields together.
    static QJsonObject placementPatch(const StudentPlacement &placement, const QString &now);
    // The hide: `isDeleted` true, `isActive` false, `deletedAt`, `deletedByRole` "manager", the former grade
    // and section in the `deletedPrevious…` fields, grade and section emptied.
    static QJsonObject hidePatch(const QJsonObject &stored, const QString &now);
    // What every `users` record of a hidden student gets.
    static QJsonObject hiddenAccountPatch(const QString &now);
    // The intake approval into a section (its id and trimmed name).
    static QJsonObject approvalPatch(const QString &sectionId, const QString &sectionName, const QString &now);
    // The placement an approval copies into the student's `users` records.
    static QJsonObject approvalAccountPatch(const QJsonObject &student, const QString &sectionId,
                                            const QString &sectionName, const QString &now);
    // The return of an intake request to the accounts department with the manager's reason (trimmed).
    static QJsonObject returnPatch(const QString &reason, const QString &now);

    // --- Invariants ---

    // The invariants that a single record can break, as readable texts (empty when it keeps them all): a
    // hidden record with grade or section fields; a placed record without school or grade; a number that is
    // neither missing, an empty text nor a positive whole number.
    static QStringList invariantViolations(const QJsonObject &student);
    // True when the record is placed in the section exactly as the section gives it: id, name, grade, school,
    // subject and teacher name; the teacher id too unless the section has none (the add page then records
    // the manager who added the student).
    static bool isPlacedAsSection(const QJsonObject &student, const QString &sectionId, const QJsonObject &section);
    // True when the numbers of a section's students are exactly 1..n.
    static bool numbersAreComplete(const QList<QJsonObject> &sectionStudents);

private:
    QJsonObject m_data;
    QString m_id;
};
