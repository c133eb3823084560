/*
 * Shows a committee how the teachers of one monthly plan request stand and lets it act on single
 * plans. reload() awaits load(), keeps the result in m_data, and draw() rebuilds the column from
 * that data and the chosen filter. The buttons on a teacher's card lead through a dialog to
 * skip(), extend() or review(), and a saved decision ends in another reload(), so the screen
 * follows the stored data and is not patched locally. The page can be destroyed while a coroutine
 * is suspended, so the member coroutines hold a QPointer to it and test it before they touch the
 * page again.
 */
#include "pages/plans/committee_monthly_request_details_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/plans/plan_edit_review.h"
#include "shell/routes/plans_routes.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_prompt.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using S = ExamCommitteeService;

// Text that is empty after trimming becomes a dash, so a label followed by this value does not end
// in nothing.
QString orDash(const QJsonValue &v)
{
    const QString t = json::text(v).trimmed();
    return t.isEmpty() ? QStringLiteral("-") : t;
}

// The page the latest preparation got to, or nothing when there is no preparation or its toPage is
// not a whole number. Both cases look the same to the callers: a preparation with an unreadable
// page is shown like no preparation at all.
std::optional<int> reachedPage(const std::optional<QJsonObject> &latest)
{
    if (!latest)
        return std::nullopt;
    bool ok = false;
    // toInt() also returns 0 on failure, so only ok separates a real page 0 from text such as
    // "12a". Surrounding blanks are trimmed, so " 12 " gives 12.
    const int page = json::text(latest->value(QStringLiteral("toPage"))).trimmed().toInt(&ok);
    return ok ? std::optional<int>(page) : std::nullopt;
}

} // namespace

// Works on the finished word, not on page numbers: teacherCard() passes in what progressWord()
// returned. The comparison is exact, so a word that is spelled differently here than in
// S::analysisLabel() drops to the last colour.
QColor CommitteeMonthlyRequestDetailsPage::progressColour(const QString &word)
{
    if (word == QStringLiteral("متأخر"))
        return SeftaTheme::danger();
    if (word == QStringLiteral("متقدم"))
        return SeftaTheme::info();
    if (word == QStringLiteral("طبيعي"))
        return SeftaTheme::success();
    return SeftaTheme::warning();
}

namespace {

// A plan counts for an assignment when the two keys are equal, or else when
// S::assignmentMatchesPlan() accepts the pair. The second test runs only if the keys differ.
bool delivers(const QJsonObject &assignment, const QJsonObject &plan)
{
    return S::planAssignmentKey(plan) == S::assignmentKey(assignment) || S::assignmentMatchesPlan(assignment, plan);
}

} // namespace

// --- Loaded data ----------------------------------------------------------------------------------------------------

QString MonthlyRequestFollowUp::teacherId(const QJsonObject &teacher)
{
    // The document id comes first and uid is the fallback. planFor() compares this value with a
    // plan's teacherId, and load() and teacherCard() build the lessonCounts key from it, so a
    // change of the order here affects both.
    const QString id = json::text(teacher.value(QStringLiteral("_documentId")));
    return id.isEmpty() ? json::text(teacher.value(QStringLiteral("uid"))) : id;
}

// Walks the teacher's assignments in the request's schools and counts those for which planFor()
// finds a plan. With three assignments and plans for two of them, done is 2 and the total 3, and
// deliveryStatus(3, 2) picks the status. Both output pointers may be null, which draw() uses when
// it needs the status alone.
PlanTeacherStatus MonthlyRequestFollowUp::statusOf(const QJsonObject &teacher, int *delivered, int *total) const
{
    const QList<QJsonObject> assignments = S::assignmentsForTeacher(teacher, schoolIds);
    int done = 0;
    for (const QJsonObject &a : assignments)
        if (planFor(teacher, a))
            ++done;
    if (delivered)
        *delivered = done;
    if (total)
        *total = int(assignments.size());
    return SeftaPlanParts::deliveryStatus(int(assignments.size()), done);
}

