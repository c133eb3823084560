/*
 * Shows the plans teachers sent for a given set of schools: a menu page opens either the daily
 * page or the stored page, which serves monthly and annual plans by a flag. Both list pages work
 * the same way: a coroutine shows the loading state, awaits a query, then draws one expandable
 * card per plan, or an error with a retry. The pages can be destroyed while a query is pending, so
 * each coroutine tests a QPointer after its await before it touches a widget. The daily page also
 * keeps its last result in m_plans, which feeds both the cards and the PDF.
 */
#include "pages/plans/monitor_plans_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_document.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/plans/daily_plans.h"
#include "services/plans/plan_submission_receipts.h"
#include "shell/routes/plans_routes.h"
#include "style/sefta_feature_palettes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QJsonArray>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using S = ExamCommitteeService;

// Trims before testing, so a field holding only spaces counts as missing: "  " gives the fallback,
// " A " gives "A". Callers rely on this when they test the result with isEmpty() to leave out a
// row.
QString textOr(const QJsonObject &o, const char *key, const QString &fallback = {})
{
    const QString v = json::text(o.value(QLatin1String(key))).trimmed();
    return v.isEmpty() ? fallback : v;
}

// The cards of both list pages and the PDF share this heading. Each half has its own fallback, so
// a plan without a teacher name but with subject "X" still reads "مدرس • X".
QString headline(const QJsonObject &plan)
{
    return textOr(plan, "teacherName", QStringLiteral("مدرس")) + QStringLiteral(" • ") + textOr(plan, "subjectName", QStringLiteral("مادة"));
}

// Adds the label and the value as two lines of the same layout. A caller that wants no empty
// section has to skip the whole call, since an empty value would still leave its label.
void labelled(QVBoxLayout *rows, const QString &label, const QString &value)
{
    SeftaPlanParts::line(rows, label, SeftaTextSize::body, true);
    SeftaPlanParts::line(rows, value, SeftaTextSize::body);
}

} // namespace

// --- Menu -----------------------------------------------------------------------------------------------------------

MonitorPlansPage::MonitorPlansPage(QStringList schoolIds, QWidget *parent) : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("MonitorPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة"));
    SeftaStateView *state = nullptr;
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &state, &column);
    // The menu loads nothing, so it goes straight to the content state and needs no retry.
    state->showContent();
    QVBoxLayout *col = nullptr;
    QWidget *info = SeftaPlanParts::card(this, &col, QStringLiteral("readOnly"));
    SeftaPlanParts::line(col, QStringLiteral("عرض فقط"), SeftaTextSize::field, true);
    SeftaPlanParts::line(col, QStringLiteral("اليومية والشهرية والسنوية مع المعاينة والطباعة، بدون تعديل أو اعتماد."), SeftaTextSize::body);
    column->addWidget(info);
    QPushButton *daily = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة اليومية"), QStringLiteral("الخطط اليومية المرسلة من المدرسين"),
                                                    QStringLiteral("dailyPlans"));
    daily->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Calendar, 22, SeftaTheme::info())));
    connect(daily, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaPlanRoutes::monitorDailyPlans, {m_schoolIds}); });
    QPushButton *monthly = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة الشهرية"), QStringLiteral("الخطط الشهرية المستلمة وحالتها"),
                                                      QStringLiteral("monthlyPlans"));
    monthly->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Checklist, 22, SeftaTheme::info())));
    // Monthly and annual plans share one route; the trailing flag, true here and false for the
    // annual card, picks the kind.
    connect(monthly, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaPlanRoutes::monitorStoredPlans, {m_schoolIds, true}); });
    QPushButton *annual = SeftaPlanParts::actionCard(column, QStringLiteral("الخطة السنوية"), QStringLiteral("الخطط السنوية المستلمة من المدرسين"),
                                                     QStringLiteral("annualPlans"));
    annual->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Edit, 22, SeftaTheme::info())));
    connect(annual, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaPlanRoutes::monitorStoredPlans, {m_schoolIds, false}); });
    column->addStretch();
}

// --- Daily plans ----------------------------------------------------------------------------------------------------

