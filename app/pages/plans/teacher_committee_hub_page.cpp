/*
 * Takes a teacher from the list of schools to the monthly plan requests of one school and on to
 * sending the plans for one request. The hub groups the teacher's assignments by school and passes
 * profile, school and assignments along in the route arguments, so the later pages need not work
 * them out again. The request list follows a live message stream, while the batch page reads its
 * data once per reload into drafts, one per assignment. Cards edit those drafts in place, and
 * submitting reads the drafts, not the widgets. A sent plan is locked until an edit request for it
 * is approved; sending and asking for an edit both finish with a reload, so the cards show the new
 * state.
 */
#include "pages/plans/teacher_committee_hub_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/auth/profile_school_scope.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/committee_routes.h"
#include "shell/routes/plans_routes.h"
#include "shell/routes/question_routes.h"
#include "shell/routes/school_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using S = ExamCommitteeService;

// Takes the first key that holds more than blanks, "subject" before "subjectName", and falls back
// to a general word so that a card is never without a heading.
QString subjectLabel(const QJsonObject &assignment)
{
    for (const char *key : {"subject", "subjectName"}) {
        const QString v = json::text(assignment.value(QLatin1String(key))).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return QStringLiteral("مادة");
}

// A value that can't be read as a date becomes "-", which keeps the two halves of a period label
// in place.
QString dayText(const QJsonValue &value)
{
    const auto d = S::dateOf(value);
    return d ? S::shortDate(*d) : QStringLiteral("-");
}

// Follows the convention of the prompt's check: an empty result accepts the text, anything else is
// the message. Outer blanks don't count, so "ab " has two characters and is refused, while three
// letters pass.
QString editReasonProblem(const QString &text)
{
    return text.trimmed().size() < 3 ? QStringLiteral("اكتب سبب فتح الخطة بشكل واضح") : QString();
}

} // namespace

// --- Hub ------------------------------------------------------------------------------------------------------------

TeacherCommitteeHubPage::TeacherCommitteeHubPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    setObjectName(QStringLiteral("TeacherCommitteeHubPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    SeftaStateView *state = nullptr;
    seftaCentredStateContent(frame, this, &state, &m_column);
    state->showContent();
    // Must come before draw(), which reads m_groups; with no groups it draws the "no assignments"
    // card.
    m_groups = groupedSchools(m_profile);
    draw();
    // The label shows the exact number up to 99 and "99+" from 100 on; a count of 0 blanks it. The
    // handler goes through m_unread because draw() replaces the label.
    m_unreadSubscription = S::teacherUnreadCount(SeftaDocumentStore::currentUserId()).listen(this, [this](int count) {
        if (m_unread)
            m_unread->setText(count > 0 ? QStringLiteral("رسائل اللجنة غير المقروءة: ") + (count > 99 ? QStringLiteral("99+") : QString::number(count))
                                        : QString());
    });
    // Committee names come later than the first drawing. The schools are usable at once, and the
    // names are added by a second draw().
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await loadCommittees(); });
}

// Turns the flat assignment list into one group per school, in the order in which schools first
// appear. Assignments without a school id are left out. For example, ids A, B, A give two groups:
// A with two assignments and B with one.
QList<TeacherSchoolGroup> TeacherCommitteeHubPage::groupedSchools(const QJsonObject &profile)
{
    QList<TeacherSchoolGroup> groups;
    for (const QJsonObject &a : S::assignmentsForTeacher(profile)) {
        const QString id = json::text(a.value(QStringLiteral("schoolId"))).trimmed();
        if (id.isEmpty())
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const TeacherSchoolGroup &g) { return g.schoolId == id; });
        if (it == groups.end()) {
            // Appending can move the list's storage, so the iterator is taken afresh from the end
            // instead of being reused.
            groups.append({id, {}, {}});
            it = groups.end() - 1;
        }
        it->assignments << a;
        // The first assignment of the school that carries a name decides it; later ones only fill
        // a gap.
        if (it->schoolName.isEmpty())
            it->schoolName = json::text(a.value(QStringLiteral("schoolName"))).trimmed();
    }
    // Runs after all assignments are seen, because a later one may still supply the name. Only
    // then does the id stand in for it.
    for (TeacherSchoolGroup &g : groups)
        if (g.schoolName.isEmpty())
            g.schoolName = g.schoolId;
    return groups;
}

