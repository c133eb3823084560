/*
 * Shows and edits one lesson's attendance and preparation marks for a chosen day, and exports them
 * as PDF. The constructor builds the widgets, then a task loads the sheet and only afterwards
 * subscribes to the roster. The marks live in m_sheet; handlers change it and call refresh(),
 * which redraws the counts, buttons and cards from it. Loading and saving exclude each other
 * through isLoading() and isSaving(), and the two exports through m_exporting. Coroutines that use
 * the page after a wait hold a QPointer and test it first, because the page can be destroyed
 * meanwhile.
 */
#include "pages/lesson_sheets/section_attendance_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/coro_copy.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/teacher_workspace/lesson_sheet_pdf.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_stale_notice.h"
#include "services/backend/stale_write.h"

#include "widgets/common/sefta_day_picker.h"
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

// The mask drops the alpha byte and the padding keeps six digits when the leading ones are zero:
// 0xFF00AB12 becomes #00ab12.
QString hex(QRgb rgb)
{
    return QStringLiteral("#%1").arg(rgb & 0xFFFFFF, 6, 16, QLatin1Char('0'));
}

// Green stands for present and prepared, red for absent and not prepared, in the counts and on the
// cards alike.
constexpr QRgb kGreen = SeftaTone::green59;
constexpr QRgb kRed = SeftaTone::red48v2;
constexpr QRgb kOrange = SeftaTone::orange57;

// Any text other than absent or excused, an unknown one included, falls through to green.
QRgb statusColour(const QString &status)
{
    if (status == LessonSheet::absent)
        return kRed;
    if (status == LessonSheet::excused)
        return kOrange;
    return kGreen;
}

// Makes the sheet's push buttons in two styles: filled puts white on the colour, otherwise the
// colour is used for text and border on white. The icon gets its colour separately because the
// style rule's ink applies to the text only.
QPushButton *button(const QString &text, SeftaIcon icon, QRgb colour, const QString &name, bool filled)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setIcon(SeftaIcons::icon(icon, filled ? QColor::fromRgba(SeftaTone::white) : QColor::fromRgba(colour)));
    b->setMinimumHeight(40);
    b->setCursor(Qt::PointingHandCursor);
    SeftaLook::set(b, filled ? SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(colour).ink(SeftaTone::white).noBorder()
            .radius(SeftaRadius::control).padding(6, 14))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTone::slate85)) : SeftaSheet()
        .rule(QStringLiteral("QPushButton"), SeftaBox().ground(SeftaTone::white).ink(colour).border(colour)
            .radius(SeftaRadius::control).padding(6, 14))
        .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ink(SeftaTone::slate66)
            .borderColour(SeftaTone::slate85)));
    return b;
}

} // namespace

// Passes an empty roster source, which the other constructor replaces with the live students of
// the section.
SectionAttendancePage::SectionAttendancePage(LessonSheetArgs args, QWidget *parent)
    : SectionAttendancePage(std::move(args), LessonSheetStore::documents(), {}, parent)
{
}

