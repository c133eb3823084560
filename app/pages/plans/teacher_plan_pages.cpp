/*
 * Builds a teacher's plan screens for one school: a menu leading to them, the annual plans and the
 * daily plan. On the annual page reload() fetches the rows, plansByKey() indexes them and draw()
 * rebuilds the cards; openForm() gathers checked input, and send() submits it and reloads. The
 * daily page builds its form once and submits from it, while a stream redraws the history below.
 * The page may be destroyed while a coroutine is suspended, so each one holds a QPointer to it and
 * tests that before touching the page again.
 */
#include "pages/plans/teacher_plan_pages.h"

#include "core/digits.h"
#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/plans/daily_plans.h"
#include "services/plans/plan_submission_receipts.h"
#include "shell/routes/plans_routes.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_day_picker.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

namespace {

using S = ExamCommitteeService;

// Looks the colour up at each call, so a label gets the scheme in force when it is built.
QString muted()
{
    return SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant);
}

// A page field that keeps only digits (Arabic-Indic and Persian digits become ASCII ones).
QLineEdit *pageField(const QString &placeholder, const QString &name, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setPlaceholderText(placeholder);
    // textEdited fires for user edits but not for setText(), so the correction below does not call
    // this handler again. For the same reason, text set from code bypasses the filter.
    QObject::connect(field, &QLineEdit::textEdited, field, [field](const QString &text) {
        const QString clean = digits::asciiDigitsOnly(text);
        // setText() moves the cursor to the end, so it is called only when something was removed
        // or converted. Typing a plain digit in the middle of a number leaves the cursor where it
        // was.
        if (clean != text)
            field->setText(clean);
    });
    return field;
}

} // namespace

// --- Plans menu -----------------------------------------------------------------------------------------------------

TeacherPlansMenuPage::TeacherPlansMenuPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                                           QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_assignments(std::move(assignments))
{
    setObjectName(QStringLiteral("TeacherPlansMenuPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة - ") + m_schoolName);
    SeftaStateView *state = nullptr;
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &state, &column);
    // The menu has nothing to load, so it goes straight to its content.
    state->showContent();
    // Each click handler below captures its own copy of these arguments, because this local is
    // gone by the time a button is pressed.
    const SeftaPlanRoutes::TeacherSchoolArgs args{m_profile, m_schoolId, m_schoolName, m_assignments, {}};
    QPushButton *annual = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة السنوية"),
                                                     QStringLiteral("عرض وإرسال خطة كل مادة في هذه المدرسة."), QStringLiteral("annualPlans"));
    annual->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 22, SeftaTheme::info())));
    connect(annual, &QPushButton::clicked, this, [this, args] { SeftaRoutes::open(this, SeftaPlanRoutes::teacherAnnualPlans, args); });
    QPushButton *monthly = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة الشهرية"),
                                                      QStringLiteral("أرسل موادك المطلوبة حسب الفترة التي تحددها اللجنة."),
                                                      QStringLiteral("monthlyPlans"));
    monthly->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Checklist, 22, SeftaTheme::info())));
    connect(monthly, &QPushButton::clicked, this, [this, args] { SeftaRoutes::open(this, SeftaPlanRoutes::teacherMonthlyRequests, args); });
    m_daily = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة اليومية"),
                                         QStringLiteral("مفتوحة لك من اللجنة وتبقى متاحة إلى أن تقوم اللجنة بإيقافها."), QStringLiteral("dailyPlan"));
    m_daily->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Edit, 22, SeftaTheme::success())));
    // Hidden until the access stream reports that the daily plan is open, so the entry does not
    // appear before the first answer arrives.
    m_daily->hide();
    connect(m_daily, &QPushButton::clicked, this, [this, args] { SeftaRoutes::open(this, SeftaPlanRoutes::teacherDailyPlan, args); });
    column->addStretch();
    // Errors of the stream count as closed access.
    m_access = DailyPlanService::accessStream(SeftaDocumentStore::currentUserId(), m_schoolId)
                   .listen(this, [this](bool open) { m_daily->setVisible(open); }, [this](const std::exception_ptr &) { m_daily->hide(); });
}

