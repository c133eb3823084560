#pragma once

#include "core/sefta_export.h"
#include "services/notices/manager_notices.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// A monitor's notice to students of a followed school: a whole grade, one section of it, or one student. The monitor's
// session writes one notifications document per recipient (in batches of at most 450) and pushes to the recipients
// that have an app account.
namespace MonitorNotices {

constexpr int batchSize = 450;
inline const QString allGradeLabel = QStringLiteral("كل طلاب الصف");

// "تبليغ من المتابعة - " + the monitor's name.
SEFTA_APP_EXPORT QString displayTitle(const QString &senderName);
// trimmed title + ": " + trimmed body.
SEFTA_APP_EXPORT QString messageOf(const QString &title, const QString &body);

// The page's schools by name ("مدرسة" for a school without one).
SEFTA_APP_EXPORT QList<ManagerNotices::Item> schoolItems(const QList<QJsonObject> &schools, const QStringList &allowedIds);
// "__ALL_GRADE__" first, then "section:id:name" ("الشعبة " + name) per section pair in the order first met; students
// without a section (empty or "غير محدد") add none.
SEFTA_APP_EXPORT QList<ManagerNotices::Item> destinationItems(const QList<QJsonObject> &students);
// Every student for "__ALL_GRADE__"; for a section key by id, else by name; no student for any other key.
SEFTA_APP_EXPORT bool matchesDestination(const QJsonObject &student, const QString &key);
// The matching students of the destination by full name ("طالب" for one without).
SEFTA_APP_EXPORT QList<ManagerNotices::Item> studentItems(const QList<QJsonObject> &students, const QString &key);
// The matching students, one per account ("uid:" + userUid) or, without one, per record; the first read stays.
SEFTA_APP_EXPORT QList<QJsonObject> recipients(const QList<QJsonObject> &students, const QString &key);

// What one send writes: the send's (or the student's) event id, the texts and the selection.
struct SEFTA_APP_EXPORT Notice
{
    QString eventId;
    QString title;          // display title
    QString message;
    QString originalTitle;  // trimmed title entered
    QString senderUid;
    QString senderName;
    QString schoolId;
    QString schoolName;
    QString grade;
    QString destinationKey;    // empty for a single student
    QString destinationLabel;
    QString createdAt;         // UTC ISO-8601
};
// The notifications document of one student; group sends carry targetType "grade"/"section" and targetName, a single
// student "oneStudent".
SEFTA_APP_EXPORT QJsonObject document(const Notice &notice, const QJsonObject &student, bool single);
// The document id of a student's notice: event id + "_" + student document id (distinct within one send).
SEFTA_APP_EXPORT QString documentId(const QString &eventId, const QString &studentDocId);
// The distinct non-empty trimmed account uids of the students, in order.
SEFTA_APP_EXPORT QStringList pushIds(const QList<QJsonObject> &students);
// The push data of a send.
SEFTA_APP_EXPORT QJsonObject pushData(const Notice &notice, bool single, const QString &studentId);

} // namespace MonitorNotices