// Fetches the committees linked to the teacher and keeps their names by school id, the key draw()
// uses for the subtitles.
QCoro::Task<> TeacherCommitteeHubPage::loadCommittees()
{
    QPointer<TeacherCommitteeHubPage> guard(this);
    const QList<QJsonObject> links = co_await S::committeeLinksForTeacher(SeftaDocumentStore::currentUserId());
    if (!guard)
        co_return;
    // Inserting replaces what was stored for a school, so if two links name the same school the
    // later one's names are shown.
    for (const QJsonObject &l : links)
        m_committees.insert(json::text(l.value(QStringLiteral("schoolId"))), S::stringList(l.value(QStringLiteral("committeeNames"))));
    draw();
}

// Clears and rebuilds the whole column, so it can be called again whenever the groups or the
// committee names change. Pointers to widgets from an earlier drawing must not be kept.
void TeacherCommitteeHubPage::draw()
{
    seftaClearLayout(m_column);
    QVBoxLayout *col = nullptr;
    QWidget *head = SeftaPlanParts::card(this, &col, QStringLiteral("mySchools"));
    SeftaPlanParts::line(col, QStringLiteral("مدارسي"), SeftaTextSize::heading, true);
    SeftaPlanParts::line(col, QStringLiteral("اختر المدرسة أولاً، وبعدها تظهر موادك وخططها فقط."), SeftaTextSize::body);
    // Starts empty and is stored in the member so that the unread listener writes to the label now
    // on screen.
    m_unread = SeftaPlanParts::line(col, QString(), SeftaTextSize::body, true, SeftaTheme::css(SeftaTheme::danger()));
    m_unread->setObjectName(QStringLiteral("unread"));
    m_column->addWidget(head);
    // The correspondence with the committees of the teacher's schools.
    QPushButton *chat = SeftaPlanParts::actionCard(m_column, QStringLiteral("مراسلات اللجنة"), QStringLiteral("محادثة اللجنة الامتحانية لكل مدرسة"),
                                   QStringLiteral("committeeChat"));
    chat->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Chat, 22, SeftaTheme::info())));
    connect(chat, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaCommitteeRoutes::teacherCommitteeInbox, {m_profile}); });
    // The committee's requests for this teacher's exam questions, with what it has received so far.
    QPushButton *questions = SeftaPlanParts::actionCard(m_column, QStringLiteral("طلبات تسليم الأسئلة"),
                                                        QStringLiteral("المواد المطلوبة وما استلمته اللجنة منها"), QStringLiteral("questionRequests"));
    questions->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Checklist, 22, SeftaTheme::info())));
    connect(questions, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaQuestionRoutes::teacherRequests); });
    // The school feature links of a teacher: the plan files sent to the committee of one of its schools (nothing
    // without a school).
    const QStringList schoolIds = ProfileSchoolScope::ids(m_profile);
    // Tested first because this route is registered elsewhere; without it the hub simply leaves
    // the links out. The created widget has no parent yet and gets one from the layout.
    if (!schoolIds.isEmpty() && SeftaRoutes::isRegistered(SeftaSchoolRoutes::featureLinks.name()))
        m_column->addWidget(SeftaRoutes::create(SeftaSchoolRoutes::featureLinks, {schoolIds, QStringLiteral("teacher")}));
    if (m_groups.isEmpty()) {
        QVBoxLayout *c = nullptr;
        QWidget *none = SeftaPlanParts::card(this, &c, QStringLiteral("noAssignments"));
        SeftaPlanParts::line(c, QStringLiteral("لا توجد مواد مرتبطة بحسابك حالياً."));
        m_column->addWidget(none);
    }
    for (const TeacherSchoolGroup &g : m_groups) {
        QString subtitle = QString::number(g.assignments.size()) + QStringLiteral(" مادة / ارتباط");
        // Empty until loadCommittees has finished and also for a school without a link; the
        // committee line is left out in both cases.
        const QStringList names = m_committees.value(g.schoolId);
        if (!names.isEmpty())
            subtitle += QStringLiteral("\nاللجنة: ") + names.join(QStringLiteral("، "));
        QPushButton *b = SeftaPlanParts::actionCard(m_column, g.schoolName, subtitle, QStringLiteral("school_") + g.schoolId);
        b->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::School, 22, SeftaTheme::info())));
        // Copied so that the click handler owns its data and doesn't refer to an element of
        // m_groups.
        const TeacherSchoolGroup group = g;
        connect(b, &QPushButton::clicked, this, [this, group] {
            // The last field is the request id, left empty because the menu is opened for a school
            // and not for one request.
            SeftaRoutes::open(this, SeftaPlanRoutes::teacherPlansMenu, {m_profile, group.schoolId, group.schoolName, group.assignments, {}});
        });
    }
    m_column->addStretch();
}