SectionAttendancePage::SectionAttendancePage(LessonSheetArgs args, LessonSheetStore store, RosterSource roster, QWidget *parent)
    : QWidget(parent), m_sheet(std::move(args), std::move(store)), m_rosterSource(std::move(roster))
{
    // Calling an empty std::function throws, so the default has to be in place before the loading
    // task at the end of the constructor uses it.
    if (!m_rosterSource)
        m_rosterSource = [](QString section) {
            return SeftaDocumentStore::streamDocs(QStringLiteral("students"), QJsonObject{{QStringLiteral("sectionId"), section}});
        };
    setObjectName(QStringLiteral("SectionAttendancePage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(10);

    // The text is empty here because refresh() writes the selected date.
    m_dateButton = button(QString(), SeftaIcon::Calendar, SeftaTheme::seed, QStringLiteral("dateButton"), false);
    column->addWidget(m_dateButton);
    m_pdfButton = button(QStringLiteral("تصدير PDF"), SeftaIcon::Pdf, SeftaTheme::seed, QStringLiteral("pdfButton"), false);
    column->addWidget(m_pdfButton);

    auto *counts = new QGridLayout;
    counts->setSpacing(8);
    // The order must match the values list in refresh(), which fills the boxes by index.
    const QList<QPair<QString, QRgb>> countSpecs{{LessonSheet::present, kGreen}, {LessonSheet::absent, kRed},
                                                 {LessonSheet::excused, kOrange}, {QStringLiteral("محضّر"), kGreen},
                                                 {QStringLiteral("غير محضّر"), kRed}};
    for (int i = 0; i < countSpecs.size(); ++i) {
        auto *box = new QLabel;
        box->setObjectName(QStringLiteral("count%1").arg(i));
        box->setAlignment(Qt::AlignCenter);
        box->setWordWrap(true);
        box->setMinimumHeight(56);
        SeftaLook::set(box, SeftaSheet()
            .rule(QStringLiteral("QLabel"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::control)
                .ink(countSpecs.at(i).second).padding(4)));
        // The caption is kept as a property because refresh() replaces the whole text each time
        // with caption, line break and number; reading it back from the text would pick up the old
        // number.
        box->setProperty("label", countSpecs.at(i).first);
        counts->addWidget(box, 0, i);
        m_countLabels << box;
    }
    column->addLayout(counts);

    auto *saveRow = new QHBoxLayout;
    m_saveButton = button(QStringLiteral("حفظ"), SeftaIcon::Save, SeftaTheme::seed, QStringLiteral("saveButton"), true);
    m_allPresent = button(QStringLiteral("الجميع حاضر"), SeftaIcon::Groups, SeftaTheme::seed, QStringLiteral("allPresentButton"), false);
    saveRow->addWidget(m_saveButton, 1);
    saveRow->addWidget(m_allPresent, 1);
    column->addLayout(saveRow);
    auto *prepRow = new QHBoxLayout;
    m_allPrepared = button(QStringLiteral("الكل محضّرين"), SeftaIcon::Check, kGreen, QStringLiteral("allPreparedButton"), false);
    m_allNotPrepared = button(QStringLiteral("الكل غير محضّرين"), SeftaIcon::Close, kRed, QStringLiteral("allNotPreparedButton"), false);
    prepRow->addWidget(m_allPrepared, 1);
    prepRow->addWidget(m_allNotPrepared, 1);
    column->addLayout(prepRow);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(QStringLiteral("البحث باسم الطالب"));
    m_search->setMinimumHeight(40);
    m_search->addAction(SeftaIcons::icon(SeftaIcon::Visibility, QColor::fromRgba(SeftaTone::slate48)), QLineEdit::LeadingPosition);
    column->addWidget(m_search);

    m_loadErrorBox = new QWidget;
    auto *errorRow = new QHBoxLayout(m_loadErrorBox);
    errorRow->setContentsMargins(12, 8, 12, 8);
    m_loadError = new QLabel;
    m_loadError->setObjectName(QStringLiteral("loadError"));
    m_loadError->setWordWrap(true);
    SeftaLook::set(m_loadError, SeftaBox().ink(SeftaTone::red40v3));
    errorRow->addWidget(m_loadError, 1);
    m_reload = button(SeftaStateView::retryText, SeftaIcon::Refresh, kRed, QStringLiteral("reloadButton"), false);
    errorRow->addWidget(m_reload);
    SeftaLook::set(m_loadErrorBox, SeftaSheet()
        .rule(QStringLiteral("QWidget#loadErrorBox"), SeftaBox().ground(SeftaTone::red96).border(SeftaTone::red86)
            .radius(SeftaRadius::control)));
    // The style rule above selects the box by this name, so both must change together or the box
    // loses its ground and border.
    m_loadErrorBox->setObjectName(QStringLiteral("loadErrorBox"));
    m_loadErrorBox->setAttribute(Qt::WA_StyledBackground);
    m_loadErrorBox->hide();
    column->addWidget(m_loadErrorBox);

    m_busy = new QProgressBar;
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows activity
    // without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedHeight(4);
    m_busy->hide();
    column->addWidget(m_busy);

    m_empty = new QLabel(noStudents);
    m_empty->setObjectName(QStringLiteral("noStudents"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    column->addWidget(m_empty);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    column->addLayout(m_list);
    column->addStretch(1);
    // A failed load is said right under the date, where the teacher looks first.
    column->removeWidget(m_loadErrorBox);
    column->insertWidget(1, m_loadErrorBox);
    // A save refused because another window changed the lesson's records since this sheet read them: the marks
    // shown stay as the teacher set them until "إعادة التحميل" reads the day again.
    m_stale = new SeftaStaleNotice;
    m_stale->setObjectName(QStringLiteral("staleNotice"));
    // Index 2 counts the error box just moved to 1, so the column reads date, load error, stale
    // notice, PDF button. A widget added above them shifts both indexes.
    column->insertWidget(2, m_stale);

    m_state = new SeftaStateView(content, this);
    auto *centre = new QHBoxLayout;
    m_state->setMaximumWidth(900);
    centre->addWidget(m_state, 1);
    frame.column->addLayout(centre);
    // The loading view stays until showRoster() switches to the content or a roster error takes
    // its place.
    m_state->showLoading();

    connect(m_dateButton, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await pickDate(); }); });
    connect(m_pdfButton, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await showPdfOptions(); }); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await save(); }); });
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reloadDay(); }); });
    connect(m_reload, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await reloadDay(); }); });
    // The bulk setters have nothing to wait for, so they are called directly and not through a
    // page task.
    connect(m_allPresent, &QPushButton::clicked, this, [this] { setAllPresent(); });
    connect(m_allPrepared, &QPushButton::clicked, this, [this] { setAllPrepared(true); });
    connect(m_allNotPrepared, &QPushButton::clicked, this, [this] { setAllPrepared(false); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The search affects the cards alone, so a full refresh() is not needed. Trimming makes a
        // text of blanks count as no search.
        m_searchText = text.trimmed();
        rebuildCards();
    });

    // The task holds a QPointer and not the bare page, since the page may be closed while the
    // first load is waiting.
    QPointer<SectionAttendancePage> self(this);
    SeftaPageTask::run(this, nullptr, [self]() -> QCoro::Task<> {
        if (!self)
            co_return;
        // The roster subscription is opened after this wait, so its rows meet a sheet whose first
        // load has ended.
        co_await self->m_sheet.loadInitial();
        if (!self)
            co_return;
        // Must be set before the refresh() below, which reports a failed day only once this is
        // true.
        self->m_ready = true;
        try {
            // The catch below covers a source that throws while it is being opened; errors
            // arriving later in the stream go to the second callback. Both show the same prefix
            // and message.
            self->m_rosterSub = self->m_rosterSource(self->m_sheet.studentRosterSectionId())
                                    .listen(
                                        self, [self](const QList<SeftaDoc> &rows) {
                                            if (self)
                                                self->showRoster(rows);
                                        },
                                        [self](const std::exception_ptr &e) {
                                            if (self)
                                                self->m_state->showError(rosterErrorPrefix + seftaErrorMessage(e));
                                        });
        } catch (...) {
            self->m_state->showError(rosterErrorPrefix + seftaErrorMessage(std::current_exception()));
        }
        // Draws the date and a possible load error of the first load without waiting for roster
        // rows.
        self->refresh();
    });
}

