/*
 * Lists each school's teachers with their present, absent and recorded day counts, for reading
 * only. Opening the page and pressing the refresh button take the same path: refresh() hands
 * load() to the state view, load() waits for a new summary, and rebuild() replaces the rows. The
 * rows on screen and the text lines kept for shownLines() are filled side by side, so a change to
 * one has to be made to the other.
 */
#include "pages/staff_attendance/monitor_teacher_attendance_summary_page.h"

#include "style/sefta_look.h"

#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/brand/sefta_screen_background.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/home/sefta_home_app_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 960;

QLabel *textLabel(const QString &text, int size, QFont::Weight weight, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

// The number and its caption take the full colour, and the box behind them an 8 percent tint of
// it.
QWidget *statBox(const QString &label, int value, const QColor &colour, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("statBox"));
    QColor ground = colour;
    ground.setAlphaF(0.08);
    // Asks Qt to paint the style sheet background on this bare widget.
    box->setAttribute(Qt::WA_StyledBackground, true);
    // The rule selects the box by its object name, so the tint and the rounding do not spread to
    // the two labels inside.
    SeftaLook::set(box, SeftaSheet()
        .rule(QStringLiteral("#statBox"), SeftaBox().ground(ground).radius(SeftaRadius::tile)));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(2);
    QLabel *number = textLabel(QString::number(value), SeftaTextSize::notice, QFont::Bold, box);
    number->setAlignment(Qt::AlignCenter);
    SeftaLook::set(number, SeftaBox().ink(colour));
    QLabel *caption = textLabel(label, SeftaTextSize::caption, QFont::Bold, box);
    caption->setAlignment(Qt::AlignCenter);
    SeftaLook::set(caption, SeftaBox().ink(colour));
    column->addWidget(number);
    column->addWidget(caption);
    return box;
}

} // namespace

MonitorTeacherAttendanceSummaryPage::MonitorTeacherAttendanceSummaryPage(QStringList schoolIds, QWidget *parent)
    : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("MonitorTeacherAttendanceSummaryPage"));
    setLayoutDirection(Qt::RightToLeft);
    auto *bar = new SeftaHomeAppBar(title);
    m_refresh = bar->addAction(SeftaIcon::Refresh, QStringLiteral("تحديث"), QStringLiteral("refresh"));
    connect(m_refresh, &QToolButton::clicked, this, [this] { refresh(); });

    // Fills m_state and m_list through the pointers; refresh() uses m_state, so it has to come
    // after this.
    auto *scroll = seftaCentredStateList(kMaxWidth, 10, QMargins(16, 16, 16, 16), &m_state, &m_list);
    SeftaPageFrame::wrap(this, bar, new SeftaScreenBackground(scroll, 0.035, 0.94), SeftaPageFrame::Ground::Brand);
    refresh();
}

// A QCoro task starts running when it is called, so the constructor and the click handler can drop
// the returned task. Failures are left to the state view, which gets loadError as the text for
// them.
QCoro::Task<> MonitorTeacherAttendanceSummaryPage::refresh()
{
    QPointer<MonitorTeacherAttendanceSummaryPage> self(this);
    std::function<QCoro::Task<>()> work = [this]() { return load(); };
    co_await m_state->load(std::move(work), loadError);
}

QCoro::Task<> MonitorTeacherAttendanceSummaryPage::load()
{
    QPointer<MonitorTeacherAttendanceSummaryPage> self(this);
    // Takes the old rows out of sight while the new summary is read. They are deleted later, in
    // rebuild(), so m_rows still points to live widgets during the wait.
    for (QWidget *w : std::as_const(m_rows))
        w->hide();
    const MonitorTeacherSummary summary = co_await MonitorTeacherSummary::load(m_schoolIds);
    // The page may have been closed during the read; m_summary and the rows are gone then.
    if (!self)
        co_return;
    m_summary = summary;
    rebuild();
}

