// The exam committee's correspondence with teachers: the conversation's id, its time line, and the server calls that
// store messages, mark them read and keep the presence of an open conversation.

#include "services/committee/exam_committee_service.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/push/sefta_push_sender.h"

#include <QDebug>

#include <algorithm>

namespace {

const QString kMessages = QStringLiteral("exam_committee_messages");
const QString kChatType = QStringLiteral("committeeChat");

// Replaces each UTF-16 unit outside ASCII letters, digits, underscore and hyphen with an
// underscore. The length stays the same, and the original cannot be recovered: "a.b" becomes
// "a_b".
QString clean(const QString &part)
{
    QString out = part;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!plain)
            c = QLatin1Char('_');
    }
    return out;
}

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// A message whose createdAt gives no date counts as local midnight of 1 January 1970, so it sorts
// before messages with a later date instead of being dropped.
qint64 timeOf(const QJsonObject &o)
{
    const std::optional<QDateTime> d = ExamCommitteeService::dateOf(o.value(QStringLiteral("createdAt")));
    return d ? d->toMSecsSinceEpoch() : QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

// Both parameters are references held across a suspension, so callers must await the task in the
// same expression that creates it; temporaries passed in then live until the reply arrives.
QCoro::Task<QJsonValue> call(const QString &procedure, const QJsonObject &params)
{
    co_return co_await SeftaBackend::client().rpc(procedure, params);
}

} // namespace

// The order of teacher, committee and school is part of the id, and both sides must build it the
// same way to meet in one thread. Uids "t1" and "c.2" with school "s1" give
// "committee_chat_t1_c_2_s1".
QString ExamCommitteeService::committeeChatThreadId(const QString &teacherUid, const QString &committeeUid, const QString &schoolId)
{
    return QStringLiteral("committee_chat_") + clean(teacherUid) + QLatin1Char('_') + clean(committeeUid) + QLatin1Char('_') + clean(schoolId);
}

// Selects the notices that belong beside one conversation. The recipient must match exactly, while
// committee and school restrict the result only when the message names them. Chat messages are
// refused because committeeChatTimeline takes them from its other list and would show them twice.
bool ExamCommitteeService::belongsSystemMessage(const QJsonObject &message, const QString &teacherUid, const QString &committeeUid,
                                                const QString &schoolId)
{
    if (field(message, "type") == kChatType || field(message, "recipientUid") != teacherUid)
        return false;
    const QString committee = field(message, "committeeUid");
    if (!committee.isEmpty() && committee != committeeUid)
        return false;
    // A single schoolId decides alone: with schoolId "s1" and schoolIds ["s2"], the message does
    // not belong to "s2". The list is consulted only when schoolId is empty, and an empty list
    // fits every school.
    const QString school = field(message, "schoolId");
    if (!school.isEmpty())
        return school == schoolId;
    const QStringList schools = stringList(message.value(QStringLiteral("schoolIds")));
    return schools.isEmpty() || schools.contains(schoolId);
}

QList<QJsonObject> ExamCommitteeService::committeeChatTimeline(const QList<QJsonObject> &chat, const QList<QJsonObject> &teacherMessages,
                                                               const QString &teacherUid, const QString &committeeUid,
                                                               const QString &schoolId)
{
    QList<QJsonObject> items;
    // The loop variable is a copy, so the _chatItem mark, which tells chat messages from notices
    // after the merge, does not reach the caller's list.
    for (QJsonObject m : chat) {
        m.insert(QStringLiteral("_chatItem"), true);
        items << m;
    }
    for (QJsonObject m : teacherMessages) {
        if (!belongsSystemMessage(m, teacherUid, committeeUid, schoolId))
            continue;
        m.insert(QStringLiteral("_chatItem"), false);
        items << m;
    }
    // The stable sort keeps items of equal time in the order they were added: chat messages before
    // notices, and each list in its own order.
    std::stable_sort(items.begin(), items.end(), [](const QJsonObject &a, const QJsonObject &b) { return timeOf(a) < timeOf(b); });
    return items;
}

// A blank id returns before any collection stream is opened, so no query runs with a blank
// threadId filter.
LiveStream<QList<QJsonObject>> ExamCommitteeService::committeeChatMessages(QString threadId)
{
    if (threadId.trimmed().isEmpty())
        return LiveStream<QList<QJsonObject>>::empty();
    return SeftaDocumentStore::streamCollection(kMessages, SeftaStreamFilters{{{QStringLiteral("threadId"), threadId}}, {}, {}, {}});
}

