/*
 * Turns notices from the live query and from the server's archive into the one list a student
 * sees. fromArchiveRows gives archive rows the underscore keys that cursorOf and merged read, and
 * merged lays live notices over archived ones by _documentId, filters the result and sorts it. Two
 * times are in play: createdAt orders the list, while _createdAt places the archive cursor. Server
 * access goes through the Backend callbacks.
 */
#include "services/student_app/student_notification_docs.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/student_home/legacy_arabic_text.h"
#include "services/student_home/student_notices.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

#include <algorithm>

namespace StudentNotificationDocs {

namespace {

QString textOf(const QJsonValue &v)
{
    return json::text(v).trimmed();
}

// An unreadable time counts as 0, the epoch, which newestFirst places behind every notice dated
// after 1970.
qint64 createdMillis(const QJsonObject &notice)
{
    const std::optional<QDateTime> t = StudentNotices::timeOf(notice.value(QStringLiteral("createdAt")));
    return t ? t->toMSecsSinceEpoch() : 0;
}

} // namespace

Identity identityOf(const QJsonObject &profile)
{
    Identity who;
    const QJsonValue student = profile.value(QStringLiteral("studentId"));
    // Only a missing or null studentId falls back to id. One that is present but blank gives an
    // empty id, so {"studentId": " ", "id": "7"} yields "", not "7". The uid below follows the
    // same rule.
    who.studentId = (student.isUndefined() || student.isNull()) ? textOf(profile.value(QStringLiteral("id"))) : textOf(student);
    const QJsonValue uid = profile.value(QStringLiteral("uid"));
    who.accountUid = (uid.isUndefined() || uid.isNull()) ? textOf(profile.value(QStringLiteral("userUid"))) : textOf(uid);
    return who;
}

QString field(const QJsonObject &notice, const QString &key)
{
    return textOf(notice.value(key));
}

bool belongsTo(const Identity &who, const QJsonObject &notice)
{
    // The empty check matters because field gives "" for a missing key: without it an empty
    // identity would match every notice that lacks a studentId.
    if (!who.studentId.isEmpty() && who.studentId == field(notice, QStringLiteral("studentId")))
        return true;
    return !who.accountUid.isEmpty() && who.accountUid == field(notice, QStringLiteral("userUid"));
}

bool isVisible(const QJsonObject &notice)
{
    static const QSet<QString> ownPages{QStringLiteral("behavior"), QStringLiteral("tuitionPayment"), QStringLiteral("scheduleUpdate"),
                                        QStringLiteral("examScheduleUpdate"), QStringLiteral("managerAbsence")};
    return !ownPages.contains(field(notice, QStringLiteral("type")));
}

QList<QJsonObject> newestFirst(QList<QJsonObject> notices)
{
    QList<QPair<qint64, QJsonObject>> keyed;
    keyed.reserve(notices.size());
    // The time is read before the notice is moved away, since a braced list is evaluated left to
    // right. Keeping it beside the notice also means each time is parsed once, not at every
    // comparison.
    for (QJsonObject &n : notices)
        keyed.append({createdMillis(n), std::move(n)});
    // The sort must be stable: merged builds its list in a fixed order and relies on notices of
    // the same millisecond staying in it.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QList<QJsonObject> out;
    out.reserve(keyed.size());
    for (auto &k : keyed)
        out.append(std::move(k.second));
    return out;
}

std::optional<qint64> storedMicros(const QJsonObject &notice)
{
    const QJsonValue v = notice.value(QStringLiteral("_createdAt"));
    const QString text = v.isString() ? v.toString().trimmed() : json::text(v).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return iso::parseMicros(text);
}

std::optional<Cursor> cursorOf(const QList<QJsonObject> &shown)
{
    std::optional<QPair<qint64, QString>> oldest;
    for (const QJsonObject &n : shown) {
        const std::optional<qint64> t = storedMicros(n);
        // A notice without a readable stored time cannot place the cursor. If no notice has one,
        // or the list is empty, there is no cursor at all.
        if (!t)
            continue;
        const QPair<qint64, QString> key{*t, field(n, QStringLiteral("_documentId"))};
        // Pairs compare by time first and by id second, so of two notices stored in the same
        // microsecond with ids "a" and "b", "a" becomes the cursor.
        if (!oldest || key < *oldest)
            oldest = key;
    }
    if (!oldest)
        return std::nullopt;
    return Cursor{iso::fromMicros(oldest->first), oldest->second};
}

QList<QJsonObject> fromArchiveRows(const QJsonValue &answer)
{
    QList<QJsonObject> out;
    for (const QJsonObject &row : SeftaBackendClient::asObjectList(answer)) {
        const QString id = textOf(row.value(QStringLiteral("document_id")));
        if (id.isEmpty())
            continue;
        // Data that is not a map becomes an empty object. The row is still returned here, but it
        // names no student, so belongsTo drops it in merged.
        QJsonObject data = row.value(QStringLiteral("data")).toObject();
        const QString created = textOf(row.value(QStringLiteral("created_at")));
        data.insert(QStringLiteral("_documentId"), id);
        // This keeps the row's own time text even when the notice carries a different createdAt,
        // because cursorOf must page by the stored time.
        data.insert(QStringLiteral("_createdAt"), created);
        data.insert(QStringLiteral("_collectionPath"), StudentNotices::collection);
        const QJsonValue own = data.value(QStringLiteral("createdAt"));
        // The row's time stands in only for a missing or null createdAt. A createdAt of another
        // type, such as a map, gives empty text instead of borrowing the row's time.
        const QString when = own.isString() ? own.toString().trimmed() : ((own.isUndefined() || own.isNull()) ? created : QString());
        if (const std::optional<qint64> us = iso::parseMicros(when))
            data.insert(QStringLiteral("createdAt"), iso::fromMicros(*us));
        out.append(data);
    }
    return out;
}

QList<QJsonObject> merged(const QHash<QString, QJsonObject> &archive, const QList<QJsonObject> &live, const Identity &who)
{
    // Archived notices in a stable order (by id) before the live ones replace theirs.
    QStringList ids = archive.keys();
    ids.sort();
    QHash<QString, QJsonObject> all = archive;
    QStringList order = ids;
    for (const QJsonObject &n : live) {
        const QString id = field(n, QStringLiteral("_documentId"));
        // An id joins the order once, while the insert below always replaces the notice. With a
        // and b archived and b and c live, the order is a, b, c and b shows its live form.
        if (!all.contains(id))
            order.append(id);
        all.insert(id, n);
    }
    QList<QJsonObject> kept;
    for (const QString &id : order) {
        const QJsonObject &n = all[id];
        // The filter runs after the live notices have replaced the archived ones, so the live form
        // decides: a notice whose live type is now "behavior" disappears even if its archived form
        // would pass.
        if (belongsTo(who, n) && isVisible(n))
            kept.append(n);
    }
    return newestFirst(std::move(kept));
}

QString dateText(const QJsonValue &value, const QTimeZone &zone)
{
    if (!value.isString())
        return QString();
    const std::optional<qint64> us = iso::parseMicros(value.toString().trimmed());
    if (!us)
        return QString();
    // The zone is applied before the date is taken, since the shift can move the time into another
    // day.
    const QDateTime t = iso::dateTimeOfMicros(*us).toTimeZone(zone);
    const int hour = t.time().hour();
    // Midnight and noon both show as 12: hour 0 gives 12 with ص, hour 12 gives 12 with م, and hour
    // 13 gives 1. Only the minutes are padded below, as in "2024/3/7 - 1:05 م".
    const int h12 = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1/%2/%3 - %4:%5 %6")
        .arg(t.date().year())
        .arg(t.date().month())
        .arg(t.date().day())
        .arg(h12)
        .arg(t.time().minute(), 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("ص") : QStringLiteral("م"));
}

QString dateText(const QJsonValue &value)
{
    return dateText(value, QTimeZone::systemTimeZone());
}

QString notificationPreview(const QString &text)
{
    // Counting code points instead of UTF-16 units keeps the cut from splitting a surrogate pair;
    // an emoji outside the basic plane counts as one.
    const QList<uint> points = text.toUcs4();
    if (points.size() <= previewCodePoints)
        return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), previewCodePoints) + QStringLiteral("…");
}