// Builds the list from m_summary alone, in the order notice, then for each school its heading
// followed by its teachers or one card saying there are no records.
void MonitorTeacherAttendanceSummaryPage::rebuild()
{
    for (QWidget *w : std::as_const(m_rows))
        delete w;
    m_rows.clear();
    m_lines.clear();
    // The new rows need the widget that carries the layout as their parent.
    QWidget *host = m_list->parentWidget();
    int at = 0;
    // Each widget goes through here, which keeps the rows in call order from the top and records
    // them for the next hide and delete.
    auto add = [&](QWidget *w) {
        m_list->insertWidget(at++, w);
        m_rows << w;
    };

    auto *noticeBody = new QWidget;
    auto *noticeRow = new QHBoxLayout(noticeBody);
    noticeRow->setContentsMargins(0, 0, 0, 0);
    noticeRow->setSpacing(12);
    noticeRow->addWidget(new SeftaIconBadge(SeftaIcon::Checklist, QColor::fromRgba(SeftaTheme::seed), 44, noticeBody), 0, Qt::AlignTop);
    noticeRow->addWidget(textLabel(notice, SeftaTextSize::text, QFont::Bold, noticeBody), 1);
    auto *noticeCard = new SeftaWatermarkCard(noticeBody, QMargins(16, 14, 16, 14), QColor::fromRgba(SeftaTone::white), std::nullopt, 18, {}, host);
    noticeCard->setObjectName(QStringLiteral("readOnlyNotice"));
    add(noticeCard);
    m_lines << notice;

    for (const QString &schoolId : std::as_const(m_summary.schoolIds)) {
        const QString name = m_summary.schoolName(schoolId);
        QLabel *heading = textLabel(name, SeftaTextSize::figure, QFont::Bold, host);
        heading->setObjectName(QStringLiteral("schoolHeading"));
        add(heading);
        m_lines << name;
        // A school without an entry in stats yields an empty list here, so it still gets its
        // heading and the no-records card.
        const QList<StaffTeacherStats> teachers = m_summary.stats.value(schoolId);
        if (teachers.isEmpty()) {
            auto *card = new SeftaWatermarkCard(textLabel(noRecords, SeftaTextSize::text, QFont::Normal, nullptr), QMargins(16, 12, 16, 12),
                                                QColor::fromRgba(SeftaTone::white), std::nullopt, 18, {}, host);
            card->setObjectName(QStringLiteral("noRecords"));
            add(card);
            m_lines << noRecords;
            continue;
        }
        for (const StaffTeacherStats &t : teachers) {
            auto *body = new QWidget;
            auto *column = new QVBoxLayout(body);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(8);
            auto *top = new QHBoxLayout;
            auto *avatar = new QLabel(body);
            avatar->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 24, SeftaTheme::colorScheme().onSurfaceVariant));
            top->addWidget(avatar, 0, Qt::AlignTop);
            top->addWidget(textLabel(t.name, SeftaTextSize::title, QFont::Bold, body), 1);
            column->addLayout(top);
            auto *boxes = new QHBoxLayout;
            boxes->setSpacing(8);
            boxes->addWidget(statBox(QStringLiteral("حاضر"), t.present, SeftaTheme::success(), body), 1);
            boxes->addWidget(statBox(QStringLiteral("غائب"), t.absent, SeftaTheme::danger(), body), 1);
            // The third box shows recorded days; leave has no box of its own on this page.
            boxes->addWidget(statBox(QStringLiteral("أيام مسجلة"), t.recorded(), SeftaTheme::info(), body), 1);
            column->addLayout(boxes);
            auto *card = new SeftaWatermarkCard(body, QMargins(16, 12, 16, 12), QColor::fromRgba(SeftaTone::white), std::nullopt, 18, {}, host);
            card->setObjectName(QStringLiteral("teacherCard"));
            add(card);
            // With 12 present, 3 absent and 15 from recorded(), the line reads "name: 12/3/15".
            m_lines << QStringLiteral("%1: %2/%3/%4").arg(t.name).arg(t.present).arg(t.absent).arg(t.recorded());
        }
    }
}

QStringList MonitorTeacherAttendanceSummaryPage::shownLines() const
{
    return m_lines;
}

#include "moc_monitor_teacher_attendance_summary_page.cpp"