// Stores the message first, then asks whether the recipient has the thread open, and only then
// starts a push. An error from the storing call reaches the caller and no push is sent.
QCoro::Task<> ExamCommitteeService::sendCommitteeChatMessage(QString committeeName, QString committeeUid, QString schoolId,
                                                             QString schoolName, QString senderName, QString senderRole,
                                                             QString teacherName, QString teacherUid, QString text)
{
    Q_UNUSED(committeeName);
    Q_UNUSED(schoolName);
    Q_UNUSED(senderName);
    Q_UNUSED(teacherName);
    const QString trimmed = text.trimmed();
    // Text made only of spaces ends the call quietly, with no error and nothing stored.
    if (trimmed.isEmpty())
        co_return;
    if (currentUid().trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد الحساب الحالي"));
    // Any role other than committeeRole is treated as the teacher's side, which decides both the
    // recipient and the push title.
    const bool fromCommittee = senderRole == committeeRole;
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    params.insert(QStringLiteral("p_teacher_uid"), teacherUid);
    params.insert(QStringLiteral("p_committee_uid"), committeeUid);
    params.insert(QStringLiteral("p_text"), trimmed);
    const QJsonObject stored = (co_await call(QStringLiteral("sefta_exam_committee_chat_send_v1"), params)).toObject();
    const QString messageId = field(stored, "messageId");
    // Built locally rather than taken from the reply, so it must equal the thread id the
    // recipient's side reports through setCommitteeChatPresence.
    const QString threadId = committeeChatThreadId(teacherUid, committeeUid, schoolId);
    const QString recipient = fromCommittee ? teacherUid : committeeUid;
    if (co_await recipientViewingThread(recipient, threadId))
        co_return;
    QJsonObject data;
    data.insert(QStringLiteral("type"), kChatType);
    data.insert(QStringLiteral("eventId"), messageId);
    data.insert(QStringLiteral("threadId"), threadId);
    data.insert(QStringLiteral("schoolId"), schoolId);
    data.insert(QStringLiteral("teacherUid"), teacherUid);
    data.insert(QStringLiteral("committeeUid"), committeeUid);
    // Started and not awaited: a push never fails the send (the sender logs its own failures).
    SeftaPushSender::send({recipient}, fromCommittee ? QStringLiteral("رسالة من اللجنة الامتحانية") : QStringLiteral("رسالة من المدرس"),
                          trimmed, data, QStringLiteral("Committee chat notification error: "));
}

// Every doubtful case answers false: a blank id, a failed call or a reply that is not a boolean.
// The sender then pushes, since an extra notification costs less than a missed message.
QCoro::Task<bool> ExamCommitteeService::recipientViewingThread(QString recipientUid, QString threadId)
{
    if (recipientUid.trimmed().isEmpty() || threadId.trimmed().isEmpty())
        co_return false;
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_recipient_uid"), recipientUid);
        params.insert(QStringLiteral("p_thread_id"), threadId);
        const QJsonValue answer = co_await call(QStringLiteral("sefta_exam_committee_chat_is_open"), params);
        co_return answer.isBool() && answer.toBool();
    } catch (...) {
        co_return false;
    }
}

QCoro::Task<> ExamCommitteeService::markCommitteeChatThreadRead(QString threadId)
{
    if (currentUid().trimmed().isEmpty() || threadId.trimmed().isEmpty())
        co_return;
    QJsonObject params;
    params.insert(QStringLiteral("p_thread_id"), threadId);
    co_await call(QStringLiteral("sefta_exam_committee_chat_mark_read_v1"), params);
}

// The teacher's uid only decides whether the call is made; the procedure receives just the
// committee and the school.
QCoro::Task<> ExamCommitteeService::markTeacherCommitteeSystemMessagesRead(QString committeeUid, QString schoolId, QString teacherUid)
{
    if (teacherUid.trimmed().isEmpty())
        co_return;
    QJsonObject params;
    params.insert(QStringLiteral("p_committee_uid"), committeeUid);
    params.insert(QStringLiteral("p_school_id"), schoolId);
    co_await call(QStringLiteral("sefta_exam_committee_notices_mark_read_v1"), params);
}

QCoro::Task<> ExamCommitteeService::setCommitteeChatPresence(bool active, QString schoolId, QString threadId)
{
    // Presence only helps decide whether to push, so a failed write is logged and swallowed, and
    // opening or closing a conversation does not fail because of it.
    try {
        QJsonObject params;
        params.insert(QStringLiteral("p_active"), active);
        params.insert(QStringLiteral("p_school_id"), schoolId.trimmed());
        params.insert(QStringLiteral("p_thread_id"), threadId);
        co_await call(QStringLiteral("sefta_exam_committee_chat_presence_v1"), params);
    } catch (...) {
        qInfo() << "Committee chat presence not written";
    }
}
