/*
 * Keeps the daily attendance register of one school's teachers and prints reports from it. Once
 * the page is built, it loads the teachers and only then subscribes to the school's attendance
 * records, so arriving records find their teachers in place. Each delivered list is kept whole.
 * The cards show the part of it that belongs to the selected day, while the reports take the whole
 * list together with the report period. A card button only calls back into the page, which writes
 * through the attendance service and leaves its own lists alone; the card changes when the stream
 * delivers the new records. Actions that wait check afterwards that the page still exists before
 * touching it.
 */
#include "pages/staff_attendance/inquiry_teacher_attendance_page.h"

#include "style/sefta_look.h"

#include "core/sefta_error.h"
#include "widgets/staff_attendance/staff_date_picker.h"
#include "services/pdf/sefta_pdf_output.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_tones.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_watermark_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QDebug>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMaxWidth = 960;
// Limits the lesson lines on an absence card, not the number in the heading above them. It keeps a
// card short when a teacher missed a full day.
constexpr int kCardLessons = 4;

// Plain text format is set because a QLabel otherwise guesses the format, and a teacher name
// containing markup characters would be rendered instead of shown as typed. Wrapping is on by
// default here; a caller that needs a single line has to switch it off.
QLabel *plain(const QString &text, int size, QFont::Weight weight = QFont::Normal, QWidget *parent = nullptr)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setFont(SeftaTheme::font(size, weight));
    return l;
}

