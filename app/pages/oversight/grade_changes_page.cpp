/*
 * Shows the log of mark changes and keeps the count of unseen ones for a badge elsewhere. The page
 * follows the newest records, redraws them on each delivery and then, from the event loop, marks
 * the drawn rows as read on the server and in the local preferences. The badge asks for a count
 * since the viewer's stored last-seen time and passes it to a callback when it differs. The two
 * never call each other: they meet in the last-seen time kept in the preferences, whose revision
 * signal makes the badge read it again and ask anew.
 */
#include "pages/oversight/grade_changes_page.h"

#include "core/sefta_error.h"
#include "platform/preferences_store.h"
#include "services/backend/backend_client.h"
#include "services/documents/live_answer.h"
#include "services/documents/sefta_document_store.h"
#include "services/oversight/grade_change_audit.h"
#include "shell/routes/results_routes.h"
#include "shell/sefta_routes.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_show_more.h"
#include "widgets/common/sefta_state_view.h"

#include <algorithm>

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Trims the ids and drops blanks and repeats, keeping the first occurrence: " a ", "b", "a" gives
// "a", "b". Page and badge both start from this list, so later code only has to test whether it is
// empty.
QStringList cleanIds(const QStringList &ids)
{
    QStringList out;
    for (const QString &id : ids)
        if (const QString t = id.trimmed(); !t.isEmpty() && !out.contains(t))
            out << t;
    return out;
}

// Builds the source used when the badge is given none. The inner closure can be called again for a
// new answer, so it holds its own copies of the ids and the time instead of references to the
// caller's.
MonitorGradeChangesBadge::CountSource defaultCount()
{
    // The server counts the changes of the schools the caller supervises and leaves their records where they are.
    return [](QStringList schoolIds, QDateTime since) {
        return SeftaLiveAnswer::follow(QStringLiteral("grade_change_logs"), [schoolIds, since]() -> QCoro::Task<QJsonValue> {
            QJsonObject params;
            params.insert(QStringLiteral("p_school_ids"), QJsonArray::fromStringList(schoolIds));
            // Converted to UTC first, since Qt writes a local time without its offset and the
            // server could not tell the zone. 12:00:00.250 at +03:00 is sent as 09:00:00.250Z.
            params.insert(QStringLiteral("p_since"), since.toUTC().toString(Qt::ISODateWithMs));
            const QJsonValue answer = co_await SeftaBackend::client().rpc(QStringLiteral("sefta_grade_changes_unseen_v1"), params);
            co_return answer;
        });
    };
}

} // namespace

