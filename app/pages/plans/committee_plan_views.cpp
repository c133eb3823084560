/*
 * Gives the committee three pages on school plans: annual plans per teacher, daily plans with a
 * switch for who may send them, and an analysis of monthly plan progress. The annual page keeps
 * its loaded data and redraws from it when the filter changes, while the analysis page draws
 * straight from the rows it has just read. The daily page first loads the schools, and choosing
 * one starts two independent feeds, a plan subscription and a teacher read. Reads are awaited, so
 * results are checked against a QPointer, and on the daily page also against a generation number,
 * before widgets are touched.
 */
#include "pages/plans/committee_plan_views.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/plans/school_plan_files_panel.h"
#include "services/documents/sefta_document_store.h"
#include "services/plans/daily_plans.h"
#include "services/plans/plan_submission_receipts.h"
#include "shell/routes/plans_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

using S = ExamCommitteeService;

// Read from the current colour scheme on each call, so a widget built after a theme change gets
// the new colour.
QString muted()
{
    return SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant);
}

// Prefers uid and falls back to the document id. The daily page uses the result as the user id for
// accessStream(), so the order matters beyond naming widgets. Gives an empty string when both are
// blank.
QString teacherKey(const QJsonObject &teacher)
{
    for (const char *key : {"uid", "_documentId"}) {
        const QString v = json::text(teacher.value(QLatin1String(key))).trimmed();
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// A value of blanks counts as missing, so the fallback is used for it too. The analysis page also
// groups by this result.
QString nameOf(const QJsonObject &o, const char *field, const QString &fallback)
{
    const QString v = json::text(o.value(QLatin1String(field))).trimmed();
    return v.isEmpty() ? fallback : v;
}

// Tries fullName, then name, then a general word for teacher, so a card is not left without a
// heading.
QString teacherName(const QJsonObject &teacher)
{
    QString n = json::text(teacher.value(QStringLiteral("fullName"))).trimmed();
    if (n.isEmpty())
        n = json::text(teacher.value(QStringLiteral("name"))).trimmed();
    return n.isEmpty() ? QStringLiteral("مدرس") : n;
}

QLabel *pill(const QString &text, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    // A copy, because only the background is to be faint: at 0.14 it carries 14 percent of the
    // colour, while the text keeps the full strength.
    QColor tint = colour;
    tint.setAlphaF(0.14);
    SeftaLook::set(l, SeftaBox().ground(tint).ink(colour).radius(SeftaRadius::chip).padding(3, 10).bold());
    return l;
}

// A thin progress bar in one colour over the theme's light track.
class ThinBar : public QWidget
{
public:
    // The percent is clamped, so 130 draws a full bar and -5 an empty one, and paintEvent() need
    // not check for a bar wider than the widget.
    ThinBar(int percent, QColor colour, int height, QWidget *parent) : QWidget(parent), m_percent(std::clamp(percent, 0, 100)), m_colour(colour)
    {
        setObjectName(QStringLiteral("progressBar"));
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // height() can be used here because the constructor fixes it. The width is just a starting
    // size, since the horizontal policy lets the bar expand.
    QSize sizeHint() const override { return {120, height()}; }
    QSize minimumSizeHint() const override { return {20, height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Half the height as radius gives fully round ends.
        const qreal r = height() / 2.0;
        p.setBrush(SeftaTheme::colorScheme().outlineVariant);
        p.drawRoundedRect(rect(), r, r);
        // The track is already painted at this point, so 0 percent shows an empty bar rather than
        // nothing.
        if (m_percent <= 0)
            return;
        // In a bar 200 wide, 25 percent is a rectangle 50 wide that starts at the left edge.
        QRectF done(0, 0, width() * m_percent / 100.0, height());
        // A custom paint is not mirrored by Qt, so the filled part is moved by hand. In the
        // example of 50 out of 200 it then covers 150 to 200 and grows from the right.
        if (layoutDirection() == Qt::RightToLeft)
            done.moveRight(width());
        p.setBrush(m_colour);
        p.drawRoundedRect(done, r, r);
    }

private:
    int m_percent;
    QColor m_colour;
};

// Compares with the status constants of PlanProgressAnalysis. Late has no branch of its own: it
// takes the last colour, and so would any status that is added later without a branch here.
QColor analysisColour(const QString &status)
{
    if (status == PlanProgressAnalysis::noPreparation)
        return SeftaTheme::warning();
    if (status == PlanProgressAnalysis::advanced)
        return SeftaTheme::info();
    if (status == PlanProgressAnalysis::normal)
        return SeftaTheme::success();
    return SeftaTheme::danger();
}

// A daily plan's expanded lines: its title when it has one, then its details (or the note that there are none).
void dailyPlanLines(QVBoxLayout *rows, const QJsonObject &plan, const QString &detailsHeading)
{
    // A title of blanks is treated as none, and then its heading is left out as well. The details
    // differ: their heading stays, and a note stands in for missing text.
    const QString title = json::text(plan.value(QStringLiteral("title"))).trimmed();
    if (!title.isEmpty()) {
        SeftaPlanParts::line(rows, QStringLiteral("عنوان الخطة"), SeftaTextSize::body, true);
        SeftaPlanParts::line(rows, title, SeftaTextSize::body);
    }
    const QString details = json::text(plan.value(QStringLiteral("details"))).trimmed();
    SeftaPlanParts::line(rows, detailsHeading, SeftaTextSize::body, true);
    SeftaPlanParts::line(rows, details.isEmpty() ? QStringLiteral("لم يضف المدرس تفاصيل.") : details, SeftaTextSize::body);
}

} // namespace

// --- Annual plans ---------------------------------------------------------------------------------------------------

std::optional<QJsonObject> AnnualPlansData::planFor(const QJsonObject &teacher, const QJsonObject &assignment) const
{
    // The key is worked out once, as it stays the same for all the plans compared below.
    const QString key = S::assignmentKey(assignment);
    for (const QJsonObject &plan : plans) {
        // Ownership is tested before the assignment, so a colleague's plan for the same class and
        // subject does not count as delivered by this teacher.
        if (!PlanSubmissionReceipts::belongsToTeacher(plan, teacher))
            continue;
        // Equal keys or a match by S::assignmentMatchesPlan() are enough. The first plan that
        // passes is returned, so the order of the plans decides between duplicates.
        if (S::planAssignmentKey(plan) == key || S::assignmentMatchesPlan(assignment, plan))
            return plan;
    }
    return std::nullopt;
}

// Counts the assignments that have a plan. Two assignments with one plan give covered 1 and total
// 2, and deliveryStatus(2, 1) turns that into the status. draw() leaves both pointers null, while
// teacherCard() asks for the numbers for its subtitle.
PlanTeacherStatus AnnualPlansData::statusOf(const QJsonObject &teacher, int *covered, int *total) const
{
    const QList<QJsonObject> assignments = S::assignmentsForTeacher(teacher, schoolIds);
    int done = 0;
    for (const QJsonObject &a : assignments)
        if (planFor(teacher, a))
            ++done;
    if (covered)
        *covered = done;
    if (total)
        *total = int(assignments.size());
    return SeftaPlanParts::deliveryStatus(int(assignments.size()), done);
}

CommitteeAnnualPlansPage::CommitteeAnnualPlansPage(QStringList schoolIds, QWidget *parent) : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("CommitteeAnnualPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطط السنوية للمدرسين"));
    QToolButton *files = frame.appBar->addEndAction(SeftaIcon::Storage, QStringLiteral("الملفات والتحليل"), QStringLiteral("planFiles"));
    // Reads m_schoolIds at the click. The result of the panel is awaited but not used, so closing
    // it triggers no reload here.
    connect(files, &QToolButton::clicked, this, [this] {
        SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await SchoolPlanFilesPanel::openForSchools(this, m_schoolIds, QStringLiteral("annual")); });
    });
    // No refresh action beside these two: at the narrowest window a third one squeezes the title; the page loads
    // when it opens and its error view offers the retry.
    QToolButton *pdf = frame.appBar->addEndAction(SeftaIcon::Pdf, QStringLiteral("معاينة وتحميل PDF"), QStringLiteral("plansPdf"));
    connect(pdf, &QToolButton::clicked, this,
            [this] { SeftaRoutes::open(this, SeftaPlanRoutes::pdfSelection, {false, m_schoolIds, {}, QStringLiteral("الخطط السنوية")}); });
    // Fills m_state and m_column, which are null until now. The retry handler and the first
    // reload() below depend on both.
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