QPushButton *actionButton(const QString &text, const QString &name, const QString &variant, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("seftaVariant", variant);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The button gets no text here. The caption is stored as a property, and refreshHeader joins it
// with the current value, so the fixed part survives every change of the day or period.
QPushButton *headerButton(const QString &caption, const QString &name, SeftaIcon icon, QWidget *parent)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setProperty("seftaVariant", QStringLiteral("outlined"));
    b->setIcon(SeftaIcons::icon(icon, SeftaTheme::colorScheme().onSurface));
    b->setProperty("caption", caption);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

struct StatusLook
{
    QString label;
    QColor color;
};

// The order of the tests matters: a missing record is handled first, because the later tests read
// the entry. Leave is the fallback, so any entry that is neither present nor absent is labelled as
// leave, including one with a status added later.
StatusLook lookOf(const std::optional<SeftaTeacherAttendanceEntry> &entry)
{
    if (!entry)
        return {QStringLiteral("غير محدد"), SeftaTheme::colorScheme().outline};
    if (entry->isPresent())
        return {QStringLiteral("حاضر"), SeftaTheme::success()};
    if (entry->isAbsent())
        return {QStringLiteral("غائب"), SeftaTheme::danger()};
    return {QStringLiteral("إجازة"), SeftaTheme::warning()};
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------

StaffTeacherCard::StaffTeacherCard(InquiryTeacherAttendancePage *page, const StaffTeacher &teacher,
                                   const std::optional<SeftaTeacherAttendanceEntry> &entry, QWidget *parent)
    : QWidget(parent), m_teacher(teacher)
{
    // A card is a snapshot of one teacher and one record. It has no way to update itself; the page
    // deletes it and builds another when the records or the day change.
    setObjectName(QStringLiteral("staffTeacherCard"));
    // Every card carries the same actions; readers tell whose they are by the card's name.
    setAccessibleName(teacher.name);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    auto *top = new QHBoxLayout;
    top->setSpacing(8);
    auto *icon = new QLabel(body);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 22, SeftaTheme::colorScheme().onSurfaceVariant));
    top->addWidget(icon, 0, Qt::AlignTop);
    QLabel *name = plain(teacher.name, SeftaTextSize::title, QFont::Bold, body);
    name->setObjectName(QStringLiteral("teacherName"));
    top->addWidget(name, 1);
    const StatusLook look = lookOf(entry);
    m_status = plain(look.label, SeftaTextSize::body, QFont::Bold, body);
    m_status->setObjectName(QStringLiteral("status"));
    // Undoes the wrapping set by plain. The name beside it takes the spare width and may wrap,
    // while the short status word stays in one piece.
    m_status->setWordWrap(false);
    SeftaLook::set(m_status, SeftaBox().ink(look.color));
    top->addWidget(m_status, 0, Qt::AlignTop);
    m_pdf = new QToolButton(body);
    m_pdf->setObjectName(QStringLiteral("teacherPdf"));
    m_pdf->setToolTip(QStringLiteral("PDF المدرس"));
    m_pdf->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::danger()));
    m_pdf->setIconSize(QSize(22, 22));
    m_pdf->setAutoRaise(true);
    m_pdf->setCursor(Qt::PointingHandCursor);
    top->addWidget(m_pdf, 0, Qt::AlignTop);
    column->addLayout(top);

    // Captures the local variables by reference, so it must not outlive this constructor. Each
    // line is also collected in m_details, which detailLines reads back in the order shown.
    auto addDetail = [&](const QString &text, int size, QFont::Weight weight) {
        QLabel *l = plain(text, size, weight, body);
        l->setObjectName(QStringLiteral("detail"));
        column->addWidget(l);
        m_details << l;
    };
    // Only two cases add lines: a present teacher gets one line with both clock times, and an
    // absent teacher with linked lessons gets a heading and the lessons. Leave, no record and an
    // absence without lessons leave the card with its status alone.
    if (entry && entry->isPresent()) {
        addDetail(QStringLiteral("دخول: ") + StaffAttendancePdf::clock(entry->checkIn) + QStringLiteral("   •   خروج: ") +
                      StaffAttendancePdf::clock(entry->checkOut),
                  13, QFont::Normal);
    } else if (entry && entry->isAbsent() && !entry->absentLessons.isEmpty()) {
        addDetail(QStringLiteral("حصص الغياب (") + QString::number(entry->absentLessons.size()) + QStringLiteral("):"), 13,
                  QFont::DemiBold);
        // Both bounds are needed. With 6 missed lessons the heading says 6 and the loop lists
        // indexes 0 to 3; with 2 it stops after index 1 and never reads past the list.
        for (int i = 0; i < entry->absentLessons.size() && i < kCardLessons; ++i)
            addDetail(QStringLiteral("• ") + StaffTeachersService::lessonText(entry->absentLessons.at(i)), 12, QFont::Normal);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(6);
    QPushButton *in = actionButton(QStringLiteral("دخول"), QStringLiteral("checkIn"), QStringLiteral("filled"), body);
    QPushButton *out = actionButton(QStringLiteral("خروج"), QStringLiteral("checkOut"), QStringLiteral("outlined"), body);
    QPushButton *absent = actionButton(QStringLiteral("غياب"), QStringLiteral("absent"), QStringLiteral("outlined"), body);
    QPushButton *leave = actionButton(QStringLiteral("إجازة"), QStringLiteral("leave"), QStringLiteral("outlined"), body);
    for (QPushButton *b : {in, out, absent, leave})
        actions->addWidget(b, 1);
    column->addLayout(actions);
    // Without a record there is nothing to remove, so the clear button exists only when the day
    // has an entry.
    if (entry) {
        QPushButton *clear = actionButton(QStringLiteral("إلغاء التسجيل بالكامل"), QStringLiteral("clear"), QStringLiteral("text"), body);
        SeftaLook::set(clear, SeftaBox().ink(SeftaTheme::danger()));
        column->addWidget(clear, 0, Qt::AlignLeft);
        // The page is the connection's context, so the handler cannot run after the page is
        // destroyed. The teacher is captured by value and copied again into the action's
        // parameter, so a waiting action does not depend on this card, which may be deleted by a
        // rebuild in the meantime.
        connect(clear, &QPushButton::clicked, page, [page, teacher] { page->clearTeacherDay(teacher); });
    }

    connect(in, &QPushButton::clicked, page, [page, teacher] { page->checkIn(teacher); });
    connect(out, &QPushButton::clicked, page, [page, teacher] { page->checkOut(teacher); });
    connect(absent, &QPushButton::clicked, page, [page, teacher] { page->markAbsent(teacher); });
    connect(leave, &QPushButton::clicked, page, [page, teacher] { page->markLeave(teacher); });
    connect(m_pdf, &QToolButton::clicked, page, [page, teacher] { page->printTeacher(teacher); });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new SeftaWatermarkCard(body, QMargins(16, 12, 16, 12), QColor::fromRgba(SeftaTone::white), SeftaTheme::colorScheme().outlineVariant,
                                            18, {}, this));
}

QString StaffTeacherCard::statusText() const
{
    return m_status->text();
}

QStringList StaffTeacherCard::detailLines() const
{
    QStringList out;
    for (QLabel *l : m_details)
        out << l->text();
    return out;
}