MonitorGradeChangesPage::MonitorGradeChangesPage(QStringList schoolIds, QString viewerId, bool canEditMarks,
                                                 RecordsSource records, QWidget *parent)
    : QWidget(parent), m_schoolIds(cleanIds(schoolIds)), m_viewerId(std::move(viewerId)), m_canEditMarks(canEditMarks)
{
    setObjectName(QStringLiteral("MonitorGradeChangesPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_records = records ? std::move(records) : [](QStringList schoolIds, int limit) {
        return SeftaLiveAnswer::newest(QStringLiteral("grade_change_logs"), schoolIds, limit);
    };
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    // The action is present for every viewer; without the right to edit, only its wording and the
    // mode it opens change.
    m_edit = frame.appBar->addEndAction(SeftaIcon::Edit,
                                        m_canEditMarks ? QStringLiteral("تعديل درجات الطلاب") : QStringLiteral("عرض درجات الطلاب"),
                                        QStringLiteral("editMarks"));
    // With no schools the editor would have nothing to open, so the action stays visible but
    // disabled.
    m_edit->setEnabled(!m_schoolIds.isEmpty());
    connect(m_edit, &QToolButton::clicked, this, [this] {
        // The second argument is the view-only flag, hence the negation: a viewer who may edit
        // passes false.
        SeftaRoutes::open(this, SeftaResultRoutes::committeeMarksEditor, {m_schoolIds, !m_canEditMarks});
    });
    seftaCentredStateContent(frame, this, &m_state, &m_column);
    // Draws the empty state and leaves the subscription unset, so the source is never called with
    // an empty list.
    if (m_schoolIds.isEmpty()) {
        show({});
        return;
    }
    // The request closure reads `m_limit` when it is called, so a repeated request asks for as
    // many records as the list has grown to.
    m_subscription = seftaFollowLive(
        m_state, this, [&] { return m_records(m_schoolIds, m_limit); }, [this](const QList<QJsonObject> &rows) { show(rows); },
        errorPrefix);
}

void MonitorGradeChangesPage::showMore()
{
    if (!m_more || !m_records)
        return;
    // Grows the total and reads again from the newest change: after two presses the limit is 300,
    // not a third page of 100.
    m_limit += kPageRecords;
    seftaReadLonger(m_subscription, m_more, m_state, this, [&] { return m_records(m_schoolIds, m_limit); },
                    [this](const QList<QJsonObject> &rows) { show(rows); }, errorPrefix);
}

// Redraws the list from one delivery and queues the marking. The queued call gets its own copy of
// the rows, so a newer delivery cannot change what it marks, and it is dropped if the page is
// destroyed first.
void MonitorGradeChangesPage::show(const QList<QJsonObject> &records)
{
    m_rows = GradeChangeAudit::changesOf(records, m_schoolIds);
    // Dropped before the column that holds the button is cleared; it stays null unless this read
    // turns out to be full. The test further down counts the raw records, not the rows kept: 100
    // records giving 97 rows still offer more, while 99 records do not.
    m_more = nullptr;
    // Once the list is drawn, what it shows counts as read.
    QTimer::singleShot(0, this, [this, rows = m_rows] { markVisibleAsRead(rows); });
    if (m_rows.isEmpty()) {
        m_state->showEmpty(emptyText, SeftaIcon::Info);
        return;
    }
    seftaClearLayout(m_column);
    QWidget *host = m_column->parentWidget();
    const QString muted = SeftaTheme::css(SeftaTheme::colorScheme().onSurfaceVariant);
    for (const QJsonObject &row : std::as_const(m_rows)) {
        const GradeChangeAudit::CardText text = GradeChangeAudit::cardText(row);
        QVBoxLayout *column = nullptr;
        QWidget *card = seftaCard(host, &column, QStringLiteral("gradeChange"));
        auto *top = new QHBoxLayout;
        top->setSpacing(10);
        // A deletion takes the danger colour and any other change the info colour; the icon below
        // follows the same flag.
        const SeftaStatus status = text.deletion ? SeftaStatus::Danger : SeftaStatus::Info;
        top->addWidget(new SeftaIconBadge(text.deletion ? SeftaIcon::Delete : SeftaIcon::Edit,
                                          SeftaTheme::status(status).color, 38, card));
        QLabel *student = seftaTextLabel(text.title, card, SeftaTextSize::heading, QFont::Bold);
        student->setObjectName(QStringLiteral("studentName"));
        top->addWidget(student, 1);
        column->addLayout(top);
        QLabel *lines = seftaTextLabel(text.lines.join(QLatin1Char('\n')), card, SeftaTextSize::body, QFont::Normal, muted);
        lines->setObjectName(QStringLiteral("changeLines"));
        column->addWidget(lines);
        m_column->addWidget(card);
    }
    // A full read may have older changes behind it.
    if (records.size() >= m_limit) {
        m_more = seftaShowMoreButton(host, [this] { showMore(); });
        m_column->addWidget(m_more);
    }
    m_state->showContent();
}

// Marks the drawn rows in two places: the last-seen time at once, then the server's read marks in
// a detached task. One run is allowed at a time, so a call during a run returns immediately, as
// does one without a viewer or rows.
void MonitorGradeChangesPage::markVisibleAsRead(const QList<QJsonObject> &rows)
{
    if (m_marking || m_viewerId.isEmpty() || rows.isEmpty())
        return;
    // Leaves out the ids this page has already sent, so redrawing the same list starts no new
    // write.
    const QList<QJsonObject> toMark = GradeChangeAudit::rowsToMark(rows, m_viewerId, m_markedIds);
    if (toMark.isEmpty())
        return;
    // Set before the task starts and cleared at its end on success and failure alike; otherwise
    // one failed write would block all later marking.
    m_marking = true;
    QStringList ids;
    for (const QJsonObject &row : toMark) {
        const QString id = row.value(QLatin1String("_documentId")).toString();
        // Remembered before the write is known to succeed, so a failed row is not sent again on
        // each redraw while this page is open.
        m_markedIds.insert(id);
        ids << id;
    }
    try {
        // Given all the drawn rows, not just those still to be marked on the server.
        GradeChangeAudit::saveLastSeen(SeftaBackend::preferences(), m_viewerId, rows);
    } catch (...) {
        // No preferences store (the backend is not set up): the badges keep their count.
    }
    // The write may outlast the page, so the task carries copies of the ids and viewer and reaches
    // the page only through this guarded pointer.
    QPointer<MonitorGradeChangesPage> self(this);
    auto run = [self, ids, viewer = m_viewerId]() -> QCoro::Task<> {
        try {
            co_await GradeChangeAudit::markRead(ids, viewer);
        } catch (...) {
            // Reading is recorded quietly: the rows are tried again the next time the page is opened.
            qDebug().noquote() << "Grade change read marking error:" << seftaErrorMessage(std::current_exception());
        }
        if (self) {
            // Cleared before the signal, so a slot that looks at marking() already sees the run as
            // ended.
            self->m_marking = false;
            emit self->markingDone();
        }
    };
    // The task runs by itself (it catches everything); the closure lives in the task's frame.
    [](auto work) -> QCoro::Task<> { co_await work(); }(std::move(run));
}

MonitorGradeChangesBadge::MonitorGradeChangesBadge(QStringList schoolIds, QString viewerId, std::function<void(int)> onCount,
                                                   CountSource source, QWidget *parent)
    : QWidget(parent), m_schoolIds(cleanIds(schoolIds)), m_viewerId(std::move(viewerId)), m_onCount(std::move(onCount)),
      m_source(source ? std::move(source) : defaultCount()), m_lastSeen(GradeChangeAudit::epoch())
{
    setObjectName(QStringLiteral("MonitorGradeChangesBadge"));
    hide();
    // Must come before follow(), which sends `m_lastSeen` as the start of the count; until then it
    // is the epoch.
    reloadSeen();
    // Suppose 3 changes are unseen, the newest from 10:05. A marker moved to 10:05 or later
    // reports 0 without waiting for the server; one moved to 10:02 leaves 3 standing until the new
    // answer comes. Both then follow again from the new time.
    connect(&GradeChangeSeenRevision::instance(), &GradeChangeSeenRevision::changed, this, [this] {
        const QDateTime before = m_lastSeen;
        reloadSeen();
        // The signal may come without this viewer's time having moved, and a new subscription
        // would then only repeat the same question.
        if (m_lastSeen == before)
            return;
        // Every change counted is at most as new as the newest one: a marker past it leaves none unseen.
        if (m_newestUnseen.isValid() && m_lastSeen.toUTC() >= m_newestUnseen)
            report(0);
        follow();
    });
    // The count starts at -1, so this 0 differs from it and the callback gets a first value before
    // any answer.
    report(0);
    follow();
}

void MonitorGradeChangesBadge::follow()
{
    // The old subscription counts from the previous last-seen time; left running, its late answer
    // could overwrite the newer count.
    m_subscription.cancel();
    if (m_schoolIds.isEmpty())
        return;
    try {
        m_subscription = m_source(m_schoolIds, m_lastSeen).listen(
            this,
            [this](const QJsonValue &answer) {
                // An answer that is not an object becomes an empty one, which leads to a count of
                // 0 below.
                const QJsonObject o = answer.toObject();
                m_newestUnseen = GradeChangeAudit::auditDate(o.value(QLatin1String("newest"))).toUTC();
                // The epoch here stands for no usable date. Kept as it is, any last-seen time
                // would be at or past it, and the next marker move would report 0 even with
                // changes still unseen.
                if (m_newestUnseen == GradeChangeAudit::epoch().toUTC())
                    m_newestUnseen = QDateTime();
                // A missing or non-numeric count reads as 0 and a negative one is raised to 0.
                report(std::max(0, o.value(QLatin1String("count")).toInt()));
            },
            [this](const std::exception_ptr &e) {
                qDebug().noquote() << "Grade change badge error:" << seftaErrorMessage(e);
                // The date belongs to the last good answer, so it is dropped together with the
                // count.
                m_newestUnseen = QDateTime();
                report(0);
            });
    } catch (...) {
        qDebug().noquote() << "Grade change badge error:" << seftaErrorMessage(std::current_exception());
    }
}

void MonitorGradeChangesBadge::reloadSeen()
{
    try {
        m_lastSeen = GradeChangeAudit::loadLastSeen(SeftaBackend::preferences(), m_viewerId);
    } catch (...) {
        // Without a readable store the viewer counts as having seen nothing, so the count starts
        // from the epoch.
        m_lastSeen = GradeChangeAudit::epoch();
    }
}

void MonitorGradeChangesBadge::report(int count)
{
    // Live answers often repeat the same number; the callback runs only when it differs from the
    // last one reported.
    if (count == m_count)
        return;
    // Stored before the callback, so that code reading count() from inside it gets the new number.
    m_count = count;
    if (m_onCount)
        m_onCount(count);
}

#include "moc_grade_changes_page.cpp"
