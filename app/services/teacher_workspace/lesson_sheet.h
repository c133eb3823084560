#pragma once

#include "core/sefta_export.h"

#include "services/documents/sefta_document_store.h"

#include <QDate>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <functional>
#include <optional>

// What opens a lesson sheet: the subject section (the `sections` document the sheet files its records under), the
// roster section whose students are listed (may be blank), the sheet's heading, and the subject's name and id (both
// may be empty: the subject then comes from the heading's last part, else the section document).
struct SEFTA_APP_EXPORT LessonSheetArgs
{
    QString sectionId;
    QString rosterSectionId;
    QString lessonTitle;
    QString subjectName;
    QString subjectId;
};

// The five counts of a sheet, over the whole roster.
struct SEFTA_APP_EXPORT LessonSheetCounts
{
    int present = 0;
    int absent = 0;
    int excused = 0;
    int prepared = 0;
    int notPrepared = 0;
};

// Where the sheet reads and writes; by default the document store. Tests hand in their own.
struct SEFTA_APP_EXPORT LessonSheetStore
{
    std::function<QCoro::Task<std::optional<QJsonObject>>(QString, QString)> get;
    std::function<QCoro::Task<QList<QJsonObject>>(QString, QJsonObject)> where;
    // The checked save of one lesson (sefta_lesson_attendance_save_v1): the subject section, the day and the
    // entries {id, data, read}; answers the procedure's answer ({written}).
    std::function<QCoro::Task<QJsonObject>(QString, QString, QJsonArray)> saveEntries;
    std::function<QString()> currentUserId;

    static LessonSheetStore documents();
};

// A teacher's attendance sheet of one lesson: the students of one section, for one subject and one day, each with a
// status ("حاضر", "غائب", "مجاز") and a preparation mark. One lesson record per student is stored in `attendance`
// under the teacher's own id; the manager's "مجاز" daily records of that school, grade and day win over the teacher's
// choice at every save. The sheet keeps no widget: the page shows it and calls it.
//
// A day's records that could not be read block saving until a load of that day succeeds: saving an empty sheet would
// overwrite what is stored with "everybody present".
class SEFTA_APP_EXPORT LessonSheet
{
public:
    static inline const QString present = QStringLiteral("حاضر");
    static inline const QString absent = QStringLiteral("غائب");
    static inline const QString excused = QStringLiteral("مجاز");
    static inline const QString savedPrefix = QStringLiteral("تم حفظ الحضور والمشاركة بتاريخ ");
    static inline const QString saveFailed =
        QStringLiteral("تعذر إكمال الحفظ. قد تكون بعض الدفعات حُفظت؛ يمكنك إعادة المحاولة دون تكرار السجلات.");
    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل سجل هذا اليوم: ");
    static inline const QString saveBlocked =
        QStringLiteral("لم يُحمَّل سجل هذا اليوم بعد، فلا يمكن الحفظ حتى لا تُستبدل السجلات المحفوظة. أعد التحميل أولاً.");
    static inline const QString staleText = QStringLiteral("تغيّر سجل الحضور منذ فتحه، أعد التحميل");
    static inline const QString procedure = QStringLiteral("sefta_lesson_attendance_save_v1");
    static constexpr int saveTimeoutMs = 25000;

    // The three status words in the order the sheet offers them.
    static QStringList statuses() { return {present, absent, excused}; }

    explicit LessonSheet(LessonSheetArgs args, LessonSheetStore store = LessonSheetStore::documents());

    const LessonSheetArgs &args() const { return m_args; }

    // --- derived values ---
    // The trimmed roster section id when it is not blank, else the section id as given.
    QString studentRosterSectionId() const;
    // The trimmed subject name; else the heading's last " - " part; else the section document's subject, subjectName.
    QString currentSubjectName() const;
    QDate selectedDate() const { return m_date; }
    QString selectedDateText() const;
    void setSelectedDate(const QDate &date) { m_date = date; }
    const QJsonObject &sectionDocument() const { return m_section; }
    void setSectionDocument(QJsonObject section) { m_section = std::move(section); }
    const QSet<QString> &allowedCreators() const { return m_allowed; }
    void setAllowedCreators(QSet<QString> ids) { m_allowed = std::move(ids); }

    // The lesson record id of one student: "lesson_" + user + "_" + roster section + "_" + subject part + "_" + day
    // + "_" + student; the subject part is the trimmed subject id, else the subject name with "/" turned into "_".
    QString recordId(const QString &userId, const QString &studentId) const;

