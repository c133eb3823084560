/*
 * Shows success rates as one card per teacher and subject. The constructor cleans the school ids,
 * builds the frame and starts load(), which awaits the teacher rows, then the marks of their
 * sections, and hands both to show(). The state view switches between loading, error, empty and
 * content, and its retry runs load() again. Reads go through the Sources functions, so another set
 * of them can feed the page without the backend.
 */
#include "pages/oversight/success_rates_page.h"

#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/oversight/teacher_subjects_loader.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// Takes the three readers of the shared teacher loader as they are and adds the one this page
// needs besides, the marks records whose sectionId is among the given ids.
InvestorSuccessRatesPage::Sources InvestorSuccessRatesPage::backendSources()
{
    const OversightTeacherSubjects::Sources rows = OversightTeacherSubjects::backendSources();
    Sources s;
    s.teachers = rows.teachers;
    s.grades = rows.grades;
    s.schools = rows.schools;
    s.marksOfSections = [](QStringList ids) {
        return OversightTeacherSubjects::rowsWhereIn(QStringLiteral("marks"), QStringLiteral("sectionId"), ids);
    };
    return s;
}

InvestorSuccessRatesPage::InvestorSuccessRatesPage(QStringList schoolIds, Sources sources, QWidget *parent)
    : QWidget(parent), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("InvestorSuccessRatesPage"));
    setLayoutDirection(Qt::RightToLeft);
    // Ids are trimmed, and blanks and repeats are dropped while the order is kept: " a ", "a", ""
    // becomes just "a". A school listed twice is therefore asked for once.
    for (const QString &id : schoolIds)
        if (const QString t = id.trimmed(); !t.isEmpty() && !m_schoolIds.contains(t))
            m_schoolIds << t;
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_column->setSpacing(10);
    // Set before the first load(), so a failure of that first read already has its retry.
    m_state->setRetry([this] { load(); });
    load();
}

QCoro::Task<> InvestorSuccessRatesPage::load()
{
    // The page can be closed while a read is under way, and the coroutine goes on regardless.
    // After a co_await the members may be touched only once this pointer has been found non-null.
    QPointer<InvestorSuccessRatesPage> self(this);
    m_state->showLoading();
    // The ids and the readers are copied into the coroutine's own frame, so the second read can
    // still start from them if the page has gone during the first.
    const QStringList ids = m_schoolIds;
    const Sources sources = m_sources;
    QList<OversightStats::TeacherSubject> rows;
    Rows marks;
    try {
        // The rows, then the marks of the sections they teach.
        // Bound to a local first: a braced temporary inside co_await is destroyed twice by g++ 12.
        const OversightTeacherSubjects::Sources loaders{sources.teachers, sources.grades, sources.schools};
        rows = co_await OversightTeacherSubjects::load(loaders, ids);
        const QStringList sections = OversightStats::sectionIds(rows);
        // With no sections there is nothing to ask for, so the marks read is skipped and show()
        // gets an empty list.
        if (!sections.isEmpty())
            marks = co_await sources.marksOfSections(sections);
    } catch (...) {
        // The message is taken inside the handler, where the current exception is still available,
        // and shown if the page is still there.
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            self->m_state->showError(errorPrefix + message);
        co_return;
    }
    if (!self)
        co_return;
    show(rows, marks);
}

void InvestorSuccessRatesPage::show(const QList<OversightStats::TeacherSubject> &rows, const Rows &marks)
{
    // Stored before the empty check, so rows() matches the last successful read even when it
    // brought nothing.
    m_rows = rows;
    seftaClearLayout(m_column);
    if (rows.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::Info);
        return;
    }
    // The cards are children of the column's widget, which is also where cards() looks for them by
    // object name.
    QWidget *host = m_column->parentWidget();
    for (const OversightStats::TeacherSubject &row : rows) {
        auto *card = new SeftaExpandableCard(SeftaIcon::Analytics, row.teacherName + QStringLiteral(" - ") + row.subject, row.schoolName,
                                             false, host);
        card->setObjectName(QStringLiteral("successRateCard"));
        // Every card gets a line for each period, whatever marks exist, so the cards keep the same
        // shape and order.
        for (const OversightStats::Period &period : OversightStats::periods()) {
            auto *line = new QHBoxLayout;
            line->addWidget(seftaTextLabel(period.label, card, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate35))), 1);
            QLabel *rate = seftaTextLabel(OversightStats::successRate(marks, row, period.key), card, SeftaTextSize::text, QFont::Bold,
                                          SeftaTheme::css(QColor::fromRgba(SeftaTone::slate8)));
            // The period key is part of the name, so one rate can be found within a card without
            // relying on its position.
            rate->setObjectName(QStringLiteral("rate_") + period.key);
            rate->setWordWrap(false);
            line->addWidget(rate);
            card->rows()->addLayout(line);
        }
        m_column->addWidget(card);
    }
    m_column->addStretch(1);
    m_state->showContent();
}

QList<SeftaExpandableCard *> InvestorSuccessRatesPage::cards() const
{
    return m_column->parentWidget()->findChildren<SeftaExpandableCard *>(QStringLiteral("successRateCard"));
}

#include "moc_success_rates_page.cpp"