MonitorDailyPlansPage::MonitorDailyPlansPage(QStringList schoolIds, QWidget *parent) : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("MonitorDailyPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الخطة اليومية"));
    m_print = frame.appBar->addEndAction(SeftaIcon::Pdf, QStringLiteral("معاينة وطباعة"), QStringLiteral("printDaily"));
    // Nothing is loaded yet, so there is nothing to print; draw() enables the action once plans
    // are there.
    m_print->setEnabled(false);
    connect(m_print, &QToolButton::clicked, this, [this] {
        // The copy fixes what gets printed at the moment of the click: a reload that replaces
        // m_plans while the layout is pending does not change the document. QList shares its data
        // until one side is modified, so the copy is cheap.
        const QList<QJsonObject> shown = m_plans;
        SeftaPageTask::run(this, m_print, [shown]() -> QCoro::Task<> {
            co_await SeftaPdfOutput::layoutPdf(QStringLiteral("monitor_daily_plans.pdf"),
                                               [shown](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return dailyPlansPdf(shown); });
        }, QStringLiteral("تعذر إعداد ملف PDF: "));
    });
    QVBoxLayout *column = nullptr;
    seftaCentredStateContent(frame, this, &m_state, &column);
    column->addWidget(seftaTextLabel(QStringLiteral("المدرسة"), this, SeftaTextSize::body));
    m_school = new QComboBox(this);
    m_school->setObjectName(QStringLiteral("school"));
    // The entry for all schools carries an empty id; choosing it goes through chooseSchool() like
    // any school.
    m_school->addItem(QStringLiteral("كل المدارس"), QString());
    column->addWidget(m_school);
    auto *box = new QWidget(this);
    m_list = new QVBoxLayout(box);
    m_list->setContentsMargins(0, 0, 0, 0);
    column->addWidget(box);
    column->addStretch();
    // activated fires on a user's choice only, not on setCurrentIndex(). chooseSchool() can
    // therefore set the box itself without starting a second reload from here.
    connect(m_school, &QComboBox::activated, this, [this](int index) {
        const QString id = m_school->itemData(index).toString();
        SeftaPageTask::run(this, nullptr, [this, id]() -> QCoro::Task<> { co_await chooseSchool(id); });
    });
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    // The two loads run in turn in one task. loadSchools() swallows a failed query, so the plans
    // are still requested when the school names could not be read.
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> {
        co_await loadSchools();
        co_await reload();
    });
}

QCoro::Task<> MonitorDailyPlansPage::loadSchools()
{
    // Without schools there is nothing to look up, and the box keeps its single entry for all
    // schools.
    if (m_schoolIds.isEmpty())
        co_return;
    // Becomes null if the page is destroyed during the await; m_school may be touched only after
    // testing it.
    QPointer<MonitorDailyPlansPage> guard(this);
    SeftaDocumentQuery query;
    query.documentIds = m_schoolIds;
    QList<QJsonObject> schools;
    try {
        schools = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
    } catch (...) {
        // The list still works for all schools together; only the choice of one school is missing.
        co_return;
    }
    if (!guard)
        co_return;
    for (const QJsonObject &s : schools) {
        const QString id = json::text(s.value(QStringLiteral("_documentId")));
        // Only schools the page was opened for may be offered, whatever else the result holds. The
        // document id is stored as item data, which is what the activated handler reads and
        // findData() searches.
        if (m_schoolIds.contains(id))
            m_school->addItem(textOr(s, "name", QStringLiteral("مدرسة")), id);
    }
}

// Takes the id by value because the coroutine outlives the call that starts it. m_chosen is set
// before reload(), which reads it for the query.
QCoro::Task<> MonitorDailyPlansPage::chooseSchool(QString schoolId)
{
    m_chosen = schoolId;
    const int index = m_school->findData(schoolId);
    // findData() gives -1 for an id that is not in the box, for example when the school names
    // failed to load. The box then stays as it is, while the plans are still loaded for that id.
    if (index >= 0)
        m_school->setCurrentIndex(index);
    co_await reload();
}