// --- Requests of one school -----------------------------------------------------------------------------------------

TeacherMonthlyRequestsPage::TeacherMonthlyRequestsPage(QJsonObject profile, QString schoolId, QString schoolName,
                                                       QList<QJsonObject> assignments, QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_assignments(std::move(assignments))
{
    setObjectName(QStringLiteral("TeacherMonthlyRequestsPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة الشهرية - ") + m_schoolName);
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &m_state, &column);
    // The list gets a box of its own inside the column. show() can then clear m_list on every
    // update without removing the stretch below it.
    auto *box = new QWidget;
    m_list = new QVBoxLayout(box);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    column->addWidget(box);
    column->addStretch();
    m_state->showLoading();
    // Each update delivers the teacher's messages for all schools, so they are filtered for this
    // school before display. An error in the stream replaces the list with the error view, and the
    // next update brings the content back.
    m_subscription = S::teacherMessages(SeftaDocumentStore::currentUserId())
                         .listen(this, [this](const QList<QJsonObject> &rows) { show(requestsOfSchool(rows, m_schoolId)); },
                                 [this](const std::exception_ptr &e) { m_state->showError(seftaErrorMessage(e)); });
}

// Keeps the monthly plan requests that concern the school and puts the newest first.
QList<QJsonObject> TeacherMonthlyRequestsPage::requestsOfSchool(const QList<QJsonObject> &messages, const QString &schoolId)
{
    QList<QJsonObject> out;
    for (const QJsonObject &m : messages) {
        if (json::text(m.value(QStringLiteral("type"))) != QLatin1String("monthlyPlanRequest"))
            continue;
        // A request may name one school or a list of them. One with schoolIds A and B appears on
        // the pages of both A and B, even if its schoolId is empty.
        if (json::text(m.value(QStringLiteral("schoolId"))) == schoolId || S::stringList(m.value(QStringLiteral("schoolIds"))).contains(schoolId))
            out << m;
    }
    // A request without a readable creation date counts as time 0 and so sinks to the end. The
    // stable sort leaves requests of equal time in the order received.
    auto time = [](const QJsonObject &r) {
        const auto d = S::dateOf(r.value(QStringLiteral("createdAt")));
        return d ? d->toMSecsSinceEpoch() : 0;
    };
    std::stable_sort(out.begin(), out.end(), [&](const QJsonObject &a, const QJsonObject &b) { return time(a) > time(b); });
    return out;
}

// Replaces the displayed list with the one given. showContent() is called even for an empty list,
// so that the loading or error view gives way to the "no requests" text.
void TeacherMonthlyRequestsPage::show(const QList<QJsonObject> &requests)
{
    seftaClearLayout(m_list);
    m_state->showContent();
    if (requests.isEmpty()) {
        QLabel *empty = seftaTextLabel(QStringLiteral("لا توجد طلبات خطة شهرية لهذه المدرسة حالياً"), this, SeftaTextSize::title);
        empty->setObjectName(QStringLiteral("emptyRequests"));
        empty->setAlignment(Qt::AlignCenter);
        m_list->addWidget(empty);
        return;
    }
    for (const QJsonObject &m : requests) {
        QString committee = json::text(m.value(QStringLiteral("committeeName")));
        if (committee.isEmpty())
            committee = QStringLiteral("اللجنة الامتحانية");
        auto *b = new QPushButton(dayText(m.value(QStringLiteral("periodStart"))) + QStringLiteral(" - ") + dayText(m.value(QStringLiteral("periodEnd")))
                                  + QLatin1Char('\n') + committee);
        b->setObjectName(QStringLiteral("request_") + json::text(m.value(QStringLiteral("requestId"))));
        b->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 22, SeftaTheme::info())));
        b->setMinimumHeight(60);
        SeftaLook::set(b, SeftaBox().textAlign(Qt::AlignRight).padding(10, 14).radius(SeftaRadius::tile));
        m_list->addWidget(b);
        const QString requestId = json::text(m.value(QStringLiteral("requestId")));
        connect(b, &QPushButton::clicked, this, [this, requestId] {
            // Marking as read runs as a task of its own and is not awaited, so the batch page
            // opens without waiting for it. The lambda holds only the id, not the page.
            SeftaPageTask::run(this, nullptr, [requestId]() -> QCoro::Task<> { co_await S::markMonthlyRequestRead(requestId); });
            // Passes the request id in the last field, which the batch page's route hands to its
            // constructor.
            SeftaRoutes::open(this, SeftaPlanRoutes::teacherMonthlyBatch, {m_profile, m_schoolId, m_schoolName, m_assignments, requestId});
        });
    }
}