// Runs for every roster the stream delivers, so later changes to the students redraw the sheet
// too. m_rosterArrived tells an empty roster from one still awaited, and only the first shows the
// label for no students.
void SectionAttendancePage::showRoster(const QList<SeftaDoc> &students)
{
    m_roster = LessonSheet::sortedRoster(students);
    m_rosterArrived = true;
    m_state->showContent();
    refresh();
}

// Brings every widget in line with m_sheet, m_roster and m_exporting. It has to be called after a
// change to any of them, and on both sides of a wait: before it to lock the buttons, after it to
// release them.
void SectionAttendancePage::refresh()
{
    // Comes first because the counts and cards below read the sheet for this same roster.
    m_sheet.applyDefaults(m_roster);
    const bool busy = m_sheet.isSaving() || m_sheet.isLoading();
    const bool empty = m_roster.isEmpty();
    m_dateButton->setText(m_sheet.selectedDateText());
    m_dateButton->setEnabled(!busy);
    // A load or save in progress does not block the report; only a running export or an empty
    // roster does.
    m_pdfButton->setEnabled(!m_exporting && !empty);
    // A day that was not read keeps saving off, and save() tests the same condition again for
    // calls that do not come from the button.
    m_saveButton->setEnabled(!busy && !empty && m_sheet.dayLoaded());
    m_allPresent->setEnabled(!busy && !empty);
    m_allPrepared->setEnabled(!busy);
    m_allNotPrepared->setEnabled(!busy);
    m_busy->setVisible(busy);
    // A day that is neither loading nor loaded counts as failed. While the page is opening that
    // can also be true for a moment, so m_ready holds the error back until the first load has
    // ended.
    const bool failed = !m_sheet.isLoading() && !m_sheet.dayLoaded() && m_ready;
    m_loadErrorBox->setVisible(failed);
    m_loadError->setText(failed ? LessonSheet::loadFailedPrefix + m_sheet.loadError() : QString());
    const LessonSheetCounts c = m_sheet.counts(m_roster);
    // One value for each box of countSpecs, in the same order. A box added there without a value
    // here would index past the end of this list.
    const QList<int> values{c.present, c.absent, c.excused, c.prepared, c.notPrepared};
    for (int i = 0; i < m_countLabels.size(); ++i)
        m_countLabels.at(i)->setText(m_countLabels.at(i)->property("label").toString() + QLatin1Char('\n') + QString::number(values.at(i)));
    m_empty->setVisible(m_rosterArrived && empty);
    rebuildCards();
}

