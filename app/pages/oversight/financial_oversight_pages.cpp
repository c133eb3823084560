/*
 * Draws two read-only financial screens from lists of JSON documents, one loaded once and one
 * followed live. The summary screen hands its work to the state view, which awaits the students,
 * totals them and passes the result on to be drawn. The deletions screen subscribes to the newest
 * records and redraws its whole list on each delivery, asking for a longer list when the user
 * wants more. In both, the frame and the state view must exist before any loading starts, because
 * results, empty lists and errors are all shown through them. Either source can be replaced
 * through the constructor; the real store is used when none is given.
 */
#include "pages/oversight/financial_oversight_pages.h"

#include "widgets/oversight/financial_summary_parts.h"

#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/live_answer.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_show_more.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Collects the distinct document ids in the order of the schools. Ids are trimmed before they are
// compared, so " a ", "a" and "" together give just "a"; a school without an id adds nothing.
QStringList schoolIdsOf(const QList<QJsonObject> &schools)
{
    QStringList ids;
    for (const QJsonObject &s : schools)
        if (const QString id = json::text(s.value(QLatin1String("_documentId"))).trimmed(); !id.isEmpty() && !ids.contains(id))
            ids << id;
    return ids;
}

} // namespace

// --- the founder's financial summary ------------------------------------------------------------------------------

FounderFinancialSummaryPage::FounderFinancialSummaryPage(QList<QJsonObject> schools, QString founderKey, StudentsSource students,
                                                         QWidget *parent)
    : QWidget(parent), m_schools(std::move(schools)), m_founderKey(std::move(founderKey)), m_source(std::move(students))
{
    setObjectName(QStringLiteral("FounderFinancialSummaryPage"));
    setLayoutDirection(Qt::RightToLeft);
    // An empty function means no source was given, so the document store is used. The default
    // lambda captures nothing: its ids are a parameter, which the coroutine frame keeps across the
    // await.
    if (!m_source) {
        m_source = [](QStringList ids) -> QCoro::Task<QList<QJsonObject>> {
            if (ids.isEmpty())
                co_return QList<QJsonObject>{};
            // Reached only with at least one id. The filter matches a student whose schoolId is
            // any of them, so one query covers all the schools.
            SeftaDocumentQuery query;
            query.anyIn = {{QStringLiteral("schoolId"), QJsonArray::fromStringList(ids)}};
            QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("students"), query);
            co_return rows;
        };
    }
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    // Fills in `m_state` and `m_column`, which load() and show() use without a null check, so it
    // has to come before load().
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    load();
}

void FounderFinancialSummaryPage::load()
{
    // The work lives in the state view (its retry runs it again); it holds its own copies, not the page.
    QPointer<FounderFinancialSummaryPage> self(this);
    // The captures belong to this closure and not to the coroutine's frame, so the closure must
    // stay alive until the run ends. `self` is a guarded pointer because the page may be destroyed
    // during the await.
    SeftaStateView::Work work = [self, source = m_source, schools = m_schools]() -> QCoro::Task<> {
        // Only the query needs the cleaned ids; the summary below is given the full school
        // documents.
        const QStringList ids = schoolIdsOf(schools);
        const QList<QJsonObject> students = co_await source(ids);
        if (self)
            self->show(FinancialOversight::summarise(schools, students));
    };
    m_state->load(std::move(work), errorPrefix);
}

void FounderFinancialSummaryPage::show(const FinancialOversight::Summary &summary)
{
    // Stored before the cards are built, since a click on a card hands openSchool() an index into
    // this very summary.
    m_summary = summary;
    // A retry draws into the same column, so the earlier cards have to go first or they would be
    // shown twice.
    seftaClearLayout(m_column);
    QWidget *host = m_column->parentWidget();
    m_column->addWidget(FinancialSummaryParts::headline(summary, host, FinancialSummaryParts::Look::Light));
    m_column->addLayout(FinancialSummaryParts::statusCards(summary, host, FinancialSummaryParts::Look::Light));
    FinancialSummaryParts::schoolBreakdown(m_column, summary, host, [this](int i) { openSchool(i); }, false);
    // Comes last, so the content is revealed only when the column is complete.
    m_state->showContent();
}

QStringList FounderFinancialSummaryPage::shownTexts() const
{
    return seftaShownTexts(m_column->parentWidget());
}

// Opens one school's accounts by its position in the summary now shown. An index outside the list,
// or a school with a blank id, does nothing: with 3 schools, 0 to 2 pass the first check while -1
// and 3 return.
void FounderFinancialSummaryPage::openSchool(int index)
{
    if (index < 0 || index >= m_summary.schools.size())
        return;
    const FinancialOversight::SchoolSummary &s = m_summary.schools.at(index);
    if (s.id.trimmed().isEmpty())
        return;
    SeftaSchoolAccountsArgs args;
    // Set here for every school opened from the summary, so this route never asks for an editable
    // accounts page.
    args.readOnly = true;
    args.schoolId = s.id;
    args.schoolName = s.name;
    // The founder's key travels in the investor field of the arguments.
    args.investorKey = m_founderKey;
    SeftaRoutes::open(this, SeftaTuitionRoutes::schoolAccounts, args);
}