// --- Batch page -----------------------------------------------------------------------------------------------------

bool MonthlyDraft::editApproved() const
{
    // False when there is no edit request at all. Only the exact status "approved" unlocks a plan
    // that was already sent.
    return lastEditRequest && json::text(lastEditRequest->value(QStringLiteral("status"))) == QLatin1String("approved");
}

// Sets up the frame and the send button, then starts the first reload. The cards are drawn only
// when that has finished.
TeacherMonthlyBatchPage::TeacherMonthlyBatchPage(QJsonObject profile, QString requestId, QString schoolName, QList<QJsonObject> assignments,
                                                 QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_requestId(std::move(requestId)), m_schoolName(std::move(schoolName)),
      m_assignments(std::move(assignments))
{
    setObjectName(QStringLiteral("TeacherMonthlyBatchPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("إرسال خطة المواد - ") + m_schoolName);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_send = new QPushButton;
    m_send->setObjectName(QStringLiteral("sendPlans"));
    m_send->setProperty("variant", QStringLiteral("filled"));
    m_send->setMinimumHeight(48);
    // Placed in the frame and not in m_column, because draw() clears the column and would take the
    // button with it.
    frame.layout->addWidget(m_send);
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, m_send, [this]() -> QCoro::Task<> { co_await submit(); }); });
    // Nothing is loaded yet, so this leaves the button disabled with the lock icon.
    updateSendButton();
    m_state->showLoading();
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

// Returns the first problem that prevents sending, or an empty string when the batch is ready. It
// works only on the drafts it is given and touches no widget.
QString TeacherMonthlyBatchPage::batchProblem(const QList<MonthlyDraft> &drafts, QList<int> *toSend)
{
    QList<int> send;
    for (int i = 0; i < drafts.size(); ++i)
        if (drafts.at(i).sendable())
            send << i;
    // Filled before the page numbers are checked, so the indices are written even when a problem
    // is returned. Callers should use them only if the result is empty.
    if (toSend)
        *toSend = send;
    if (send.isEmpty())
        return QStringLiteral("اختر مادة واحدة على الأقل للإرسال");
    for (int i : send) {
        const MonthlyDraft &d = drafts.at(i);
        // Empty or non-numeric text leaves its ok flag false and is reported together with numbers
        // below 1. The field validator admits 0, so "0" is caught here and not while typing.
        bool okFrom = false, okTo = false;
        const int from = d.fromText.trimmed().toInt(&okFrom);
        const int to = d.toText.trimmed().toInt(&okTo);
        if (!okFrom || !okTo || from < 1 || to < 1) {
            QString subject = json::text(d.assignment.value(QStringLiteral("subject")));
            if (subject.isEmpty())
                subject = json::text(d.assignment.value(QStringLiteral("subjectName")));
            return QStringLiteral("أكمل الصفحات لمادة ") + subject;
        }
        // The same page for both is allowed: 5 to 5 passes, 12 to 10 is refused.
        if (to < from)
            return QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل صفحة البداية");
    }
    return {};
}

// Reads the request, the teacher's plans for it and the timetable, then builds one draft per
// assignment. Drawing replaces every card, so page numbers and details that were typed but not
// sent are replaced by the stored ones.
QCoro::Task<> TeacherMonthlyBatchPage::reload()
{
    QPointer<TeacherMonthlyBatchPage> guard(this);
    const QString uid = SeftaDocumentStore::currentUserId();
    const std::optional<QJsonObject> request = co_await SeftaDocumentStore::get(QStringLiteral("exam_monthly_plan_requests"), m_requestId);
    // If the request or its start date can't be read the period starts now, and a missing end date
    // falls back to the start. This affects only the lesson count below, not whether a plan can be
    // sent.
    const QDateTime start = S::dateOf(request ? request->value(QStringLiteral("startDate")) : QJsonValue()).value_or(QDateTime::currentDateTime()).toLocalTime();
    const QDateTime end = S::dateOf(request ? request->value(QStringLiteral("endDate")) : QJsonValue()).value_or(start).toLocalTime();
    const QJsonObject mine{{QStringLiteral("requestId"), m_requestId}, {QStringLiteral("teacherId"), uid}};
    const QList<QJsonObject> plans = co_await SeftaDocumentStore::where(QStringLiteral("teacher_monthly_plans"), mine);
    const QList<QJsonObject> rows = co_await S::scheduleRowsForTeacher(uid);
    // Built aside and assigned once complete, so the cards on screen keep working with the old
    // drafts while the edit requests are being fetched.
    QList<MonthlyDraft> drafts;
    for (const QJsonObject &a : m_assignments) {
        MonthlyDraft d;
        d.assignment = a;
        // A plan belongs to the assignment if the keys are equal or the service's own comparison
        // accepts the pair. The first match wins, and an assignment without one is treated as not
        // yet sent.
        for (const QJsonObject &p : plans)
            if (S::planAssignmentKey(p) == S::assignmentKey(a) || S::assignmentMatchesPlan(a, p)) {
                d.plan = p;
                break;
            }
        if (d.plan) {
            // Asked only for assignments that have a plan. The first entry is taken as the latest,
            // so the order in which the service returns them decides what state the card shows.
            const QList<QJsonObject> edits = co_await S::editRequestsForPlan(json::text(d.plan->value(QStringLiteral("_documentId"))));
            if (!edits.isEmpty())
                d.lastEditRequest = edits.first();
            // Fills the fields from the plan already sent, so that an approved change starts from
            // the earlier pages and details.
            d.fromText = QString::number(S::planFromPage(*d.plan));
            d.toText = QString::number(S::planToPage(*d.plan));
            d.details = json::text(d.plan->value(QStringLiteral("details")));
        }
        // Everything that may be sent starts ticked: subjects without a plan and those with an
        // approved edit request. Locked ones start unticked and get no checkbox.
        d.selected = !d.plan || d.editApproved();
        d.lessonCount = S::lessonCountInPeriod(rows, a, start, end);
        drafts << d;
    }
    if (!guard)
        co_return;
    m_drafts = drafts;
    m_loaded = true;
    draw();
}

// Enabled as soon as one draft can be sent. Page numbers are not looked at here; submit() has
// batchProblem check them on pressing.
void TeacherMonthlyBatchPage::updateSendButton()
{
    const bool can = m_loaded && std::any_of(m_drafts.begin(), m_drafts.end(), [](const MonthlyDraft &d) { return d.sendable(); });
    m_send->setEnabled(can);
    m_send->setText(can ? QStringLiteral("إرسال الخطط المحددة") : QStringLiteral("الخطة مقفلة"));
    m_send->setIcon(QIcon(SeftaIcons::pixmap(can ? SeftaIcon::Send : SeftaIcon::Lock, 18, QColor::fromRgba(SeftaTone::white))));
}

// Draws an editable card for each open draft and a read-only one for each locked draft. The object
// names of the cards carry the draft's index.
void TeacherMonthlyBatchPage::draw()
{
    seftaClearLayout(m_column);
    m_state->showContent();
    QVBoxLayout *infoCol = nullptr;
    QWidget *info = SeftaPlanParts::card(this, &infoCol, QStringLiteral("batchInfo"));
    SeftaPlanParts::line(infoCol, QStringLiteral("حدد مادة واحدة أو أكثر وأرسلها دفعة واحدة. بعد الإرسال تُقفل المادة، وأي تعديل يحتاج طلباً مع السبب وموافقة اللجنة."), SeftaTextSize::body);
    m_column->addWidget(info);
    const SeftaStatusColors red = SeftaTheme::status(SeftaStatus::Danger);
    const SeftaStatusColors amber = SeftaTheme::status(SeftaStatus::Warning);
    for (int i = 0; i < m_drafts.size(); ++i) {
        const MonthlyDraft &d = m_drafts.at(i);
        // The same condition as the initial tick in reload(): never sent, or sent and approved for
        // a change. If the two differed, a card could start ticked without a checkbox to untick
        // it.
        const bool open = !d.plan || d.editApproved();
        QVBoxLayout *col = nullptr;
        // White marks a subject not yet sent, the warning colour one reopened for a change and the
        // danger colour a locked one.
        QWidget *card = seftaCard(this, &col, QStringLiteral("draft_") + QString::number(i),
                                  open ? (d.editApproved() ? SeftaTheme::css(amber.container) : QStringLiteral("white")) : SeftaTheme::css(red.container));
        m_column->addWidget(card);
        const QString sub = S::assignmentLabel(d.assignment) + QStringLiteral(" • الحصص ضمن الفترة: ") + QString::number(d.lessonCount)
                          + (d.editApproved() ? QStringLiteral(" • فتح معتمد لمرة واحدة") : QString());
        if (open) {
            auto *check = new QCheckBox(subjectLabel(d.assignment), card);
            check->setObjectName(QStringLiteral("select"));
            check->setChecked(d.selected);
            col->addWidget(check);
            SeftaPlanParts::line(col, sub, SeftaTextSize::small, false, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
            auto *fields = new QWidget(card);
            auto *fcol = new QVBoxLayout(fields);
            fcol->setContentsMargins(0, 0, 0, 0);
            auto *pages = new QHBoxLayout;
            auto *from = new QLineEdit(d.fromText, fields);
            from->setObjectName(QStringLiteral("fromPage"));
            from->setPlaceholderText(QStringLiteral("من صفحة"));
            from->setValidator(new QIntValidator(0, 100000, from));
            auto *to = new QLineEdit(d.toText, fields);
            to->setObjectName(QStringLiteral("toPage"));
            to->setPlaceholderText(QStringLiteral("إلى صفحة"));
            to->setValidator(new QIntValidator(0, 100000, to));
            pages->addWidget(from);
            pages->addWidget(to);
            fcol->addLayout(pages);
            auto *details = new QPlainTextEdit(d.details, fields);
            details->setObjectName(QStringLiteral("details"));
            details->setPlaceholderText(QStringLiteral("تفاصيل مختصرة"));
            details->setMaximumHeight(130);
            fcol->addWidget(details);
            // An unticked subject hides its fields but keeps their text in the draft, so ticking
            // it again brings the entries back.
            fields->setVisible(d.selected);
            col->addWidget(fields);
            // The handlers hold the draft's index, not a reference, because m_drafts is replaced
            // on reload. The index fits since reload() redraws the cards right after replacing the
            // list.
            connect(check, &QCheckBox::toggled, this, [this, i, fields](bool on) {
                m_drafts[i].selected = on;
                fields->setVisible(on);
                updateSendButton();
            });
            // Every keystroke goes into the draft, as submit() reads only m_drafts. The text is
            // kept as typed, unfinished numbers included, and is converted at sending.
            connect(from, &QLineEdit::textChanged, this, [this, i](const QString &t) { m_drafts[i].fromText = t; });
            connect(to, &QLineEdit::textChanged, this, [this, i](const QString &t) { m_drafts[i].toText = t; });
            connect(details, &QPlainTextEdit::textChanged, this, [this, i, details] { m_drafts[i].details = details->toPlainText(); });
            continue;
        }
        // Only drafts with a plan get this far, since one without a plan is open; that is why
        // *d.plan may be read below.
        SeftaPlanParts::line(col, subjectLabel(d.assignment) + QStringLiteral("  •  مقفلة"), SeftaTextSize::field, true);
        QLabel *dim = SeftaPlanParts::line(col, S::assignmentLabel(d.assignment) + QStringLiteral("\nعدد الحصص ضمن فترة الخطة: ") + QString::number(d.lessonCount)
                                                    + QStringLiteral(" حصة\nالخطة المرسلة: من صفحة ") + QString::number(S::planFromPage(*d.plan))
                                                    + QStringLiteral(" إلى صفحة ") + QString::number(S::planToPage(*d.plan)),
                                           SeftaTextSize::small, false, SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
        dim->setObjectName(QStringLiteral("lockedInfo"));
        const QString status = d.lastEditRequest ? json::text(d.lastEditRequest->value(QStringLiteral("status"))) : QString();
        // While a request is waiting the card shows its reason and stops here, so no button for a
        // second request is offered.
        if (status == QLatin1String("pending")) {
            SeftaPlanParts::line(col, QStringLiteral("طلب فتح الخطة قيد المراجعة"), SeftaTextSize::body, true, SeftaTheme::css(amber.color));
            const QString reason = json::text(d.lastEditRequest->value(QStringLiteral("reason"))).trimmed();
            if (!reason.isEmpty())
                SeftaPlanParts::line(col, QStringLiteral("السبب: ") + reason, SeftaTextSize::small);
            continue;
        }
        // A refusal is only reported; the button below is still added, so the teacher can ask
        // again.
        if (status == QLatin1String("rejected"))
            SeftaPlanParts::line(col, QStringLiteral("آخر طلب فتح للخطة تم رفضه."), SeftaTextSize::body, true, SeftaTheme::css(red.color));
        auto *ask = new QPushButton(QStringLiteral("طلب فتح الخطة"), card);
        ask->setObjectName(QStringLiteral("requestEdit"));
        col->addWidget(ask);
        connect(ask, &QPushButton::clicked, this, [this, i, ask] {
            SeftaPageTask::run(this, ask, [this, i]() -> QCoro::Task<> { co_await requestEdit(i); });
        });
    }
    m_column->addStretch();
    updateSendButton();
}

// Checks the whole batch before sending anything, then sends the plans one after another. The
// first failure shows its message and ends the run without trying the rest.
QCoro::Task<> TeacherMonthlyBatchPage::submit()
{
    QPointer<TeacherMonthlyBatchPage> guard(this);
    QList<int> send;
    const QString problem = batchProblem(m_drafts, &send);
    if (!problem.isEmpty()) {
        SeftaMessageBar::show(this, problem);
        co_return;
    }
    // A copy, because the teacher can go on typing while a plan is being sent. The indices in send
    // and the texts already checked keep belonging together.
    const QList<MonthlyDraft> drafts = m_drafts;
    for (int i : send) {
        const MonthlyDraft &d = drafts.at(i);
        try {
            // The conversions need no check of their own: batchProblem has accepted these same
            // texts, trimmed in the same way.
            co_await S::submitMonthlyPlan(d.assignment, d.details, d.fromText.trimmed().toInt(), m_requestId, m_profile, d.toText.trimmed().toInt());
        } catch (...) {
            if (guard)
                SeftaMessageBar::show(this, QStringLiteral("تعذر إرسال الخطط: ") + seftaErrorMessage(std::current_exception()));
            co_return;
        }
        if (!guard)
            co_return;
    }
    // Reached only when every selected plan went through, so the size of the list is the number
    // sent.
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال ") + QString::number(send.size()) + QStringLiteral(" خطة مادة بنجاح"));
    co_await reload();
}

// Asks for a reason and sends a request to reopen the plan at this index. An index out of range or
// a draft without a plan is ignored.
QCoro::Task<> TeacherMonthlyBatchPage::requestEdit(int index)
{
    QPointer<TeacherMonthlyBatchPage> guard(this);
    if (index < 0 || index >= m_drafts.size() || !m_drafts.at(index).plan)
        co_return;
    // Copied before the prompt opens, since m_drafts may be replaced while it waits and the index
    // could then mean something else.
    const QJsonObject plan = *m_drafts.at(index).plan;
    SeftaTextPromptSpec spec;
    spec.title = QStringLiteral("طلب فتح الخطة");
    spec.label = QStringLiteral("سبب فتح الخطة");
    spec.placeholder = QStringLiteral("اكتب سبب طلب فتح الخطة...");
    spec.confirmText = QStringLiteral("إرسال الطلب");
    spec.objectName = QStringLiteral("editReasonDialog");
    // Lets the prompt judge the reason itself, with the rule of at least three characters.
    spec.check = &editReasonProblem;
    const std::optional<QString> reason = co_await SeftaTextPrompt::ask(this, spec);
    if (!guard || !reason)
        co_return;
    try {
        co_await S::requestMonthlyPlanEdit(plan, *reason);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إرسال الطلب: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال طلب فتح الخطة إلى اللجنة"));
    // Fetches the edit requests again, so that the card can show the request just sent.
    co_await reload();
}

#include "moc_teacher_committee_hub_page.cpp"
