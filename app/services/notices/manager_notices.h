#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A manager's notices to students: the choices of the composer (schools, grades, sections and students from the
// records), the event id that makes a retried send store nothing twice, the send and its push release, and the
// history of sent notices with their edit and withdrawal. The server stores one in-app notice per recipient.
namespace ManagerNotices {

inline const QString sendProcedure = QStringLiteral("sefta_manager_notice_send_app_v1");
inline const QString historyProcedure = QStringLiteral("sefta_manager_notice_history_v1");
inline const QString updateProcedure = QStringLiteral("sefta_manager_notice_update_v1");
inline const QString releaseFunction = QStringLiteral("sefta-release-delivery");
inline const QString allGradeKey = QStringLiteral("__ALL_GRADE__");
inline const QString noSectionKey = QStringLiteral("__NO_SECTION__");
inline const QString allGradeLabel = QStringLiteral("كل طلاب الصف");
inline const QString noSectionLabel = QStringLiteral("بدون شعبة");
inline const QString unknownSection = QStringLiteral("غير محدد");

enum class Target { OneStudent, AllStudents };
SEFTA_APP_EXPORT QString targetName(Target target);  // "oneStudent" / "allStudents"

struct SEFTA_APP_EXPORT Item
{
    QString value;
    QString label;
    bool operator==(const Item &) const = default;
};

// The page's schools among all school documents, by name.
SEFTA_APP_EXPORT QList<Item> schoolItems(const QList<QJsonObject> &schools, const QStringList &allowedIds);
// The distinct non-empty grade names of the students, sorted.
SEFTA_APP_EXPORT QList<Item> gradeItems(const QList<QJsonObject> &students);
// "كل طلاب الصف" first, then the sections (and "بدون شعبة" when a student has none), by label.
SEFTA_APP_EXPORT QList<Item> sectionItems(const QList<QJsonObject> &students);
// Whether the student is in the chosen section key (none and "__ALL_GRADE__": every student).
SEFTA_APP_EXPORT bool matchesSelectedSection(const QJsonObject &student, const QString &key);
// The students of the section key, by full name (value: the document id).
SEFTA_APP_EXPORT QList<Item> studentItems(const QList<QJsonObject> &students, const QString &key);

// "sefta_managerNotice_" + uid + "_" + microseconds.
SEFTA_APP_EXPORT QString eventId(const QString &uid, qint64 micros);

// What one send attempt is: the same content to the same recipients keeps its event id.
struct SEFTA_APP_EXPORT Send
{
    Target target = Target::OneStudent;
    QString title;
    QString message;
    QStringList schoolIds;
    std::optional<QString> grade;
    std::optional<QString> sectionKey;
    std::optional<QString> studentId;
    // title|message|ids joined by ","|grade|section|student|target, absent values as null.
    QString key() const;
};

// The schools a send goes to: for one student that student's schoolId, else the selected school; for all students
// the page's whole list. None when a school outside the page's list would be addressed, or none is left.
SEFTA_APP_EXPORT std::optional<QStringList> sendSchools(Target target, const QStringList &pageSchools,
                                                        const std::optional<QJsonObject> &student,
                                                        const std::optional<QString> &selectedSchool);

// One history row as the history shows it.
struct SEFTA_APP_EXPORT HistoryRow
{
    QString eventId;
    QString title;
    QString body;
    int recipientCount = 0;
    int readCount = 0;
    QString pushState;
    bool withdrawn = false;
    // text (or "مسحوب") + "\nحُفظ لـ N طالب — قرأه M" + "\nالبوش: " + state.
    QString subtitle() const;
};
// The history answer: a list whose map elements become rows (others dropped); none when the answer is not a list.
SEFTA_APP_EXPORT std::optional<QList<HistoryRow>> historyRows(const QJsonValue &answer);

// Asks sefta-release-delivery to deliver a stored item ("notice:<event id>", "chat:<thread id>:<message id>"),
// without waiting: its reply and failure are ignored (the transport ends a call that stalls).
SEFTA_APP_EXPORT void releaseDeliveryInBackground(QString event);

// The server calls; tests put their own in place.
struct SEFTA_APP_EXPORT Backend
{
    std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject params)> rpc;
    // Started and not awaited: its reply and failure are ignored.
    std::function<void(QString event)> release;
    std::function<QString()> currentUid;
    static Backend remote();
};

// Calls the send procedure for the event; the number of students the notice was stored for.
SEFTA_APP_EXPORT QCoro::Task<int> sendNotice(Backend backend, QString eventId, Send send);
SEFTA_APP_EXPORT QCoro::Task<QList<HistoryRow>> loadHistory(Backend backend);
SEFTA_APP_EXPORT QCoro::Task<> updateNotice(Backend backend, QString eventId, QString title, QString message, bool withdraw);

} // namespace ManagerNotices