// Works without a page object. The school ids are stored along with the result, so that statusOf()
// and teacherCard() look up assignments for the same schools that the teachers and plans were read
// for.
QCoro::Task<AnnualPlansData> CommitteeAnnualPlansPage::load(QStringList schoolIds)
{
    AnnualPlansData data;
    data.schoolIds = schoolIds;
    data.teachers = co_await S::teachersForSchoolIds(schoolIds);
    data.plans = co_await PlanSubmissionReceipts::loadAnnual(schoolIds);
    co_return data;
}

// Gives two lines, the page range and the academic year with a dash for a missing one, plus the
// details when there are any. A plan from page 5 to 60 without year or details has 5 and 60 in the
// first line and a dash in the second.
QString CommitteeAnnualPlansPage::coveredText(const QJsonObject &plan)
{
    QString text = QStringLiteral("مستلمة • من صفحة ") + QString::number(S::planFromPage(plan)) + QStringLiteral(" إلى صفحة ")
                 + QString::number(S::planToPage(plan));
    const QString year = json::text(plan.value(QStringLiteral("academicYear"))).trimmed();
    text += QStringLiteral("\nالسنة: ") + (year.isEmpty() ? QStringLiteral("-") : year);
    const QString details = json::text(plan.value(QStringLiteral("details"))).trimmed();
    if (!details.isEmpty())
        text += QLatin1Char('\n') + details;
    return text;
}

