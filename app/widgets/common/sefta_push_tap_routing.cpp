#include "widgets/common/sefta_push_tap_routing.h"

#include "shell/routes/attendance_routes.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/marks_routes.h"
#include "shell/routes/notices_routes.h"
#include "shell/routes/student_app_routes.h"
#include "shell/routes/teacher_workspace_routes.h"
#include "shell/routes/timetables_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "core/json_values.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

struct RoutingState
{
    std::optional<QString> lastKey;
    SeftaPushTapRouting::ProfileSource profileSource;
    int delayMs = SeftaPushTapRouting::attemptDelayMs;
};

RoutingState &routing()
{
    static RoutingState state;
    return state;
}

SeftaPushTarget target(SeftaPushPage page, QJsonObject arguments = {})
{
    return SeftaPushTarget{page, std::move(arguments)};
}

QString argumentText(const QJsonObject &arguments, const char *key)
{
    return json::text(arguments.value(QLatin1String(key)));
}

// The route's page with its typed arguments; none when the route has no page registered.
template <typename Args>
QWidget *routePage(const SeftaPageRoute<Args> &route, const Args &args)
{
    return SeftaRoutes::isRegistered(route.name()) ? SeftaRoutes::create(route, args) : nullptr;
}

} // namespace

QList<SeftaPushPage> SeftaPushTargets::pages()
{
    return {SeftaPushPage::StudentMarks,       SeftaPushPage::StudentBehavior,  SeftaPushPage::StudentAttendance,
            SeftaPushPage::StudentPayments,    SeftaPushPage::StudentSchedule,  SeftaPushPage::StudentLessonPlans,
            SeftaPushPage::StudentTransport,   SeftaPushPage::StudentNotice,    SeftaPushPage::EditRequestReview,
            SeftaPushPage::SchoolChatThread};
}

QString SeftaPushTargets::routeName(SeftaPushPage page)
{
    switch (page) {
    case SeftaPushPage::StudentMarks:
        return SeftaMarksRoutes::studentMarks.name();
    case SeftaPushPage::StudentBehavior:
        return SeftaTeacherWorkspaceRoutes::studentBehavior.name();
    case SeftaPushPage::StudentAttendance:
        return SeftaAttendanceRoutes::studentOwn.name();
    case SeftaPushPage::StudentPayments:
        return SeftaStudentAppRoutes::payments.name();
    case SeftaPushPage::StudentSchedule:
        return SeftaTimetableRoutes::studentWeek.name();
    case SeftaPushPage::StudentLessonPlans:
        return SeftaStudentAppRoutes::lessonPlans.name();
    case SeftaPushPage::StudentTransport:
        return SeftaStudentAppRoutes::transport.name();
    case SeftaPushPage::StudentNotice:
        return SeftaStudentAppRoutes::notice.name();
    case SeftaPushPage::EditRequestReview:
        return SeftaCommitteeRoutes::monthlyEditRequestReview.name();
    case SeftaPushPage::SchoolChatThread:
        return SeftaNoticeRoutes::schoolChatThread.name();
    }
    return {};
}

bool SeftaPushTargets::isRegistered(SeftaPushPage page)
{
    return SeftaRoutes::isRegistered(routeName(page));
}

QWidget *SeftaPushTargets::create(const SeftaPushTarget &target)
{
    const QJsonObject &a = target.arguments;
    const QJsonObject profile = a.value(QLatin1String("profile")).toObject();
    switch (target.page) {
    case SeftaPushPage::StudentMarks:
        return routePage(SeftaMarksRoutes::studentMarks, SeftaMarksRoutes::StudentMarksArgs{
                             profile, argumentText(a, "subjectName"), a.value(QLatin1String("initialTab")).toInt()});
    case SeftaPushPage::StudentBehavior:
        return routePage(SeftaTeacherWorkspaceRoutes::studentBehavior, SeftaTeacherWorkspaceRoutes::ProfileArgs{profile});
    case SeftaPushPage::StudentAttendance:
        return routePage(SeftaAttendanceRoutes::studentOwn, SeftaAttendanceRoutes::StudentOwnArgs{profile, QString()});
    case SeftaPushPage::StudentPayments:
        return routePage(SeftaStudentAppRoutes::payments, SeftaStudentAppRoutes::ProfileArgs{profile});
    case SeftaPushPage::StudentSchedule:
        // The timetable reads the signed-in student's profile itself, as it did when opened by a tap.
        return routePage(SeftaTimetableRoutes::studentWeek,
                         SeftaTimetableRoutes::StudentWeekArgs{QJsonObject(), argumentText(a, "examScheduleId")});
    case SeftaPushPage::StudentLessonPlans:
        return routePage(SeftaStudentAppRoutes::lessonPlans, SeftaStudentAppRoutes::ProfileArgs{profile});
    case SeftaPushPage::StudentTransport:
        return routePage(SeftaStudentAppRoutes::transport, SeftaStudentAppRoutes::ProfileArgs{profile});
    case SeftaPushPage::StudentNotice:
        return routePage(SeftaStudentAppRoutes::notice, SeftaStudentAppRoutes::NoticeArgs{profile, argumentText(a, "eventId")});
    case SeftaPushPage::EditRequestReview:
        return routePage(SeftaCommitteeRoutes::monthlyEditRequestReview,
                         SeftaCommitteeRoutes::EditRequestArgs{argumentText(a, "editRequestId")});
    case SeftaPushPage::SchoolChatThread: {
        SeftaNoticeRoutes::ChatThreadArgs chat;
        chat.schoolId = argumentText(a, "schoolId");
        chat.teacherId = argumentText(a, "teacherId");
        chat.studentId = argumentText(a, "studentId");
        chat.isTeacher = a.value(QLatin1String("isTeacher")).toBool();
        chat.partnerName = argumentText(a, "partnerName");
        return routePage(SeftaNoticeRoutes::schoolChatThread, chat);
    }
    }
    return nullptr;
}

