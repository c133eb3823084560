/*
 * Shows lesson rows page by page, with a subject filter, a refresh button and a button for older
 * rows. `reset()` builds a new pager from the settings and the chosen subjects, then `load()`
 * awaits one page, `appendRows()` turns it into widgets and `render()` sets the controls from the
 * loading flag, the error, the rows and the pager. A generation number ties a load to the reset
 * before it, so an answer that comes after a newer reset is dropped.
 */
#include "widgets/lessons/lesson_feed_view.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/lessons/lesson_feed_pager.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString jsonOf(const QJsonValue &v) { return QString::fromUtf8(json::encode(v)); }

// Joins the filter settings into one comparable text. `reloadToken` is left out, so a new token
// alone reloads the feed without counting as a change of filters.
QString settingsKey(const LessonFeedView::Settings &s)
{
    return jsonOf(s.equals) + jsonOf(QJsonArray::fromStringList(s.orFilters)) + jsonOf(QJsonArray::fromStringList(s.collectionPaths));
}

} // namespace

LessonFeedView::LessonFeedView(Settings settings, QStringList subjectNames, ItemBuilder itemBuilder, QWidget *parent)
    : QWidget(parent), m_settings(std::move(settings)), m_subjectNames(std::move(subjectNames)), m_builder(std::move(itemBuilder))
{
    setObjectName(QStringLiteral("lessonFeed"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *bar = new QHBoxLayout;
    m_filter = new QPushButton(SeftaIcons::icon(SeftaIcon::Tune, scheme.primary), QStringLiteral("فلتر المواد"), this);
    m_filter->setObjectName(QStringLiteral("subjectFilter"));
    m_filter->setProperty("seftaVariant", QStringLiteral("outlined"));
    bar->addWidget(m_filter);
    bar->addStretch(1);
    m_refresh = new QPushButton(SeftaIcons::icon(SeftaIcon::Refresh, scheme.primary), QString(), this);
    m_refresh->setObjectName(QStringLiteral("refresh"));
    m_refresh->setToolTip(QStringLiteral("تحديث"));
    m_refresh->setProperty("seftaVariant", QStringLiteral("text"));
    bar->addWidget(m_refresh);
    column->addLayout(bar);

    m_items = new QVBoxLayout;
    m_items->setSpacing(12);
    column->addLayout(m_items);
    m_errorLabel = seftaTextLabel(QString(), this, SeftaTextSize::text, QFont::Normal, SeftaTheme::css(SeftaTheme::danger()));
    m_errorLabel->setObjectName(QStringLiteral("feedError"));
    column->addWidget(m_errorLabel);
    auto *spinner = new LessonLoadingBar(this);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumHeight(4);
    spinner->setObjectName(QStringLiteral("feedLoading"));
    m_spinner = spinner;
    column->addWidget(spinner);
    m_emptyLabel = seftaTextLabel(QStringLiteral("لا توجد تحاضير لهذه المادة حالياً"), this, SeftaTextSize::field, QFont::DemiBold);
    m_emptyLabel->setObjectName(QStringLiteral("feedEmpty"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    column->addWidget(m_emptyLabel);
    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("loadMore"));
    m_more->setProperty("seftaVariant", QStringLiteral("outlined"));
    column->addWidget(m_more);

    connect(m_filter, &QPushButton::clicked, this, [this] { chooseSubjects(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { reset(); });
    connect(m_more, &QPushButton::clicked, this, [this] { load(); });
    // Must come last: a QCoro task runs at once up to its first suspension, so `render()` already
    // touches the widgets made above before this call returns.
    startOver();
}

LessonFeedView::~LessonFeedView() = default;

QStringList LessonFeedView::selectedSubjects() const
{
    // A `QSet` has no stable order; sorting gives the same selection the same list each time it
    // goes into the pager's filter.
    QStringList out(m_selected.begin(), m_selected.end());
    std::sort(out.begin(), out.end());
    return out;
}

void LessonFeedView::setSelectedSubjects(const QStringList &subjects)
{
    m_selected = QSet<QString>(subjects.begin(), subjects.end());
    startOver();
}

void LessonFeedView::setSettings(Settings settings)
{
    // Both comparisons need the old settings, so they come before the move. With equal filters and
    // a changed token, the rows are fetched anew but the subject selection stays; with other
    // filters the selection is dropped too.
    const bool otherFilters = settingsKey(settings) != settingsKey(m_settings);
    const bool reload = settings.reloadToken != m_settings.reloadToken;
    m_settings = std::move(settings);
    if (otherFilters)
        m_selected.clear();
    if (otherFilters || reload)
        startOver();
}

// Lets plain functions such as the constructor start a reset without awaiting it; the coroutine
// runs on after its task object is dropped.
void LessonFeedView::startOver() { reset(); }

QCoro::Task<> LessonFeedView::reset()
{
    // Outdates a load still in flight. One begun at generation 4 finds 5 when it resumes and
    // leaves without touching the new list.
    ++m_generation;
    m_rows.clear();
    seftaClearLayout(m_items);
    // Works on a copy, so the subject group never gets into `m_settings` and can't disturb the
    // comparison in `setSettings()`. With no subject selected no group is added, which means all
    // subjects.
    QStringList filters = m_settings.orFilters;
    if (!m_selected.isEmpty())
        filters.append(LessonFeedPager::subjectGroup(selectedSubjects()));
    m_pager = std::make_shared<LessonFeedPager>(m_settings.equals, filters, m_settings.collectionPaths);
    // An outdated load returns without clearing this flag; left set, it would make the `load()`
    // below return at once.
    m_loading = false;
    m_error.clear();
    // No member may be used after this await, since the view can be destroyed while the page is
    // loading.
    co_await load();
}

QCoro::Task<> LessonFeedView::load()
{
    // Allows one request at a time per pager, so a second click while loading does nothing.
    if (m_loading)
        co_return;
    // These three locals outlive the wait: `self` turns null if the view is destroyed,
    // `generation` remembers which reset this load belongs to, and the shared `pager` stays alive
    // even when a reset replaces `m_pager`.
    QPointer<LessonFeedView> self(this);
    const int generation = m_generation;
    std::shared_ptr<LessonFeedPager> pager = m_pager;
    m_loading = true;
    render();
    QList<QJsonObject> rows;
    QString error;
    bool failed = false;
    try {
        rows = co_await pager->next();
    } catch (const std::exception &e) {
        failed = true;
        error = QString::fromUtf8(e.what());
    }
    // Checked before any member is used, for success and failure alike. `m_loading` is left alone
    // here because it may now belong to a newer load.
    if (!self || self->m_generation != generation)
        co_return;
    if (failed) {
        // Rows of earlier pages stay on screen; the error turns the lower button into a retry,
        // which calls `load()` on the same pager.
        m_error = error;
    } else {
        m_error.clear();
        appendRows(rows);
    }
    m_loading = false;
    render();
}

void LessonFeedView::appendRows(const QList<QJsonObject> &rows)
{
    for (const QJsonObject &row : rows) {
        // The row is kept even when the builder gives no widget, because `m_rows` also decides the
        // empty notice and supplies subject names to the filter dialog.
        m_rows.append(row);
        if (QWidget *item = m_builder ? m_builder(row) : nullptr) {
            item->setParent(this);
            m_items->addWidget(item);
        }
    }
}

void LessonFeedView::render()
{
    m_filter->setText(m_selected.isEmpty() ? QStringLiteral("فلتر المواد")
                                           : QStringLiteral("المواد المختارة: ") + QString::number(m_selected.size()));
    m_refresh->setEnabled(!m_loading);
    m_errorLabel->setText(m_error.isEmpty() ? QString() : QStringLiteral("تعذر التحميل: ") + m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
    m_spinner->setVisible(m_loading);
    m_emptyLabel->setVisible(!m_loading && m_rows.isEmpty() && m_error.isEmpty());
    // An error shows the button even if the pager reports nothing more, so that a failed load can
    // be repeated.
    const bool more = !m_loading && ((m_pager && m_pager->hasMore()) || !m_error.isEmpty());
    m_more->setVisible(more);
    m_more->setText(m_error.isEmpty() ? QStringLiteral("تحميل 10 تحاضير أقدم") : QStringLiteral("إعادة المحاولة"));
}

// Merges the given names with those found in the rows loaded so far, without blanks or duplicates,
// so the choice can grow as older pages arrive.
QStringList LessonFeedView::offeredSubjects() const
{
    QStringList out;
    auto add = [&out](const QString &s) {
        if (!s.isEmpty() && !out.contains(s))
            out.append(s);
    };
    for (const QString &s : m_subjectNames)
        add(s);
    // The presence of `subject` decides, not its content: if its text is empty, `subjectName` is
    // not tried and the row adds nothing.
    for (const QJsonObject &row : m_rows)
        add(json::text(row.contains(QStringLiteral("subject")) ? row.value(QStringLiteral("subject")) : row.value(QStringLiteral("subjectName"))));
    std::sort(out.begin(), out.end());
    return out;
}

QCoro::Task<> LessonFeedView::chooseSubjects()
{
    QPointer<LessonFeedView> self(this);
    auto *card = new SeftaDialogCard(QStringLiteral("اختيار المواد"));
    card->setObjectName(QStringLiteral("subjectDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    QList<QCheckBox *> boxes;
    for (const QString &s : offeredSubjects()) {
        auto *box = new QCheckBox(s, card);
        box->setChecked(m_selected.contains(s));
        card->body()->addWidget(box);
        boxes.append(box);
    }
    QPushButton *all = card->addButton(QStringLiteral("كل المواد"), QStringLiteral("text"));
    all->setObjectName(QStringLiteral("allSubjects"));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *apply = card->addButton(QStringLiteral("تطبيق"), QStringLiteral("filled"));
    apply->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    // Only clears the ticks; the dialog stays open and the feed changes once the choice is
    // applied.
    connect(all, &QPushButton::clicked, card, [boxes] {
        for (QCheckBox *b : boxes)
            b->setChecked(false);
    });
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(apply, &QPushButton::clicked, modal, [modal, boxes] {
        QStringList chosen;
        for (QCheckBox *b : boxes)
            if (b->isChecked())
                chosen.append(b->text());
        modal->done(chosen);
    });
    SeftaModal::open(this, modal);
    const QVariant answer = co_await modal->waitForResult();
    // Cancelling gives no valid answer and keeps the selection. Applying with no box ticked gives
    // an empty but valid list, which removes the subject filter.
    if (!self || !answer.isValid())
        co_return;
    setSelectedSubjects(answer.toStringList());
}

// Adds a centred column of at most 760 pixels to the frame and returns it for the page to fill.
// The 100 to 1 stretch gives the content nearly the full width until it reaches its maximum; in a
// row 1020 wide it stops at 760 and the sides share the other 260, about 130 each. The last
// stretch keeps short content at the top.
QVBoxLayout *lessonPageColumn(const SeftaPageFrame &frame, QWidget *page)
{
    auto *content = new QWidget(page);
    content->setMaximumWidth(760);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(content, 100);
    row->addStretch(1);
    frame.column->addLayout(row);
    frame.column->addStretch(1);
    return column;
}

// A range from 0 to 0 makes `QProgressBar` show a moving busy bar instead of a percentage.
LessonLoadingBar::LessonLoadingBar(QWidget *parent) : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    setFixedHeight(4);
}

#include "moc_lesson_feed_view.cpp"