// Prepares a plan for the viewer without changing the stored one. A plan without a file always
// gets a planText entry, taken from its details when it has no text of its own. A plan with a
// fileKey loses planText, so the copy carries only the file as its content.
QJsonObject CommitteeAnnualPlansPage::previewCopy(const QJsonObject &plan)
{
    QJsonObject copy = plan;
    QString text = json::text(plan.value(QStringLiteral("planText")));
    if (text.isEmpty())
        text = json::text(plan.value(QStringLiteral("details")));
    copy.insert(QStringLiteral("planText"), text);
    // Runs after the insert on purpose: it also removes the text that was just filled in from the
    // details. In the opposite order a plan with a file would end up with both.
    if (!json::text(plan.value(QStringLiteral("fileKey"))).isEmpty())
        copy.remove(QStringLiteral("planText"));
    return copy;
}

// Loads and redraws. The data is replaced in one step after both reads have succeeded, so a
// failure does not leave teachers and plans from different loads side by side.
QCoro::Task<> CommitteeAnnualPlansPage::reload()
{
    QPointer<CommitteeAnnualPlansPage> guard(this);
    // Later loads keep the cards on screen instead of swapping them for the loading view.
    if (!m_data)
        m_state->showLoading();
    try {
        AnnualPlansData data = co_await load(m_schoolIds);
        // Tested before the result is stored, as m_data belongs to the page. There is no further
        // suspension down to draw(), so one test is enough.
        if (!guard)
            co_return;
        m_data = std::move(data);
    } catch (...) {
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل الخطط السنوية: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    draw();
}

// The number has the same meaning as the slots of counts in draw(): 0 for all teachers, otherwise
// the status value plus one. Redraws from the loaded data without a new read.
void CommitteeAnnualPlansPage::setFilter(int filter)
{
    m_filter = filter;
    draw();
}

void CommitteeAnnualPlansPage::draw()
{
    if (!m_data)
        return;
    seftaClearLayout(m_column);
    m_state->showContent();
    // Slot 0 holds the total and a status goes to its value plus one, so the status values must
    // lie between 0 and 2. Status value 0 is counted in slot 1, for example.
    int counts[4] = {int(m_data->teachers.size()), 0, 0, 0};
    // Kept by position so that the list below does not work out each teacher's status a second
    // time for the filter. Both loops must go through teachers in the same order.
    QList<PlanTeacherStatus> statuses;
    for (const QJsonObject &t : m_data->teachers) {
        statuses << m_data->statusOf(t);
        ++counts[int(statuses.last()) + 1];
    }
    m_column->addLayout(SeftaPlanParts::filterStrip(this, m_filter, counts, [this](int f) { setFilter(f); }));
    int shown = 0;
    for (int i = 0; i < m_data->teachers.size(); ++i) {
        if (!SeftaPlanParts::passesFilter(m_filter, statuses.at(i)))
            continue;
        m_column->addWidget(teacherCard(m_data->teachers.at(i)));
        ++shown;
    }
    // Also covers schools without any teachers, where the loop above has nothing to go through.
    if (shown == 0)
        m_column->addWidget(SeftaPlanParts::emptyFilterCard(this));
    m_column->addStretch();
}

// Draws the teacher's assignments inside an expandable card whose border, icon and subtitle come
// from the same status. Reads m_data, so it may be called only after the check in draw().
QWidget *CommitteeAnnualPlansPage::teacherCard(const QJsonObject &teacher)
{
    int covered = 0, total = 0;
    const PlanTeacherStatus status = m_data->statusOf(teacher, &covered, &total);
    const QColor colour = SeftaPlanParts::statusColour(status);
    const SeftaIcon icon = status == PlanTeacherStatus::Complete ? SeftaIcon::CheckCircle
                         : status == PlanTeacherStatus::Incomplete ? SeftaIcon::Info : SeftaIcon::Error;
    auto *card = new SeftaExpandableCard(icon, teacherName(teacher), SeftaPlanParts::statusText(status, covered, total), false, this);
    card->setObjectName(QStringLiteral("teacher_") + teacherKey(teacher));
    SeftaLook::set(card, SeftaSheet().rule(QStringLiteral("SeftaExpandableCard"), SeftaBox().border(colour)));
    // Uses the school ids stored with the data, the same list as statusOf(), so the number of rows
    // equals the total in the subtitle.
    const QList<QJsonObject> assignments = S::assignmentsForTeacher(teacher, m_data->schoolIds);
    if (assignments.isEmpty())
        SeftaPlanParts::line(card->rows(), QStringLiteral("لا توجد مواد مرتبطة بهذا المدرس ضمن نطاق اللجنة"), SeftaTextSize::body);
    for (const QJsonObject &a : assignments) {
        QVBoxLayout *row = nullptr;
        QWidget *line = seftaCard(card, &row, QStringLiteral("assignment"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
        SeftaPlanParts::line(row, S::assignmentLabel(a), SeftaTextSize::text, true);
        const std::optional<QJsonObject> plan = m_data->planFor(teacher, a);
        if (!plan) {
            SeftaPlanParts::line(row, QStringLiteral("غير مستلمة"), SeftaTextSize::body, false, SeftaTheme::css(SeftaTheme::danger()));
        } else {
            SeftaPlanParts::line(row, coveredText(*plan), SeftaTextSize::body, false, SeftaTheme::css(SeftaTheme::success()));
            auto *open = new QPushButton(QStringLiteral("فتح الخطة"), line);
            open->setObjectName(QStringLiteral("openPlan"));
            // The handler holds a copy that is ready for the viewer, so it does not depend on
            // m_data, which may have been replaced by the time of the click.
            const QJsonObject copy = previewCopy(*plan);
            connect(open, &QPushButton::clicked, this, [this, copy] {
                SeftaPageTask::run(this, nullptr, [this, copy]() -> QCoro::Task<> { co_await SeftaPlanParts::openPlan(this, copy); });
            });
            // AlignLeft without AlignAbsolute follows the layout direction in Qt, so under the
            // page's right-to-left setting the button stands on the right.
            row->addWidget(open, 0, Qt::AlignLeft);
        }
        card->rows()->addWidget(line);
    }
    return card;
}

// --- Daily plans ----------------------------------------------------------------------------------------------------

CommitteeDailyPlansPage::CommitteeDailyPlansPage(QJsonObject profile, QWidget *parent) : QWidget(parent), m_profile(std::move(profile))
{
    // Builds the fixed parts once: the school choice, the headings and two empty containers. What
    // fills the containers comes later from selectSchool().
    setObjectName(QStringLiteral("CommitteeDailyPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطط اليومية"));
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &m_state, &column);
    m_schoolChoice = new QComboBox(this);
    m_schoolChoice->setObjectName(QStringLiteral("school"));
    column->addWidget(seftaTextLabel(QStringLiteral("المدرسة"), this, SeftaTextSize::body));
    column->addWidget(m_schoolChoice);
    column->addWidget(seftaTextLabel(QStringLiteral("المدرسون المسموح لهم بالخطة اليومية"), this, SeftaTextSize::title, QFont::Bold));
    QLabel *note = seftaTextLabel(QStringLiteral("التفعيل يبقى مستمراً إلى أن تقوم اللجنة بإلغائه، ولا يحتاج إلى فتح جديد كل يوم."), this, SeftaTextSize::body,
                                  QFont::Normal, muted());
    note->setWordWrap(true);
    column->addWidget(note);
    // Teachers and plans each get a layout of their own, so one can be cleared and refilled
    // without disturbing the other or the headings around them.
    auto *teachers = new QWidget(this);
    m_teachers = new QVBoxLayout(teachers);
    m_teachers->setContentsMargins(0, 0, 0, 0);
    column->addWidget(teachers);
    column->addWidget(seftaTextLabel(QStringLiteral("الخطط اليومية المستلمة"), this, SeftaTextSize::title, QFont::Bold));
    auto *plans = new QWidget(this);
    m_plans = new QVBoxLayout(plans);
    m_plans->setContentsMargins(0, 0, 0, 0);
    column->addWidget(plans);
    column->addStretch();
    // activated is sent when the user picks an entry and not when code sets the index. That lets
    // selectSchool() call setCurrentIndex() without starting itself again.
    connect(m_schoolChoice, &QComboBox::activated, this, [this](int index) {
        SeftaPageTask::run(this, nullptr, [this, index]() -> QCoro::Task<> { co_await selectSchool(index); });
    });
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await loadSchools(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await loadSchools(); });
}

// Starts the page and serves as its retry. It has to finish before a school can be chosen, because
// selectSchool() takes its index from m_schools.
QCoro::Task<> CommitteeDailyPlansPage::loadSchools()
{
    QPointer<CommitteeDailyPlansPage> guard(this);
    m_state->showLoading();
    QList<CommitteeSchoolOption> schools;
    try {
        schools = co_await S::schoolOptionsForProfile(m_profile);
    } catch (...) {
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل المدارس: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    m_schools = schools;
    // Without schools there is nothing to select, so the empty view stays up and no subscription
    // is started.
    if (m_schools.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد مدارس مرتبطة باللجنة."), SeftaIcon::School);
        co_return;
    }
    m_state->showContent();
    // Empties the box first, since a second run would otherwise list the schools twice. The
    // entries are added in the order of m_schools, which makes the box index valid as an index
    // into that list.
    m_schoolChoice->clear();
    for (const CommitteeSchoolOption &o : m_schools)
        m_schoolChoice->addItem(o.name.isEmpty() ? o.id : o.name, o.id);
    // The first school is opened at once, so the page does not wait for a choice.
    co_await selectSchool(0);
}

// Switches the page to one school. Everything up to the first suspension runs in one go: ids, box
// and placeholders change together. After that, plans arrive through the subscription and teachers
// through the awaited read, and neither waits for the other.
QCoro::Task<> CommitteeDailyPlansPage::selectSchool(int index)
{
    // Rejects an index outside the list, such as the -1 a combo box uses for no selection, and
    // leaves the current school as it is.
    if (index < 0 || index >= m_schools.size())
        co_return;
    QPointer<CommitteeDailyPlansPage> guard(this);
    // Marks this selection as the newest. If school A gets 1 and the user moves on to school B
    // with 2, the teachers of A return to find 1 != 2 and are dropped, so they cannot appear under
    // the name of B.
    const int generation = ++m_generation;
    m_schoolId = m_schools.at(index).id;
    m_schoolName = m_schools.at(index).name.isEmpty() ? m_schoolId : m_schools.at(index).name;
    // Needed when the call comes from loadSchools(). After a choice by the user the box already
    // stands at this index.
    m_schoolChoice->setCurrentIndex(index);
    // The old access subscriptions belong to the cards cleared below, so they are given up first.
    m_accessSubscriptions.clear();
    seftaClearLayout(m_teachers);
    seftaClearLayout(m_plans);
    m_teachers->addWidget(seftaTextLabel(SeftaStateView::loadingText, this, SeftaTextSize::body, QFont::Normal, muted()));
    m_plans->addWidget(seftaTextLabel(SeftaStateView::loadingText, this, SeftaTextSize::body, QFont::Normal, muted()));
    // Assigning here replaces the subscription of the school shown before, so the page holds one
    // plan subscription at a time. New lists redraw the plans through showPlans(), and an error
    // clears only the plan area and leaves the teachers alone.
    m_plansSubscription = DailyPlanService::schoolPlans(m_schoolId).listen(
        this, [this](const QList<QJsonObject> &plans) { showPlans(plans); },
        [this](const std::exception_ptr &e) {
            seftaClearLayout(m_plans);
            m_plans->addWidget(seftaTextLabel(QStringLiteral("تعذر تحميل الخطط: ") + seftaErrorMessage(e), this, SeftaTextSize::body, QFont::Normal,
                                              SeftaTheme::css(SeftaTheme::danger())));
        });
    QList<QJsonObject> teachers;
    // A failure is kept as text instead of being shown in the catch block. It then passes through
    // the same check as a success, so an error for a school the user has left is dropped as well.
    QString failure;
    try {
        const QStringList one{m_schoolId};
        teachers = co_await S::teachersForSchoolIds(one);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // From here to the end there is no further suspension, so m_schoolId is still the school that
    // this call asked for.
    if (!guard || generation != m_generation)
        co_return;
    if (!failure.isEmpty()) {
        seftaClearLayout(m_teachers);
        m_teachers->addWidget(seftaTextLabel(QStringLiteral("تعذر تحميل المدرسين: ") + failure, this, SeftaTextSize::body, QFont::Normal,
                                             SeftaTheme::css(SeftaTheme::danger())));
        co_return;
    }
    // Keeps the teachers who have at least one assignment in this school. The others would get a
    // switch for a school they have nothing to teach in.
    QList<QJsonObject> kept;
    for (const QJsonObject &t : teachers)
        if (!S::assignmentsForTeacher(t, {m_schoolId}).isEmpty())
            kept << t;
    showTeachers(kept);
}

// Builds one switch per teacher, each with its own subscription to the stored access state.
// Clearing the cards and the subscriptions together keeps the two lists in step.
void CommitteeDailyPlansPage::showTeachers(const QList<QJsonObject> &teachers)
{
    seftaClearLayout(m_teachers);
    m_accessSubscriptions.clear();
    if (teachers.isEmpty()) {
        m_teachers->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا يوجد مدرسون مرتبطون بهذه المدرسة."), QStringLiteral("noTeachers")));
        return;
    }
    for (const QJsonObject &t : teachers) {
        const QString uid = teacherKey(t);
        QVBoxLayout *col = nullptr;
        QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("access_") + uid);
        auto *box = new QCheckBox(teacherName(t), card);
        box->setObjectName(QStringLiteral("accessSwitch"));
        col->addWidget(box);
        // Starts as not enabled, the same as the unchecked box, until the stream reports the
        // stored state.
        QLabel *state = SeftaPlanParts::line(col, QStringLiteral("الخطة اليومية غير مفعلة"), SeftaTextSize::body, false, muted());
        state->setObjectName(QStringLiteral("accessState"));
        // The one place that sets box and text, so the two cannot disagree. It captures plain
        // pointers, so a caller must make sure that the box still exists.
        auto show = [box, state](bool open) {
            // Mutes the box while code changes it, so a state that comes from storage does not
            // look like input to anything listening for changes.
            const QSignalBlocker block(box);
            box->setChecked(open);
            state->setText(open ? QStringLiteral("الخطة اليومية مفتوحة لهذا المدرس") : QStringLiteral("الخطة اليومية غير مفعلة"));
        };
        // The card can be cleared while the page lives on, for instance when another school is
        // chosen during a save. The guard on the page would not notice that, so the box has its
        // own.
        QPointer<QCheckBox> boxGuard(box);
        // The card is passed as the receiver here, not the page, since show() works on the widgets
        // inside it.
        m_accessSubscriptions << DailyPlanService::accessStream(uid, m_schoolId).listen(card, show);
        // Qt has already flipped the box when this runs. With a stored off and a tap, on is true,
        // show(false) turns the box back, and it moves to on only after the save has returned
        // enabled as true. If the save fails, the box is already back at the old state and only
        // the message appears.
        connect(box, &QCheckBox::clicked, this, [this, t, show, boxGuard](bool on) {
            show(!on);   // the switch follows the stored state, not the tap
            SeftaPageTask::run(this, nullptr, [this, t, on, show, boxGuard]() -> QCoro::Task<> {
                QPointer<CommitteeDailyPlansPage> guard(this);
                try {
                    // The school id and name are set together in selectSchool(), which also clears
                    // these cards, so both describe the school the cards were built for.
                    const QJsonObject stored = co_await DailyPlanService::setAccess(m_schoolId, m_schoolName, t, on);
                    // Strict comparison: a missing enabled field or a value that is not a boolean
                    // counts as off.
                    if (guard && boxGuard)
                        show(stored.value(QStringLiteral("enabled")) == QJsonValue(true));
                } catch (...) {
                    if (guard)
                        SeftaMessageBar::show(this, QStringLiteral("تعذر تحديث الصلاحية: ") + seftaErrorMessage(std::current_exception()));
                }
            });
        });
        m_teachers->addWidget(card);
    }
}

// Called with a complete list each time the subscription delivers, so it replaces the area instead
// of adding to it. That also removes the loading text put there by selectSchool().
void CommitteeDailyPlansPage::showPlans(const QList<QJsonObject> &plans)
{
    seftaClearLayout(m_plans);
    if (plans.isEmpty()) {
        m_plans->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا توجد خطط يومية مستلمة بعد."), QStringLiteral("noDailyPlans")));
        return;
    }
    for (const QJsonObject &p : plans) {
        // Either part has its own fallback word, so the heading keeps its form when the name or
        // the subject is blank.
        const QString title = nameOf(p, "teacherName", QStringLiteral("مدرس")) + QStringLiteral(" • ") + nameOf(p, "subjectName", QStringLiteral("مادة"));
        const QString subtitle = DailyPlanService::classLine({DailyPlanService::dayText(p.value(QStringLiteral("planDate")))},
                                                             json::text(p.value(QStringLiteral("gradeName"))),
                                                             json::text(p.value(QStringLiteral("sectionName"))));
        auto *card = new SeftaExpandableCard(SeftaIcon::Calendar, title, subtitle, false, this);
        card->setObjectName(QStringLiteral("daily_") + json::text(p.value(QStringLiteral("_documentId"))));
        dailyPlanLines(card->rows(), p, QStringLiteral("تفاصيل الخطة اليومية"));
        m_plans->addWidget(card);
    }
}

// Stores the access for the selected school and nothing more. It updates no switch and lets an
// exception pass to whoever awaits it, unlike the click handler in showTeachers().
QCoro::Task<> CommitteeDailyPlansPage::setAccess(QJsonObject teacher, bool enabled)
{
    co_await DailyPlanService::setAccess(m_schoolId, m_schoolName, teacher, enabled);
}

// --- Analysis -------------------------------------------------------------------------------------------------------

ExamCommitteeAnalysisPage::ExamCommitteeAnalysisPage(QStringList schoolIds, QString title, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    // The refresh button, the retry and the first load all run the same reload().
    setObjectName(QStringLiteral("ExamCommitteeAnalysisPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title.isEmpty() ? QStringLiteral("تحليل الخطط الشهرية") : title);
    QToolButton *refresh = frame.appBar->addEndAction(SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"));
    connect(refresh, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

QCoro::Task<> ExamCommitteeAnalysisPage::reload()
{
    QPointer<ExamCommitteeAnalysisPage> guard(this);
    // The column is empty before the first rows and again after a result without rows, because
    // draw() clears it before showing the empty view. In between, a refresh leaves the old cards
    // in place until the new rows are there.
    if (m_column->isEmpty())
        m_state->showLoading();
    QList<PlanAnalysisRow> rows;
    try {
        rows = co_await PlanProgressAnalysis::load(m_schoolIds);
    } catch (...) {
        // The error view replaces the cards, also after a failed refresh, and the retry leads back
        // here.
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل التحليل: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    draw(rows);
}

// Takes the rows as an argument and keeps none of them, so a redraw needs a new load. First comes
// a summary over all rows, then one card per teacher.
void ExamCommitteeAnalysisPage::draw(const QList<PlanAnalysisRow> &rows)
{
    // Cleared before the test for empty rows, so that old cards do not remain in the column behind
    // the empty view.
    seftaClearLayout(m_column);
    if (rows.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد خطط شهرية قابلة للتحليل بعد"), SeftaIcon::Analytics);
        return;
    }
    m_state->showContent();
    int counts[4] = {0, 0, 0, 0};   // normal, late, advanced, no preparation
    for (const PlanAnalysisRow &r : rows) {
        const QString s = PlanProgressAnalysis::status(r);
        // The last slot takes whatever is not one of the three named statuses, so the four counts
        // always add up to the number of rows shown in the first pill.
        ++counts[s == PlanProgressAnalysis::normal ? 0 : s == PlanProgressAnalysis::late ? 1 : s == PlanProgressAnalysis::advanced ? 2 : 3];
    }
    // The label prints this number as it is, while ThinBar limits it to 0 to 100 for drawing.
    const int overall = PlanProgressAnalysis::overallPercent(rows);
    QVBoxLayout *sum = nullptr;
    QWidget *summary = SeftaPlanParts::card(this, &sum, QStringLiteral("summary"));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(summary);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Insights, 24, SeftaTheme::info()));
    head->addWidget(icon);
    head->addWidget(seftaTextLabel(QStringLiteral("ملخص التقدم العام"), summary, SeftaTextSize::title, QFont::Bold), 1);
    QLabel *percent = seftaTextLabel(QString::number(overall) + QStringLiteral("%"), summary, SeftaTextSize::banner, QFont::Bold);
    percent->setObjectName(QStringLiteral("overallPercent"));
    head->addWidget(percent);
    sum->addLayout(head);
    sum->addWidget(new ThinBar(overall, SeftaTheme::info(), 8, summary));
    auto *pills = new QGridLayout;
    // The order here is the order on screen. The counts are tied to the slots above by position,
    // so a change to one has to be made in the other.
    const struct { QString label; int count; QColor colour; } items[] = {
        {QStringLiteral("المواد"), int(rows.size()), SeftaTheme::colorScheme().onSurfaceVariant},
        {PlanProgressAnalysis::normal, counts[0], analysisColour(PlanProgressAnalysis::normal)},
        {PlanProgressAnalysis::late, counts[1], analysisColour(PlanProgressAnalysis::late)},
        {PlanProgressAnalysis::advanced, counts[2], analysisColour(PlanProgressAnalysis::advanced)},
        {QStringLiteral("بلا تحضير"), counts[3], analysisColour(PlanProgressAnalysis::noPreparation)},
    };
    int place = 0;
    for (const auto &item : items) {
        // Three pills to a row: places 0 to 2 fill the first row, and places 3 and 4 go to the
        // first two columns of the second.
        pills->addWidget(pill(item.label + QStringLiteral(": ") + QString::number(item.count), item.colour, summary), place / 3, place % 3);
        ++place;
    }
    sum->addLayout(pills);
    m_column->addWidget(summary);

    // Groups by teacher name, in the order of their first rows.
    QStringList names;
    // QHash has no defined order, so names remembers the sequence and the hash holds the rows. The
    // key is the name as displayed, which puts all rows without a teacher name under the one
    // fallback word.
    QHash<QString, QList<PlanAnalysisRow>> groups;
    for (const PlanAnalysisRow &r : rows) {
        const QString name = nameOf(r.plan, "teacherName", QStringLiteral("مدرس"));
        if (!groups.contains(name))
            names << name;
        groups[name] << r;
    }
    for (const QString &name : names) {
        // The name is present in the hash, as both were filled in the same loop, so the access
        // adds no empty group.
        const QList<PlanAnalysisRow> &group = groups[name];
        int late = 0, advanced = 0;
        for (const PlanAnalysisRow &r : group) {
            const QString s = PlanProgressAnalysis::status(r);
            // The comparison adds 1 or 0. A group with the statuses late, late and advanced ends
            // with late 2 and advanced 1. Normal rows and rows without preparation show up only in
            // the group's size.
            late += s == PlanProgressAnalysis::late;
            advanced += s == PlanProgressAnalysis::advanced;
        }
        const QString subtitle = QStringLiteral("المواد: ") + QString::number(group.size()) + QStringLiteral(" • متأخر: ") + QString::number(late)
                               + QStringLiteral(" • متقدم: ") + QString::number(advanced);
        // One late plan is enough to give the whole group the error icon, so it can be spotted
        // while the card is closed.
        auto *card = new SeftaExpandableCard(late == 0 ? SeftaIcon::Analytics : SeftaIcon::Error, name, subtitle, false, this);
        card->setObjectName(QStringLiteral("teacherGroup"));
        for (const PlanAnalysisRow &r : group)
            card->rows()->addWidget(planCard(r, card));
        m_column->addWidget(card);
    }
    m_column->addStretch();
}

// Shows one row of the analysis. Status, colour and percent are worked out once at the top, so
// icon, pill and bar agree.
QWidget *ExamCommitteeAnalysisPage::planCard(const PlanAnalysisRow &row, QWidget *parent)
{
    const QString status = PlanProgressAnalysis::status(row);
    const QColor colour = analysisColour(status);
    const int percent = PlanProgressAnalysis::rounded(PlanProgressAnalysis::progressPercent(row));
    QVBoxLayout *col = nullptr;
    QWidget *card = seftaCard(parent, &col, QStringLiteral("analysisPlan"), SeftaTheme::css(SeftaTheme::colorScheme().surfaceVariant));
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Analytics, 20, colour));
    head->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(seftaTextLabel(nameOf(row.plan, "subjectName", QStringLiteral("مادة")), card, SeftaTextSize::field, QFont::Bold));
    QLabel *where = seftaTextLabel(DailyPlanService::classLine({json::text(row.plan.value(QStringLiteral("schoolName")))},
                                                              json::text(row.plan.value(QStringLiteral("gradeName"))),
                                                              json::text(row.plan.value(QStringLiteral("sectionName")))),
                                   card, SeftaTextSize::small, QFont::Normal, muted());
    where->setWordWrap(true);
    titles->addWidget(where);
    head->addLayout(titles, 1);
    QLabel *word = pill(status, colour, card);
    word->setObjectName(QStringLiteral("status"));
    head->addWidget(word);
    col->addLayout(head);
    // The five entries that every plan has. Their number matters: the loop below places the
    // progress bar by position, after the fifth. The end page is taken from the row's targetPage,
    // the start page from the plan itself.
    QList<QPair<QString, QString>> lines{
        {QStringLiteral("فترة الخطة"), DailyPlanService::dayText(row.plan.value(QStringLiteral("periodStart"))) + QStringLiteral(" - ")
                                           + DailyPlanService::dayText(row.plan.value(QStringLiteral("periodEnd")))},
        {QStringLiteral("الخطة الكاملة"), QStringLiteral("من صفحة ") + QString::number(S::planFromPage(row.plan)) + QStringLiteral(" إلى صفحة ")
                                              + QString::number(row.targetPage)},
        {QStringLiteral("مؤشر التقدم الأكاديمي"), QString::number(percent) + QStringLiteral("%")},
        {QStringLiteral("عدد الحصص خلال الفترة"), QString::number(row.lessonCount) + QStringLiteral(" حصة")},
        {QStringLiteral("الواصل فعلياً"), row.reachedPage ? QStringLiteral("صفحة ") + QString::number(*row.reachedPage) : QStringLiteral("لا يوجد تحضير موثق")},
    };
    // Added only when there is something to say. These optional lines come after the fixed ones,
    // so they land below the bar and do not shift it.
    if (const auto diff = PlanProgressAnalysis::differenceText(row))
        lines << QPair<QString, QString>{QStringLiteral("الفرق عن الخطة"), *diff};
    if (const auto resolution = PlanProgressAnalysis::resolutionText(row.plan))
        lines << QPair<QString, QString>{QStringLiteral("المعالجة"), *resolution};
    for (int i = 0; i < lines.size(); ++i) {
        auto *l = new QHBoxLayout;
        QLabel *label = seftaTextLabel(lines[i].first, card, SeftaTextSize::body, QFont::Bold, muted());
        // One width for all labels lines up the values in a column. Longer labels wrap instead of
        // pushing the value aside.
        label->setFixedWidth(105);
        label->setWordWrap(true);
        l->addWidget(label);
        QLabel *value = seftaTextLabel(lines[i].second, card, SeftaTextSize::body);
        value->setWordWrap(true);
        l->addWidget(value, 1);
        col->addLayout(l);
        // Index 4 is the last fixed entry, the page actually reached. An entry inserted or removed
        // before it needs this number changed as well, or the bar moves to another line.
        if (i == 4) {
            col->addWidget(new ThinBar(percent, colour, 6, card));
        }
    }
    return card;
}

#include "moc_committee_plan_views.cpp"
