#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class SeftaModal;

// The pages a tapped push can open. Each is a typed route of the page's area (SeftaPushTargets::routeName), which
// the area registers with its other routes.
enum class SeftaPushPage {
    StudentMarks,        // SeftaMarksRoutes::studentMarks: subjectName, initialTab
    StudentBehavior,     // SeftaTeacherWorkspaceRoutes::studentBehavior
    StudentAttendance,   // SeftaAttendanceRoutes::studentOwn, without a status filter
    StudentPayments,     // SeftaStudentAppRoutes::payments
    StudentSchedule,     // SeftaTimetableRoutes::studentWeek: examScheduleId
    StudentLessonPlans,  // SeftaStudentAppRoutes::lessonPlans
    StudentTransport,    // SeftaStudentAppRoutes::transport
    StudentNotice,       // SeftaStudentAppRoutes::notice: eventId
    EditRequestReview,   // SeftaCommitteeRoutes::monthlyEditRequestReview: editRequestId
    SchoolChatThread,    // SeftaNoticeRoutes::schoolChatThread: schoolId, teacherId, studentId, isTeacher, partnerName
};

// What a tapped push opens: one of the pages above with the tap's arguments (those named beside it; a student's page
// also gets the signed-in `profile`), or nothing.
struct SEFTA_APP_EXPORT SeftaPushTarget
{
    SeftaPushPage page = SeftaPushPage::StudentNotice;
    QJsonObject arguments;
    bool operator==(const SeftaPushTarget &) const = default;
};

// A push target as its typed route: which route, and its page made through the route registry (SeftaRoutes).
class SEFTA_APP_EXPORT SeftaPushTargets
{
public:
    static inline const QString unavailableText = QStringLiteral("هذه الصفحة غير متاحة في هذا الإصدار من البرنامج بعد.");

    // Every page a push can open.
    static QList<SeftaPushPage> pages();
    // The name of the typed route that opens it.
    static QString routeName(SeftaPushPage page);
    // Whether that route has a page registered.
    static bool isRegistered(SeftaPushPage page);
    // The page through its route with the target's arguments, or none when the route has no page registered.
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