// Throws away all cards and builds new ones for the students that match the search. This loses
// nothing, because a card keeps no marks of its own and reads them from m_sheet.
void SectionAttendancePage::rebuildCards()
{
    // The old cards leave the list at once (their deletion waits for the event loop).
    for (QWidget *card : m_cards) {
        m_list->removeWidget(card);
        card->hide();
        // Deleting at once would be wrong here: a click on a card's own button reaches this line
        // through setStatus() or setPrepared() and refresh(), while that button is still sending
        // its signal.
        card->deleteLater();
    }
    m_cards.clear();
    for (int i = 0; i < m_roster.size(); ++i) {
        const SeftaDoc &s = m_roster.at(i);
        // The comparison is case sensitive, and a student without a name is left out as soon as
        // there is a search text.
        if (!m_searchText.isEmpty() && !textOf(s.data, "fullName").contains(m_searchText))
            continue;
        // The number is the place in the full roster, not among the matches: if only the first and
        // fourth students match, their cards show 1 and 4.
        QWidget *card = studentCard(s, i + 1);
        m_list->addWidget(card);
        m_cards << card;
    }
}

// Builds a card as a snapshot of the sheet at this moment. Its buttons only report clicks to the
// page, whose refresh() then replaces the card.
QWidget *SectionAttendancePage::studentCard(const SeftaDoc &student, int place)
{
    const bool busy = m_sheet.isSaving() || m_sheet.isLoading();
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("student_") + student.id);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->addWidget(StudentPageParts::placeBadge(place));
    const QString name = textOf(student.data, "fullName");
    auto *nameLabel = StudentPageParts::boldLabel(name.isEmpty() ? QStringLiteral("طالب بدون اسم") : name);
    top->addWidget(nameLabel, 1);
    // Three states: prepared, not prepared, or no mark yet.
    const std::optional<bool> mark = m_sheet.preparedOf(student.id);
    // Preparation can be marked only for a student whose status is present, and not during a load
    // or save.
    const bool canMark = !busy && m_sheet.statusOf(student.id) == LessonSheet::present;
    for (const bool value : {true, false}) {
        auto *b = new QToolButton(box);
        b->setObjectName(value ? QStringLiteral("prepared") : QStringLiteral("notPrepared"));
        b->setToolTip(value ? QStringLiteral("محضّر") : QStringLiteral("غير محضّر"));
        const QRgb colour = value ? kGreen : kRed;
        // An empty mark equals neither true nor false, so without a mark neither button is lit. A
        // mark that exists while marking is off leaves its button checked but drawn in grey.
        const bool on = canMark && mark == value;
        const QColor iconColour = !canMark ? QColor::fromRgba(SeftaTone::slate67v2) : on ? QColor::fromRgba(SeftaTone::white) : QColor::fromRgba(colour);
        b->setIcon(SeftaIcons::icon(value ? SeftaIcon::Check : SeftaIcon::Close, iconColour));
        b->setFixedSize(36, 36);
        b->setEnabled(canMark);
        b->setCheckable(true);
        b->setChecked(mark == value);
        SeftaLook::set(b, on ? SeftaSheet()
            .rule(QStringLiteral("QToolButton"), SeftaBox().ground(colour).radius(SeftaRadius::large)
                .noBorder()) : SeftaSheet()
            .rule(QStringLiteral("QToolButton"), SeftaBox().ground(SeftaTone::white).radius(SeftaRadius::large)
                .border(canMark ? hex(colour) : SeftaTheme::css(QColor::fromRgba(SeftaTone::grey85)))));
        // The lambda takes its own copy of the id, because the click comes long after the student
        // reference has ended.
        const QString id = student.id;
        connect(b, &QToolButton::clicked, this, [this, id, value] { setPrepared(id, value); });
        top->addWidget(b);
    }
    col->addLayout(top);
    auto *statusRow = new QHBoxLayout;
    // One group per card keeps the choice exclusive among this student's statuses.
    auto *group = new QButtonGroup(box);
    for (const QString &status : LessonSheet::statuses()) {
        auto *radio = new QRadioButton(status, box);
        radio->setObjectName(QStringLiteral("status_") + status);
        radio->setChecked(m_sheet.statusOf(student.id) == status);
        radio->setEnabled(!busy);
        SeftaLook::set(radio, SeftaBox().ink(statusColour(status)));
        group->addButton(radio);
        const QString id = student.id;
        // Uses clicked and not toggled, because toggled also fires for the radio that loses its
        // check and would store the old status again.
        connect(radio, &QRadioButton::clicked, this, [this, id, status] { setStatus(id, status); });
        statusRow->addWidget(radio);
    }
    statusRow->addStretch(1);
    col->addLayout(statusRow);
    return StudentPageParts::card(box);
}