// Two conditions must hold: the plan names this teacher, and it delivers the assignment. The first
// hit in the order of plans wins, so with two matching plans the later one is not shown. The
// result is a copy and stays valid after m_data is replaced.
std::optional<QJsonObject> MonthlyRequestFollowUp::planFor(const QJsonObject &teacher, const QJsonObject &assignment) const
{
    const QString id = teacherId(teacher);
    for (const QJsonObject &plan : plans)
        if (json::text(plan.value(QStringLiteral("teacherId"))) == id && delivers(assignment, plan))
            return plan;
    return std::nullopt;
}

std::optional<QJsonObject> MonthlyRequestFollowUp::pendingEditOf(const QString &planId) const
{
    // The loop does not stop at a hit, so with several pending requests for one plan the last in
    // the list is returned. An empty plan id finds nothing, which keeps a plan without an id from
    // picking up an edit request that has no planId either.
    std::optional<QJsonObject> found;
    for (const QJsonObject &e : edits)
        if (json::text(e.value(QStringLiteral("status"))) == QLatin1String("pending") && !planId.isEmpty()
            && json::text(e.value(QStringLiteral("planId"))) == planId)
            found = e;
    return found;
}

QString MonthlyRequestFollowUp::statusText(PlanTeacherStatus status, int delivered, int total)
{
    return SeftaPlanParts::statusText(status, delivered, total);
}

// --- Page -----------------------------------------------------------------------------------------------------------