QString senderName(const QJsonObject &notice)
{
    const QJsonValue name = notice.value(QStringLiteral("sentByName"));
    if (name.isUndefined() || name.isNull())
        return field(notice, QStringLiteral("senderRole")) == QLatin1String("teacher") ? QStringLiteral("المدرس")
                                                                                        : QStringLiteral("الإدارة");
    // A name that is present but blank shows as "الإدارة" even on a teacher's notice; the role is
    // consulted only when the name is missing or null.
    return LegacyArabicText::repair(name, QStringLiteral("الإدارة")).isEmpty() ? QStringLiteral("الإدارة")
                                                                              : LegacyArabicText::repair(name);
}

Backend Backend::remote()
{
    Backend b;
    // These lambdas capture nothing and take their parameters by value, so a suspended call works
    // on its own copies and does not need the Backend object to stay alive.
    b.archive = [](QString before, QString beforeId) -> QCoro::Task<QJsonValue> {
        QJsonObject params;
        params.insert(QStringLiteral("p_before"), before);
        params.insert(QStringLiteral("p_before_id"), beforeId);
        co_return co_await SeftaBackend::client().rpc(archiveProcedure, params);
    };
    b.markRead = [](QString documentId) -> QCoro::Task<> {
        QJsonObject params;
        params.insert(QStringLiteral("p_document_id"), documentId);
        co_await SeftaBackend::client().rpc(readProcedure, params);
    };
    b.byEvent = [](QString eventId) -> QCoro::Task<QList<QJsonObject>> {
        QJsonObject equals;
        equals.insert(QStringLiteral("eventId"), eventId);
        co_return co_await SeftaDocumentStore::where(StudentNotices::collection, equals);
    };
    b.image = [](QString path) -> QCoro::Task<QByteArray> {
        co_return co_await SeftaBackend::client().storageDownload(imageBucket, path);
    };
    return b;
}

QCoro::Task<> markRead(Backend backend, QString documentId)
{
    // A blank id or an unset callback makes this a quiet no-op, so a Backend built without
    // markRead can be passed in.
    if (documentId.trimmed().isEmpty() || !backend.markRead)
        co_return;
    // The await sits inside the try, so a failure that arrives after the call was suspended is
    // caught as well.
    try {
        co_await backend.markRead(documentId);
    } catch (...) {
        qInfo() << "Notice read state not recorded";
    }
}

} // namespace StudentNotificationDocs