// --- Annual plans ---------------------------------------------------------------------------------------------------

TeacherAnnualPlansPage::TeacherAnnualPlansPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                                               QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_assignments(std::move(assignments))
{
    setObjectName(QStringLiteral("TeacherAnnualPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة السنوية - ") + m_schoolName);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // A retry takes the same path as the first load, including the switch to the loading state.
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    // A constructor cannot co_await, so the first load starts as a task and the page is shown
    // before its plans arrive.
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

// Turns the dialog's raw text into a result, or returns nullopt with a message. `error` may be
// null and is written only on failure. The year and details are trimmed but not checked, so either
// may be empty.
std::optional<SimplePlanResult> TeacherAnnualPlansPage::checkDialog(const QString &year, const QString &fromText, const QString &toText,
                                                                    const QString &details, QString *error)
{
    bool okFrom = false, okTo = false;
    // toInt() reports failure for empty text, for non-digits and for a number too large for an
    // int, so all of these end in the first message below. "٥" is read as 5, while "0" parses but
    // is refused by the lower bound of 1.
    const int from = digits::toAscii(fromText.trimmed()).toInt(&okFrom);
    const int to = digits::toAscii(toText.trimmed()).toInt(&okTo);
    if (!okFrom || from < 1 || !okTo || to < 1) {
        if (error)
            *error = QStringLiteral("اكتب الصفحات بشكل صحيح");
        return std::nullopt;
    }
    // A plan of one page is valid: 7 to 7 passes, 7 to 6 is refused. This test comes after the
    // parse check, because a failed toInt() yields 0 and would make the comparison meaningless.
    if (to < from) {
        if (error)
            *error = QStringLiteral("صفحة النهاية لا يمكن أن تكون قبل البداية");
        return std::nullopt;
    }
    return SimplePlanResult{year.trimmed(), from, to, details.trimmed()};
}

// Only the calendar year counts, not the month: any day of 2025 gives "2025-2026".
QString TeacherAnnualPlansPage::defaultYear(QDate today)
{
    return QString::number(today.year()) + QLatin1Char('-') + QString::number(today.year() + 1);
}

// QHash::insert() overwrites the value of an existing key, so the order of `plans` decides which
// plan a card shows. The keys must equal those S::assignmentKey() gives for an assignment, since
// draw() looks the plans up that way.
QHash<QString, QJsonObject> TeacherAnnualPlansPage::plansByKey(const QList<QJsonObject> &plans, const QString &teacherUid,
                                                               const QString &schoolId)
{
    QHash<QString, QJsonObject> out;
    // The query in reload() names only the teacher, so this is where plans of the teacher's other
    // schools are dropped.
    for (const QJsonObject &p : plans)
        if (json::text(p.value(QStringLiteral("teacherId"))) == teacherUid && json::text(p.value(QStringLiteral("schoolId"))) == schoolId)
            out.insert(S::planAssignmentKey(p), p);
    return out;
}

// Runs at start, on retry and after a successful send. If the fetch fails, m_plans keeps its
// former content and only the state view changes, so a later retry starts from a consistent page.
QCoro::Task<> TeacherAnnualPlansPage::reload()
{
    QPointer<TeacherAnnualPlansPage> guard(this);
    m_state->showLoading();
    const QString uid = SeftaDocumentStore::currentUserId();
    // The server shows a teacher only its own plans; the page asks for them alone.
    QList<QJsonObject> plans;
    // The try block covers the fetch alone; an exception can also arrive after the page has
    // closed, hence the guard test inside the catch.
    try {
        const QJsonObject own{{QStringLiteral("teacherId"), uid}};
        plans = co_await SeftaDocumentStore::where(PlanSubmissionReceipts::annualPlans, own);
    } catch (...) {
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل الخطط: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    // Replaced as a whole rather than merged, so a plan that is gone from the store also
    // disappears from its card.
    m_plans = plansByKey(plans, uid, m_schoolId);
    draw();
}

// Rebuilds the whole list from m_assignments and m_plans. It does not suspend, so m_plans cannot
// change under the iterators used here.
void TeacherAnnualPlansPage::draw()
{
    // Without this, each reload would add a second set of cards and another stretch below the old
    // ones.
    seftaClearLayout(m_column);
    m_state->showContent();
    // No early return is needed: with no assignments the loop below does nothing and the closing
    // stretch is still added.
    if (m_assignments.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد مواد مرتبطة بك في هذه المدرسة."), this, SeftaTextSize::field);
        none->setAlignment(Qt::AlignCenter);
        m_column->addWidget(none);
    }
    for (int i = 0; i < m_assignments.size(); ++i) {
        const QJsonObject &a = m_assignments.at(i);
        const auto plan = m_plans.constFind(S::assignmentKey(a));
        // `plan` may be dereferenced only when this is true; the page numbers below are therefore
        // read only in the branch for a plan that was sent.
        const bool has = plan != m_plans.constEnd();
        QVBoxLayout *col = nullptr;
        QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("annual_") + QString::number(i));
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(card);
        icon->setPixmap(has ? SeftaIcons::pixmap(SeftaIcon::CheckCircle, 26, SeftaTheme::success())
                            : SeftaIcons::pixmap(SeftaIcon::Pdf, 26, SeftaTheme::warning()));
        row->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->addWidget(seftaTextLabel(DailyPlanService::subjectOf(a), card, SeftaTextSize::field, QFont::Bold));
        QLabel *sub = seftaTextLabel(has ? QStringLiteral("من صفحة ") + QString::number(S::planFromPage(*plan)) + QStringLiteral(" إلى صفحة ")
                                               + QString::number(S::planToPage(*plan))
                                         : QStringLiteral("لم ترسل خطة بعد"),
                                     card, SeftaTextSize::body, QFont::Normal, muted());
        sub->setObjectName(QStringLiteral("planPages"));
        sub->setWordWrap(true);
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        auto *button = new QPushButton(has ? QStringLiteral("تحديث") : QStringLiteral("إرسال"), card);
        button->setObjectName(QStringLiteral("sendAnnual"));
        // Captures the index, not the plan or its iterator, because reload() replaces m_plans
        // while the button may still be on screen. The index stays valid because m_assignments is
        // not changed after construction.
        connect(button, &QPushButton::clicked, this, [this, i] {
            SeftaPageTask::run(this, nullptr, [this, i]() -> QCoro::Task<> { co_await openForm(i); });
        });
        row->addWidget(button);
        col->addLayout(row);
        m_column->addWidget(card);
    }
    m_column->addStretch();
}

// Shows the dialog, waits for it to close and passes a confirmed result to send(). The year is
// filled in beforehand and can be edited; the page and details fields start empty, for an update
// as well.
QCoro::Task<> TeacherAnnualPlansPage::openForm(int index)
{
    if (index < 0 || index >= m_assignments.size())
        co_return;
    QPointer<TeacherAnnualPlansPage> guard(this);
    auto *card = new SeftaDialogCard(QStringLiteral("الخطة السنوية - ") + DailyPlanService::subjectOf(m_assignments.at(index)));
    card->setObjectName(QStringLiteral("SimplePlanDialog"));
    auto *year = new QLineEdit(defaultYear(QDate::currentDate()), card);
    year->setObjectName(QStringLiteral("academicYear"));
    card->body()->addWidget(seftaTextLabel(QStringLiteral("السنة الدراسية"), card, SeftaTextSize::body));
    card->body()->addWidget(year);
    auto *pages = new QHBoxLayout;
    QLineEdit *from = pageField(QStringLiteral("من صفحة"), QStringLiteral("fromPage"), card);
    QLineEdit *to = pageField(QStringLiteral("إلى صفحة"), QStringLiteral("toPage"), card);
    pages->addWidget(from);
    pages->addWidget(to);
    card->body()->addLayout(pages);
    auto *details = new QPlainTextEdit(card);
    details->setObjectName(QStringLiteral("details"));
    details->setPlaceholderText(QStringLiteral("تفاصيل الخطة"));
    details->setMinimumHeight(70);
    details->setMaximumHeight(130);
    card->body()->addWidget(details);
    QLabel *error = SeftaPlanParts::dialogError(card);
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *sendButton = card->addButton(QStringLiteral("إرسال"), QStringLiteral("filled"));
    sendButton->setObjectName(QStringLiteral("submitAnnual"));
    sendButton->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Send, 18, QColor::fromRgba(SeftaTone::white))));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(480);
    // A tap beside the card must not close the dialog and discard what has been typed.
    modal->setDismissOnOutsideTap(false);
    // Shared between the click handler and this coroutine: the handler writes the checked values,
    // and the coroutine reads them once the dialog has closed. The copied pointer in each keeps
    // the value alive whichever of them ends first.
    auto result = std::make_shared<SimplePlanResult>();
    // Cancel hands back no value; only the explicit true of the send button leads to a submission.
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(sendButton, &QPushButton::clicked, modal, [=] {
        QString problem;
        const std::optional<SimplePlanResult> r = checkDialog(year->text(), from->text(), to->text(), details->toPlainText(), &problem);
        // Invalid input leaves the modal open with its fields untouched, so the teacher corrects
        // the entry instead of starting again.
        if (!r) {
            error->setText(problem);
            error->show();
            return;
        }
        *result = *r;
        // The result must be stored before this call, since done() releases the coroutine that
        // reads it.
        modal->done(true);
    });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    // Tests the guard first, because the page may have closed together with the dialog; send()
    // must then not be called on it.
    if (!guard || !answer.toBool())
        co_return;
    co_await send(index, *result);
}