// The full redraw is needed because the status also decides whether the card's preparation buttons
// are enabled.
void SectionAttendancePage::setStatus(const QString &studentId, const QString &status)
{
    m_sheet.setStatus(studentId, status);
    refresh();
}

// The button's own checked state after the click is ignored; the value comes from which button it
// was, and the redraw shows what the sheet holds.
void SectionAttendancePage::setPrepared(const QString &studentId, bool value)
{
    m_sheet.setPrepared(studentId, value);
    refresh();
}

// Works on the whole roster, including students hidden by the search.
void SectionAttendancePage::setAllPresent()
{
    m_sheet.setAllPresent(m_roster);
    refresh();
}

// Takes the whole roster as well, whatever the search shows.
void SectionAttendancePage::setAllPrepared(bool value)
{
    m_sheet.setAllPrepared(m_roster, value);
    refresh();
}

// Writes the marks of the selected day and tells the teacher how it ended. A call during a load or
// save is ignored without a word, while a call on a day that was not read shows why saving is
// blocked.
QCoro::Task<> SectionAttendancePage::save()
{
    QPointer<SectionAttendancePage> self(this);
    if (m_sheet.isSaving() || m_sheet.isLoading())
        co_return;
    if (!m_sheet.dayLoaded()) {
        SeftaMessageBar::show(this, LessonSheet::saveBlocked);
        co_return;
    }
    // This copy lives in the coroutine's frame, so it stays unchanged through the wait even if the
    // stream delivers a new roster into m_roster.
    const QList<SeftaDoc> roster = m_roster;
    std::optional<QString> message;
    bool failed = false;
    bool stale = false;
    QString failure;
    // The task is started here and awaited later. A QCoro task runs at once up to its first
    // suspension, so the refresh() in between can already see the sheet as saving and lock the
    // buttons.
    auto task = m_sheet.save(roster);
    m_busy->show();
    refresh();
    try {
        message = co_await std::move(task);
    } catch (...) {
        // The outcome is only noted here; the messages need the page, which is checked after the
        // catch.
        failed = true;
        stale = seftaStaleWrite(std::current_exception());
        failure = seftaErrorMessage(std::current_exception());
        qDebug().noquote() << "Lesson sheet save error: " + failure;
    }
    if (!self)
        co_return;
    // A stale write also sets failed, so it must be tested first. It leaves a notice offering a
    // reload, where another failure gives only a short message and its details go to the debug
    // log.
    if (stale) {
        m_stale->showText(failure.isEmpty() ? LessonSheet::staleText : failure);
        SeftaMessageBar::show(this, failure.isEmpty() ? LessonSheet::staleText : failure, 4000);
    } else if (failed) {
        SeftaMessageBar::show(this, LessonSheet::saveFailed, 4000);
    } else if (message) {
        // An earlier conflict notice no longer applies after a save that went through. When the
        // sheet returns no message, nothing is shown and the notice is left alone.
        m_stale->dismiss();
        SeftaMessageBar::show(this, *message);
    }
    // Runs after every outcome, so the buttons locked before the wait are released.
    refresh();
}

