#include "widgets/common/sefta_push_tap_routing.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "core/json_values.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "style/sefta_icons.h"
#include "widgets/common/sefta_message_bar.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

QHash<QString, SeftaPushTargets::Factory> &targetFactories()
{
    static QHash<QString, SeftaPushTargets::Factory> map;
    return map;
}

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

SeftaPushTarget target(const QString &page, QJsonObject arguments = {})
{
    return SeftaPushTarget{page, std::move(arguments)};
}

} // namespace

void SeftaPushTargets::setFactory(const QString &page, Factory factory)
{
    if (factory)
        targetFactories().insert(page, std::move(factory));
    else
        targetFactories().remove(page);
}

bool SeftaPushTargets::hasFactory(const QString &page)
{
    return targetFactories().contains(page);
}

QWidget *SeftaPushTargets::create(const SeftaPushTarget &target)
{
    const auto it = targetFactories().constFind(target.page);
    return it == targetFactories().constEnd() ? nullptr : (*it)(target.arguments);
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
    return target(QStringLiteral("SchoolChatThreadPage"),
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
        return target(QStringLiteral("StudentMarksPage"), {{QStringLiteral("subjectName"), subject},
                                                          {QStringLiteral("initialTab"), tab}});
    };
    if (type == QLatin1String("marks"))
        return marks(0);
    if (type == QLatin1String("quizMark"))
        return marks(1);
    if (type == QLatin1String("paperMark"))
        return marks(2);
    if (type == QLatin1String("behavior"))
        return target(QStringLiteral("StudentBehaviorPage"));
    if (type == QLatin1String("tuitionPayment"))
        return target(QStringLiteral("StudentPaymentsPage"));
    if (type == QLatin1String("scheduleUpdate"))
        return target(QStringLiteral("StudentSchedulePage"));
    if (type == QLatin1String("examScheduleUpdate"))
        return target(QStringLiteral("StudentSchedulePage"),
                      {{QStringLiteral("examScheduleId"), value(data, QStringLiteral("examScheduleId"))}});
    if (type == QLatin1String("managerAbsence") || type == QLatin1String("managerLeave"))
        return target(QStringLiteral("StudentAttendancePage"));
    if (type == QLatin1String("lessonPlan") || type == QLatin1String("examNotice") ||
        type == QLatin1String("quizNotice") || type == QLatin1String("lessonMedia"))
        return target(QStringLiteral("StudentLessonPlansPage"));
    if (type == QLatin1String("transport"))
        return target(QStringLiteral("StudentTransportPage"));
    const QString eventId = value(data, QStringLiteral("eventId"));
    if (!eventId.isEmpty())
        return target(QStringLiteral("StudentNotificationDeepLinkPage"), {{QStringLiteral("eventId"), eventId}});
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

// Opens the target on the navigator and waits until it is closed; without a registered page, says so.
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
                    const SeftaPushTarget review = target(QStringLiteral("CommitteeMonthlyEditRequestReviewPage"), arguments);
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
