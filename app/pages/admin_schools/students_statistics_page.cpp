/*
 * Loads the schools with their student counts and draws them as a total box above one card per
 * school. The constructor builds an empty column inside a state view and starts the load, which
 * hands that view a piece of work. The work gathers the figures in a local value and, if the page
 * still exists, stores them in it and redraws the column. Drawing reads the stored figures alone,
 * so they have to be set first.
 */
#include "pages/admin_schools/students_statistics_page.h"

#include "style/sefta_look.h"

#include "pages/admin_schools/admin_schools_parts.h"
#include "pages/admin_schools/admin_schools_sources.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QVBoxLayout>

#include <exception>
#include <vector>

// The list is taken by value so that the coroutine's frame holds its own copy across the waits; a
// reference could dangle once the caller moves on.
QCoro::Task<QHash<QString, qint64>> StudentsStatistics::loadStats(QList<QJsonObject> schools)
{
    QHash<QString, qint64> counts;
    const AdminSchoolsSources &sources = AdminSchoolsSources::current();
    // The empty filter names no school, so the total is asked for rather than summed: it can
    // exceed the sum of the cards when a student's schoolId matches no listed school.
    const qint64 total = co_await sources.countStudents(QJsonObject());
    counts.insert(totalKey, total);
    // Every school's count is asked at once (each task runs up to its request before the next is made).
    std::vector<QCoro::Task<qint64>> pending;
    // Runs parallel to pending: the id at i belongs to the task at i, so both must be appended
    // together.
    QStringList ids;
    pending.reserve(size_t(schools.size()));
    for (const QJsonObject &school : std::as_const(schools)) {
        const QString id = SchoolRecord::id(school);
        ids << id;
        pending.push_back(sources.countStudents(QJsonObject{{QStringLiteral("schoolId"), id}}));
    }
    // Every request is waited for, even after one failed, so none is left running; the first failure fails the load.
    std::exception_ptr failure;
    for (size_t i = 0; i < pending.size(); ++i) {
        try {
            const qint64 count = co_await std::move(pending[i]);
            counts.insert(ids.at(qsizetype(i)), count);
        } catch (...) {
            // First means first in list order, not in time: if the second and fourth of five fail,
            // the second's exception is kept, the fifth is still awaited, and the counts gathered
            // are dropped.
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return counts;
}

QCoro::Task<StudentsStatistics> StudentsStatistics::load()
{
    StudentsStatistics stats;
    stats.schools = co_await AdminSchoolsSources::current().allSchools();
    stats.counts = co_await loadStats(stats.schools);
    co_return stats;
}

StudentsStatisticsPage::StudentsStatisticsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("studentsStatisticsPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(12);
    m_state = new SeftaStateView(content);
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);
    // Comes last because the coroutine starts at once and uses m_state; dropping the returned task
    // does not stop it.
    loadStatistics();
}

QCoro::Task<> StudentsStatisticsPage::loadStatistics()
{
    // Turns null if the page is destroyed during the wait; the work then ends without touching
    // m_stats or the column.
    QPointer<StudentsStatisticsPage> self(this);
    SeftaStateView::Work work = [this, self]() -> QCoro::Task<> {
        StudentsStatistics stats = co_await StudentsStatistics::load();
        if (!self)
            co_return;
        m_stats = stats;
        renderContent();
    };
    co_await m_state->load(std::move(work), QStringLiteral("تعذر تحميل الإحصائيات: "));
}

void StudentsStatisticsPage::renderContent()
{
    // m_parts holds the top-level widgets of the last drawing; their children go with them.
    for (QWidget *w : std::as_const(m_parts))
        w->deleteLater();
    m_parts.clear();
    // Keeps digits and grouping the same whatever the system locale: 1234 is shown as 1,234.
    const QLocale english(QLocale::English);

    auto *summary = new QFrame;
    summary->setObjectName(QStringLiteral("totalBox"));
    const SeftaStatusColors green = SeftaTheme::status(SeftaStatus::Success);
    // QLabel derives from QFrame, so the ground's rule names the box by its object name; a plain
    // QFrame rule would paint the labels inside as well.
    SeftaLook::set(summary, SeftaSheet()
        .rule(QStringLiteral("QFrame#totalBox"), SeftaBox().ground(green.color).radius(SeftaRadius::card))
        .rule(QStringLiteral("QLabel"), SeftaBox().ink(green.onColor)));
    auto *summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(20, 18, 20, 18);
    summaryRow->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::People, 40, green.onColor));
    summaryRow->addWidget(icon);
    summaryRow->addWidget(AdminSchoolsParts::text(QStringLiteral("إجمالي الطلاب"), SeftaTextSize::emphasis, true), 1);
    QLabel *total = AdminSchoolsParts::text(english.toString(m_stats.total()), SeftaTextSize::headCount, true);
    total->setObjectName(QStringLiteral("total"));
    total->setWordWrap(false);
    summaryRow->addWidget(total);
    m_column->addWidget(summary);
    m_parts << summary;

    QLabel *heading = AdminSchoolsParts::text(QStringLiteral("الطلاب حسب المدرسة"), SeftaTextSize::emphasis, true);
    m_column->addWidget(heading);
    m_parts << heading;

    if (m_stats.schools.isEmpty()) {
        auto *empty = new SeftaStateView;
        empty->setObjectName(QStringLiteral("emptySchools"));
        empty->showEmpty(QStringLiteral("لا توجد بيانات") + QLatin1Char('\n') + QStringLiteral("أضف المدارس والطلاب أولاً"),
                         SeftaIcon::Insights);
        m_column->addWidget(empty);
        m_parts << empty;
        return;
    }
    for (const QJsonObject &school : std::as_const(m_stats.schools)) {
        const QString id = SchoolRecord::id(school);
        QHBoxLayout *row = nullptr;
        QFrame *card = AdminSchoolsParts::card(&row);
        card->setObjectName(QStringLiteral("school:") + id);
        row->addWidget(AdminSchoolsParts::avatar({}, SeftaIcon::School, 40));
        const QString name = SchoolRecord::text(school, SchoolField::name);
        row->addWidget(AdminSchoolsParts::text(name.isEmpty() ? SchoolRecord::defaultLabel() : name, SeftaTextSize::title, true), 1);
        QLabel *count = AdminSchoolsParts::text(english.toString(m_stats.countOf(id)), SeftaTextSize::headline, true);
        count->setObjectName(QStringLiteral("count"));
        count->setWordWrap(false);
        row->addWidget(count);
        m_column->addWidget(card);
        m_parts << card;
    }
}

#include "moc_students_statistics_page.cpp"
