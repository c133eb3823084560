#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <functional>
#include <optional>

// The rules every reader of the student's notices (collection `notifications`) applies: whose a notice is, which the
// list shows, their order, the paging cursor of the archive of older notices, read marking and the date text.
namespace StudentNotificationDocs {

inline const QString archiveProcedure = QStringLiteral("ostrel_student_notice_archive_v1");
inline const QString readProcedure = QStringLiteral("ostrel_student_notice_read_v1");
inline const QString imageBucket = QStringLiteral("school-notice-images");
// A full archive page; a reply of any other size means the archive is exhausted.
constexpr int archivePageSize = 25;
// The "more" row is offered only once the list holds this many notices.
constexpr int moreThreshold = 50;
constexpr int previewCodePoints = 600;

// The student of a signed-in profile: studentId (else id) and the account uid (uid, else userUid), trimmed.
struct SEFTA_APP_EXPORT Identity
{
    QString studentId;
    QString accountUid;
    bool isEmpty() const { return studentId.isEmpty() && accountUid.isEmpty(); }
};
SEFTA_APP_EXPORT Identity identityOf(const QJsonObject &profile);

// The text of a field, trimmed; "" when missing or null.
SEFTA_APP_EXPORT QString field(const QJsonObject &notice, const QString &key);

// The notice names the student's record or the student's account (an empty identity owns nothing).
SEFTA_APP_EXPORT bool belongsTo(const Identity &who, const QJsonObject &notice);
// Not one of the kinds with a page of their own (behavior, tuitionPayment, scheduleUpdate, examScheduleUpdate,
// managerAbsence); a notice without a type is shown.
SEFTA_APP_EXPORT bool isVisible(const QJsonObject &notice);
// Newest createdAt first (millisecond precision); a notice without a readable createdAt last; ties keep their order.
SEFTA_APP_EXPORT QList<QJsonObject> newestFirst(QList<QJsonObject> notices);

// The row's stored time (_createdAt) in microseconds since the epoch, or none.
SEFTA_APP_EXPORT std::optional<qint64> storedMicros(const QJsonObject &notice);

// Where the next archive page starts: the oldest shown notice by stored time, then id.
struct SEFTA_APP_EXPORT Cursor
{
    QString before;    // UTC ISO-8601 with microseconds
    QString beforeId;
    bool operator==(const Cursor &) const = default;
};
SEFTA_APP_EXPORT std::optional<Cursor> cursorOf(const QList<QJsonObject> &shown);

// The archive's answer as notices: each row {document_id, data, created_at} becomes the data with _documentId and
// _createdAt set, and createdAt replaced by the parsed time (data's createdAt, else the row's) where one parses.
// Rows that are not maps, or without an id, are dropped.
SEFTA_APP_EXPORT QList<QJsonObject> fromArchiveRows(const QJsonValue &answer);

// What the list shows: the archived notices, replaced by their live form where the live result has them, kept when
// they belong to the student and are visible, newest first.
SEFTA_APP_EXPORT QList<QJsonObject> merged(const QHash<QString, QJsonObject> &archive, const QList<QJsonObject> &live,
                                           const Identity &who);

// year/month/day - hour:minutes and ص or م, from the local time of createdAt; "" when it is not a date-time text.
SEFTA_APP_EXPORT QString dateText(const QJsonValue &value, const QTimeZone &zone);
SEFTA_APP_EXPORT QString dateText(const QJsonValue &value);

// The first 600 code points and "…" when the text is longer; else the text itself.
SEFTA_APP_EXPORT QString notificationPreview(const QString &text);

// The sender line: sentByName (repaired); a missing one is "المدرس" for a teacher's notice and "الإدارة" otherwise, a
// blank one "الإدارة".
SEFTA_APP_EXPORT QString senderName(const QJsonObject &notice);

// The backend calls of the readers; tests put their own in place.
struct SEFTA_APP_EXPORT Backend
{
    std::function<QCoro::Task<QJsonValue>(QString before, QString beforeId)> archive;
    std::function<QCoro::Task<>(QString documentId)> markRead;
    std::function<QCoro::Task<QList<QJsonObject>>(QString eventId)> byEvent;
    std::function<QCoro::Task<QByteArray>(QString path)> image;
    static Backend remote();
};

// Marks the notice read on the server (the student's session may not write notices itself); every failure is
// swallowed, opening the notice goes on.
SEFTA_APP_EXPORT QCoro::Task<> markRead(Backend backend, QString documentId);

} // namespace StudentNotificationDocs