    // --- marks ---
    QString statusOf(const QString &studentId) const;
    // The mark: true prepared, false not prepared, none when the student has none.
    std::optional<bool> preparedOf(const QString &studentId) const;
    bool isExcused(const QString &studentId) const { return m_excused.contains(studentId); }
    const QSet<QString> &excusedIds() const { return m_excused; }
    // A status other than present also sets the mark to not prepared.
    void setStatus(const QString &studentId, const QString &status);
    // The mark can be set only while the student is present.
    bool canMarkPrepared(const QString &studentId) const;
    bool setPrepared(const QString &studentId, bool value);
    // Every student of the roster who is not excused by the manager becomes present; marks stay.
    void setAllPresent(const QList<SeftaDoc> &roster);
    // A toggle over the students not excused: when every one of them already has `value`, their marks are removed;
    // otherwise they all get `value`. Excused students always lose their mark.
    void setAllPrepared(const QList<SeftaDoc> &roster, bool value);
    // Present and not prepared for every student of the roster who has no value yet.
    void applyDefaults(const QList<SeftaDoc> &roster);
    LessonSheetCounts counts(const QList<SeftaDoc> &roster) const;

    // The roster as the sheet lists it: by studentNumber as a whole number (missing or not a number: 0), then name.
    static QList<SeftaDoc> sortedRoster(QList<SeftaDoc> students);

    // --- the manager's excuses ---
    // The filter of the manager's excused daily records of the sheet's school, grade (when the section names one)
    // and day.
    QJsonObject excuseFilter() const;
    // Which of them excuse a student and what that does to the sheet is AdministrativeExcusePolicy's (attendance).

    // --- loading ---
    // The creator of a record: createdBy, else teacherId, as text.
    static QString creatorOf(const QJsonObject &record);
    // Taken over: no creator, no allowed set, or a creator in it.
    static bool takenOver(const QJsonObject &record, const QSet<QString> &allowed);
    // The filter of the shown day's lesson records.
    QJsonObject dayFilter() const;
    // Replaces the marks by those of the day's records (in creation order; a later record of a student wins).
    void applyDayRecords(const QList<QJsonObject> &records);

    // The allowed creators, the section document and the shown day, one after the other. Only the day's read
    // matters for saving: its failure is kept (loadError) and blocks saving; the other two fall back quietly.
    QCoro::Task<> loadInitial();
    // Reads the shown day's records (marks, excused set and written cache emptied first). Never raises: a failure
    // is kept in loadError() and the sheet is then not saveable.
    QCoro::Task<bool> loadDay();
    bool dayLoaded() const { return m_dayLoaded; }
    QString loadError() const { return m_loadError; }
    bool isLoading() const { return m_loading; }

    // --- saving ---
    // The writes of one save of the roster, in roster order: only the students whose entry (status and mark) differs
    // from the record of the same id as the sheet last knew it (its own earlier write, else the record the day's
    // load read); a student with no such record is always written. Creation stamps are kept from the sheet's own
    // earlier write, else from the stored record of the same id that the day's load read, else they are now and
    // the user.
    QList<SeftaBulkWrite> buildWrites(const QList<SeftaDoc> &roster, const QString &userId, const QString &now) const;
    // The entry of a record as the sheet last knew it ({status, prepared} as stored, a key the record lacked left
    // out), or null when it knows no record of that id.
    QJsonValue readEntryOf(const QString &id) const;
    // The entries one save sends: {id, data, read} for each write.
    QJsonArray saveEntries(const QList<SeftaBulkWrite> &writes) const;
    // The save of the roster, in one call of the server's checked save: under a lock of the lesson it refuses the
    // whole save (40001, seftaStaleWrite, staleText) when an entry sent changed since the sheet read it, and writes
    // nothing for an entry already stored as sent, so a retry writes nothing twice. Nothing happens (std::nullopt)
    // while a save or load runs, with an empty roster, or without a signed-in user. Raises SeftaError(saveBlocked)
    // when the day's records were not loaded. A refused or failed save stores nothing and keeps the sheet's marks.
    // Answers the success message.
    QCoro::Task<std::optional<QString>> save(QList<SeftaDoc> roster);
    bool isSaving() const { return m_saving; }
    // What this sheet wrote for the shown day: document id → data.
    const QHash<QString, QJsonObject> &writtenRecords() const { return m_written; }

private:
    void clearDay();

    LessonSheetArgs m_args;
    LessonSheetStore m_store;
    QDate m_date;
    QJsonObject m_section;
    QSet<QString> m_allowed;
    QHash<QString, QString> m_status;
    QHash<QString, bool> m_prepared;
    QSet<QString> m_excused;
    QHash<QString, QJsonObject> m_written;
    QHash<QString, QJsonObject> m_storedStamps;  // id → {createdAt, createdBy} of the stored records read
    QHash<QString, QJsonObject> m_readEntries;   // id → {status, prepared} of the stored records read
    bool m_dayLoaded = false;
    QString m_loadError;
    bool m_loading = false;
    bool m_saving = false;
};