// Callable without the dialog, so it checks the index itself. It does not repeat checkDialog():
// the caller must supply pages that already passed.
QCoro::Task<> TeacherAnnualPlansPage::send(int index, SimplePlanResult result)
{
    if (index < 0 || index >= m_assignments.size())
        co_return;
    QPointer<TeacherAnnualPlansPage> guard(this);
    try {
        // The two page numbers are not adjacent in this call: fromPage stands before the profile
        // and toPage after it. Both are ints, so swapping them would still compile.
        co_await S::submitAnnualPlan(result.academicYear, m_assignments.at(index), result.details, result.fromPage, m_profile, result.toPage);
    } catch (...) {
        if (guard)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إرسال الخطة: ") + seftaErrorMessage(std::current_exception()));
        // After a failure the cards are left as they were, since there is nothing new to fetch.
        co_return;
    }
    if (!guard)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال الخطة السنوية"));
    // The card's page range and button text come from m_plans, so the rows are fetched again to
    // show the plan just sent.
    co_await reload();
}

// --- Daily plan -----------------------------------------------------------------------------------------------------

TeacherDailyPlanPage::TeacherDailyPlanPage(QJsonObject profile, QString schoolId, QString schoolName, QList<QJsonObject> assignments,
                                           QWidget *parent)
    : QWidget(parent), m_profile(std::move(profile)), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_assignments(std::move(assignments))
{
    setObjectName(QStringLiteral("TeacherDailyPlanPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة اليومية - ") + m_schoolName);
    SeftaStateView *state = nullptr;
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &state, &column);
    state->showContent();
    // Without assignments the page stops here: no form is built, no history is followed, and the
    // widget pointers stay null. submit() and setPlanDay() rely on their own checks to cope with
    // that.
    if (m_assignments.isEmpty()) {
        QLabel *none = seftaTextLabel(QStringLiteral("لا توجد مواد مرتبطة بك في هذه المدرسة."), this, SeftaTextSize::field);
        none->setObjectName(QStringLiteral("noAssignments"));
        none->setAlignment(Qt::AlignCenter);
        column->addWidget(none);
        column->addStretch();
        return;
    }
    QVBoxLayout *form = nullptr;
    QWidget *card = SeftaPlanParts::card(this, &form, QStringLiteral("dailyForm"));
    form->addWidget(seftaTextLabel(QStringLiteral("المادة والصف والشعبة"), card, SeftaTextSize::body));
    m_choice = new QComboBox(card);
    m_choice->setObjectName(QStringLiteral("assignment"));
    // Entries are added in the order of m_assignments, so the row of an entry equals its index
    // there. submit() depends on this when it uses currentIndex(); sorting or filtering the
    // entries would send the wrong class.
    for (int i = 0; i < m_assignments.size(); ++i)
        m_choice->addItem(assignmentChoiceLabel(m_assignments.at(i)), i);
    form->addWidget(m_choice);
    form->addWidget(seftaTextLabel(QStringLiteral("تاريخ الخطة"), card, SeftaTextSize::body));
    m_dayButton = new QPushButton(card);
    m_dayButton->setObjectName(QStringLiteral("planDate"));
    m_dayButton->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 18, QColor::fromRgba(SeftaTone::white))));
    // m_planDate starts at the moment the page is built, so the button has a date to show and
    // submit() has one to send before any day is picked.
    m_dayButton->setText(S::shortDate(m_planDate));
    connect(m_dayButton, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await pickDay(); }); });
    form->addWidget(m_dayButton);
    m_title = new QLineEdit(card);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setPlaceholderText(QStringLiteral("عنوان الدرس / الخطة (اختياري)"));
    form->addWidget(m_title);
    m_details = new QPlainTextEdit(card);
    m_details->setObjectName(QStringLiteral("details"));
    m_details->setPlaceholderText(QStringLiteral("تفاصيل الخطة اليومية\nاكتب موضوع الدرس، الأهداف، النشاط أو أي تفاصيل مطلوبة من اللجنة..."));
    m_details->setMinimumHeight(110);
    m_details->setMaximumHeight(220);
    form->addWidget(m_details);
    m_send = new QPushButton(QStringLiteral("إرسال الخطة اليومية"), card);
    m_send->setObjectName(QStringLiteral("sendDaily"));
    m_send->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Send, 18, QColor::fromRgba(SeftaTone::white))));
    connect(m_send, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await submit(); }); });
    form->addWidget(m_send);
    column->addWidget(card);
    column->addWidget(seftaTextLabel(QStringLiteral("خططي اليومية السابقة"), this, SeftaTextSize::title, QFont::Bold));
    // The history has a container and layout of its own, so showHistory() can clear it without
    // removing the form above.
    auto *box = new QWidget(this);
    m_history = new QVBoxLayout(box);
    m_history->setContentsMargins(0, 0, 0, 0);
    m_history->setSpacing(8);
    // Stays until the stream delivers its first list, when showHistory() clears it.
    m_history->addWidget(seftaTextLabel(SeftaStateView::loadingText, box, SeftaTextSize::body, QFont::Normal, muted()));
    column->addWidget(box);
    column->addStretch();
    // Subscribed last, because showHistory() needs m_history to exist. A delivery redraws only the
    // history, so text being typed in the form is not disturbed.
    m_historySubscription = DailyPlanService::teacherHistory(SeftaDocumentStore::currentUserId(), m_schoolId)
                                .listen(this, [this](const QList<QJsonObject> &plans) { showHistory(plans); });
}