QCoro::Task<> MonitorDailyPlansPage::reload()
{
    QPointer<MonitorDailyPlansPage> guard(this);
    // Numbers the loads so that only the latest one may draw. If load 1 is pending when a school
    // is chosen, load 2 raises m_generation to 2; when load 1 returns, 1 != 2 and its plans are
    // dropped, whichever load finishes first.
    const int generation = ++m_generation;
    m_state->showLoading();
    m_print->setEnabled(false);
    QList<QJsonObject> plans;
    try {
        plans = co_await DailyPlanService::plansOfSchools(m_schoolIds, m_chosen);
    } catch (...) {
        // An outdated load must not report its failure either, or it would cover the result of the
        // newer one.
        if (guard && generation == m_generation)
            m_state->showError(QStringLiteral("تعذر تحميل الخطط: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard || generation != m_generation)
        co_return;
    // Stored before draw(), which takes no argument and reads m_plans, as the print action does
    // later.
    m_plans = plans;
    draw();
}

void MonitorDailyPlansPage::draw()
{
    // The old cards go first, since every draw appends to the same layout.
    seftaClearLayout(m_list);
    m_state->showContent();
    m_print->setEnabled(!m_plans.isEmpty());
    if (m_plans.isEmpty()) {
        // An empty result is a note inside the content, not the empty state, so the school box
        // above stays usable for another choice.
        m_list->addWidget(SeftaPlanParts::noteCard(this, QStringLiteral("لا توجد خطط يومية مستلمة."), QStringLiteral("noDailyPlans")));
        return;
    }
    for (const QJsonObject &p : m_plans) {
        const QString date = DailyPlanService::dayText(p.value(QStringLiteral("planDate")));
        const QString subtitle = DailyPlanService::classLine({date, textOr(p, "schoolName")}, textOr(p, "gradeName"), textOr(p, "sectionName"));
        auto *card = new SeftaExpandableCard(SeftaIcon::Calendar, headline(p), subtitle, false, this);
        card->setObjectName(QStringLiteral("daily_") + json::text(p.value(QStringLiteral("_documentId"))));
        const QString title = textOr(p, "title");
        if (!title.isEmpty())
            labelled(card->rows(), QStringLiteral("عنوان الخطة"), title);
        const QString details = textOr(p, "details");
        // Unlike the title, the details section is present on every card, with a sentence in place
        // of missing text.
        labelled(card->rows(), QStringLiteral("التفاصيل"), details.isEmpty() ? QStringLiteral("لم يضف المدرس تفاصيل.") : details);
        m_list->addWidget(card);
    }
}

QByteArray MonitorDailyPlansPage::dailyPlansPdf(const QList<QJsonObject> &plans)
{
    SeftaPdfDocument doc(SeftaPdfOutput::standardFormat());
    doc.setTitle(QStringLiteral("الخطط اليومية"));
    doc.addParagraph(QStringLiteral("الخطط اليومية"), SeftaPdfTextStyle::of(20, true));
    doc.addSpace(12);
    // Each plan becomes its own one-column table without a header. It has five rows, or four when
    // the title is empty: heading, school and class, date, title, details.
    for (const QJsonObject &p : plans) {
        SeftaPdfTable box;
        box.showHeader = false;
        box.columns = {SeftaPdfColumn{QString(), 0, 1, SeftaPdfAlign::Right, std::nullopt}};
        box.borderColor = SeftaPlansPrintPalette::boxBorder();
        box.borderWidth = 0.5;
        box.paddingH = 8;
        box.paddingV = 4;
        box.bodySize = 11;
        SeftaPdfCell first(headline(p));
        first.bold = true;
        box.rows << QList<SeftaPdfCell>{first};
        const QString section = textOr(p, "sectionName");
        // The section part brings its own separator, so a plan without a section shows no dangling
        // "شعبة". School "A", grade "B" and section "C" give "A • B • شعبة C".
        box.rows << QList<SeftaPdfCell>{SeftaPdfCell(textOr(p, "schoolName") + QStringLiteral(" • ") + textOr(p, "gradeName") + QLatin1Char(' ')
                                                     + (section.isEmpty() ? QString() : QStringLiteral("• شعبة ") + section))};
        box.rows << QList<SeftaPdfCell>{SeftaPdfCell(QStringLiteral("التاريخ: ") + DailyPlanService::dayText(p.value(QStringLiteral("planDate"))))};
        const QString title = textOr(p, "title");
        if (!title.isEmpty())
            box.rows << QList<SeftaPdfCell>{SeftaPdfCell(QStringLiteral("العنوان: ") + title)};
        const QString details = textOr(p, "details");
        box.rows << QList<SeftaPdfCell>{SeftaPdfCell(QStringLiteral("التفاصيل: ") + (details.isEmpty() ? QStringLiteral("-") : details))};
        doc.addTable(box);
        doc.addSpace(8);
    }
    return doc.toPdf();
}

// --- Stored plans ---------------------------------------------------------------------------------------------------

MonitorStoredPlansPage::MonitorStoredPlansPage(QStringList schoolIds, bool monthly, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds)), m_monthly(monthly)
{
    setObjectName(QStringLiteral("MonitorStoredPlansPage"));
    setLayoutDirection(Qt::RightToLeft);
    // m_monthly decides the title here, the collection in reload() and the period or school year
    // section in draw().
    const QString title = m_monthly ? QStringLiteral("الخطة الشهرية") : QStringLiteral("الخطة السنوية");
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    QToolButton *pdf = frame.appBar->addEndAction(SeftaIcon::Pdf, QStringLiteral("معاينة وطباعة PDF"), QStringLiteral("plansPdf"));
    // Opens a selection page for this kind of plan and these schools instead of printing the list
    // shown, so it does not depend on a finished load.
    connect(pdf, &QToolButton::clicked, this,
            [this, title] { SeftaRoutes::open(this, SeftaPlanRoutes::pdfSelection, {m_monthly, m_schoolIds, {}, title}); });
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_state->setRetry([this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); }); });
    SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reload(); });
}