CommitteeMonthlyRequestDetailsPage::CommitteeMonthlyRequestDetailsPage(QJsonObject request, QWidget *parent)
    : QWidget(parent), m_request(std::move(request))
{
    setObjectName(QStringLiteral("CommitteeMonthlyRequestDetailsPage"));
    setLayoutDirection(Qt::RightToLeft);
    // The title comes from the request alone, so it is in place before any data is loaded.
    const SeftaPageFrame frame = SeftaPageFrame::build(this, titleOf(m_request));
    // The plan sheets of this request's plans.
    QToolButton *pdf = frame.appBar->addEndAction(SeftaIcon::Pdf, QStringLiteral("معاينة وتحميل PDF"), QStringLiteral("plansPdf"));
    // The period and the ids are read from m_request at the click. When no period label can be
    // made, the title handed to the PDF page is the plain name without a period.
    connect(pdf, &QToolButton::clicked, this, [this] {
        const auto period = SeftaPlanParts::periodLabel(m_request.value(QStringLiteral("startDate")), m_request.value(QStringLiteral("endDate")));
        SeftaRoutes::open(this, SeftaPlanRoutes::pdfSelection,
                          {true, S::stringList(m_request.value(QStringLiteral("schoolIds"))), json::text(m_request.value(QStringLiteral("_documentId"))),
                           period ? QStringLiteral("الخطة الشهرية ") + *period : QStringLiteral("الخطة الشهرية")});
    });
    // Sets m_state and m_column through the two addresses. Both are null before this call, so the
    // lines below have to come after it.
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_state->showLoading();
    // Retry takes the same path as the first load, so it gets a new ticket in reload() too.
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    // The captures of a coroutine lambda live in the lambda object and not in the coroutine frame,
    // so this pattern relies on SeftaPageTask::run() keeping the lambda until the task has ended.
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

QString CommitteeMonthlyRequestDetailsPage::titleOf(const QJsonObject &request)
{
    return SeftaPlanParts::periodLabel(request.value(QStringLiteral("startDate")), request.value(QStringLiteral("endDate")))
        .value_or(QStringLiteral("تفاصيل الخطة الشهرية"));
}

// Puts together what S::analysisLabel() judges by: the page reached, which may be absent, the
// plan's resolution, and its last and first page, in that order. Mind the order of the last two
// arguments, since both are page numbers and a swap would still compile.
QString CommitteeMonthlyRequestDetailsPage::progressWord(const QJsonObject &plan, const std::optional<QJsonObject> &latest)
{
    return S::analysisLabel(reachedPage(latest), json::text(plan.value(QStringLiteral("resolutionType"))), S::planToPage(plan),
                            S::planFromPage(plan));
}

// A plan can be skipped or extended when its preparation is behind, nobody has resolved it yet,
// and it has an id to save under. For a plan up to page 40, reaching page 32 opens it and reaching
// page 40 does not. Without a readable page it stays closed, because there is nothing to compare.
bool CommitteeMonthlyRequestDetailsPage::openForAction(const QJsonObject &plan, const std::optional<QJsonObject> &latest)
{
    const std::optional<int> reached = reachedPage(latest);
    return reached && *reached < S::planToPage(plan) && json::text(plan.value(QStringLiteral("resolutionType"))).isEmpty()
        && !json::text(plan.value(QStringLiteral("_documentId"))).isEmpty();
}

// Static and free of page state, so it can run on without the page. The request is taken by value
// because a coroutine keeps its own copy of such a parameter across suspensions, while a reference
// could dangle. The reads run one after another, and an exception from one of them ends the whole
// load and reaches reload().
QCoro::Task<MonthlyRequestFollowUp> CommitteeMonthlyRequestDetailsPage::load(QJsonObject request)
{
    MonthlyRequestFollowUp out;
    const QString requestId = json::text(request.value(QStringLiteral("_documentId")));
    // A teacher is kept when the request lists either its teacherId() or its uid, since the two
    // can differ.
    const QStringList teacherIds = S::stringList(request.value(QStringLiteral("teacherIds")));
    out.schoolIds = S::stringList(request.value(QStringLiteral("schoolIds")));
    // The committee reads the teachers of its request's schools through the server (never the users records).
    for (const QJsonObject &t : co_await S::teachersForSchoolIds(out.schoolIds))
        if (teacherIds.contains(MonthlyRequestFollowUp::teacherId(t)) || teacherIds.contains(json::text(t.value(QStringLiteral("uid")))))
            out.teachers << t;
    // One filter serves both collections, the plans here and the edit requests below.
    const QJsonObject ofRequest{{QStringLiteral("requestId"), requestId}};
    out.plans = co_await SeftaDocumentStore::where(QStringLiteral("teacher_monthly_plans"), ofRequest);
    for (const QJsonObject &plan : out.plans) {
        const QString id = json::text(plan.value(QStringLiteral("_documentId")));
        // A plan without an id gets no entry. Looking it up later yields an empty optional, the
        // same as a plan with no preparation.
        if (!id.isEmpty())
            out.latest.insert(id, co_await S::latestPreparationForPlan(plan));
    }
    out.edits = co_await SeftaDocumentStore::where(QStringLiteral("exam_monthly_plan_edit_requests"), ofRequest);
    // A missing start falls back to now and a missing end to the start, so both ends are set
    // before lessons are counted. The start has to be worked out first because the end falls back
    // on it.
    QDateTime start = S::dateOf(request.value(QStringLiteral("startDate"))).value_or(QDateTime::currentDateTime()).toLocalTime();
    QDateTime end = S::dateOf(request.value(QStringLiteral("endDate"))).value_or(start).toLocalTime();
    for (const QJsonObject &t : out.teachers) {
        const QString tid = MonthlyRequestFollowUp::teacherId(t);
        const QList<QJsonObject> assignments = S::assignmentsForTeacher(t, out.schoolIds);
        // Skips the timetable read for a teacher with nothing to count. No key is needed either,
        // since teacherCard() has no assignment row to look one up for.
        if (assignments.isEmpty())
            continue;
        // One timetable read per teacher serves all of its assignments.
        const QList<QJsonObject> rows = co_await S::scheduleRowsForTeacher(json::text(t.value(QStringLiteral("uid"))));
        // The timetable is read by uid, but the count is stored under teacherId(), the id that
        // teacherCard() uses to find it. Both sides must build the key in the same way, or the
        // card shows 0 lessons.
        for (const QJsonObject &a : assignments)
            out.lessonCounts.insert(tid + QLatin1Char('|') + S::assignmentKey(a), S::lessonCountInPeriod(rows, a, start, end));
    }
    co_return out;
}

// Loads afresh and redraws. Old data stays on screen while the read runs, and m_data is replaced
// only after a load has fully succeeded.
QCoro::Task<> CommitteeMonthlyRequestDetailsPage::reload()
{
    QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
    // Numbers the loads so that only the newest may draw. If load 1 is still waiting when load 2
    // starts, m_loads is 2, and load 1 finds 1 != 2 on its return and drops its result, whichever
    // finishes first.
    const int ticket = ++m_loads;
    MonthlyRequestFollowUp data;
    try {
        data = co_await load(m_request);
    } catch (...) {
        // With nothing loaded yet the error takes the whole view and offers the retry. Once there
        // is data the cards stay, and the failure appears only in the message bar.
        if (guard && !m_data)
            m_state->showError(QStringLiteral("تعذر تحميل تفاصيل الطلب: ") + seftaErrorMessage(std::current_exception()));
        else if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحديث التفاصيل: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    // The guard has to be tested first, because m_loads is itself a member of the page that may be
    // gone.
    if (!guard || ticket != m_loads)
        co_return;
    m_data = std::move(data);
    draw();
}

// Needs no new read, since the filter works on the loaded data. Before the first load draw()
// returns at once, but the filter is kept and applies when the data arrives.
void CommitteeMonthlyRequestDetailsPage::setFilter(Filter filter)
{
    m_filter = filter;
    draw();
}

void CommitteeMonthlyRequestDetailsPage::draw()
{
    if (!m_data)
        return;
    // The column is rebuilt from scratch. Without clearing it first, each filter change or reload
    // would add a second set of cards below the old ones.
    seftaClearLayout(m_column);
    m_state->showContent();
    // Indexed by the numeric value of the status, so PlanTeacherStatus must keep to the values 0
    // to 2. A fourth status would need a larger array here.
    int counts[3] = {0, 0, 0};
    for (const QJsonObject &t : m_data->teachers)
        ++counts[int(m_data->statusOf(t))];
    // Slot 0 is the total and the others follow the order of Filter. For ten teachers with counts
    // 4, 3 and 3 this is {10, 4, 3, 3}. The strip hands back the same index, which is cast
    // straight to Filter, so the status values and the Filter entries after All have to stay in
    // step.
    const int all[4] = {int(m_data->teachers.size()), counts[0], counts[1], counts[2]};
    m_column->addLayout(SeftaPlanParts::filterStrip(this, int(m_filter), all, [this](int f) { setFilter(Filter(f)); }));
    int shown = 0;
    for (const QJsonObject &t : m_data->teachers) {
        if (!SeftaPlanParts::passesFilter(int(m_filter), m_data->statusOf(t)))
            continue;
        m_column->addWidget(teacherCard(t));
        ++shown;
    }
    // Also reached when the request has no teachers at all, not just when the filter excludes
    // them.
    if (shown == 0)
        m_column->addWidget(SeftaPlanParts::emptyFilterCard(this));
    m_column->addStretch();
}

// Builds one teacher's card with a row per assignment. A row ends in one of three ways: no plan
// and no button, a pending edit request with its review button, or a plan with the analysis
// button. Requires m_data, which draw() has checked.
QWidget *CommitteeMonthlyRequestDetailsPage::teacherCard(const QJsonObject &teacher)
{
    int delivered = 0, total = 0;
    const PlanTeacherStatus status = m_data->statusOf(teacher, &delivered, &total);
    QVBoxLayout *col = nullptr;
    QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("teacher_") + MonthlyRequestFollowUp::teacherId(teacher));
    SeftaPlanParts::line(col, S::teacherDisplayName(teacher), SeftaTextSize::title, true);
    SeftaPlanParts::line(col, MonthlyRequestFollowUp::statusText(status, delivered, total), SeftaTextSize::body, true, SeftaTheme::css(SeftaPlanParts::statusColour(status)));
    const QList<QJsonObject> assignments = S::assignmentsForTeacher(teacher, m_data->schoolIds);
    if (assignments.isEmpty())
        SeftaPlanParts::line(col, QStringLiteral("لا توجد مواد مرتبطة بهذا المدرس ضمن الطلب"), SeftaTextSize::body);
    const QString tid = MonthlyRequestFollowUp::teacherId(teacher);
    for (const QJsonObject &a : assignments) {
        // Falls back to 0 when no count is stored under the key.
        const int lessons = m_data->lessonCounts.value(tid + QLatin1Char('|') + S::assignmentKey(a), 0);
        QVBoxLayout *row = nullptr;
        QWidget *line = seftaCard(card, &row, QStringLiteral("assignment"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
        col->addWidget(line);
        SeftaPlanParts::line(row, S::assignmentLabel(a), SeftaTextSize::text, true);
        // Searched again here rather than kept from statusOf(), which reports only the count. Both
        // go through planFor(), so the rows marked as missing add up to the difference between
        // total and delivered.
        const std::optional<QJsonObject> plan = m_data->planFor(teacher, a);
        if (!plan) {
            SeftaPlanParts::line(row, QStringLiteral("غير مستلمة لهذه المادة • الحصص ضمن الفترة: ") + QString::number(lessons), SeftaTextSize::body, false,
                                 SeftaTheme::css(SeftaTheme::danger()));
            continue;
        }
        const QString planId = json::text(plan->value(QStringLiteral("_documentId")));
        // A lookup without an entry gives an empty optional, so the row says that no preparation
        // is documented.
        const std::optional<QJsonObject> latest = m_data->latest.value(planId);
        const QString word = progressWord(*plan, latest);
        const std::optional<int> reached = reachedPage(latest);
        SeftaPlanParts::line(row, QStringLiteral("الخطة: من صفحة ") + QString::number(S::planFromPage(*plan)) + QStringLiteral(" إلى صفحة ")
                                      + QString::number(S::planToPage(*plan)), SeftaTextSize::body);
        SeftaPlanParts::line(row, QStringLiteral("الحصص ضمن الفترة: ") + QString::number(lessons), SeftaTextSize::body);
        SeftaPlanParts::line(row, QStringLiteral("الفعلي: ") + (reached ? QStringLiteral("صفحة ") + QString::number(*reached) : QStringLiteral("لا يوجد تحضير موثق"))
                                      + QStringLiteral(" • ") + word, SeftaTextSize::body, true, SeftaTheme::css(progressColour(word)));
        // A pending edit request takes the place of the analysis button. Until it is answered, the
        // skip and extend actions cannot be reached from this row.
        const std::optional<QJsonObject> pending = m_data->pendingEditOf(planId);
        QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
        if (pending) {
            SeftaPlanParts::line(row, QStringLiteral("طلب فتح الخطة بانتظار قرار اللجنة"), SeftaTextSize::body, false, SeftaTheme::css(SeftaTheme::warning()));
            auto *b = new QPushButton(QStringLiteral("طلب فتح الخطة"), line);
            b->setObjectName(QStringLiteral("reviewEdit"));
            row->addWidget(b, 0, Qt::AlignLeading);
            // The click handler keeps its own copy. The data in m_data is replaced on reload, so a
            // reference into it would not outlast the next load.
            const QJsonObject e = *pending;
            connect(b, &QPushButton::clicked, this, [this, b, e] {
                SeftaPageTask::run(this, b, [this, e]() -> QCoro::Task<> { co_await review(e); });
            });
        } else {
            auto *b = new QPushButton(QStringLiteral("التفاصيل والتحليل"), line);
            b->setObjectName(QStringLiteral("analysis"));
            row->addWidget(b, 0, Qt::AlignLeading);
            // Copied for the same reason, together with latest, so the dialog shows the plan and
            // the preparation that this row was drawn from.
            const QJsonObject p = *plan;
            connect(b, &QPushButton::clicked, this, [this, b, p, latest] {
                SeftaPageTask::run(this, b, [this, p, latest]() -> QCoro::Task<> { co_await showAnalysis(p, latest); });
            });
        }
    }
    return card;
}

// Builds and opens the dialog but does not wait for it. The answer travels as the modal's result,
// a plain word that showAnalysis() reads, so the words passed to done() here and compared there
// must match.
SeftaModal *CommitteeMonthlyRequestDetailsPage::openAnalysisSheet(const QJsonObject &plan, const std::optional<QJsonObject> &latest)
{
    QString teacherName = json::text(plan.value(QStringLiteral("teacherName")));
    if (teacherName.isEmpty())
        teacherName = QStringLiteral("مدرس");
    auto *card = new SeftaDialogCard(QStringLiteral("التفاصيل والتحليل - ") + teacherName);
    card->setObjectName(QStringLiteral("PlanAnalysisSheet"));
    const std::optional<int> reached = reachedPage(latest);
    card->addText(QStringLiteral("الحالة: ") + progressWord(plan, latest));
    card->addText(QStringLiteral("الخطة: من صفحة ") + QString::number(S::planFromPage(plan)) + QStringLiteral(" إلى صفحة ")
                  + QString::number(S::planToPage(plan)));
    card->addText(QStringLiteral("آخر تحضير فعلي: ") + (reached ? QStringLiteral("وصل إلى صفحة ") + QString::number(*reached) : QStringLiteral("لا يوجد")));
    card->addText(QStringLiteral("المادة: ") + orDash(plan.value(QStringLiteral("subjectName"))));
    card->addText(QStringLiteral("الصف / الشعبة: ") + orDash(plan.value(QStringLiteral("gradeName"))) + QStringLiteral(" / ")
                  + orDash(plan.value(QStringLiteral("sectionName"))));
    const QString details = json::text(plan.value(QStringLiteral("details"))).trimmed();
    if (!details.isEmpty())
        card->addText(details);
    const QString resolution = json::text(plan.value(QStringLiteral("resolutionType")));
    if (resolution == QLatin1String("extended")) {
        // A plan without the list counts as 0 lessons, since toArray() gives an empty array for
        // any other value.
        QLabel *line = card->addText(QStringLiteral("تمديد بالإضافة • دروس التعويض: ") +
                                     QString::number(plan.value(QStringLiteral("compensationLessons")).toArray().size()));
        SeftaLook::set(line, SeftaBox().bold().ink(SeftaTheme::info()));
    } else if (resolution == QLatin1String("skipped")) {
        QLabel *line = card->addText(QStringLiteral("تم تخطي الخطة: ") + json::text(plan.value(QStringLiteral("resolutionReason"))));
        SeftaLook::set(line, SeftaBox().bold().ink(SeftaTheme::warning()));
    }
    // Present in every case, so a plan that is not open for action can still be closed.
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    close->setObjectName(QStringLiteral("close"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(600);
    connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // The two actions are added only for an open plan. They end the dialog with a word and save
    // nothing themselves, so the follow-up dialogs start after this one has been answered.
    if (openForAction(plan, latest)) {
        QPushButton *skipButton = card->addButton(QStringLiteral("تخطي الخطة"), QStringLiteral("outlined"));
        skipButton->setObjectName(QStringLiteral("skip"));
        QPushButton *extendButton = card->addButton(QStringLiteral("تمديد بالإضافة"), QStringLiteral("filled"));
        extendButton->setObjectName(QStringLiteral("extend"));
        connect(skipButton, &QPushButton::clicked, modal, [modal] { modal->done(QStringLiteral("skip")); });
        connect(extendButton, &QPushButton::clicked, modal, [modal] { modal->done(QStringLiteral("extend")); });
    }
    return SeftaModal::open(this, modal);
}

// Plan and preparation are taken by value, because the wait for the dialog can outlast the handler
// and the data that supplied them.
QCoro::Task<> CommitteeMonthlyRequestDetailsPage::showAnalysis(QJsonObject plan, std::optional<QJsonObject> latest)
{
    QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
    SeftaModal *modal = openAnalysisSheet(plan, latest);
    // Closing passes no word, so action matches neither branch below and the coroutine simply
    // ends.
    const QString action = (co_await modal->waitForResult()).toString();
    if (!guard)
        co_return;
    const QString planId = json::text(plan.value(QStringLiteral("_documentId")));
    if (action == QLatin1String("skip"))
        co_await skip(planId);
    else if (action == QLatin1String("extend"))
        co_await extend(planId, plan);
}

// Asks for a reason, stores the plan as skipped, then reloads.
QCoro::Task<> CommitteeMonthlyRequestDetailsPage::skip(QString planId)
{
    QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
    SeftaTextPromptSpec spec;
    spec.title = QStringLiteral("تخطي الخطة");
    spec.label = QStringLiteral("سبب التخطي");
    spec.placeholder = QStringLiteral("عطلة، ظرف طارئ، توقف دوام...");
    spec.confirmText = QStringLiteral("تخطي وإغلاق الخطة");
    spec.objectName = QStringLiteral("skipDialog");
    const std::optional<QString> reason = co_await SeftaTextPrompt::ask(this, spec);
    // No reason means that the prompt was left without an answer, and nothing is saved.
    if (!guard || !reason)
        co_return;
    // Covers the save alone. A failed reload afterwards is reported by reload() itself and is not
    // mistaken for a failed skip.
    try {
        co_await S::resolveMonthlyPlan(planId, QStringLiteral("skipped"), {}, *reason);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تخطي الخطة: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم تخطي الخطة"));
    co_await reload();
}

// Collects one compensation lesson in steps: the teacher's timetable slots, a day, then one of the
// slots. Leaving either dialog ends it with nothing stored, since the single write comes last. The
// guard is tested after each wait because the next step needs the page as parent.
QCoro::Task<> CommitteeMonthlyRequestDetailsPage::extend(QString planId, QJsonObject plan)
{
    QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
    const QString teacherId = json::text(plan.value(QStringLiteral("teacherId")));
    if (teacherId.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحديد المدرس"));
        co_return;
    }
    const QList<QJsonObject> options = co_await S::compensationScheduleOptions(teacherId);
    if (!guard)
        co_return;
    // Checked before asking for a day, so the user does not pick a date only to find that there is
    // no slot to choose.
    if (options.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("لا يوجد جدول مسجل لهذا المدرس. أضف جدول المدرس أولاً حتى تختار درس التعويض."));
        co_return;
    }
    SeftaDayPicker::Options dayOptions;
    dayOptions.title = QStringLiteral("اختر تاريخ درس التعويض");
    // The range runs from 1 January of last year to 1 January two years ahead. If today lies in
    // 2030, that is 2029-01-01 to 2032-01-01.
    const int year = QDate::currentDate().year();
    dayOptions.first = QDate(year - 1, 1, 1);
    dayOptions.last = QDate(year + 2, 1, 1);
    const std::optional<QDate> day = co_await SeftaDayPicker::pick(this, QDate::currentDate(), dayOptions);
    if (!guard || !day)
        co_return;
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("وقت درس التعويض");
    spec.message = QStringLiteral("حدد درس التعويض من بيانات جدول المدرس. لا توجد حقول صف أو شعبة أو وقت تُكتب يدوياً.");
    spec.objectName = QStringLiteral("compensationChoice");
    // One choice per option, in the same order and with none left out. The dialog answers with an
    // index, and that index is used on options below, so filtering or sorting here would store the
    // wrong slot.
    for (const QJsonObject &o : options)
        spec.choices.append({json::text(o.value(QStringLiteral("dayName"))) + QStringLiteral(" • ") + json::text(o.value(QStringLiteral("timeText")))
                             + QStringLiteral(" • ") + json::text(o.value(QStringLiteral("gradeName"))) + QStringLiteral(" ")
                             + json::text(o.value(QStringLiteral("sectionName")))});
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(this, spec);
    if (!guard || !picked)
        co_return;
    const QJsonObject o = options.at(*picked);
    // The plan's own subject has priority, and the slot's subject fills in only when the plan
    // names none.
    QString subject = json::text(plan.value(QStringLiteral("subjectName")));
    if (subject.isEmpty())
        subject = json::text(o.value(QStringLiteral("subject")));
    // A list with a single lesson, the form that openAnalysisSheet() counts. The day is stored as
    // UTC text, so in a zone ahead of UTC the text can carry the day before: midnight at UTC+3 is
    // 21:00Z of the previous date. School, class and time are copied from the chosen slot as they
    // are.
    const QJsonArray lessons{QJsonObject{{QStringLiteral("date"), SeftaPlanParts::dayStart(*day).toUTC().toString(Qt::ISODateWithMs)},
                                         {QStringLiteral("schoolName"), o.value(QStringLiteral("schoolName"))},
                                         {QStringLiteral("gradeName"), o.value(QStringLiteral("gradeName"))},
                                         {QStringLiteral("sectionName"), o.value(QStringLiteral("sectionName"))},
                                         {QStringLiteral("timeText"), o.value(QStringLiteral("timeText"))},
                                         {QStringLiteral("subjectName"), subject}}};
    try {
        co_await S::resolveMonthlyPlan(planId, QStringLiteral("extended"), lessons);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تمديد الخطة: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم تمديد الخطة بدرس تعويض"));
    co_await reload();
}

// Reloads only when the request was answered. If the dialog was left, the stored data has not
// changed through this page and the cards can stay.
QCoro::Task<> CommitteeMonthlyRequestDetailsPage::review(QJsonObject editRequest)
{
    QPointer<CommitteeMonthlyRequestDetailsPage> guard(this);
    const bool answered = co_await SeftaPlanParts::reviewEditRequest(this, editRequest);
    if (guard && answered)
        co_await reload();
}

#include "moc_committee_monthly_request_details_page.cpp"
