#include "pages/owner/owner_summary_pages.h"

#include "style/sefta_tones.h"
#include "style/sefta_theme.h"

#include "widgets/oversight/financial_summary_parts.h"

#include "core/json_values.h"
#include "widgets/common/student_page_parts.h"
#include "shell/routes/tuition_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using FinancialSummaryParts::schoolCard;

// --- the financial summary ----------------------------------------------------------------------------------------

InvestorFinancialSummaryPage::InvestorFinancialSummaryPage(QList<QJsonObject> schools, Source source, QWidget *parent)
    : QWidget(parent), m_schools(std::move(schools)), m_source(std::move(source))
{
    setObjectName(QStringLiteral("InvestorFinancialSummaryPage"));
    setLayoutDirection(Qt::RightToLeft);
    if (!m_source)
        m_source = [](QList<QJsonObject> s) { return OwnerSummary::load(std::move(s)); };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    load();
}

void InvestorFinancialSummaryPage::load()
{
    // The work lives in the state view (its retry runs it again); it holds its own copies, not the page.
    QPointer<InvestorFinancialSummaryPage> self(this);
    SeftaStateView::Work work = [self, source = m_source, schools = m_schools]() -> QCoro::Task<> {
        const OwnerSummary::Loaded loaded = co_await source(schools);
        if (self)
            self->show(loaded);
    };
    m_state->load(std::move(work), errorPrefix);
}

void InvestorFinancialSummaryPage::show(const OwnerSummary::Loaded &loaded)
{
    const FinancialOversight::Summary &summary = loaded.summary;
    m_summary = summary;
    seftaClearLayout(m_column);
    QWidget *host = m_column->parentWidget();
    m_column->addWidget(FinancialSummaryParts::headline(summary, host, FinancialSummaryParts::Look::Dark));

    if (!loaded.paymentsError.isEmpty()) {
        QLabel *note = seftaTextLabel(paymentsNotePrefix + loaded.paymentsError, host, SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::red40v2)));
        note->setObjectName(QStringLiteral("paymentsNote"));
        m_column->addWidget(note);
    }

    m_column->addLayout(FinancialSummaryParts::statusCards(summary, host, FinancialSummaryParts::Look::Dark));

    FinancialSummaryParts::schoolBreakdown(m_column, summary, host, [this](int i) { openSchool(i); }, true);
    m_state->showContent();
}

QStringList InvestorFinancialSummaryPage::shownTexts() const
{
    return seftaShownTexts(m_column->parentWidget());
}

void InvestorFinancialSummaryPage::openSchool(int index)
{
    if (index < 0 || index >= m_summary.schools.size())
        return;
    const FinancialOversight::SchoolSummary &s = m_summary.schools.at(index);
    if (s.id.trimmed().isEmpty())
        return;
    SeftaOwnerSchoolStudentsArgs args;
    args.schoolId = s.id.trimmed();
    args.schoolName = s.name;
    args.readOnly = true;
    SeftaRoutes::open(this, SeftaOwnerRoutes::schoolStudents, args);
}

// --- the students per school --------------------------------------------------------------------------------------

InvestorStudentsStatsPage::InvestorStudentsStatsPage(QList<QJsonObject> schoolDocuments, Source source, QWidget *parent)
    : QWidget(parent), m_schools(std::move(schoolDocuments)), m_source(std::move(source))
{
    setObjectName(QStringLiteral("InvestorStudentsStatsPage"));
    setLayoutDirection(Qt::RightToLeft);
    if (!m_source)
        m_source = [](QList<QJsonObject> s) { return OwnerSummary::studentCounts(std::move(s)); };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    load();
}

void InvestorStudentsStatsPage::load()
{
    QPointer<InvestorStudentsStatsPage> self(this);
    SeftaStateView::Work work = [self, source = m_source, schools = m_schools]() -> QCoro::Task<> {
        const QHash<QString, int> counts = co_await source(schools);
        if (self)
            self->show(counts);
    };
    m_state->load(std::move(work), errorPrefix);
}

void InvestorStudentsStatsPage::show(const QHash<QString, int> &counts)
{
    seftaClearLayout(m_column);
    QWidget *host = m_column->parentWidget();
    int total = 0;
    QList<QPair<QString, int>> shown;
    for (const QJsonObject &school : std::as_const(m_schools)) {
        const QString name = json::text(school.value(QLatin1String("name")));
        const int count = counts.value(OwnerSummary::schoolId(school), 0);
        shown.append({name.isEmpty() ? QStringLiteral("مدرسة") : name, count});
        total += count;
    }
    QVBoxLayout *totalColumn = nullptr;
    QWidget *totalCard = seftaCard(host, &totalColumn, QStringLiteral("studentsTotal"), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue96)), SeftaTheme::css(QColor::fromRgba(SeftaTone::blue86v2)));
    totalColumn->setAlignment(Qt::AlignHCenter);
    totalColumn->addWidget(new SeftaIconBadge(SeftaIcon::Groups, QColor::fromRgba(SeftaTone::indigo34), 44, totalCard), 0, Qt::AlignHCenter);
    QLabel *totalLabel = seftaTextLabel(QStringLiteral("إجمالي الطلاب"), totalCard, SeftaTextSize::field, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27v2)));
    totalLabel->setAlignment(Qt::AlignCenter);
    totalColumn->addWidget(totalLabel);
    QLabel *totalValue = seftaTextLabel(QString::number(total), totalCard, SeftaTextSize::grandTotal, QFont::Black, SeftaTheme::css(QColor::fromRgba(SeftaTone::indigo34)));
    totalValue->setObjectName(QStringLiteral("total"));
    totalValue->setAlignment(Qt::AlignCenter);
    totalColumn->addWidget(totalValue);
    m_column->addWidget(totalCard);
    for (const auto &[name, count] : shown)
        m_column->addWidget(schoolCard(name, {QStringLiteral("عدد الطلاب: ") + QString::number(count)}, host, {}, QStringLiteral("schoolCount"), true));
    m_state->showContent();
}

QStringList InvestorStudentsStatsPage::shownTexts() const
{
    return seftaShownTexts(m_column->parentWidget());
}

#include "moc_owner_summary_pages.cpp"