// --- the deleted-payments log -------------------------------------------------------------------------------------

MonitorDeletedPaymentsPage::MonitorDeletedPaymentsPage(QStringList schoolIds, RecordsSource records, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("MonitorDeletedPaymentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    // The ids are trimmed and freed of blanks and duplicates once, here, because the same list
    // later serves both the read and the filtering of its records.
    QStringList ids;
    for (const QString &id : std::as_const(m_schoolIds))
        if (const QString t = id.trimmed(); !t.isEmpty() && !ids.contains(t))
            ids << t;
    m_schoolIds = ids;
    m_records = records ? std::move(records) : [](QStringList schoolIds, int limit) {
        return SeftaLiveAnswer::newest(QStringLiteral("tuition_payment_deletions"), schoolIds, limit);
    };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // Without schools there is nothing to ask for: the empty state is drawn at once and no
    // subscription is made.
    if (m_schoolIds.isEmpty()) {
        show({});
        return;
    }
    // `[&]` picks up only `this`, as the names inside are members, so it refers to no local of the
    // constructor. It reads `m_limit` when it is called, not when it is created.
    m_subscription = seftaFollowLive(
        m_state, this, [&] { return m_records(m_schoolIds, m_limit); }, [this](const QList<QJsonObject> &rows) { show(rows); },
        errorPrefix);
}

void MonitorDeletedPaymentsPage::showMore()
{
    // No button means the last list was not full or nothing is drawn yet, so there is nothing
    // further to ask for.
    if (!m_more || !m_records)
        return;
    // The limit is a total and not an offset: it goes 100, 200, 300, and each read starts again
    // from the newest record.
    m_limit += kPageRecords;
    seftaReadLonger(m_subscription, m_more, m_state, this, [&] { return m_records(m_schoolIds, m_limit); },
                    [this](const QList<QJsonObject> &rows) { show(rows); }, errorPrefix);
}

// Rebuilds the list from one delivery of the source. It runs again for each live change and each
// longer read, so it must leave nothing over from the previous call.
void MonitorDeletedPaymentsPage::show(const QList<QJsonObject> &records)
{
    m_rows = FinancialOversight::deletedPayments(records, m_schoolIds);
    // The old button sits in the column that is about to be cleared, so the pointer is dropped
    // first; it is set again below only if this read was full.
    m_more = nullptr;
    if (m_rows.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::Info);
        return;
    }
    seftaClearLayout(m_column);
    QWidget *host = m_column->parentWidget();
    const QString muted = SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35));
    for (const FinancialOversight::DeletedPayment &d : std::as_const(m_rows)) {
        QVBoxLayout *column = nullptr;
        QWidget *card = seftaCard(host, &column, QStringLiteral("deletedPayment"));
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        top->addWidget(new SeftaIconBadge(SeftaIcon::Delete, QColor::fromRgba(SeftaTone::red48v2), 38, card));
        QLabel *student = seftaTextLabel(d.student, card, SeftaTextSize::heading, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
        student->setObjectName(QStringLiteral("studentName"));
        // The stretch gives the name all the spare width, which pushes the amount to the far end
        // of the row.
        top->addWidget(student, 1);
        QLabel *amount = seftaTextLabel(d.amount, card, SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::red48v2)));
        amount->setObjectName(QStringLiteral("amount"));
        // Keeps the amount on one line when a long name competes for the width.
        amount->setWordWrap(false);
        top->addWidget(amount);
        column->addLayout(top);
        column->addWidget(seftaTextLabel(QStringLiteral("المدرسة: ") + d.school, card, SeftaTextSize::body, QFont::Normal, muted));
        // Grade and description are optional: an empty value leaves its line out instead of
        // showing a label with nothing after it.
        if (!d.gradeSection.isEmpty())
            column->addWidget(seftaTextLabel(QStringLiteral("الصف والشعبة: ") + d.gradeSection, card, SeftaTextSize::body, QFont::Normal, muted));
        if (!d.description.isEmpty())
            column->addWidget(seftaTextLabel(QStringLiteral("الوصف: ") + d.description, card, SeftaTextSize::body, QFont::Normal, muted));
        column->addWidget(seftaTextLabel(QStringLiteral("حذفها: ") + d.deletedBy, card, SeftaTextSize::body, QFont::Normal, muted));
        column->addWidget(seftaTextLabel(QStringLiteral("التاريخ: ") + d.when, card, SeftaTextSize::small, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate66v2))));
        m_column->addWidget(card);
    }
    // A full read may have older records behind it.
    if (records.size() >= m_limit) {
        m_more = seftaShowMoreButton(host, [this] { showMore(); });
        m_column->addWidget(m_more);
    }
    // Also needed after an earlier empty result, which had switched the state view away from the
    // column.
    m_state->showContent();
}

#include "moc_financial_oversight_pages.cpp"
