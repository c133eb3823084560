#pragma once

#include "core/sefta_export.h"
#include "services/marks/marks_sheet_store.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// A teacher's exam marks of one subject section: one exam field at a time for every student of the class, saved
// together. The edit limit: the first value of a field is free; every later change or clearing adds one to the
// field's teacherEditCounts; with a count of 2 the teacher can no longer change that field while it holds a value.
// The server keeps the same rule (and writes the change log and the notices); the sheet checks it first so that a
// refused save is refused for everybody before anything is written, and checks it again on the documents as they
// are stored just before writing (a committee change after loading is seen, never overwritten).
class SEFTA_APP_EXPORT ExamMarksSheet
{
public:
    static inline const QString nothingToSave = QStringLiteral("لا توجد تغييرات للحفظ.");
    static inline const QString blockedPrefix = QStringLiteral("التعديل مقفول بعد محاولتين للطلاب: ");
    static inline const QString blockedSuffix = QStringLiteral(". التعديل الثالث يكون من اللجنة الامتحانية أو المتابعة.");
    static inline const QString loadFailedPrefix = QStringLiteral("تعذر تحميل الطلاب والدرجات: ");
    static inline const QString saveFailedPrefix = QStringLiteral("تعذر حفظ الدرجات: ");
    static inline const QString noRoster = QStringLiteral("لا توجد قائمة طلاب لهذه الشعبة");

    struct Change
    {
        QString studentId;
        QString studentName;
        std::optional<int> value;   // none: the field is cleared
    };

    explicit ExamMarksSheet(MarksSheetArgs args, MarksSheetStore store = MarksSheetStore::documents());

    const MarksSheetArgs &args() const { return m_args; }
    QCoro::Task<> load();
    bool loaded() const { return m_loaded; }

    const QList<QJsonObject> &students() const { return m_students; }
    QString currentKey() const { return m_key; }
    // Sets the current field and refills every entry from the documents (typed values are discarded).
    void setCurrentKey(const QString &key);
    QString entry(const QString &studentId) const { return m_entries.value(studentId); }
    void setEntry(const QString &studentId, const QString &text) { m_entries.insert(studentId, text); }
    std::optional<int> loadedValue(const QString &studentId) const { return m_loaded_values.value(studentId); }
    QJsonObject document(const QString &studentId) const { return m_documents.value(studentId); }

    // The changed students in list order. An entry that is not a whole number from 0 to 100 is refused with a message
    // naming the student (a typo never becomes a stored mark).
    QList<Change> changes() const;
    // The names of the changed students whose field holds a value and whose count is already 2, judged on the given
    // documents (student id to marks document).
    QStringList blocked(const QList<Change> &changes, const QHash<QString, QJsonObject> &documents) const;
    // The marks map after one change of the current field: counts, derived fields and updatedAt.
    static QJsonObject applyChange(QJsonObject marks, const QString &key, std::optional<int> value, const QString &nowIso);

    // Saves every change; answers the message to show ("تم حفظ …"). Throws SeftaError with the message otherwise.
    QCoro::Task<QString> save();

private:
    void fill();

    MarksSheetArgs m_args;
    MarksSheetStore m_store;
    bool m_loaded = false;
    QString m_key = QStringLiteral("f1Month1");
    QList<QJsonObject> m_students;
    QHash<QString, QJsonObject> m_documents;
    QHash<QString, QString> m_entries;
    QHash<QString, std::optional<int>> m_loaded_values;
};