// classLine() takes a list as its first argument, so the single subject is wrapped in one; grade
// and section follow. The history cards use the same function with the day in that place.
QString TeacherDailyPlanPage::assignmentChoiceLabel(const QJsonObject &assignment)
{
    return DailyPlanService::classLine({DailyPlanService::subjectOf(assignment)}, json::text(assignment.value(QStringLiteral("gradeName"))),
                                       json::text(assignment.value(QStringLiteral("sectionName"))));
}

// An invalid date is ignored and the previous day stands. The field and the button text change
// together here, so what the teacher sees is the day submit() sends.
void TeacherDailyPlanPage::setPlanDay(QDate day)
{
    if (!day.isValid())
        return;
    m_planDate = SeftaPlanParts::dayStart(day);
    // The button is null when the teacher has no assignments; the date is still stored.
    if (m_dayButton)
        m_dayButton->setText(S::shortDate(m_planDate));
}

QCoro::Task<> TeacherDailyPlanPage::pickDay()
{
    QPointer<TeacherDailyPlanPage> guard(this);
    SeftaDayPicker::Options options;
    options.title = QStringLiteral("تاريخ الخطة");
    options.calendarName = QStringLiteral("planDay");
    // The bounds follow the current year: during 2025 they are 1 January 2024 and 1 January 2026.
    const int year = QDate::currentDate().year();
    options.first = QDate(year - 1, 1, 1);
    options.last = QDate(year + 1, 1, 1);
    // An empty optional means no day was chosen, and the plan's date then stays as it is.
    const std::optional<QDate> day = co_await SeftaDayPicker::pick(this, m_planDate.date(), options);
    if (guard && day)
        setPlanDay(*day);
}