// Finds a button by the object name given in the constructor. The result is null for "clear" on a
// card without a record, and also for "teacherPdf", because that one is a QToolButton and not a
// QPushButton.
QPushButton *StaffTeacherCard::button(const QString &objectName) const
{
    return findChild<QPushButton *>(objectName);
}

// ---------------------------------------------------------------------------------------------------------------------

InquiryTeacherAttendancePage::InquiryTeacherAttendancePage(QString schoolId, QString schoolName, bool embedded, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_embedded(embedded),
      m_day(SeftaTeacherAttendanceService::today()), m_period(StaffReportPeriod::opening(m_day)),
      m_pdfSink([](QByteArray bytes, QString fileName, QString title) {
          // The default destination of both reports is the preview. The opening period is computed
          // from m_day, so m_day has to be declared before m_period in the class: members are
          // initialised in declaration order, not in the order of this list.
          return SeftaPdfOutput::previewBytes(std::move(bytes), std::move(fileName), std::move(title));
      })
{
    setObjectName(QStringLiteral("InquiryTeacherAttendancePage"));
    setLayoutDirection(Qt::RightToLeft);

    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *list = new QWidget(content);
    // On a wider window the column stops growing at this width, so cards do not stretch across the
    // whole screen.
    list->setMaximumWidth(kMaxWidth);
    centre->addWidget(list, 1);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    // With the page's right-to-left direction Qt mirrors this layout, so the day button, added
    // first, stands on the right. The layout is kept in m_pickers because resizeEvent changes its
    // direction.
    auto *pickers = new QBoxLayout(QBoxLayout::LeftToRight);
    m_pickers = pickers;
    pickers->setSpacing(8);
    m_dayButton = headerButton(QStringLiteral("تاريخ التسجيل"), QStringLiteral("dayButton"), SeftaIcon::Calendar, list);
    m_periodButton = headerButton(QStringLiteral("مدة التقرير"), QStringLiteral("periodButton"), SeftaIcon::Insights, list);
    pickers->addWidget(m_dayButton, 1);
    pickers->addWidget(m_periodButton, 1);
    column->addLayout(pickers);
    m_summaryButton = actionButton(summaryCaption, QStringLiteral("summaryPdf"), QStringLiteral("filled"), list);
    m_summaryButton->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, QColor::fromRgba(SeftaTone::white)));
    column->addWidget(m_summaryButton);
    connect(m_dayButton, &QPushButton::clicked, this, [this] { pickDate(); });
    connect(m_periodButton, &QPushButton::clicked, this, [this] { pickReportRange(); });
    connect(m_summaryButton, &QPushButton::clicked, this, [this] { printSummary(); });

    m_empty = plain(noTeachers, SeftaTextSize::field, QFont::DemiBold, list);
    m_empty->setObjectName(QStringLiteral("noTeachers"));
    m_empty->setAlignment(Qt::AlignCenter);
    // Stays hidden until rebuildCards knows that the teachers were loaded and that there are none.
    m_empty->hide();
    column->addWidget(m_empty);
    m_cardList = new QVBoxLayout;
    m_cardList->setSpacing(8);
    column->addLayout(m_cardList);
    column->addStretch(1);

    m_state = new SeftaStateView(content);
    // The embedded form brings its own scroll area and no title; the standalone form gets a page
    // frame titled with the school name. Either way the same state view holds the content.
    if (m_embedded) {
        auto *body = new QWidget;
        auto *bodyColumn = new QVBoxLayout(body);
        bodyColumn->setContentsMargins(16, 12, 16, 16);
        bodyColumn->addWidget(m_state);
        auto *scroll = seftaVerticalScroll();
        scroll->setWidget(body);
        // Must come after setWidget, because QScrollArea switches the background fill of its
        // widget on at that moment.
        body->setAutoFillBackground(false);
        SeftaPageFrame::wrap(this, nullptr, scroll);
    } else {
        const SeftaPageFrame frame = SeftaPageFrame::build(this, titlePrefix + m_schoolName);
        frame.column->addWidget(m_state);
    }
    // Gives the two picker buttons their first text and disables the summary button until teachers
    // are there.
    refreshHeader();
    m_state->load([this]() { return loadTeachers(); }, teachersError);
}