// Reads the selected day again, for the retry button, the stale notice and chooseDate().
QCoro::Task<> SectionAttendancePage::reloadDay()
{
    QPointer<SectionAttendancePage> self(this);
    if (m_sheet.isSaving() || m_sheet.isLoading())
        co_return;
    // Started before it is awaited, as in save(), so refresh() can show the load in progress.
    auto task = m_sheet.loadDay();
    refresh();
    const bool loaded = co_await std::move(task);
    if (!self)
        co_return;
    // After a failed load the notice stays, and the refresh() below brings up the error box if the
    // day is not loaded.
    if (loaded)
        m_stale->dismiss();
    refresh();
}

// The busy test has to come before the date is set: reloadDay() returns at once on a busy sheet,
// which would leave the new date above the marks of the old day.
QCoro::Task<> SectionAttendancePage::chooseDate(const QDate &date)
{
    if (m_sheet.isSaving() || m_sheet.isLoading() || !date.isValid())
        co_return;
    m_sheet.setSelectedDate(date);
    co_await reloadDay();
}

QCoro::Task<> SectionAttendancePage::pickDate()
{
    QPointer<SectionAttendancePage> self(this);
    if (m_sheet.isSaving() || m_sheet.isLoading())
        co_return;
    SeftaModal *modal = SeftaDayPicker::open(this, m_sheet.selectedDate(),
                                             {.title = QStringLiteral("اختيار التاريخ"), .calendarName = QStringLiteral("datePicker"),
                                              .first = QDate(2020, 1, 1)});
    const QVariant chosen = co_await modal->waitForResult();
    // An invalid result means no date was chosen. The sheet may have become busy while the picker
    // was open, and chooseDate() tests that again.
    if (!self || !chosen.isValid())
        co_return;
    co_await chooseDate(chosen.toDate());
}