// Sends the form as it stands at the moment of the call. Whatever the outcome, an open page gets
// its button back; only a success clears the typed text.
QCoro::Task<> TeacherDailyPlanPage::submit()
{
    // The empty test protects the lines below, which use widgets that exist only when there are
    // assignments. m_sending turns away a second call while the first is suspended; the disabled
    // button alone would not stop a direct call of this public method.
    if (m_assignments.isEmpty() || m_sending)
        co_return;
    // Trimmed before the test, so details made only of spaces or line breaks count as empty. The
    // title is optional and is not checked.
    const QString details = m_details->toPlainText().trimmed();
    if (details.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("اكتب تفاصيل الخطة اليومية أولاً."));
        co_return;
    }
    QPointer<TeacherDailyPlanPage> guard(this);
    m_sending = true;
    m_send->setEnabled(false);
    m_send->setText(QStringLiteral("جاري الإرسال..."));
    // currentIndex() is -1 when nothing is selected, and the clamp turns that into the first
    // assignment. With three assignments, -1 becomes 0 and 2 stays 2. The list must not be empty,
    // since std::clamp needs its upper bound to be no less than the lower; the first check ensures
    // it.
    const int index = std::clamp(m_choice->currentIndex(), 0, int(m_assignments.size()) - 1);
    // The message is carried out of the catch block so that success and failure share the reset of
    // the button below.
    QString failure;
    try {
        co_await DailyPlanService::submit(m_profile, m_schoolId, m_schoolName, m_assignments.at(index), m_title->text(), details, m_planDate);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    // Tested before the members are reset, because the page may have been closed during the send.
    if (!guard)
        co_return;
    // Reset before the outcome is examined; otherwise a failed send would leave m_sending set and
    // block every retry.
    m_sending = false;
    m_send->setEnabled(true);
    m_send->setText(QStringLiteral("إرسال الخطة اليومية"));
    if (!failure.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("تعذر إرسال الخطة اليومية: ") + failure);
        // Returns before the fields are cleared, so the teacher can send the same text again.
        co_return;
    }
    // Only the texts are cleared. The chosen class and day remain, ready for another plan, and the
    // history is left to its stream.
    m_title->clear();
    m_details->clear();
    SeftaMessageBar::show(this, QStringLiteral("تم إرسال الخطة اليومية إلى اللجنة."));
}

