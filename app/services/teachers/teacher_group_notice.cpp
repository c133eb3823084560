#include "services/teachers/teacher_group_notice.h"

#include "core/clock.h"
#include "core/json_values.h"
#include "services/backend/backend_client.h"
#include "services/push/sefta_push_sender.h"

#include <QJsonArray>

#include <algorithm>

namespace TeacherGroupNotice {

namespace {

QString field(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key))).trimmed();
}

} // namespace

QStringList allowedSchoolIds(const QJsonObject &profile)
{
    QStringList out;
    auto add = [&out](const QJsonValue &v) {
        if (const QString t = json::text(v).trimmed(); !t.isEmpty() && !out.contains(t))
            out << t;
    };
    for (const QJsonValue &v : profile.value(QStringLiteral("schoolIds")).toArray())
        add(v);
    add(profile.value(QStringLiteral("schoolId")));
    for (const QJsonValue &a : profile.value(QStringLiteral("assignments")).toArray())
        if (a.isObject())
            add(a.toObject().value(QStringLiteral("schoolId")));
    return out;
}

QString teacherName(const QJsonObject &profile)
{
    for (const char *key : {"fullName", "name"})
        if (const QString t = field(profile, key); !t.isEmpty())
            return t;
    return QStringLiteral("مدرس");
}

QStringList grades(const QList<Target> &targets)
{
    QStringList out;
    for (const Target &t : targets)
        if (!t.gradeName.isEmpty() && !out.contains(t.gradeName))
            out << t.gradeName;
    std::sort(out.begin(), out.end());
    return out;
}

QList<std::pair<QString, QString>> destinations(const QList<Target> &targets, const QString &gradeName)
{
    QList<std::pair<QString, QString>> sections;
    bool withoutSection = false;
    for (const Target &t : targets) {
        if (t.gradeName != gradeName)
            continue;
        if (t.sectionName.isEmpty() || t.sectionName == QStringLiteral("غير محدد")) {
            withoutSection = true;
            continue;
        }
        const QString key = QStringLiteral("section:") + t.sectionId + QLatin1Char(':') + t.sectionName;
        if (std::none_of(sections.begin(), sections.end(), [&](const auto &s) { return s.first == key; }))
            sections.append({key, QStringLiteral("الشعبة ") + t.sectionName});
    }
    std::stable_sort(sections.begin(), sections.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    sections.prepend({allGradeKey, allGradeLabel});
    if (withoutSection)
        sections.append({noSectionKey, noSectionLabel});
    return sections;
}

QString newEventId()
{
    return QStringLiteral("teacherNotice_") + QString::number(Clock::currentDateTimeUtc().toMSecsSinceEpoch() * 1000);
}

QCoro::Task<QList<Target>> loadTargets(QString schoolId)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_school_id"), schoolId);
    const QString procedure = QStringLiteral("sefta_teacher_notice_targets_v1");
    const QJsonValue answer = co_await SeftaBackend::client().rpc(procedure, params);
    QList<Target> out;
    for (const QJsonValue &v : answer.toArray()) {
        const QJsonObject o = v.toObject();
        out << Target{field(o, "gradeName"), field(o, "sectionId"), field(o, "sectionName")};
    }
    co_return out;
}

QCoro::Task<Sent> send(QString eventId, QString schoolId, QString gradeName, QString destinationKey, QString title, QString message)
{
    QJsonObject params;
    params.insert(QStringLiteral("p_event_id"), eventId);
    params.insert(QStringLiteral("p_school_id"), schoolId);
    params.insert(QStringLiteral("p_grade_name"), gradeName);
    params.insert(QStringLiteral("p_destination_key"), destinationKey);
    params.insert(QStringLiteral("p_title"), title);
    params.insert(QStringLiteral("p_message"), message);
    const QString procedure = QStringLiteral("sefta_teacher_group_notice_send_v1");
    const QJsonObject answer = (co_await SeftaBackend::client().rpc(procedure, params)).toObject();
    Sent sent;
    sent.recipients = answer.value(QStringLiteral("recipientCount")).toInt();
    for (const QJsonValue &v : answer.value(QStringLiteral("externalIds")).toArray())
        sent.externalIds << json::text(v);
    sent.title = field(answer, "title");
    sent.message = field(answer, "message");
    sent.targetType = field(answer, "targetType");
    sent.destinationName = field(answer, "destinationName");
    sent.repeated = answer.value(QStringLiteral("repeated")).toBool();
    co_return sent;
}

QCoro::Task<bool> push(Sent sent, QString eventId, QString schoolId, QString gradeName)
{
    if (SeftaPushSender::recipients(sent.externalIds).isEmpty())
        co_return true;
    const QJsonObject data{{QStringLiteral("type"), QStringLiteral("teacherGroupNotice")},
                           {QStringLiteral("eventId"), eventId},
                           {QStringLiteral("senderRole"), QStringLiteral("teacher")},
                           {QStringLiteral("targetType"), sent.targetType},
                           {QStringLiteral("schoolId"), schoolId},
                           {QStringLiteral("gradeName"), gradeName},
                           {QStringLiteral("destinationName"), sent.destinationName}};
    const bool accepted = co_await SeftaPushSender::send(sent.externalIds, sent.title, sent.message, data,
                                                         QStringLiteral("Teacher group notice push error: "));
    co_return accepted;
}

} // namespace TeacherGroupNotice