// Keeps only plans whose schoolId is in the list, then sorts the kept ones in place. With schools
// {1, 2}, a plan of school 3 or one without a schoolId is dropped; an empty list of schools gives
// an empty result.
QList<QJsonObject> MonitorStoredPlansPage::storedPlansOf(const QList<QJsonObject> &plans, const QStringList &schoolIds)
{
    QList<QJsonObject> out;
    for (const QJsonObject &p : plans)
        if (schoolIds.contains(json::text(p.value(QStringLiteral("schoolId")))))
            out << p;
    DailyPlanService::sortNewestFirst(out, QStringLiteral("updatedAt"), QStringLiteral("createdAt"));
    return out;
}

QCoro::Task<> MonitorStoredPlansPage::reload()
{
    QPointer<MonitorStoredPlansPage> guard(this);
    m_state->showLoading();
    QList<QJsonObject> plans;
    try {
        // With no schools the query is skipped and plans stays empty, so draw() ends in the empty
        // state rather than an error.
        if (!m_schoolIds.isEmpty()) {
            SeftaDocumentQuery query;
            query.anyIn = {{QStringLiteral("schoolId"), QJsonArray::fromStringList(m_schoolIds)}};
            plans = co_await SeftaDocumentStore::queryDocuments(
                m_monthly ? QStringLiteral("teacher_monthly_plans") : PlanSubmissionReceipts::annualPlans, query);
        }
    } catch (...) {
        if (guard)
            m_state->showError(QStringLiteral("تعذر تحميل الخطط: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!guard)
        co_return;
    draw(storedPlansOf(plans, m_schoolIds));
}

void MonitorStoredPlansPage::draw(const QList<QJsonObject> &plans)
{
    // Clears the cards along with the stretch added at the end of the previous drawing, so the new
    // cards start from an empty column.
    seftaClearLayout(m_column);
    if (plans.isEmpty()) {
        m_state->showEmpty(QStringLiteral("لا توجد خطط مستلمة ضمن مدارس المتابعة."));
        return;
    }
    m_state->showContent();
    for (const QJsonObject &p : plans) {
        const QString subtitle = DailyPlanService::classLine({textOr(p, "schoolName")}, textOr(p, "gradeName"), textOr(p, "sectionName"));
        auto *card = new SeftaExpandableCard(SeftaIcon::Checklist, headline(p), subtitle, false, this);
        card->setObjectName(QStringLiteral("stored_") + json::text(p.value(QStringLiteral("_documentId"))));
        labelled(card->rows(), QStringLiteral("الصفحات"),
                 QStringLiteral("من صفحة ") + QString::number(S::planFromPage(p)) + QStringLiteral(" إلى صفحة ") + QString::number(S::planToPage(p)));
        if (m_monthly) {
            // Monthly plans keep their request's period as periodStart/periodEnd; startDate/endDate are read too.
            auto either = [&p](const char *a, const char *b) {
                // Only a missing or null value falls through to the second key. An empty string in
                // periodStart counts as present and hides startDate.
                const QJsonValue v = p.value(QLatin1String(a));
                return v.isUndefined() || v.isNull() ? p.value(QLatin1String(b)) : v;
            };
            // Each end is resolved on its own, so a plan with periodStart and endDate but no
            // periodEnd takes one from each pair.
            const QJsonValue start = either("periodStart", "startDate"), end = either("periodEnd", "endDate");
            // One known end is enough to show the period; the section is left out only when both
            // are missing or null.
            if (!(start.isUndefined() || start.isNull()) || !(end.isUndefined() || end.isNull()))
                labelled(card->rows(), QStringLiteral("مدة الخطة"), DailyPlanService::dayText(start) + QStringLiteral(" - ") + DailyPlanService::dayText(end));
        } else {
            labelled(card->rows(), QStringLiteral("السنة الدراسية"), textOr(p, "academicYear", QStringLiteral("-")));
        }
        const QString details = textOr(p, "details");
        if (!details.isEmpty())
            labelled(card->rows(), QStringLiteral("التفاصيل"), details);
        m_column->addWidget(card);
    }
    // Added after the last card so that spare height collects below the cards instead of spreading
    // them apart.
    m_column->addStretch();
}

#include "moc_monitor_plans_page.cpp"