// ---------------------------------------------------------------------------------------------------------------------

QString SeftaPushTapRouting::value(const QJsonObject &data, const QString &key)
{
    return json::text(data.value(key)).trimmed();
}

QString SeftaPushTapRouting::duplicateKey(const QJsonObject &data)
{
    QString key = value(data, QStringLiteral("type")) + QLatin1Char('|') + value(data, QStringLiteral("eventId")) + QLatin1Char('|') +
                  value(data, QStringLiteral("subjectName"));
    const QString message = value(data, QStringLiteral("messageId"));
    if (!message.isEmpty())
        key += QLatin1Char('|') + message;
    return key;
}

std::optional<SeftaPushTarget> SeftaPushTapRouting::chatTarget(const QJsonObject &data, const QString &role, const QString &myUid)
{
    if (value(data, QStringLiteral("type")) != QLatin1String("schoolChat"))
        return std::nullopt;
    const bool teacher = role == QLatin1String("teacher");
    if (!teacher && role != QLatin1String("student"))
        return std::nullopt;
    const QString school = value(data, QStringLiteral("schoolId"));
    const QString sender = value(data, QStringLiteral("senderUid"));
    const QString me = myUid.trimmed();
    if (school.isEmpty() || sender.isEmpty() || me.isEmpty() || sender == me)
        return std::nullopt;
    const QString teacherId = teacher ? me : sender;
    const QString studentId = teacher ? sender : me;
    // The thread named by the push must be the one between the two (school, teacher, student).
    const QString thread = school + QLatin1Char('_') + teacherId + QLatin1Char('_') + studentId;
    if (value(data, QStringLiteral("threadId")) != thread)
        return std::nullopt;
    return target(SeftaPushPage::SchoolChatThread,
                  {{QStringLiteral("schoolId"), school},
                   {QStringLiteral("teacherId"), teacherId},
                   {QStringLiteral("studentId"), studentId},
                   {QStringLiteral("isTeacher"), teacher},
                   {QStringLiteral("partnerName"), teacher ? QStringLiteral("الطالب") : QStringLiteral("المدرس")}});
}

std::optional<SeftaPushTarget> SeftaPushTapRouting::studentTarget(const QJsonObject &data)
{
    const QString type = value(data, QStringLiteral("type"));
    const QString subject = value(data, QStringLiteral("subjectName"));
    auto marks = [&](int tab) {
        return target(SeftaPushPage::StudentMarks, {{QStringLiteral("subjectName"), subject},
                                                          {QStringLiteral("initialTab"), tab}});
    };
    if (type == QLatin1String("marks"))
        return marks(0);
    if (type == QLatin1String("quizMark"))
        return marks(1);
    if (type == QLatin1String("paperMark"))
        return marks(2);
    if (type == QLatin1String("behavior"))
        return target(SeftaPushPage::StudentBehavior);
    if (type == QLatin1String("tuitionPayment"))
        return target(SeftaPushPage::StudentPayments);
    if (type == QLatin1String("scheduleUpdate"))
        return target(SeftaPushPage::StudentSchedule);
    if (type == QLatin1String("examScheduleUpdate"))
        return target(SeftaPushPage::StudentSchedule,
                      {{QStringLiteral("examScheduleId"), value(data, QStringLiteral("examScheduleId"))}});
    if (type == QLatin1String("managerAbsence") || type == QLatin1String("managerLeave"))
        return target(SeftaPushPage::StudentAttendance);
    if (type == QLatin1String("lessonPlan") || type == QLatin1String("examNotice") ||
        type == QLatin1String("quizNotice") || type == QLatin1String("lessonMedia"))
        return target(SeftaPushPage::StudentLessonPlans);
    if (type == QLatin1String("transport"))
        return target(SeftaPushPage::StudentTransport);
    const QString eventId = value(data, QStringLiteral("eventId"));
    if (!eventId.isEmpty())
        return target(SeftaPushPage::StudentNotice, {{QStringLiteral("eventId"), eventId}});
    return std::nullopt;
}