// Catches nothing itself, so a failed request reaches whoever awaits this task, here the state
// view with its teachersError text. In that case the fields below keep their old values and the
// record stream is not started.
QCoro::Task<> InquiryTeacherAttendancePage::loadTeachers()
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    const QString school = m_schoolId;
    const QList<StaffSchoolTeacher> accounts = co_await StaffTeachersService::schoolTeachers(school);
    if (!self)
        co_return;
    m_teachers = StaffTeachersService::registerTeachers(accounts);
    // Set before the two calls below, since both read it: one to enable the summary button, the
    // other to decide whether the "no teachers" text may appear.
    m_teachersLoaded = true;
    refreshHeader();
    rebuildCards();
    follow();
}

void InquiryTeacherAttendancePage::follow()
{
    // Keeps a single subscription. Loading the teachers again while the stream is running leaves
    // it in place.
    if (m_records.isActive())
        return;
    // The stream reports later errors through the second callback, but a failure while opening it
    // is thrown here. Both end in the same kind of message.
    try {
        m_records = SeftaTeacherAttendanceService::watchSchool(m_schoolId).listen(
            this, [this](const QList<SeftaTeacherAttendanceEntry> &rows) { showRecords(rows); },
            [this](const std::exception_ptr &e) {
                // Until the next list arrives no record is shown, and the page says why.
                const QString message = seftaErrorMessage(e);
                qDebug().noquote() << "Staff attendance stream error: " + message;
                m_entries.clear();
                m_dayEntries.clear();
                rebuildCards();
                SeftaMessageBar::show(this, recordsError + message);
            });
    } catch (...) {
        SeftaMessageBar::show(this, recordsError + seftaErrorMessage(std::current_exception()));
    }
}

void InquiryTeacherAttendancePage::showRecords(const QList<SeftaTeacherAttendanceEntry> &entries)
{
    // The new list replaces the old one entirely and covers whatever days were delivered, not just
    // the selected one. That is why another day can be shown without a new request.
    m_entries = entries;
    m_recordsArrived = true;
    rebuildCards();
}

// Looks only at the selected day, through the map that rebuildCards fills. No value means that the
// teacher has no record on that day. The entry is returned as a copy, so it stays usable after the
// map is refilled.
std::optional<SeftaTeacherAttendanceEntry> InquiryTeacherAttendancePage::entryOf(const QString &teacherId) const
{
    const auto it = m_dayEntries.constFind(teacherId);
    if (it == m_dayEntries.constEnd())
        return std::nullopt;
    return *it;
}

// The returned pointer is good only until the next rebuildCards, which deletes all cards. It is
// null for an id without a card.
StaffTeacherCard *InquiryTeacherAttendancePage::cardOf(const QString &teacherId) const
{
    for (StaffTeacherCard *c : m_cards) {
        if (c->teacher().id == teacherId)
            return c;
    }
    return nullptr;
}