QCoro::Task<> SectionAttendancePage::showPdfOptions()
{
    QPointer<SectionAttendancePage> self(this);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("اختيار نوع التقرير");
    spec.choices = {SeftaChoice{QStringLiteral("اليوم فقط") + QStringLiteral("\n") + QStringLiteral("الحضور والتحضير للتاريخ المختار"),
                                SeftaIcon::Calendar},
                    SeftaChoice{QStringLiteral("جميع الأيام") + QStringLiteral("\n") + QStringLiteral("ملخص حضور وغياب وإجازات كل طالب"),
                                SeftaIcon::Checklist}};
    spec.objectName = QStringLiteral("LessonReportChoice");
    const std::optional<int> choice = co_await SeftaChoiceDialog::ask(this, spec);
    if (!self || !choice)
        co_return;
    // The answer is an index into spec.choices, 0 for the chosen day and 1 for all days, so
    // reordering the choices means changing this test.
    if (*choice == 0)
        co_await exportDaily();
    else
        co_await exportAllDays();
}

// Builds the report from m_sheet as it stands, so marks not saved yet appear in it.
QCoro::Task<> SectionAttendancePage::exportDaily()
{
    QPointer<SectionAttendancePage> self(this);
    if (m_exporting || m_roster.isEmpty())
        co_return;
    // Shared with exportAllDays(), so neither report can start while the other is being made.
    m_exporting = true;
    refresh();
    try {
        const QByteArray bytes = LessonSheetPdf::daily(m_sheet, m_roster);
        // The document is already finished, so the requested page format is ignored and every call
        // returns the same bytes.
        SeftaPdfOutput::LayoutOperation op = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
        co_await SeftaPdfOutput::layoutPdf(LessonSheetPdf::dailyFileName(m_sheet.args().lessonTitle, m_sheet.selectedDateText()), std::move(op));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, LessonSheetPdf::failedPrefix + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    // The catch lets a failure continue to this point, so the button comes back after an error as
    // well.
    m_exporting = false;
    refresh();
}

// Unlike the daily report, this one adds up attendance records read from the document store, so
// marks still unsaved on the page are not counted.
QCoro::Task<> SectionAttendancePage::exportAllDays()
{
    QPointer<SectionAttendancePage> self(this);
    if (m_exporting || m_roster.isEmpty())
        co_return;
    m_exporting = true;
    refresh();
    // Roster, title and creators are copied before the query, so a roster arriving during the wait
    // cannot make the totals and the listed students differ.
    const QList<SeftaDoc> roster = m_roster;
    const QString lessonTitle = m_sheet.args().lessonTitle;
    const QSet<QString> allowed = m_sheet.allowedCreators();
    try {
        const QList<QJsonObject> records = co_await SeftaDocumentStore::where(QStringLiteral("attendance"), LessonSheetPdf::allDaysFilter(m_sheet));
        const QByteArray bytes = LessonSheetPdf::allDays(lessonTitle, roster, LessonSheetPdf::totals(roster, records, allowed));
        SeftaPdfOutput::LayoutOperation op = [bytes](SeftaPdfPageFormat) -> QCoro::Task<QByteArray> { co_return seftaCopy(bytes); };
        co_await SeftaPdfOutput::layoutPdf(LessonSheetPdf::allDaysFileName(lessonTitle), std::move(op));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, LessonSheetPdf::failedPrefix + seftaErrorMessage(std::current_exception()));
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, as in exportDaily(), which makes both reports
    // available again.
    m_exporting = false;
    refresh();
}

#include "moc_section_attendance_page.cpp"
