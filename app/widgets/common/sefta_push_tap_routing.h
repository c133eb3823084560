#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SeftaModal;

// What a tapped push opens: a page by its class name with its arguments (subjectName, initialTab, examScheduleId,
// eventId, editRequestId; a student's page also gets the signed-in `profile`), or nothing.
struct SEFTA_APP_EXPORT SeftaPushTarget
{
    QString page;
    QJsonObject arguments;
    bool operator==(const SeftaPushTarget &) const = default;
};

// The pages a tapped push can open. Each belongs to the subsystem of its feature, which registers its factory here;
// a target without a registered page says so in a message bar instead.
class SEFTA_APP_EXPORT SeftaPushTargets
{
public:
    using Factory = std::function<QWidget *(const QJsonObject &arguments)>;
    static inline const QString unavailableText = QStringLiteral("هذه الصفحة غير متاحة في هذا الإصدار من البرنامج بعد.");

    static void setFactory(const QString &page, Factory factory);
    static bool hasFactory(const QString &page);
    // The page, or none when no factory is registered for it.
    static QWidget *create(const SeftaPushTarget &target);
};

// The routing of tapped push notifications: from the data map's `type` and the signed-in user's stored role to the page
// to open on the root navigator (or the salary pickup dialog). A tap delivered twice (same type, eventId and
// subjectName as the tap acted on last) is handled once; a tap that arrives before the profile and the navigator exist
// is tried again every 300 ms, at most 30 times, then dropped.
class SEFTA_APP_EXPORT SeftaPushTapRouting
{
public:
    static constexpr int attemptDelayMs = 300;
    static constexpr int maxAttempts = 30;
    static inline const QString salaryTitle = QStringLiteral("أهلاً بك 🌷");
    static inline const QString salaryDefaultMessage = QStringLiteral("يرجى التفضل بمراجعة قسم الحسابات لاستلام راتبك.");
    static inline const QString salaryThanks = QStringLiteral("شكراً");

    // The text of a data value, trimmed; empty when missing.
    static QString value(const QJsonObject &data, const QString &key);
    // type "|" eventId "|" subjectName, and "|" messageId for a chat message (each message its own tap).
    static QString duplicateKey(const QJsonObject &data);
    // The conversation a chat push ("schoolChat") opens for the signed-in teacher or student: the thread of the school,
    // the teacher and the student, the other side being the sender; none when the push's thread is not that one (a
    // push for somebody else's conversation opens nothing).
    static std::optional<SeftaPushTarget> chatTarget(const QJsonObject &data, const QString &role, const QString &myUid);
    // The page a student's tap opens; none for a type outside the table without an eventId.
    static std::optional<SeftaPushTarget> studentTarget(const QJsonObject &data);

    // The tap handler: finishes when the opened page or dialog is closed again, or when it gives up.
    static QCoro::Task<> openNotificationFromPush(QJsonObject data);

    // Where the signed-in profile comes from (the program sets AuthService::myProfile; tests their own).
    using ProfileSource = std::function<QCoro::Task<std::optional<QJsonObject>>()>;
    static void setProfileSource(ProfileSource source);
    // Test support: faster attempts, and forgetting the last handled key.
    static void setAttemptDelayForTests(int ms);
    static void resetForTests();
    static QString lastHandledKey();

    // The salary pickup notice of a teacher (closes on "شكراً" or a tap outside).
    static SeftaModal *openSalaryDialog(QWidget *context, const QString &message);
};
