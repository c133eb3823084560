#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// What the add-section form writes: the section's grade document and who adds it.
struct SEFTA_APP_EXPORT NewSection
{
    QString name;         // as typed (trimmed here)
    QString gradeId;      // the grades document the section goes under
    QString gradeName;
    QJsonObject grade;    // that grades document as read (empty when missing or unread)
    bool managerMode = true;
    QString teacherId;    // with managerMode off: the adding teacher
    QString teacherName;  // with managerMode off: the teacher's display name
};

// The sections of a grade (collection `sections`): roster sections (the classes students are placed in),
// subject sections (one subject taught in one class, under which that subject's records are filed) and
// no-section rows of older data. The pure rules of the lists, and the writes of the sections pages: most go
// through server procedures that check the caller and do all their writes in one transaction.
class SEFTA_APP_EXPORT SectionService
{
public:
    static inline const QString collection = QStringLiteral("sections");
    static inline const QString duplicateMessage = QStringLiteral("هذه الشعبة موجودة سابقاً");

    // --- Rules ---
    // A no-section row: isNoSection true, or a blank name.
    static bool isNoSection(const QJsonObject &section);
    // The sections a list shows, in order: no-section rows left out; in the subject view only the roster sections
    // of the grade name (exact gradeName, no subject, no roster id); sorted by sortOrder (9999 when absent or
    // unreadable), ties by name in plain character-code order.
    static QList<QJsonObject> listedSections(const QList<QJsonObject> &rows, bool subjectView, const QString &gradeName);
    // The ids of the listed sections after moving the one at index by delta (−1 up, +1 down); nothing when the
    // target lies outside the list.
    static std::optional<QStringList> movedOrder(const QList<QJsonObject> &listed, int index, int delta);

    // --- Reads ---
    static LiveStream<QList<QJsonObject>> watchSections(QJsonObject equals);

    // --- Writes ---
    // Numbers the listed sections 0 … n−1 in the order after the move, in one transaction. False when the move
    // leaves the list (nothing is written).
    static QCoro::Task<bool> moveSection(QList<QJsonObject> listed, int index, int delta);
    // Deletes a section with the marks, attendance and behaviour notes filed under it, in one transaction; refused
    // with the reason while the section still holds students.
    static QCoro::Task<> deleteSection(QString sectionId);
    // A new name for a section, carried into the students, marks, attendance and behaviour notes filed under it,
    // in one transaction. Answers the number of those records.
    static QCoro::Task<int> renameSection(QString sectionId, QString name);
    // Adds a roster section after the duplicate test (same gradeId and trimmed name); its sortOrder is the number
    // of live sections of the grade. Nothing when a section of that name exists already; else the new id.
    static QCoro::Task<std::optional<QString>> addSection(NewSection section);
    // The manager's subject section of a roster section for the grade document's subject: the first existing one
    // (same gradeId, roster id and trimmed subject), else a new one. Answers its id.
    static QCoro::Task<QString> ensureManagerSubjectSection(QJsonObject grade, QString gradeId, QString gradeName,
                                                            QJsonObject rosterSection);

    // --- A teacher's sections ---
    // The map entries of the signed-in user's assignments, read again from their users record (empty when
    // nobody is signed in or the record has none).
    static QCoro::Task<QList<QJsonObject>> myAssignments();
    // The subject of an assignment: its `subject` when the key is present, else the grade document's.
    static QString assignmentSubject(const QJsonObject &assignment, const QJsonObject &grade);
    // The roster section of a class: a section named sectionName under a header (or subject-less document) of the
    // grade name in the school; else the section of a student of the school with that grade and section name.
    static QCoro::Task<std::optional<QString>> findRosterSection(QJsonObject grade, QString gradeName, QString sectionName);
    // The teacher's subject section of an assignment in the class rosterId (made once per class and subject), with
    // the teacher's matching assignments moved onto it, on the server. Answers its id.
    static QCoro::Task<QString> teacherSubjectSection(QString gradeId, QJsonObject assignment, QString subject,
                                                      QString rosterId);
};
