/*
 * Shows one school's teacher attendance in two segments, the embedded daily register and a log of
 * totals. Switching deletes the open segment and builds the other from the school id, so nothing
 * loaded in one carries over. The log reads the teachers once and then listens to the school's
 * records; each delivery recounts the totals against that teacher list and rebuilds the cards from
 * them.
 */
#include "pages/staff_attendance/manager_teacher_attendance_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 960;

QLabel *textLabel(const QString &text, int size, QFont::Weight weight, const QString &name, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

// The text takes the full colour and the ground a 12 percent tint of the same colour, so one
// argument sets both.
QLabel *chip(SeftaIcon, const QString &text, const QColor &colour, QWidget *parent)
{
    QLabel *l = textLabel(text, SeftaTextSize::body, QFont::Bold, QStringLiteral("badge"), parent);
    // textLabel turns wrapping on; a badge has to stay on one line.
    l->setWordWrap(false);
    QColor ground = colour;
    ground.setAlphaF(0.12);
    SeftaLook::set(l, SeftaBox().ink(colour).ground(ground).radius(SeftaRadius::chip).padding(3, 10));
    return l;
}

} // namespace

// Scans the entries once per teacher, so the result keeps the teachers' order and has a row of
// zeros where no record matches. Entries whose teacherId is not in the list are dropped. Three
// entries of one teacher, two present and one absent, give 2, 1 and 0 with a total() of 3; an
// entry with none of the three statuses adds to no count.
QList<StaffTeacherTotals> StaffTeacherTotals::of(const QList<StaffTeacher> &teachers, const QList<SeftaTeacherAttendanceEntry> &entries)
{
    QList<StaffTeacherTotals> out;
    for (const StaffTeacher &t : teachers) {
        StaffTeacherTotals totals{t, 0, 0, 0};
        for (const SeftaTeacherAttendanceEntry &e : entries) {
            if (e.teacherId != t.id)
                continue;
            totals.present += e.isPresent() ? 1 : 0;
            totals.absent += e.isAbsent() ? 1 : 0;
            totals.leave += e.isLeave() ? 1 : 0;
        }
        out << totals;
    }
    return out;
}

ManagerTeacherAttendanceLog::ManagerTeacherAttendanceLog(QString schoolId, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId))
{
    setObjectName(QStringLiteral("managerTeacherAttendanceLog"));
    // Fills m_state and m_cards through the pointers, so it has to run before the load below uses
    // m_state.
    auto *scroll = seftaCentredStateList(kMaxWidth, 8, QMargins(16, 12, 16, 16), &m_state, &m_cards, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    // The teachers are read once per visit of the segment; the records follow live.
    m_state->load([this]() { return load(); }, teachersError);
}

QCoro::Task<> ManagerTeacherAttendanceLog::load()
{
    QPointer<ManagerTeacherAttendanceLog> self(this);
    const QList<StaffSchoolTeacher> accounts = co_await StaffTeachersService::schoolTeachers(m_schoolId);
    // The log may be deleted while the teachers are being read, for instance by a switch of
    // segment; after that no member may be touched.
    if (!self)
        co_return;
    m_teachers = StaffTeachersService::summaryTeachers(accounts);
    // With no teachers there is nothing to count, so the records are not subscribed to.
    if (m_teachers.isEmpty()) {
        m_state->showEmpty(noTeachers, SeftaIcon::People);
        co_return;
    }
    // Lays out cards with zero counts before the first delivery, so m_totals already has its row
    // for each teacher.
    show({});
    // Ends an earlier subscription first, so that a repeated load does not leave two of them
    // rebuilding the cards.
    m_records.cancel();
    m_records = SeftaTeacherAttendanceService::watchSchool(m_schoolId).listen(
        this,
        [this](const QList<SeftaTeacherAttendanceEntry> &entries) {
            show(entries);
            // Runs on each delivery, so records that arrive after an error bring the list back
            // into view.
            m_state->showContent();
        },
        [this](const std::exception_ptr &e) { m_state->showError(recordsError + seftaErrorMessage(e)); });
}

// Expects the full set of records and not just the changes, because the counts start again from
// zero on each call.
void ManagerTeacherAttendanceLog::show(const QList<SeftaTeacherAttendanceEntry> &entries)
{
    m_totals = StaffTeacherTotals::of(m_teachers, entries);
    // Deleting at once, and not with deleteLater, takes the old cards out of the layout before the
    // new ones go in from position 0.
    for (QWidget *w : std::as_const(m_cardWidgets))
        delete w;
    m_cardWidgets.clear();
    QWidget *host = m_cards->parentWidget();
    int at = 0;
    for (const StaffTeacherTotals &t : std::as_const(m_totals)) {
        auto *body = new QWidget;
        auto *column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(6);
        auto *top = new QHBoxLayout;
        auto *icon = new QLabel(body);
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 22, SeftaTheme::colorScheme().onSurfaceVariant));
        top->addWidget(icon, 0, Qt::AlignTop);
        auto *names = new QVBoxLayout;
        names->addWidget(textLabel(t.teacher.name, SeftaTextSize::title, QFont::Bold, QStringLiteral("teacherName"), body));
        // With 18 present, 2 absent and 1 leave the number shown is 21.
        names->addWidget(textLabel(QStringLiteral("المحدد: ") + QString::number(t.total()) + QStringLiteral(" يوم"), SeftaTextSize::body,
                                   QFont::Normal, QStringLiteral("total"), body));
        top->addLayout(names, 1);
        column->addLayout(top);
        auto *chips = new QHBoxLayout;
        chips->setSpacing(6);
        chips->addWidget(chip(SeftaIcon::Check, QString::number(t.present) + QStringLiteral(" حاضر"), SeftaTheme::success(), body));
        chips->addWidget(chip(SeftaIcon::Close, QString::number(t.absent) + QStringLiteral(" غائب"), SeftaTheme::danger(), body));
        chips->addWidget(chip(SeftaIcon::Calendar, QString::number(t.leave) + QStringLiteral(" إجازة"), SeftaTheme::warning(), body));
        chips->addStretch(1);
        column->addLayout(chips);
        auto *card = new SeftaWatermarkCard(body, QMargins(16, 12, 16, 12), QColor::fromRgba(SeftaTone::white), SeftaTheme::colorScheme().outlineVariant,
                                            18, {}, host);
        card->setObjectName(QStringLiteral("teacherTotalsCard"));
        // Counting the index up from 0 keeps the teachers' order and places the cards ahead of
        // anything else in the layout.
        m_cards->insertWidget(at++, card);
        m_cardWidgets << card;
    }
}

