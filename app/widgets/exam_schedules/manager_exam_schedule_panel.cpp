/*
 * Lets a manager pick a grade and section, write an exam timetable for them, and edit, tick off or
 * delete stored ones. Class lists and stored timetables arrive from the service into fields, and
 * the render methods draw the widgets from those fields. Typing goes the other way, from each
 * row's inputs straight into m_rows, so rows can be rebuilt without losing text. m_editedId
 * decides whether a save updates a stored timetable or creates one. Server work runs in coroutines
 * that copy what they need first and check that the panel still exists after waiting.
 */
#include "widgets/exam_schedules/manager_exam_schedule_panel.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/exam_schedules/exam_schedule_parts.h"
#include "widgets/common/student_page_parts.h"
#include "services/exam_schedules/exam_schedule_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDateEdit>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

using ExamScheduleParts::button;
using ExamScheduleParts::combo;
using ExamScheduleParts::label;

namespace {

// The 200-character limit also holds for text set by code, so a longer stored value is shown cut
// to its first 200 characters.
QLineEdit *lineInput(const QString &name, const QString &hint)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    e->setPlaceholderText(hint);
    e->setLayoutDirection(Qt::RightToLeft);
    e->setMaxLength(200);
    return e;
}

// The text of a caught error as the panel shows it after its prefix.
QString errorText(const std::exception_ptr &e)
{
    return seftaErrorMessage(e);
}

} // namespace

// For any day in 2025 this gives 1 January 2024, so the whole previous year can be picked.
QDate ManagerExamSchedulePanel::firstPickable(const QDate &today)
{
    return QDate(today.year() - 1, 1, 1);
}

// For any day in 2025 this gives 1 January 2028, which is itself still pickable and ends the
// range.
QDate ManagerExamSchedulePanel::lastPickable(const QDate &today)
{
    return QDate(today.year() + 3, 1, 1);
}

