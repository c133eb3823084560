/*
 * Lists the teachers of the given schools with their subjects. The constructor builds the frame
 * and starts load(), which awaits the shared teacher and subject rows and passes them to show().
 * There the flat rows are grouped into one card per school and teacher, with a line for each row.
 * The state view carries loading, error, empty and content, and its retry starts load() again.
 */
#include "pages/oversight/teachers_info_page.h"

#include "core/sefta_error.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_expandable_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

InvestorTeachersPage::InvestorTeachersPage(QStringList schoolIds, OversightTeacherSubjects::Sources sources, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("InvestorTeachersPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    m_column->setSpacing(10);
    m_state->setRetry([this] { load(); });
    load();
}

QString InvestorTeachersPage::subjectLine(const OversightStats::TeacherSubject &row)
{
    // For subject X with grades A and B this gives "X | A، B"; without grades the separator is
    // left out and the line is plain "X".
    return row.grades.isEmpty() ? row.subject : row.subject + QStringLiteral(" | ") + row.grades.join(QStringLiteral("، "));
}

QCoro::Task<> InvestorTeachersPage::load()
{
    // Tells after the co_await whether the page still exists, as it can be closed while the rows
    // are being read.
    QPointer<InvestorTeachersPage> self(this);
    m_state->showLoading();
    QList<OversightStats::TeacherSubject> rows;
    try {
        rows = co_await OversightTeacherSubjects::load(m_sources, m_schoolIds);
    } catch (...) {
        // A failed read says why and offers the retry, rather than leaving the page spinning.
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            self->m_state->showError(errorPrefix + message);
        co_return;
    }
    // On a closed page the rows are dropped, since show() works on its widgets.
    if (self)
        show(rows);
}

void InvestorTeachersPage::show(const QList<OversightStats::TeacherSubject> &rows)
{
    seftaClearLayout(m_column);
    if (rows.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::Info);
        return;
    }
    // One card per school and teacher, in the order of their first row.
    QList<QString> order;
    // A QHash has no dependable iteration order, so the keys are also kept in a list in the order
    // they first appear. Rows s1|t1, s1|t2, s1|t1 give the order s1|t1, s1|t2, and the first group
    // holds two rows.
    QHash<QString, QList<OversightStats::TeacherSubject>> groups;
    for (const OversightStats::TeacherSubject &row : rows) {
        // The school is part of the key, so a teacher who works in two schools gets a card in
        // each.
        const QString key = row.schoolId + QLatin1Char('|') + row.teacherId;
        if (!groups.contains(key))
            order << key;
        groups[key] << row;
    }
    QWidget *host = m_column->parentWidget();
    for (const QString &key : order) {
        // value() returns a temporary list, which the const reference keeps alive for this pass of
        // the loop. A key enters the order together with its first row, so first() below has an
        // item to return.
        const QList<OversightStats::TeacherSubject> &group = groups.value(key);
        auto *card = new SeftaExpandableCard(SeftaIcon::Person, group.first().teacherName, group.first().schoolName, false, host);
        card->setObjectName(QStringLiteral("teacherCard"));
        for (const OversightStats::TeacherSubject &row : group) {
            QLabel *line = seftaTextLabel(subjectLine(row), card, SeftaTextSize::text, QFont::Normal,
                                            SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant));
            line->setObjectName(QStringLiteral("subjectLine"));
            card->rows()->addWidget(line);
        }
        m_column->addWidget(card);
    }
    m_column->addStretch(1);
    m_state->showContent();
}

QList<SeftaExpandableCard *> InvestorTeachersPage::cards() const
{
    return m_column->parentWidget()->findChildren<SeftaExpandableCard *>(QStringLiteral("teacherCard"));
}

#include "moc_teachers_info_page.cpp"
