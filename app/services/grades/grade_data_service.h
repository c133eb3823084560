#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

class BackendError;
class SeftaError;

// One grade level of a school as the grades page lists it: the documents of `grades` that share one trimmed
// name, the header standing for them and the subject rows in their order.
struct SEFTA_APP_EXPORT GradeGroup
{
    QString name;                 // the trimmed name ("صف بدون اسم" when absent)
    QJsonObject header;           // the first header of the group, else its first document
    QList<QJsonObject> subjects;  // subject rows ordered by position, then by subject
    QList<QJsonObject> documents; // every document of the group, in the order given

    QString headerId() const;
};

// The grade levels and subjects of a school in collection `grades`: one header document per grade and one row per
// subject, which repeats the grade's name. Readers, the writes of the grades pages, and the pure rules every
// reader applies (which document is a header, how a position is read, how documents form grades).
class SEFTA_APP_EXPORT GradeDataService
{
public:
    static constexpr int kNoPosition = 9999;
    static inline const QString collection = QStringLiteral("grades");
    static inline const QString unnamedGrade = QStringLiteral("صف بدون اسم");

    // --- Rules ---
    // A header: isGradeHeader true, or an empty trimmed subject.
    static bool isGradeHeader(const QJsonObject &document);
    // sortOrder of a subject row or section: a whole number as it is, another number truncated, a text parsed as a
    // whole number; absent or unreadable gives 9999 (no position given).
    static int sortOrderOf(const QJsonObject &document);
    // The position a manager typed: empty gives 9999; a whole number (ASCII, Arabic-Indic or Persian digits, an
    // optional sign) its value; anything else nothing (the form says why).
    static std::optional<int> parsePosition(const QString &typed);
    // The documents grouped by trimmed name, each group's header and ordered subjects, in the order of the
    // grade names (compareAcademicGrades).
    static QList<GradeGroup> groupGrades(const QList<QJsonObject> &documents);
    // The position shown for the subject at a place (0-based) of an ordered list: its own, or place + 1.
    static int shownPosition(const QJsonObject &subject, int place);
    // Why a subject name cannot be stored, or empty: "/" would read as a sub-collection in the ids made from it.
    static QString subjectNameProblem(const QString &subject);
    // The error a page shows for a refused write of grades or sections: the server's rules refuse in English, so a
    // refusal of access reads as the program's own sentence; every other error keeps its message.
    static SeftaError writeError(const BackendError &error);
    static inline const QString notAllowedMessage = QStringLiteral("لا تملك صلاحية تعديل صفوف هذه المدرسة وشعبها");

    // --- Reads ---
    // Every live document of the school (headers and subject rows), oldest first.
    static QCoro::Task<QList<QJsonObject>> gradesForSchool(QString schoolId);
    // The same list, live.
    static LiveStream<QList<QJsonObject>> watchGrades(QString schoolId);

    // --- Writes ---
    // Adds a document with createdAt and updatedAt of now (replacing given ones); answers its id.
    static QCoro::Task<QString> addGrade(QJsonObject data);
    // A grades document as stored now (none when it is gone).
    static QCoro::Task<std::optional<QJsonObject>> grade(QString documentId);
    // Saves the edit of a grades document read earlier (`read`, the row as the form read it) through the server
    // (sefta_grade_edit_v1): only the keys of `edited` (subject, sortOrder) that differ from the read, with the values
    // read; a new subject name goes into the row's sections in the same transaction. Refused (seftaStaleWrite,
    // "تغيّرت المادة منذ فتحها، أعد التحميل") when one of those keys changed since the read; nothing is stored then.
    // Answers whether anything was written (false for nothing changed, or a retry of a save already stored).
    static QCoro::Task<bool> updateGrade(QString documentId, QJsonObject edited, QJsonObject read);
    // Deletes the grades document with the sections whose gradeId it is and the marks, attendance and behaviour
    // notes filed under them, on the server in one transaction; refused (with the reason) while one of those
    // sections still holds students. A fault half-way leaves everything as it was.
    static QCoro::Task<> deleteGradeCascade(QString gradeId);
    // Marks the school's rows without a section name as no-section rows (isNoSection true), so that every reader
    // leaves them out of the lists; nothing is deleted, so the students and records filed under them remain.
    // Answers the number of rows marked.
    static QCoro::Task<int> cleanupLegacyMainSections(QString schoolId);
};