QList<QStringList> ManagerTeacherAttendanceLog::cardTexts() const
{
    QList<QStringList> out;
    for (QWidget *card : m_cardWidgets) {
        QStringList lines;
        for (QLabel *l : card->findChildren<QLabel *>()) {
            // The person icon is also a QLabel, but it holds a pixmap and no text, so this check
            // leaves it out.
            if (!l->text().isEmpty())
                lines << l->text();
        }
        out << lines;
    }
    return out;
}

ManagerTeacherAttendancePage::ManagerTeacherAttendancePage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("ManagerTeacherAttendancePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title, SeftaPageFrame::Body::Fixed);
    auto *segments = new QHBoxLayout;
    segments->setContentsMargins(16, 8, 16, 0);
    segments->setSpacing(0);
    m_daily = new QPushButton(SeftaIcons::icon(SeftaIcon::Checklist, SeftaTheme::colorScheme().onSurface),
                              QStringLiteral("الحضور اليومي"));
    m_daily->setObjectName(QStringLiteral("dailySegment"));
    m_logButton = new QPushButton(SeftaIcons::icon(SeftaIcon::Insights, SeftaTheme::colorScheme().onSurface), QStringLiteral("السجل"));
    m_logButton->setObjectName(QStringLiteral("logSegment"));
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    for (QPushButton *b : {m_daily, m_logButton}) {
        b->setCheckable(true);
        b->setProperty("seftaVariant", QStringLiteral("outlined"));
        b->setCursor(Qt::PointingHandCursor);
        // The chosen segment is filled, so the switch shows which one is open.
        SeftaLook::set(b, SeftaSheet()
            .rule(QStringLiteral("QPushButton:checked"), SeftaBox().ground(SeftaTheme::colorScheme().secondaryContainer)
                .ink(SeftaTheme::colorScheme().onSecondaryContainer).weight(700)));
        group->addButton(b);
        segments->addWidget(b, 1);
    }
    frame.column->addLayout(segments);
    m_slot = new QVBoxLayout;
    m_slot->setContentsMargins(0, 0, 0, 0);
    frame.column->addLayout(m_slot, 1);
    connect(m_daily, &QPushButton::clicked, this, [this] { showLog(false); });
    connect(m_logButton, &QPushButton::clicked, this, [this] { showLog(true); });
    // Comes last because it needs both buttons and m_slot.
    showLog(false);
}

void ManagerTeacherAttendancePage::showLog(bool log)
{
    // m_built lets the constructor's call through, since m_showLog starts as false and would
    // already match. Later on, a click on the open segment stops here and keeps its widget, with
    // the state it holds.
    if (m_built && log == m_showLog)
        return;
    m_built = true;
    m_showLog = log;
    // In an exclusive group Qt ignores unchecking the current button, so the call that passes true
    // makes the switch. setChecked does not emit clicked, so this does not lead back into showLog.
    m_daily->setChecked(!log);
    m_logButton->setChecked(log);
    // Both are QPointers, so they turn null on deletion and register_() or log() returns null for
    // the closed segment. Deleting the one that is already null does nothing.
    delete m_register;
    delete m_log;
    if (log) {
        m_log = new ManagerTeacherAttendanceLog(m_schoolId, this);
        m_slot->addWidget(m_log, 1);
    } else {
        m_register = new InquiryTeacherAttendancePage(m_schoolId, m_schoolName, true, this);
        m_slot->addWidget(m_register, 1);
    }
}

#include "moc_manager_teacher_attendance_page.cpp"