void SeftaPushTapRouting::setProfileSource(ProfileSource source)
{
    routing().profileSource = std::move(source);
}

void SeftaPushTapRouting::setAttemptDelayForTests(int ms)
{
    routing().delayMs = ms;
}

void SeftaPushTapRouting::resetForTests()
{
    routing().lastKey.reset();
    routing().delayMs = attemptDelayMs;
}

QString SeftaPushTapRouting::lastHandledKey()
{
    return routing().lastKey.value_or(QString());
}

SeftaModal *SeftaPushTapRouting::openSalaryDialog(QWidget *context, const QString &message)
{
    auto *card = new SeftaDialogCard(salaryTitle);
    card->setObjectName(QStringLiteral("SalaryPickupDialog"));
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Payments, 40, QColor::fromRgba(SeftaTheme::seed)));
    icon->setAlignment(Qt::AlignCenter);
    card->body()->insertWidget(0, icon);
    auto *text = new QLabel(message, card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setTextFormat(Qt::PlainText);
    text->setFont(SeftaTheme::font(16));
    card->body()->addWidget(text);
    QPushButton *thanks = card->addButton(salaryThanks, QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    modal->setDismissOnOutsideTap(true);
    QObject::connect(thanks, &QPushButton::clicked, modal, [modal]() { modal->done(true); });
    return SeftaModal::open(context, modal);
}

namespace {

// Opens the target on the navigator and waits until it is closed; when its route has no page, says so on the page the
// tap found (the home).
QCoro::Task<> openTarget(SeftaAppNavigator *navigator, const SeftaPushTarget &target)
{
    QWidget *page = SeftaPushTargets::create(target);
    if (!page) {
        if (QWidget *current = navigator->currentPage())
            SeftaMessageBar::show(current, SeftaPushTargets::unavailableText);
        co_return;
    }
    co_await navigator->pushForResult(page);
}

} // namespace

QCoro::Task<> SeftaPushTapRouting::openNotificationFromPush(QJsonObject data)
{
    const QString type = value(data, QStringLiteral("type"));
    const QString key = duplicateKey(data);
    if (type == QLatin1String("systemBroadcast")) {
        routing().lastKey = key;
        co_return;
    }
    if (routing().lastKey && *routing().lastKey == key)
        co_return;

    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(std::chrono::milliseconds(routing().delayMs));
        try {
            std::optional<QJsonObject> profile;
            if (routing().profileSource)
                profile = co_await routing().profileSource();
            QPointer<SeftaAppNavigator> navigator = SeftaAppNavigator::key.navigator();
            if (!profile || !navigator)
                continue;
            const QString role = json::text(profile->value(QStringLiteral("role")));
            // A chat message opens its conversation, for the teacher and the student alike.
            if (type == QLatin1String("schoolChat")) {
                const QString me = json::text(profile->value(QStringLiteral("uid"))).isEmpty()
                                       ? json::text(profile->value(QStringLiteral("_documentId")))
                                       : json::text(profile->value(QStringLiteral("uid")));
                if (std::optional<SeftaPushTarget> chat = chatTarget(data, role, me)) {
                    routing().lastKey = key;
                    co_await openTarget(navigator, *chat);
                }
                co_return;
            }
            if (role == QLatin1String("examCommittee") && type == QLatin1String("monthlyPlanEditRequest")) {
                const QString requestId = value(data, QStringLiteral("editRequestId"));
                if (!requestId.isEmpty()) {
                    routing().lastKey = key;
                    QJsonObject arguments;
                    arguments.insert(QStringLiteral("editRequestId"), requestId);
                    const SeftaPushTarget review = target(SeftaPushPage::EditRequestReview, arguments);
                    co_await openTarget(navigator, review);
                }
                co_return;
            }
            if (role == QLatin1String("teacher") && type == QLatin1String("salaryPickupNotice")) {
                routing().lastKey = key;
                const QJsonValue message = data.value(QStringLiteral("message"));
                const QString text = message.isUndefined() || message.isNull() ? salaryDefaultMessage : json::text(message);
                SeftaModal *dialog = openSalaryDialog(navigator, text);
                co_await dialog->waitForResult();
                co_return;
            }
            if (role == QLatin1String("student")) {
                std::optional<SeftaPushTarget> page = studentTarget(data);
                if (page) {
                    routing().lastKey = key;
                    // The opened page gets the signed-in student's profile, as the student home hands it on.
                    page->arguments.insert(QStringLiteral("profile"), *profile);
                    co_await openTarget(navigator, *page);
                }
                co_return;
            }
        } catch (...) {
            // A failed attempt; the next one may find what this one missed.
        }
    }
}