// Each delivery is treated as the complete list: the old cards are removed and new ones built in
// the order received.
void TeacherDailyPlanPage::showHistory(const QList<QJsonObject> &plans)
{
    seftaClearLayout(m_history);
    if (plans.isEmpty()) {
        m_history->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا توجد خطط يومية سابقة."), QStringLiteral("noHistory")));
        return;
    }
    for (const QJsonObject &p : plans) {
        QVBoxLayout *col = nullptr;
        QWidget *card = SeftaPlanParts::card(this, &col, QStringLiteral("history_") + json::text(p.value(QStringLiteral("_documentId"))));
        // Trimmed so that a name made only of spaces also gets the general word used as a fallback
        // below.
        const QString subject = json::text(p.value(QStringLiteral("subjectName"))).trimmed();
        SeftaPlanParts::line(col, subject.isEmpty() ? QStringLiteral("مادة") : subject, SeftaTextSize::text, true);
        // dayText() can return "-", which is replaced by an empty string below so that the dash is
        // not passed on as if it were a day.
        const QString day = DailyPlanService::dayText(p.value(QStringLiteral("planDate")));
        SeftaPlanParts::line(col,
                             DailyPlanService::classLine({day == QLatin1String("-") ? QString() : day}, json::text(p.value(QStringLiteral("gradeName"))),
                                                         json::text(p.value(QStringLiteral("sectionName")))),
                             SeftaTextSize::body, false, muted());
        m_history->addWidget(card);
    }
}

#include "moc_teacher_plan_pages.cpp"