// Builds the whole widget tree once; later changes only show, hide or refill parts of it. The data
// sources are started last, because their callbacks draw into these widgets.
ManagerExamSchedulePanel::ManagerExamSchedulePanel(QString schoolId, QString schoolName, QString scheduleType, Classes classes,
                                                   QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)), m_type(std::move(scheduleType)),
      m_classSource(classes)
{
    setObjectName(QStringLiteral("managerExamSchedulePanel"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    // Header.
    auto *headerBox = new QWidget;
    auto *headerRow = new QHBoxLayout(headerBox);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(new SeftaIconBadge(SeftaIcon::Checklist, scheme.primary, 44), 0, Qt::AlignTop);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->addWidget(label(QStringLiteral("إدارة جدول الامتحانات"), SeftaTextSize::heading, QFont::Bold));
    headerTexts->addWidget(label(QStringLiteral("اختر الصف والشعبة، ثم أنشئ جدولاً بعنوان واضح للطلاب."), SeftaTextSize::body));
    headerRow->addLayout(headerTexts, 1);
    column->addWidget(StudentPageParts::card(headerBox));

    m_loading = new QProgressBar;
    m_loading->setObjectName(QStringLiteral("classesLoading"));
    // A range of 0 to 0 turns the bar into a busy indicator with no percentage.
    m_loading->setRange(0, 0);
    m_loading->setMaximumHeight(4);
    m_loading->setTextVisible(false);
    column->addWidget(m_loading);
    m_classesState = label(QString());
    m_classesState->setObjectName(QStringLiteral("classesState"));
    m_classesState->setAlignment(Qt::AlignCenter);
    column->addWidget(m_classesState);

    // Grade and section.
    m_choices = new QWidget;
    auto *choices = new QVBoxLayout(m_choices);
    choices->setContentsMargins(0, 0, 0, 0);
    choices->addWidget(label(QStringLiteral("الصف"), SeftaTextSize::text, QFont::Bold));
    m_gradeField = combo(QStringLiteral("gradeField"));
    // activated is sent only when the user picks an entry. render() clears and refills this field,
    // and with currentIndexChanged each refill would come back here as a choice and wipe the
    // editor.
    connect(m_gradeField, &QComboBox::activated, this, [this](int i) { chooseGrade(m_gradeField->itemData(i).toString()); });
    choices->addWidget(m_gradeField);
    choices->addWidget(label(QStringLiteral("الشعبة"), SeftaTextSize::text, QFont::Bold));
    m_sectionField = combo(QStringLiteral("sectionField"));
    connect(m_sectionField, &QComboBox::activated, this,
            [this](int i) { chooseSection(m_sectionField->itemData(i).toString()); });
    choices->addWidget(m_sectionField);
    column->addWidget(m_choices);

    // The editor and the saved list.
    m_editor = new QWidget;
    m_editor->setObjectName(QStringLiteral("examEditor"));
    auto *editor = new QVBoxLayout(m_editor);
    editor->setContentsMargins(0, 0, 0, 0);
    editor->setSpacing(10);
    editor->addWidget(label(QStringLiteral("اسم جدول الامتحانات"), SeftaTextSize::text, QFont::Bold));
    m_title = lineInput(QStringLiteral("titleField"), QStringLiteral("مثلاً: الشهر الأول - الفصل الأول"));
    editor->addWidget(m_title);
    m_firstRow = button(QStringLiteral("إضافة أول امتحان"), QStringLiteral("firstRow"), QStringLiteral("outlined"), SeftaIcon::Add,
                        scheme.primary);
    connect(m_firstRow, &QPushButton::clicked, this, [this] { addRow(); });
    editor->addWidget(m_firstRow);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    editor->addLayout(m_rowsLayout);

    auto *actions = new QHBoxLayout;
    m_addRow = button(QStringLiteral("إضافة مادة"), QStringLiteral("addRow"), QStringLiteral("outlined"), SeftaIcon::Add, scheme.primary);
    connect(m_addRow, &QPushButton::clicked, this, [this] { addRow(); });
    actions->addWidget(m_addRow);
    m_save = button(QStringLiteral("حفظ وإرسال"), QStringLiteral("saveSchedule"), QStringLiteral("filled"), SeftaIcon::Send,
                    scheme.onPrimary);
    // The task that save() returns is dropped here. A QCoro task starts at once and runs on
    // without its handle, so save() has to catch its own errors and report them itself.
    connect(m_save, &QPushButton::clicked, this, [this] { save(); });
    actions->addWidget(m_save);
    m_new = button(QStringLiteral("جدول جديد"), QStringLiteral("newSchedule"), QStringLiteral("text"), SeftaIcon::Refresh, scheme.primary);
    // The lambda drops the button's checked flag. Connected directly, that flag would arrive as
    // notify = false and the editor would be emptied without being redrawn.
    connect(m_new, &QPushButton::clicked, this, [this] { clearEditor(); });
    actions->addWidget(m_new);
    editor->addLayout(actions);
    m_saveBusy = new QProgressBar;
    m_saveBusy->setObjectName(QStringLiteral("saveBusy"));
    m_saveBusy->setRange(0, 0);
    m_saveBusy->setMaximumHeight(4);
    m_saveBusy->setTextVisible(false);
    editor->addWidget(m_saveBusy);

    m_savedHeading = label(QString(), SeftaTextSize::title, QFont::Bold);
    m_savedHeading->setObjectName(QStringLiteral("savedHeading"));
    editor->addWidget(m_savedHeading);
    m_savedLayout = new QVBoxLayout;
    m_savedLayout->setSpacing(8);
    editor->addLayout(m_savedLayout);
    column->addWidget(m_editor);

    // Draws the waiting state before any data is there. It touches every field set above, so it
    // cannot move further up.
    render();
    followClasses();
    followSaved();
}

// ----------------------------------------------------------------------------------------------------------------
// Choices and the saved list

void ManagerExamSchedulePanel::followClasses()
{
    // The two sources differ in how often they deliver: the school's classes are fetched once,
    // while the student list is watched and may call takeClasses many times. Both end in the same
    // method, so the rest of the panel does not need to know which one is used.
    if (m_classSource == Classes::SchoolClasses) {
        loadClasses();
        return;
    }
    m_classesSub = ExamScheduleService::watchSchoolStudents(m_schoolId).listen(
        this, [this](const QList<QJsonObject> &students) { takeClasses(students); },
        [this](const std::exception_ptr &e) {
            // m_hasClasses is left as it is, so after an earlier good list the choices stay usable
            // beneath the error text.
            m_classesError = classesFailedPrefix + errorText(e);
            render();
        });
}

QCoro::Task<> ManagerExamSchedulePanel::loadClasses()
{
    // The panel can be destroyed while the coroutine waits. The pointer then turns null, and the
    // check after the wait ends the coroutine before it draws anything.
    QPointer<ManagerExamSchedulePanel> self(this);
    QList<QJsonObject> classes;
    QString failure;
    try {
        classes = co_await ExamScheduleService::schoolClasses(m_schoolId);
    } catch (...) {
        failure = classesFailedPrefix + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        m_classesError = failure;
        render();
        co_return;
    }
    takeClasses(classes);
}

// Replaces the class data and works out both choice lists again. The chosen grade and section stay
// as they were, so a live update does not throw the manager out of the editor, and a successful
// list also removes an earlier error.
void ManagerExamSchedulePanel::takeClasses(const QList<QJsonObject> &students)
{
    m_students = students;
    m_hasClasses = true;
    m_classesError.clear();
    m_grades = ExamScheduleRules::gradeList(m_students);
    // Sections depend on a grade, so without one the list is empty and the section field offers
    // only its prompt.
    m_sections = m_grade.isEmpty() ? QList<QPair<QString, QString>>() : ExamScheduleRules::sectionsOf(m_students, m_grade);
    render();
}

// Watches the timetables of the whole school, not of one section. Changing the grade or section
// therefore needs no new watch; renderSaved() filters what is already in m_saved.
void ManagerExamSchedulePanel::followSaved()
{
    m_savedSub = ExamScheduleService::watchSchool(m_schoolId).listen(
        this, [this](const QList<QJsonObject> &docs) { takeSaved(docs); },
        [this](const std::exception_ptr &e) {
            // The saved list stays empty until the live list answers again; the editor keeps working.
            m_saved.clear();
            renderSaved();
            say(QStringLiteral("تعذر تحميل الجداول المحفوظة: ") + errorText(e));
        });
}

void ManagerExamSchedulePanel::takeSaved(const QList<QJsonObject> &docs)
{
    m_saved = docs;
    m_hasSaved = true;
    // Only the saved list is redrawn. A full render() would rebuild the row cards and take the
    // cursor away from someone typing whenever a new list comes in.
    renderSaved();
}

// A section belongs to its grade, so the old one is dropped before the new section list is built.
// The drafts and m_editedId go too; otherwise a timetable loaded for one class could be saved
// under another.
void ManagerExamSchedulePanel::chooseGrade(const QString &grade)
{
    m_grade = grade;
    m_sectionId.clear();
    m_sectionName.clear();
    m_sections = ExamScheduleRules::sectionsOf(m_students, m_grade);
    // false leaves out the redraw inside clearEditor, since render() follows on the next line.
    clearEditor(false);
    render();
}

void ManagerExamSchedulePanel::chooseSection(const QString &sectionId)
{
    m_sectionId = sectionId;
    // Cleared first so that picking the prompt, whose id is empty, does not keep the name of the
    // section chosen before. The name goes into the saved data together with the id.
    m_sectionName.clear();
    for (const auto &[id, name] : std::as_const(m_sections))
        if (id == sectionId)
            m_sectionName = name;
    clearEditor(false);
    render();
}

// ----------------------------------------------------------------------------------------------------------------
// The editor's rows

void ManagerExamSchedulePanel::addRow()
{
    // An empty draft is added and the cards are built again from m_rows. renderRows() also updates
    // the buttons, which hides the one for the first exam as soon as a row exists.
    m_rows.append(ExamRowDraft{});
    renderRows();
}

// Later rows move up by one: after removing row 1 of 0, 1, 2, the old row 2 is row 1. The handlers
// in a card keep the index they were built with, so all cards must be rebuilt here and not just
// the removed one taken out.
void ManagerExamSchedulePanel::removeRow(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    m_rows.removeAt(index);
    renderRows();
}

void ManagerExamSchedulePanel::setRowDate(int index, const QDate &day)
{
    if (index < 0 || index >= m_rows.size() || !day.isValid())
        return;
    m_rows[index].date = day;
    // The number of rows is unchanged, so refreshing this card is enough and the other inputs keep
    // their focus.
    refreshRow(index);
}

QCoro::Task<> ManagerExamSchedulePanel::pickDate(int index)
{
    if (index < 0 || index >= m_rows.size())
        co_return;
    const QDate today = QDate::currentDate();
    auto *card = new SeftaDialogCard(QStringLiteral("اختر التاريخ"));
    card->setObjectName(QStringLiteral("examDatePicker"));
    // A date field with its calendar as a popup: a month grid in the theme's font is wider than the dialog on the
    // narrowest window.
    auto *calendar = new QDateEdit;
    calendar->setObjectName(QStringLiteral("calendar"));
    calendar->setCalendarPopup(true);
    calendar->setDisplayFormat(QStringLiteral("d/M/yyyy"));
    // The field keeps its date inside this range. With today in 2025, a row dated in 2023 opens at
    // 1 January 2024, and confirming then stores that day.
    calendar->setDateRange(firstPickable(today), lastPickable(today));
    // A row with no date yet opens at today; nothing is written to the row until the choice is
    // confirmed.
    calendar->setDate(m_rows.at(index).date.value_or(today));
    calendar->setLayoutDirection(Qt::LeftToRight);  // day/month/year reads in the order it is written
    card->body()->addWidget(calendar);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("اعتماد"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // Confirming ends the modal with a date and cancelling ends it without a value. That
    // difference is how the code after the wait tells them apart.
    connect(confirm, &QPushButton::clicked, modal, [modal, calendar] { modal->done(calendar->date()); });
    SeftaModal::open(this, modal);
    QPointer<ManagerExamSchedulePanel> self(this);
    const QVariant answer = co_await modal->waitForResult();
    // An invalid QVariant cannot be converted to QDate, so a cancelled dialog leaves the row's
    // date alone.
    if (!self || !answer.canConvert<QDate>())
        co_return;
    // The rows may have changed while the calendar was open: the picked day goes to the row only if it is still there.
    if (index < m_rows.size())
        setRowDate(index, answer.toDate());
}

// Replaces the current drafts with the stored timetable. The id is set before render(), because
// the completion lines, the save button's text and the button for a new timetable all depend on
// it.
void ManagerExamSchedulePanel::loadForEdit(const QString &id, const QJsonObject &data)
{
    m_rows = ExamScheduleRules::rowsOf(data);
    // A timetable without rows still opens with one blank card to type into.
    if (m_rows.isEmpty())
        m_rows.append(ExamRowDraft{});
    m_title->setText(json::text(data.value(QStringLiteral("title"))));
    m_editedId = id;
    render();
}

// Returns the editor to creating a new timetable; the chosen grade and section stay. With notify
// false the old cards remain on screen, so the caller must call render() itself.
void ManagerExamSchedulePanel::clearEditor(bool notify)
{
    m_rows.clear();
    m_title->clear();
    m_editedId.reset();
    if (notify)
        render();
}

// ----------------------------------------------------------------------------------------------------------------
// Save, completion and delete

QCoro::Task<> ManagerExamSchedulePanel::save()
{
    // Everything up to the first wait runs in one go, so this flag is set before a second click
    // can be handled. Without it, two quick saves of a new timetable could each create a document.
    if (m_saving)
        co_return;
    const QString title = m_title->text().trimmed();
    if (title.isEmpty()) {
        say(noTitleMessage);
        co_return;
    }
    // Title and rows are checked before anything is sent, so a refused save leaves the flags and
    // the drafts untouched.
    const QJsonArray items = ExamScheduleRules::itemsForSave(m_rows);
    if (items.isEmpty()) {
        say(noRowMessage);
        co_return;
    }
    m_saving = true;
    // Only the buttons and the busy bar change. The row cards stay in place, so the inputs are not
    // rebuilt under the user while the save runs.
    renderFlags();
    QPointer<ManagerExamSchedulePanel> self(this);
    // The grade and section fields stay enabled during the save. These copies tie the write, the
    // push and the later comparison to the class that was chosen when the save began.
    const QString schoolId = m_schoolId;
    const QString grade = m_grade;
    const QString sectionId = m_sectionId;
    const std::optional<QString> edited = m_editedId;
    // Built before the first wait, so text typed while the save runs is not part of it.
    const QJsonObject data = ExamScheduleService::saveData(m_type, schoolId, m_schoolName, grade, sectionId, m_sectionName, title, items);
    QString outcome;
    try {
        if (edited) {
            const bool owns = co_await ExamScheduleService::ownsSchedule(*edited, schoolId);
            // Thrown so that a timetable of another school takes the same path as a failed
            // request: nothing is written, and the message is shown after the save prefix.
            if (!owns)
                throw SeftaError::state(ExamScheduleService::notOwnedMessage);
        }
        // An edited timetable keeps its id and is written again under it; a new one gets a fresh
        // id.
        const QString id = edited.value_or(ExamScheduleService::newScheduleId());
        const ExamScheduleWriteResult written = co_await ExamScheduleService::write(id, data);
        // The timetable is stored: from here on the editor edits it, so a later save updates this document
        // instead of writing a second one, whatever becomes of the push.
        if (self && m_grade == grade && m_sectionId == sectionId)
            m_editedId = written.documentId;
        const QStringList recipients = written.recipients;
        const QString writtenId = written.documentId;
        const bool sent = co_await ExamScheduleService::notifyStudents(recipients, writtenId, schoolId, grade, sectionId, title);
        // A push that reports false does not undo the save; the manager is told that the timetable
        // is stored but the students were not notified.
        outcome = sent ? savedMessage : savedWithoutPushMessage;
    } catch (...) {
        outcome = saveFailedPrefix + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    m_saving = false;
    say(outcome);
    // A full redraw, because a first save has just set m_editedId: the rows now need their
    // completion line and the save button its update text.
    render();
}

// Shows the new state at once, then stores it, and puts the old one back if storing fails. It
// works only on a timetable that already has an id, since there is no document to store a tick in
// before the first save.
QCoro::Task<> ManagerExamSchedulePanel::setExamItemCompleted(int index, bool completed)
{
    if (!m_editedId || index < 0 || index >= m_rows.size())
        co_return;
    const bool previous = m_rows.at(index).completed;
    m_rows[index].completed = completed;
    refreshRow(index);
    QPointer<ManagerExamSchedulePanel> self(this);
    const QString id = *m_editedId;
    const QString schoolId = m_schoolId;
    // Built from all the drafts and not just this row, so text typed since the last save goes to
    // the server along with the tick.
    const QJsonArray items = ExamScheduleRules::itemsForSave(m_rows);
    QString failure;
    try {
        const bool owns = co_await ExamScheduleService::ownsSchedule(id, schoolId);
        if (!owns)
            throw SeftaError::state(ExamScheduleService::notOwnedMessage);
        co_await ExamScheduleService::storeItems(id, schoolId, items);
    } catch (...) {
        failure = completionFailedPrefix + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        say(completed ? completedMessage : uncompletedMessage);
        co_return;
    }
    // The tick did not reach the server: the row shows its stored state again, if the editor still holds it.
    if (m_editedId == id && index < m_rows.size()) {
        m_rows[index].completed = previous;
        refreshRow(index);
    }
    say(failure);
}

// The id is taken by value because the coroutine can outlive the handler that passed it: a new
// saved list may replace the card, and its handler, while the question is still open.
QCoro::Task<> ManagerExamSchedulePanel::deleteSchedule(QString id)
{
    QPointer<ManagerExamSchedulePanel> self(this);
    const bool yes = co_await StudentPageParts::confirm(this, QStringLiteral("حذف جدول الامتحانات"),
                                                         QStringLiteral("هل تريد حذف هذا الجدول؟"), QStringLiteral("إلغاء"),
                                                         QStringLiteral("حذف"), true);
    if (!self || !yes)
        co_return;
    const QString schoolId = m_schoolId;
    QString failure;
    bool owned = false;
    try {
        owned = co_await ExamScheduleService::ownsSchedule(id, schoolId);
        // Reached only after the ownership check succeeds. Otherwise owned stays false and, as no
        // exception was thrown, the case gets its own message below.
        if (owned)
            co_await ExamScheduleService::remove(id);
    } catch (...) {
        failure = deleteFailedPrefix + errorText(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        say(failure);
        co_return;
    }
    if (!owned) {
        say(ExamScheduleService::notOwnedMessage);
        co_return;
    }
    // If the deleted timetable is open in the editor, its id must be forgotten, or the next save
    // would be treated as an update of it. The saved list is not edited here; takeSaved() replaces
    // it when the watch delivers a new one.
    if (m_editedId == id)
        clearEditor();
}

// ----------------------------------------------------------------------------------------------------------------
// Drawing

void ManagerExamSchedulePanel::say(const QString &text)
{
    // The page is looked up for each message, so it does not matter that the panel was not yet
    // placed on a page when it was built.
    SeftaMessageBar::show(ExamScheduleParts::hostPage(this), text);
}

// Draws the whole panel from the fields and may be called at any time after construction. It
// rebuilds the row cards, so smaller changes use renderRows(), refreshRow() or renderFlags() where
// those are enough.
void ManagerExamSchedulePanel::render()
{
    // Waiting means that neither a list nor an error has arrived. An error hides the busy bar even
    // though there are still no classes.
    const bool waiting = !m_hasClasses && m_classesError.isEmpty();
    m_loading->setVisible(waiting);
    m_classesState->setVisible(!m_classesError.isEmpty());
    m_classesState->setText(m_classesError);
    m_choices->setVisible(m_hasClasses);

    m_gradeField->clear();
    m_gradeField->addItem(QStringLiteral("اختر الصف"), QString());
    for (const QString &g : std::as_const(m_grades))
        m_gradeField->addItem(g, g);
    const int gradeIndex = m_grade.isEmpty() ? -1 : m_gradeField->findData(m_grade);
    // Entry 0 is the prompt, so real grades start at 1: with grades A and B and B chosen, findData
    // gives 2. A grade missing from the list gives -1 and falls back to the prompt.
    m_gradeField->setCurrentIndex(gradeIndex > 0 ? gradeIndex : 0);

    m_sectionField->clear();
    m_sectionField->addItem(QStringLiteral("اختر الشعبة"), QString());
    for (const auto &[id, name] : std::as_const(m_sections))
        m_sectionField->addItem(name.isEmpty() ? QStringLiteral("—") : name, id);
    const int sectionIndex = m_sectionId.isEmpty() ? -1 : m_sectionField->findData(m_sectionId);
    m_sectionField->setCurrentIndex(sectionIndex > 0 ? sectionIndex : 0);

    // Both choices are needed before anything can be written, because the saved data and the push
    // name the grade and the section.
    m_editor->setVisible(m_hasClasses && !m_grade.isEmpty() && !m_sectionId.isEmpty());
    renderRows();
    renderSaved();
    renderFlags();
}

// Sets the buttons and the busy bar from m_editedId, m_saving and m_rows without touching the
// cards, so it can run while the user is typing.
void ManagerExamSchedulePanel::renderFlags()
{
    const bool editing = m_editedId.has_value();
    m_save->setText(editing ? QStringLiteral("تحديث وإرسال") : QStringLiteral("حفظ وإرسال"));
    m_save->setEnabled(!m_saving);
    m_save->setIcon(m_saving ? QIcon() : SeftaIcons::icon(SeftaIcon::Send, SeftaTheme::colorScheme().onPrimary));
    m_saveBusy->setVisible(m_saving);
    m_new->setVisible(editing);
    m_firstRow->setVisible(m_rows.isEmpty());
}

// Builds the card for one row and appends its widgets to m_rowWidgets. The position in that list
// serves as the row index, so cards must be built in order from 0 after the list has been cleared,
// as renderRows() does. The date and completion texts stay empty until refreshRow() fills them.
QWidget *ManagerExamSchedulePanel::rowCard(int index)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    RowWidgets w;
    auto *box = new QWidget;
    auto *lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(8);

    auto *top = new QHBoxLayout;
    QLabel *number = StudentPageParts::placeBadge(index + 1);
    top->addWidget(number, 0, Qt::AlignVCenter);
    top->addWidget(label(QStringLiteral("مادة امتحانية"), SeftaTextSize::text, QFont::Bold), 1);
    QToolButton *remove = StudentPageParts::actionButton(SeftaIcon::Delete, QStringLiteral("حذف السطر"),
                                                         SeftaTheme::status(SeftaStatus::Danger).color, true,
                                                         [this, index] { removeRow(index); });
    remove->setObjectName(QStringLiteral("removeRow"));
    top->addWidget(remove);
    lines->addLayout(top);

    w.date = button(QString(), QStringLiteral("dateButton"), QStringLiteral("outlined"), SeftaIcon::Calendar, scheme.primary);
    connect(w.date, &QPushButton::clicked, this, [this, index] { pickDate(index); });
    lines->addWidget(w.date);

    lines->addWidget(label(QStringLiteral("الدرس / الحصة"), SeftaTextSize::body, QFont::DemiBold));
    w.lesson = lineInput(QStringLiteral("lessonField"), QStringLiteral("مثلاً: الدرس الثالث أو الحصة الرابعة"));
    // Filled before the signal is connected, so drawing a card does not write back into the draft.
    w.lesson->setText(m_rows.at(index).lesson);
    connect(w.lesson, &QLineEdit::textChanged, this, [this, index](const QString &t) {
        // A replaced card lives on until the event loop deletes it, and its index may by then be
        // past the end of m_rows.
        if (index < m_rows.size())
            m_rows[index].lesson = t;
    });
    lines->addWidget(w.lesson);

    lines->addWidget(label(QStringLiteral("اسم المادة"), SeftaTextSize::body, QFont::DemiBold));
    w.subject = lineInput(QStringLiteral("subjectField"), QString());
    w.subject->setText(m_rows.at(index).subject);
    connect(w.subject, &QLineEdit::textChanged, this, [this, index](const QString &t) {
        if (index < m_rows.size())
            m_rows[index].subject = t;
    });
    lines->addWidget(w.subject);

    lines->addWidget(label(QStringLiteral("المادة الداخلة / ملاحظة"), SeftaTextSize::body, QFont::DemiBold));
    w.note = new QPlainTextEdit;
    w.note->setObjectName(QStringLiteral("noteField"));
    w.note->setPlaceholderText(QStringLiteral("مثلاً: من صفحة 20 إلى صفحة 35، أو الفصل الثاني كاملاً"));
    w.note->setLayoutDirection(Qt::RightToLeft);
    // Tab moves on to the next field, as in the single-line inputs, instead of putting a tab
    // character into the note.
    w.note->setTabChangesFocus(true);
    w.note->setPlainText(m_rows.at(index).note);
    StudentPageParts::setMultiLineHeight(w.note, 3);
    // This signal carries no text, unlike the one of QLineEdit, so the handler keeps the field and
    // reads the note from it.
    connect(w.note, &QPlainTextEdit::textChanged, this, [this, index, note = w.note] {
        if (index < m_rows.size())
            m_rows[index].note = note->toPlainText();
    });
    lines->addWidget(w.note);

    // The completion line, only while a saved timetable is edited.
    w.completion = new QWidget;
    w.completion->setObjectName(QStringLiteral("completionLine"));
    auto *completion = new QHBoxLayout(w.completion);
    completion->setContentsMargins(8, 4, 8, 4);
    w.completed = new QCheckBox;
    w.completed->setObjectName(QStringLiteral("completedBox"));
    // clicked comes only from the user, not from setChecked. refreshRow() can therefore set the
    // box without starting another store.
    connect(w.completed, &QCheckBox::clicked, this, [this, index](bool on) { setExamItemCompleted(index, on); });
    completion->addWidget(w.completed);
    w.completedText = label(QString(), SeftaTextSize::body, QFont::DemiBold);
    completion->addWidget(w.completedText, 1);
    w.undo = button(QStringLiteral("تراجع"), QStringLiteral("undoCompleted"), QStringLiteral("text"), SeftaIcon::Restart,
                    scheme.primary);
    connect(w.undo, &QPushButton::clicked, this, [this, index] { setExamItemCompleted(index, false); });
    completion->addWidget(w.undo);
    lines->addWidget(w.completion);

    w.card = StudentPageParts::card(box);
    w.card->setObjectName(QStringLiteral("examRow%1").arg(index));
    m_rowWidgets.append(w);
    return w.card;
}

void ManagerExamSchedulePanel::renderRows()
{
    // The cards and the pointers to them are dropped together; an entry left in m_rowWidgets would
    // point to a widget about to be deleted.
    ExamScheduleParts::clearLayout(m_rowsLayout);
    m_rowWidgets.clear();
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rowsLayout->addWidget(rowCard(i));
        refreshRow(i);
    }
    renderFlags();
}

// Updates the parts of a card that change without typing: the date, the tick and the look of the
// completion line. The text inputs are left alone, so the cursor stays where it is.
void ManagerExamSchedulePanel::refreshRow(int index)
{
    // Both lists are checked because they can differ for a moment: clearEditor(false) empties
    // m_rows while the old cards are still listed.
    if (index < 0 || index >= m_rowWidgets.size() || index >= m_rows.size())
        return;
    const ExamRowDraft &row = m_rows.at(index);
    const RowWidgets &w = m_rowWidgets.at(index);
    w.date->setText(row.date ? ExamScheduleRules::dayName(*row.date) + QStringLiteral("  •  ") + ExamScheduleRules::dateText(*row.date)
                             : QStringLiteral("اختر التاريخ"));
    w.completion->setVisible(m_editedId.has_value());
    const QSignalBlocker block(w.completed);
    w.completed->setChecked(row.completed);
    w.completedText->setText(row.completed ? QStringLiteral("تم إنجاز هذا الامتحان") : QStringLiteral("تحديد الامتحان كمُنجز"));
    const SeftaStatusColors success = SeftaTheme::status(SeftaStatus::Success);
    // The first selector matches the object name given in rowCard(), so renaming the line there
    // would lose the tint. A row that is not completed gets an empty sheet.
    SeftaLook::set(w.completion, row.completed ? SeftaSheet()
        .rule(QStringLiteral("#completionLine"), SeftaBox().ground(success.container).radius(SeftaRadius::chip))
        .rule(QStringLiteral("QLabel"), SeftaBox().ink(success.onContainer)) : SeftaSheet());
    w.undo->setVisible(row.completed);
}

// Picks the timetables for the chosen type, school, grade and section out of m_saved, sorts them
// and builds one card for each. It runs after a choice as well as after new data, because either
// can change the result.
void ManagerExamSchedulePanel::renderSaved()
{
    m_listed.clear();
    for (const QJsonObject &doc : std::as_const(m_saved))
        if (ExamScheduleRules::matchesManagerChoice(doc, m_type, m_schoolId, m_grade, m_sectionId))
            m_listed << doc;
    m_listed = ExamScheduleRules::newestFirst(m_listed);
    m_savedHeading->setText(QStringLiteral("الجداول المحفوظة (%1)").arg(m_listed.size()));
    ExamScheduleParts::clearLayout(m_savedLayout);
    if (m_listed.isEmpty()) {
        QWidget *none = StudentPageParts::card(label(QStringLiteral("لا يوجد جدول امتحانات محفوظ لهذه الشعبة بعد."), SeftaTextSize::text));
        none->setObjectName(QStringLiteral("noSaved"));
        m_savedLayout->addWidget(none);
        return;
    }
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    for (const QJsonObject &doc : std::as_const(m_listed)) {
        const QString id = json::text(doc.value(QStringLiteral("_documentId")));
        // The default title stands in only when the field is absent; a title stored as empty text
        // is shown as it is.
        const QString title = doc.contains(QStringLiteral("title")) ? json::text(doc.value(QStringLiteral("title")))
                                                                     : QStringLiteral("جدول امتحانات");
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, scheme.primary, 36), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        QLabel *t = label(title, SeftaTextSize::field, QFont::Bold);
        t->setObjectName(QStringLiteral("title"));
        texts->addWidget(t);
        texts->addWidget(label(QString::number(ExamScheduleRules::itemCount(doc)) + QStringLiteral(" مادة"), SeftaTextSize::body));
        row->addLayout(texts, 1);
        QToolButton *remove = StudentPageParts::actionButton(SeftaIcon::Delete, QStringLiteral("حذف الجدول"),
                                                             SeftaTheme::status(SeftaStatus::Danger).color, true,
                                                             [this, id] { deleteSchedule(id); });
        remove->setObjectName(QStringLiteral("deleteSchedule"));
        row->addWidget(remove, 0, Qt::AlignTop);
        // The handler holds its own copies of the id and the document, since m_listed is refilled
        // on the next redraw. Clicking the card edits the version it was drawn from.
        QWidget *card = StudentPageParts::card(box, [this, id, doc] { loadForEdit(id, doc); });
        card->setObjectName(QStringLiteral("savedCard"));
        card->setProperty("scheduleId", id);
        m_savedLayout->addWidget(card);
    }
}

// ----------------------------------------------------------------------------------------------------------------
// Accessors for the tests and the screens

QLineEdit *ManagerExamSchedulePanel::lessonField(int row) const
{
    // The result is null for a row that has no card. A pointer from these row accessors lasts only
    // until the next renderRows(), which builds new widgets.
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).lesson : nullptr;
}

QLineEdit *ManagerExamSchedulePanel::subjectField(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).subject : nullptr;
}

QPlainTextEdit *ManagerExamSchedulePanel::noteField(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).note : nullptr;
}

QPushButton *ManagerExamSchedulePanel::dateButton(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).date : nullptr;
}

QCheckBox *ManagerExamSchedulePanel::completedBox(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).completed : nullptr;
}

QPushButton *ManagerExamSchedulePanel::undoButton(int row) const
{
    return row >= 0 && row < m_rowWidgets.size() ? m_rowWidgets.at(row).undo : nullptr;
}

QList<QWidget *> ManagerExamSchedulePanel::savedCards() const
{
    QList<QWidget *> cards;
    // The notice for an empty list sits in the same layout and is left out by its object name.
    // Cards waiting for deletion are no longer in the layout, so the result matches what is shown,
    // in the same order.
    for (int i = 0; i < m_savedLayout->count(); ++i)
        if (QWidget *w = m_savedLayout->itemAt(i)->widget(); w && w->objectName() == QLatin1String("savedCard"))
            cards << w;
    return cards;
}

#include "moc_manager_exam_schedule_panel.cpp"