// At a width of 639 the pickers are stacked, from 640 on they share a row. The direction is set on
// every resize, so no earlier state has to be remembered.
void InquiryTeacherAttendancePage::resizeEvent(QResizeEvent *event)
{
    // The two pickers stand side by side, one under the other on a narrow window.
    m_pickers->setDirection(width() < 640 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    QWidget::resizeEvent(event);
}

// An invalid date is ignored and the old day stays. The day decides both what the cards show and
// which day later actions write to; the report period is left as it is.
void InquiryTeacherAttendancePage::setSelectedDay(const QDate &day)
{
    if (!day.isValid())
        return;
    m_day = day;
    refreshHeader();
    rebuildCards();
}

// Only the header has to follow, because the cards depend on the day alone and a report reads the
// period when it is printed.
void InquiryTeacherAttendancePage::setPeriod(const StaffReportPeriod &period)
{
    m_period = period;
    refreshHeader();
}

// Derives the cards anew from m_teachers, m_entries and m_day, so it has to run after a change to
// any of them. Records are matched by their date key, and a record whose teacher is not in
// m_teachers gets no card.
void InquiryTeacherAttendancePage::rebuildCards()
{
    const QString key = SeftaTeacherAttendanceService::dateKey(m_day);
    m_dayEntries.clear();
    for (const SeftaTeacherAttendanceEntry &e : std::as_const(m_entries)) {
        if (e.dateKey == key)
            m_dayEntries.insert(e.teacherId, e);
    }
    // Deleting a widget also takes it out of its layout, so m_cardList needs no clearing of its
    // own. The pointers left in m_cards are dropped right after.
    for (StaffTeacherCard *c : std::as_const(m_cards))
        delete c;
    m_cards.clear();
    // Before the load has finished an empty list only means that the teachers are not known yet,
    // so the text waits for the flag.
    m_empty->setVisible(m_teachersLoaded && m_teachers.isEmpty());
    QWidget *host = m_empty->parentWidget();
    for (const StaffTeacher &t : std::as_const(m_teachers)) {
        auto *card = new StaffTeacherCard(this, t, entryOf(t.id), host);
        m_cardList->addWidget(card);
        m_cards << card;
    }
}

// Writes the header from the current fields, and is called after each change of the day, the
// period, the busy flag or the teachers. The summary button is usable only when no report is
// running and at least one teacher is loaded.
void InquiryTeacherAttendancePage::refreshHeader()
{
    m_dayButton->setText(m_dayButton->property("caption").toString() + QStringLiteral(": ") + dayText(m_day));
    m_periodButton->setText(m_periodButton->property("caption").toString() + QStringLiteral(": ") +
                            StaffAttendancePdf::shortDate(m_period.start) + QStringLiteral(" - ") +
                            StaffAttendancePdf::shortDate(m_period.end));
    m_summaryButton->setText(m_busy ? busyCaption : summaryCaption);
    m_summaryButton->setEnabled(!m_busy && m_teachersLoaded && !m_teachers.isEmpty());
}

// One flag covers both kinds of report. The summary button shows it, while the PDF buttons on the
// cards stay enabled and printTeacher simply returns.
void InquiryTeacherAttendancePage::setBusy(bool busy)
{
    m_busy = busy;
    refreshHeader();
}

// Runs one write and reports only a failure; after a success the updated card is the answer. The
// action is held by value in this coroutine, so its captured day, school and teacher live until
// the write has ended.
QCoro::Task<> InquiryTeacherAttendancePage::runSave(std::function<QCoro::Task<>()> action)
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    try {
        co_await action();
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        // The page may have been closed during the write. Then the error has nowhere to appear and
        // is dropped.
        if (self)
            SeftaMessageBar::show(this, saveError + message);
    }
}

QCoro::Task<> InquiryTeacherAttendancePage::checkIn(StaffTeacher teacher)
{
    // The day and school are copied at the click. If another day is selected while the write is
    // under way, the record still goes to the day that was on screen.
    const QDate day = m_day;
    const QString school = m_schoolId;
    std::function<QCoro::Task<>()> action = [day, school, teacher]() {
        return SeftaTeacherAttendanceService::checkIn(day, school, teacher.id, teacher.name);
    };
    co_await runSave(std::move(action));
}

QCoro::Task<> InquiryTeacherAttendancePage::checkOut(StaffTeacher teacher)
{
    const QDate day = m_day;
    const QString school = m_schoolId;
    std::function<QCoro::Task<>()> action = [day, school, teacher]() {
        return SeftaTeacherAttendanceService::checkOut(day, school, teacher.id, teacher.name);
    };
    co_await runSave(std::move(action));
}

QCoro::Task<> InquiryTeacherAttendancePage::markLeave(StaffTeacher teacher)
{
    const QDate day = m_day;
    const QString school = m_schoolId;
    std::function<QCoro::Task<>()> action = [day, school, teacher]() {
        // Leave is a status without lessons; unlike an absence it needs no look at the timetable
        // first.
        return SeftaTeacherAttendanceService::setStatus(day, school, QStringLiteral("leave"), teacher.id, teacher.name);
    };
    co_await runSave(std::move(action));
}

// Works in two steps: it reads the teacher's lessons for the day, then stores the absence together
// with them. If the lessons cannot be read, the exception skips the write, so no absence is stored
// without its lessons. It handles its own errors instead of using runSave because it has its own
// error text and a result to announce.
QCoro::Task<> InquiryTeacherAttendancePage::markAbsent(StaffTeacher teacher)
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    const QDate day = m_day;
    const QString school = m_schoolId;
    int count = 0;
    try {
        const QList<QJsonObject> lessons = co_await StaffTeachersService::teacherLessons(school, teacher.id, day);
        count = int(lessons.size());
        co_await SeftaTeacherAttendanceService::setStatus(day, school, QStringLiteral("absent"), teacher.id, teacher.name, lessons);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, absentError + message);
        co_return;
    }
    if (!self)
        co_return;
    // An empty timetable is not an error: the absence is stored all the same and the message says
    // that there were no lessons. With 3 lessons the message names 3 as linked.
    SeftaMessageBar::show(this, count > 0 ? QStringLiteral("تم تسجيل الغياب وربط ") + QString::number(count) +
                                                QStringLiteral(" حصة من الجدول")
                                          : QStringLiteral("تم تسجيل الغياب - لا توجد حصص بالجدول لهذا اليوم"));
}

