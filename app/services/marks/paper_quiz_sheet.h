#pragma once

#include "core/sefta_export.h"
#include "services/marks/marks_sheet_store.h"
#include "services/marks/quiz_score_input.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// A teacher's numbered papers ("ورقة", list `paperMarks`) or quizzes ("كوز", list `quizzes`) of one subject section:
// one paper or quiz at a time for every student of the class, with one full mark, each student graded, absent or
// excused. A save writes only its own list (and the document's identity fields), built by the server on the
// document as stored when the save runs, so an exam change or the other list written meanwhile is never
// overwritten; a save is one request and one transaction. The server writes the change log of a corrected entry
// and the notices.
class SEFTA_APP_EXPORT PaperQuizSheet
{
public:
    enum class Kind { Paper, Quiz };

    struct Texts
    {
        QString listKey, noun, numberPrefix, fullMarkMissing, savedPrefix, saveFailed, loadFailed, deleteFailed,
            deletedPrefix, deletedSuffix, nothingToDelete;
    };
    static Texts texts(Kind kind);

    static inline const QString graded = QStringLiteral("graded");
    static inline const QString absent = QStringLiteral("absent");
    static inline const QString excused = QStringLiteral("excused");
    static inline const QString descriptionMissing = QStringLiteral("اكتب وصف الورقة أولاً، مثلاً: درجة ورقة الشهر الأول.");
    static inline const QString nothingEntered = QStringLiteral("أدخل درجة طالب واحد على الأقل.");

    // One stored paper or quiz, from the first entry of its number.
    struct Summary
    {
        int number = 0;
        QString title;
        QString dateText;
        QJsonValue maxScore;
        QString maxScoreText;   // as typed: 10, or 10.0
        int count = 0;
    };

    PaperQuizSheet(Kind kind, MarksSheetArgs args, MarksSheetStore store = MarksSheetStore::documents());

    Kind kind() const { return m_kind; }
    const MarksSheetArgs &args() const { return m_args; }
    QCoro::Task<> load();

    const QList<QJsonObject> &students() const { return m_students; }
    QList<Summary> sessions() const;   // highest number first
    int nextNumber() const;

    int number() const { return m_number; }
    QDateTime date() const { return m_date; }
    void setDate(const QDateTime &date) { m_date = date; }
    bool saved() const { return m_saved; }
    QString fullMarkText() const { return m_full_mark; }
    void setFullMarkText(const QString &text) { m_full_mark = text; }
    QString description() const { return m_description; }
    void setDescription(const QString &text) { m_description = text; }
    QString score(const QString &studentId) const { return m_scores.value(studentId); }
    void setScore(const QString &studentId, const QString &text) { m_scores.insert(studentId, text); }
    QString status(const QString &studentId) const { return m_statuses.value(studentId, graded); }
    // Absent and excused also empty the score.
    void setStatus(const QString &studentId, const QString &status);

    void startNew();
    void openExisting(const Summary &summary);

    // The students of an opened paper whose stored entry would be removed by a save: graded, score emptied.
    QStringList clearedStudents() const;

    // Validates and saves; removeCleared also removes the entries of the cleared students (asked first by the page).
    // Answers the message to show; throws SeftaError with the message otherwise.
    QCoro::Task<QString> save(bool removeCleared);
    // Deletes the opened paper from every student; answers the message.
    QCoro::Task<QString> deleteCurrent();

    // The date texts of an entry: local midnight of the day in UTC ISO-8601, and year/month/day.
    static QString dateIso(const QDate &day);
    static QString dateText(const QDate &day);
    // The stored list with entry N replaced (or removed when entry is none), sorted by number.
    static QJsonArray replaced(const QJsonValue &stored, int number, const std::optional<QJsonObject> &entry);

private:
    QString docId(const QString &studentId) const;
    // A save of this sheet's list and current number, without students yet.
    MarksSave request() const;
    // Holds the documents a save answered as the students' cached documents.
    void hold(const MarksSave &save, const QList<QJsonObject> &stored);

    Kind m_kind;
    Texts m_texts;
    MarksSheetArgs m_args;
    MarksSheetStore m_store;
    QList<QJsonObject> m_students;
    QList<QString> m_cache_order;
    QHash<QString, QJsonObject> m_cache;
    QHash<QString, QString> m_scores;
    QHash<QString, QString> m_statuses;
    int m_number = 1;
    QDateTime m_date = QDateTime::currentDateTime();
    bool m_saved = false;
    QString m_full_mark;
    QString m_description;
};