QCoro::Task<> InquiryTeacherAttendancePage::clearTeacherDay(StaffTeacher teacher)
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    // Taken before the question is asked, so the answer applies to the day the user was looking
    // at, even if the selection changes while the dialog is open.
    const QDate day = m_day;
    const QString school = m_schoolId;
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("إلغاء التسجيل بالكامل؟");
    spec.message = QStringLiteral("سيتم حذف تسجيل ") + teacher.name +
                   QStringLiteral(" لهذا اليوم بالكامل، بما في ذلك الحالة ووقت الدخول ووقت الخروج وحصص الغياب، ويعود إلى "
                                  "\"غير محدد\".");
    spec.cancelText = QStringLiteral("تراجع");
    spec.confirmText = QStringLiteral("إلغاء التسجيل");
    spec.destructive = true;
    spec.objectName = QStringLiteral("clearDayDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // Tests the page first and the answer second; either one ends the action before anything is
    // deleted.
    if (!self || !yes)
        co_return;
    try {
        co_await SeftaTeacherAttendanceService::clearStatus(day, school, teacher.id);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, saveError + message);
        co_return;
    }
    if (self)
        SeftaMessageBar::show(this, QStringLiteral("تم حذف تسجيل ") + teacher.name + QStringLiteral(" بالكامل لهذا اليوم"));
}

QCoro::Task<> InquiryTeacherAttendancePage::printTeacher(StaffTeacher teacher)
{
    // No suspension lies between this test and setBusy, so a second click cannot slip in and start
    // another report.
    if (m_busy)
        co_return;
    QPointer<InquiryTeacherAttendancePage> self(this);
    setBusy(true);
    // The sink is copied into the coroutine because the call below may outlast the page and its
    // member.
    const PdfSink sink = m_pdfSink;
    try {
        // Passes all loaded records with the report period; the day selected for registration
        // plays no part. The document is built completely before the first wait, so records
        // arriving during the preview do not alter it.
        const QByteArray bytes = StaffAttendancePdf::teacherPdf(m_schoolName, teacher, m_entries, m_period);
        co_await sink(bytes, StaffAttendancePdf::teacherFileName(teacher.id, m_period), StaffAttendancePdf::teacherTitle(teacher.name));
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, teacherPdfError + message);
    }
    // Reached after a success and after a caught error alike, so a failed report does not leave
    // the page busy.
    if (self)
        setBusy(false);
}

QCoro::Task<> InquiryTeacherAttendancePage::printSummary()
{
    // The disabled button alone is not enough, since the method can also be called directly. The
    // flag also blocks the summary while a single teacher's report is open.
    if (m_busy)
        co_return;
    QPointer<InquiryTeacherAttendancePage> self(this);
    setBusy(true);
    const PdfSink sink = m_pdfSink;
    try {
        const QByteArray bytes = StaffAttendancePdf::summaryPdf(m_schoolName, m_teachers, m_entries, m_period);
        co_await sink(bytes, StaffAttendancePdf::summaryFileName(m_schoolId, m_period), StaffAttendancePdf::summaryTitle);
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (self)
            SeftaMessageBar::show(this, summaryPdfError + message);
    }
    if (self)
        setBusy(false);
}

// No value from the picker leaves the day unchanged. A chosen day goes through setSelectedDay,
// which refreshes the header and the cards together.
QCoro::Task<> InquiryTeacherAttendancePage::pickDate()
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    const std::optional<QDate> day = co_await StaffDatePicker::pickDay(this, m_day, QStringLiteral("اختيار تاريخ الحضور"));
    if (self && day)
        setSelectedDay(*day);
}

QCoro::Task<> InquiryTeacherAttendancePage::pickReportRange()
{
    QPointer<InquiryTeacherAttendancePage> self(this);
    const std::optional<StaffReportPeriod> period =
        co_await StaffDatePicker::pickRange(this, m_period, QStringLiteral("تحديد مدة التقرير"));
    // Without a chosen range the old period stays, and so does the text on the period button.
    if (self && period)
        setPeriod(*period);
}

#include "moc_inquiry_teacher_attendance_page.cpp"
