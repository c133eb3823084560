/*
 * Runs the manager's attendance page: a daily register to fill in and save, and a summary of
 * recorded statuses per grade. In the daily tab the choices of school, grade, section and day go
 * into m_state, the day's words are read and renderList() draws the rows from that state;
 * followDay() then streams the stored day and judgeLive() compares it with the words read. Saving
 * hands the state to the writer and sends the pushes afterwards. The summary tab keeps its own
 * school, grade and stream. A coroutine that touches the page after waiting first checks that it
 * still exists.
 */
#include "pages/attendance/manager_general_attendance_page.h"

#include "core/sefta_error.h"
#include "pages/attendance/attendance_card.h"
#include "pages/attendance/attendance_note_review.h"
#include "services/attendance/attendance_record.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_output.h"
#include "services/students/academic_grade_order.h"
#include "services/students/student_name_keys.h"
#include "shell/sefta_modal.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"

#include "widgets/common/sefta_layout_kit.h"
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoroTimer>

#include <algorithm>

namespace {


// The keys passed are plain ASCII field names, so fromLatin1() carries them over unchanged.
QString t(const QJsonObject &m, const char *key)
{
    return attendanceText(m, QString::fromLatin1(key));
}

QWidget *cardOf(QWidget *child)
{
    return attendanceCard(child);
}

QLabel *chip(const QString &label, int count)
{
    auto *c = new QLabel(label + QLatin1Char(' ') + QString::number(count));
    c->setObjectName(QStringLiteral("countBadge"));
    SeftaLook::set(c, SeftaSheet().rule(QStringLiteral("QLabel"), SeftaBox()
        .ground(SeftaAttendancePalette::countChipGround).radius(SeftaRadius::chip).padding(3, 10)));
    return c;
}

QLabel *bold(const QString &text, int size)
{
    auto *l = new QLabel(text);
    l->setFont(SeftaTheme::font(size, QFont::Bold));
    // Wrapping lets a long name take a second line instead of widening its row.
    l->setWordWrap(true);
    return l;
}

} // namespace

ManagerGeneralAttendancePage::ManagerGeneralAttendancePage(QStringList schoolIds, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("managerGeneralAttendancePage"));
    m_state.schoolIds = schoolIds;
    // The day is kept as a text key from the start, because chooseDate() compares against it to
    // tell whether the day really changed.
    m_state.dateKey = attendanceDayKey(QDate::currentDate());
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("سجل الغياب العام"));

    auto *tools = new QHBoxLayout;
    tools->addStretch(1);
    m_alertsButton = new QToolButton;
    m_alertsButton->setObjectName(QStringLiteral("alertsButton"));
    m_alertsButton->setToolTip(QStringLiteral("تنبيهات الغياب"));
    m_alertsButton->setText(QStringLiteral("تنبيهات الغياب"));
    m_alertsButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_alertsButton->setIcon(SeftaIcons::icon(SeftaIcon::NotificationAdd, SeftaTheme::danger()));
    connect(m_alertsButton, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return showAbsenceAlerts(); }); });
    m_pdfButton = new QToolButton;
    m_pdfButton->setObjectName(QStringLiteral("pdfButton"));
    m_pdfButton->setToolTip(QStringLiteral("تصدير PDF"));
    m_pdfButton->setText(QStringLiteral("تصدير PDF"));
    m_pdfButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pdfButton->setIcon(SeftaIcons::icon(SeftaIcon::Pdf, SeftaTheme::colorScheme().primary));
    connect(m_pdfButton, &QToolButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return showPdfCenter(); }); });
    tools->addWidget(m_alertsButton);
    tools->addWidget(m_pdfButton);
    frame.column->addLayout(tools);

    m_tabs = new QTabWidget;
    m_tabs->setObjectName(QStringLiteral("tabs"));
    auto *daily = new QWidget;
    auto *summary = new QWidget;
    // Both tabs are built before renderSelectors() and loadSchools() run, since those fill combo
    // boxes that the build functions create.
    buildDailyTab(daily);
    buildSummaryTab(summary);
    m_tabs->addTab(daily, QStringLiteral("تسجيل اليوم"));
    m_tabs->addTab(summary, QStringLiteral("مشاهدة السجل"));
    frame.column->addWidget(m_tabs);
    frame.column->addStretch(1);
    renderSelectors();
    SeftaPageTask::run(this, nullptr, [this] { return loadSchools(); }, QStringLiteral("تعذر تحميل المدارس: "));
}

void ManagerGeneralAttendancePage::buildDailyTab(QWidget *tab)
{
    auto *col = new QVBoxLayout(tab);
    col->setSpacing(10);
    auto *dateBox = new QWidget;
    auto *dateRow = new QHBoxLayout(dateBox);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->addWidget(bold(QStringLiteral("التاريخ"), SeftaTextSize::field));
    m_date = new QDateEdit(QDate::currentDate());
    m_date->setObjectName(QStringLiteral("date"));
    m_date->setCalendarPopup(true);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_date->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    // Connected after the starting date and the range are set, so neither of them starts a load.
    // Unlike the combo boxes' activated signal, dateChanged also fires when code sets the date,
    // which is why chooseDate() blocks it.
    connect(m_date, &QDateEdit::dateChanged, this, [this](QDate d) {
        SeftaPageTask::run(this, nullptr, [this, d] { return chooseDate(d); }, QStringLiteral("تعذر تحميل حضور اليوم: "));
    });
    dateRow->addWidget(m_date, 1);
    col->addWidget(cardOf(dateBox));

    auto *absent = new QPushButton(SeftaIcons::icon(SeftaIcon::Person, SeftaTheme::danger()), QStringLiteral("عرض الغائبين فقط"));
    absent->setObjectName(QStringLiteral("absentOnly"));
    connect(absent, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return showAbsentStudentsOnly(); }); });
    col->addWidget(absent);

    auto *form = new QFormLayout;
    m_school = new QComboBox;
    m_school->setObjectName(QStringLiteral("school"));
    // Qt emits activated for a pick by the user and not for setCurrentIndex(), so refilling the
    // combo does not choose a school again.
    connect(m_school, &QComboBox::activated, this, [this](int i) {
        const QString id = m_school->itemData(i).toString();
        SeftaPageTask::run(this, nullptr, [this, id] { return chooseSchool(id); }, QStringLiteral("تعذر تحميل الطلاب: "));
    });
    m_grade = new QComboBox;
    m_grade->setObjectName(QStringLiteral("grade"));
    connect(m_grade, &QComboBox::activated, this, [this](int i) {
        // The grade combo carries no item data: its text is the trimmed grade name itself, the
        // same value gradeStudents() compares with.
        const QString g = m_grade->itemText(i);
        SeftaPageTask::run(this, nullptr, [this, g] { return chooseGrade(g); }, QStringLiteral("تعذر تحميل حضور اليوم: "));
    });
    m_section = new QComboBox;
    m_section->setObjectName(QStringLiteral("section"));
    connect(m_section, &QComboBox::activated, this, [this](int i) { chooseSection(m_section->itemData(i).toString()); });
    form->addRow(QStringLiteral("المدرسة"), m_school);
    form->addRow(QStringLiteral("الصف"), m_grade);
    form->addRow(QStringLiteral("الشعبة أو الصف مباشرة"), m_section);
    col->addLayout(form);

    // The register under the choices: loading while the school's students are read, a failed read with its retry.
    auto *registerBox = new QWidget;
    auto *registerCol = new QVBoxLayout(registerBox);
    registerCol->setContentsMargins(0, 0, 0, 0);
    m_listState = new SeftaStateView(registerBox, tab);
    m_listState->setObjectName(QStringLiteral("listState"));
    m_listState->setRetry([this] {
        // Read at the moment of the click, so the retry concerns the school chosen now. It goes
        // through chooseSchool() and so starts over without a grade or a section.
        const QString id = m_state.schoolId;
        SeftaPageTask::run(this, m_listState->retryButton(), [this, id] { return chooseSchool(id); },
                           QStringLiteral("تعذر تحميل الطلاب: "));
    });
    col->addWidget(m_listState);

    m_stale = new SeftaStaleNotice;
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] {
        SeftaPageTask::run(this, m_stale->reloadButton(), [this] { return reload(); }, QStringLiteral("تعذر تحميل حضور اليوم: "));
    });
    registerCol->addWidget(m_stale);

    m_listTools = new QWidget;
    auto *toolCol = new QVBoxLayout(m_listTools);
    toolCol->setContentsMargins(0, 0, 0, 0);
    auto *allPresent = new QPushButton(QStringLiteral("تحديد الكل حاضر"));
    allPresent->setObjectName(QStringLiteral("allPresent"));
    connect(allPresent, &QPushButton::clicked, this, [this] { markAllPresent(); });
    toolCol->addWidget(allPresent);
    m_notes = new QPushButton(QStringLiteral("استخراج الطلاب من ملاحظة"));
    m_notes->setObjectName(QStringLiteral("fromNote"));
    connect(m_notes, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, m_notes, [this] { return reviewNote(); }); });
    toolCol->addWidget(m_notes);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("search"));
    m_searchField->setPlaceholderText(QStringLiteral("البحث عن طالب"));
    // The search narrows just the rows drawn. Saving and marking everyone present work on
    // m_state.listed(), which does not know the search text, so students hidden by it are
    // included.
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_search = text;
        renderList();
    });
    toolCol->addWidget(m_searchField);
    registerCol->addWidget(m_listTools);

    m_rows = new QVBoxLayout;
    m_rows->setSpacing(6);
    registerCol->addLayout(m_rows);
    m_save = new QPushButton(SeftaIcons::icon(SeftaIcon::Save, SeftaTheme::colorScheme().onPrimary), QStringLiteral("حفظ حضور اليوم"));
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    // A second click during a save does nothing: save() returns at once while m_state.saving is
    // set, and renderList() disables the button for that time.
    connect(m_save, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, nullptr, [this] { return save(); }); });
    registerCol->addWidget(m_save);
}

void ManagerGeneralAttendancePage::buildSummaryTab(QWidget *tab)
{
    auto *col = new QVBoxLayout(tab);
    auto *form = new QFormLayout;
    m_summarySchoolCombo = new QComboBox;
    m_summarySchoolCombo->setObjectName(QStringLiteral("summarySchool"));
    // These combos write to the summary's own fields, so browsing the record leaves the choices
    // and unsaved changes of the daily tab alone.
    connect(m_summarySchoolCombo, &QComboBox::activated, this, [this](int i) {
        const QString id = m_summarySchoolCombo->itemData(i).toString();
        SeftaPageTask::run(this, nullptr, [this, id] { return chooseSummarySchool(id); }, QStringLiteral("تعذر تحميل الطلاب: "));
    });
    m_summaryGradeCombo = new QComboBox;
    m_summaryGradeCombo->setObjectName(QStringLiteral("summaryGrade"));
    connect(m_summaryGradeCombo, &QComboBox::activated, this, [this](int i) { chooseSummaryGrade(m_summaryGradeCombo->itemText(i)); });
    form->addRow(QStringLiteral("المدرسة"), m_summarySchoolCombo);
    form->addRow(QStringLiteral("الصف"), m_summaryGradeCombo);
    col->addLayout(form);
    auto *summary = new QWidget;
    m_summaryRows = new QVBoxLayout(summary);
    m_summaryRows->setContentsMargins(0, 0, 0, 0);
    // The rows live in the widget handed to the state view, which renderSummary() switches between
    // loading, error and content.
    m_summaryState = new SeftaStateView(summary, tab);
    col->addWidget(m_summaryState);
    col->addStretch(1);
}

void ManagerGeneralAttendancePage::show(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

QString ManagerGeneralAttendancePage::schoolNameOf(const QString &id) const
{
    for (const QJsonObject &s : m_schools)
        if (t(s, "_documentId") == id)
            return t(s, "name");
    // An empty name is the answer while the schools are not loaded yet; loadSchools() fills in the
    // name of a school chosen before that.
    return {};
}

void ManagerGeneralAttendancePage::fillSchoolCombo(QComboBox *combo, const QString &chosen)
{
    const QSignalBlocker block(combo);
    combo->clear();
    for (const QJsonObject &s : m_schools)
        combo->addItem(t(s, "name"), t(s, "_documentId"));
    // findData() gives -1 for an id that is not in the list, which leaves the combo without a
    // selection instead of showing a school nobody chose.
    combo->setCurrentIndex(combo->findData(chosen));
}

// ---------------------------------------------------------------------------------------------------------------
// Choices

QCoro::Task<> ManagerGeneralAttendancePage::loadSchools()
{
    // The QPointer turns null when the page is destroyed during a wait. It sits in the coroutine's
    // own frame, so it can be tested after the page is gone, when a member could no longer be
    // read.
    QPointer<ManagerGeneralAttendancePage> self(this);
    SeftaDocumentQuery q;
    // The query is limited to the ids of the page's scope, the same list schoolAllowed() checks
    // when a school is chosen.
    q.documentIds = m_state.schoolIds;
    QList<QJsonObject> rows = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), q);
    if (!self)
        co_return;
    std::stable_sort(rows.begin(), rows.end(), [](const QJsonObject &a, const QJsonObject &b) { return t(a, "name") < t(b, "name"); });
    m_schools = rows;
    if (!m_state.schoolId.isEmpty() && m_state.schoolName.isEmpty())
        m_state.schoolName = schoolNameOf(m_state.schoolId);
    fillSchoolCombo(m_school, m_state.schoolId);
    fillSchoolCombo(m_summarySchoolCombo, m_summarySchool);
    // A manager of one school starts there.
    if (m_schools.size() == 1 && m_state.schoolId.isEmpty()) {
        // The two choices run one after the other, and the page may be closed during the first,
        // hence the test of self before the second. If the first one throws, the summary is left
        // without a school.
        co_await chooseSchool(t(m_schools.first(), "_documentId"));
        if (self && m_summarySchool.isEmpty())
            co_await chooseSummarySchool(t(m_schools.first(), "_documentId"));
    }
}

QCoro::Task<> ManagerGeneralAttendancePage::chooseDate(QDate date)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    const QString key = attendanceDayKey(date);
    // Choosing the day already shown returns here, before unsaved changes are cleared.
    if (key == m_state.dateKey)
        co_return;
    m_state.dateKey = key;
    m_state.statuses.clear();
    // The date differs from the field when the call did not come from the field itself; the
    // blocker keeps setDate() from calling back into this method.
    if (m_date->date() != date) {
        const QSignalBlocker block(m_date);
        m_date->setDate(date);
    }
    // The old day's stream is stopped before the new day is read. Its answers would otherwise go
    // on arriving for a day that is no longer shown.
    m_daySub.cancel();
    m_stale->dismiss();
    renderList();
    co_await m_state.loadDay();
    if (!self)
        co_return;
    renderList();
    // Following starts after the day is read, because judgeLive() compares the live words with
    // m_state.stored. Against a map still empty, each live word of the grade would look like a
    // change made by someone else.
    followDay();
}

// The id is taken by value because the coroutine goes on after the caller's own string may be
// gone. Everything that depends on the old school is cleared before the wait, so neither its grade
// nor its students can be combined with the new school. No day is followed here: that needs a
// grade, and chooseGrade() starts it.
QCoro::Task<> ManagerGeneralAttendancePage::chooseSchool(QString schoolId)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (!m_state.schoolAllowed(schoolId))
        co_return;
    m_state.schoolId = schoolId;
    m_state.schoolName = schoolNameOf(schoolId);
    m_state.gradeName.clear();
    m_state.sectionKey.clear();
    m_state.schoolStudents.clear();
    m_state.statuses.clear();
    m_daySub.cancel();
    m_stale->dismiss();
    m_listState->showLoading();
    // Drawn once before the read, to empty the grade and section lists of the old school, and
    // again after it, to offer the grades found.
    renderSelectors();
    try {
        co_await m_state.loadSchool();
    } catch (...) {
        // The error with its retry takes the place of the list, and the exception goes on to the
        // caller, whose task adds its own message prefix.
        if (self)
            m_listState->showError(QStringLiteral("تعذر تحميل الطلاب، أعد المحاولة"));
        throw;
    }
    if (!self)
        co_return;
    m_listState->showContent();
    renderSelectors();
    renderList();
}

QCoro::Task<> ManagerGeneralAttendancePage::chooseGrade(QString gradeName)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    m_state.gradeName = gradeName;
    // With the section cleared, renderList() hides the rows and the tools until a section is
    // picked. The day is still read for the whole grade, so the later pick of a section needs no
    // read.
    m_state.sectionKey.clear();
    m_state.statuses.clear();
    m_daySub.cancel();
    m_stale->dismiss();
    renderSelectors();
    renderList();
    co_await m_state.loadDay();
    if (!self)
        co_return;
    renderList();
    followDay();
}

// Starts listening to the stored day and forgets what the previous stream said. The words go into
// m_live, and judgeLive() decides what to do with them. It does nothing until both a school and a
// grade are chosen.
void ManagerGeneralAttendancePage::followDay()
{
    m_live.clear();
    m_liveSeen = false;
    if (m_state.schoolId.isEmpty() || m_state.gradeName.isEmpty())
        return;
    SeftaStreamFilters filters;
    // The grade is not among the filters, so m_live holds words for students of the school's other
    // grades too; changedSince() looks up just those of the chosen grade.
    filters.equals = {{QStringLiteral("schoolId"), m_state.schoolId},
                      {QStringLiteral("date"), m_state.dateKey},
                      {QStringLiteral("attendanceType"), AttendanceWords::dailyType}};
    const QString school = m_state.schoolId, day = m_state.dateKey;
    m_daySub = SeftaDocumentStore::streamCollection(AttendanceWords::collection, filters)
                   .listen(
                       this,
                       [this, school, day](const QList<QJsonObject> &rows) {
                           // An answer is dropped when the page has moved to another school or
                           // day. The grade needs no such test, because the answer covers the
                           // whole school.
                           if (school != m_state.schoolId || day != m_state.dateKey)
                               return;
                           m_live.clear();
                           for (const QJsonObject &doc : rows) {
                               const AttendanceRecord r = AttendanceRecord::fromJson(doc);
                               // A record whose status is not text is left out, so its student is
                               // treated as having no live word.
                               if (r.statusIsText())
                                   m_live.insert(r.studentId(), r.status());
                           }
                           // Marks that an answer has come. An empty m_live can then mean that the
                           // day has no records, which differs from not having heard yet.
                           m_liveSeen = true;
                           judgeLive();
                       },
                       [this](const std::exception_ptr &e) {
                           // A broken stream is reported and nothing more: the rows and the words
                           // read stay as they are.
                           show(QStringLiteral("تعذر متابعة تغييرات السجل: ") + seftaErrorMessage(e));
                       });
}

// Decides what a change in the stored day means for the page. Without a difference nothing
// happens. With unsaved changes on the page, the rows are kept and the notice offers a reload;
// otherwise the live words are taken over directly. For example, absent was read and excused is
// now stored: an unedited grade shows excused at once, while one student changed to late by the
// manager brings the notice instead.
void ManagerGeneralAttendancePage::judgeLive()
{
    // During a save the page's own writes may come back through the stream before m_state.stored
    // has taken them over, and they would look like somebody else's.
    if (!m_liveSeen || m_state.saving || m_state.gradeName.isEmpty())
        return;
    if (m_state.changedSince(m_live).isEmpty())
        return;
    if (m_state.hasEdits()) {
        m_stale->showText(staleText);
        return;
    }
    // Nothing of this page's own is lost: the rows show the day as it is stored now.
    m_state.takeLive(m_live);
    m_stale->dismiss();
    renderList();
    show(liveText);
}

// Reads the students and the day again and lets m_state.reload() carry over the changes that still
// apply. The stream is stopped first and started again at the end, so live answers are compared
// with the new words read. It does nothing during a save, whose words read must stay in place
// until it ends.
QCoro::Task<> ManagerGeneralAttendancePage::reload()
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (m_state.saving || m_state.schoolId.isEmpty())
        co_return;
    m_daySub.cancel();
    co_await m_state.reload();
    if (!self)
        co_return;
    m_stale->dismiss();
    // The selectors are drawn again too, since the newly read students may bring other grades or
    // sections.
    renderSelectors();
    renderList();
    followDay();
}

void ManagerGeneralAttendancePage::chooseSection(const QString &key)
{
    m_state.sectionKey = key;
    // The day's stored statuses stay: a section choice only filters what is shown.
    m_state.statuses = m_state.stored;
    renderSelectors();
    renderList();
}

void ManagerGeneralAttendancePage::setStatus(const QString &studentId, const QString &status)
{
    // Just the shown word changes; m_state.stored keeps the word read, and the difference between
    // them is what makes an edit. The rows need no redraw, because the combo box already shows the
    // pick.
    m_state.statuses.insert(studentId, status);
}

void ManagerGeneralAttendancePage::markAllPresent()
{
    // Covers the whole section choice, including students the search hides. A student who had no
    // record gets an explicit present, which edited() does not count as a change.
    for (const QJsonObject &s : m_state.listed())
        m_state.statuses.insert(t(s, "_documentId"), AttendanceWords::present);
    renderList();
}

QCoro::Task<> ManagerGeneralAttendancePage::reviewNote()
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (m_state.saving)
        co_return;
    // The review is given the listed students, so names are matched within the chosen section
    // rather than the whole school.
    const std::optional<QHash<QString, QString>> answer = co_await reviewAttendanceNote(this, m_state.listed());
    if (!answer || !self)
        co_return;
    // A status from the note replaces whatever the row showed before; students the answer does not
    // mention keep theirs.
    for (auto it = answer->begin(); it != answer->end(); ++it)
        m_state.statuses.insert(it.key(), it.value());
    renderList();
}

// ---------------------------------------------------------------------------------------------------------------
// Save

QCoro::Task<> ManagerGeneralAttendancePage::save()
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (m_state.saving)
        co_return;
    // The section is required as well: listed() is empty without one, and the next check would
    // wrongly speak of a section without students.
    if (m_state.schoolId.isEmpty() || m_state.gradeName.isEmpty() || m_state.sectionKey.isEmpty()) {
        show(QStringLiteral("اختر المدرسة والصف وخيار الشعبة"));
        co_return;
    }
    if (m_state.listed().isEmpty()) {
        show(QStringLiteral("لا يوجد طلاب"));
        co_return;
    }
    m_state.saving = true;
    renderList();
    // Stays empty when the writer throws, so one test below tells a failure from a save that
    // simply has no pushes.
    std::optional<GeneralRegisterState::SaveOutcome> outcome;
    QString failure;
    bool stale = false;
    try {
        outcome = co_await m_state.save();
    } catch (...) {
        // The error is turned into plain values inside the handler, where current_exception()
        // still has it; the page is touched after the handler, once self has been checked.
        failure = seftaErrorMessage(std::current_exception());
        stale = seftaStaleWrite(std::current_exception());
    }
    if (!self)
        co_return;
    m_state.saving = false;
    renderList();
    if (!outcome) {
        // Refused because a student's day changed, or a student left the school, since the page read them: nothing
        // was stored; the notice offers to read them again.
        if (stale) {
            // The message bar tells of the refusal at once, while the notice stays with its reload
            // button. The manager's picks remain in m_state, so the reload can carry them over.
            m_stale->showText(failure);
            show(failure);
        } else {
            show(saveErrorPrefix + failure);
        }
        co_return;
    }
    m_stale->dismiss();
    show(savedText);
    // A save that makes nobody newly absent or excused ends here.
    if (outcome->pushes.isEmpty())
        co_return;
    // The pushes run after the save, within their time limit; the day stays saved whatever they answer.
    auto running = m_pushesRunning;
    *running = true;
    QList<AttendancePushes::Body> bodies = outcome->pushes;
    // The task gets its own copies of the bodies and the flag pointer and needs the page just for
    // the message. This lambda is itself a coroutine, so its captures live in the closure and not
    // in the coroutine's frame: the closure has to exist until the pushes end.
    SeftaPageTask::run(this, nullptr, [self, bodies, running]() -> QCoro::Task<> {
        try {
            QCoro::Task<> pushes = AttendancePushes::send(bodies);
            co_await attendanceWithin(std::move(pushes), AttendancePushes::timeoutMs, AttendancePushes::notConfirmedText);
        } catch (...) {
            // The full error goes to the log, while the manager sees a fixed text. Nothing is
            // thrown further, so the flag after the handler is cleared in either case.
            qDebug().noquote() << "Attendance notification error: " + seftaErrorMessage(std::current_exception());
            if (self)
                SeftaMessageBar::show(self, AttendancePushes::notConfirmedText);
        }
        *running = false;
    });
}

// Lets a caller wait until the pushes of the last save have ended; it returns at once when none
// are running. It looks at the flag every 20 milliseconds through its own copy of the pointer, so
// the loop does not read the page itself.
QCoro::Task<> ManagerGeneralAttendancePage::lastPushes()
{
    auto running = m_pushesRunning;
    while (*running)
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
}

// ---------------------------------------------------------------------------------------------------------------
// Rendering

void ManagerGeneralAttendancePage::renderSelectors()
{
    // The combos are rebuilt from m_state, which is the one source of the choices; a value the new
    // lists do not contain ends as no selection.
    fillSchoolCombo(m_school, m_state.schoolId);
    {
        const QSignalBlocker block(m_grade);
        m_grade->clear();
        m_grade->addItems(m_state.grades());
        m_grade->setCurrentIndex(m_grade->findText(m_state.gradeName));
        // A combo opens up when the one before it is chosen: the grade after the school, the
        // section after the grade.
        m_grade->setEnabled(!m_state.schoolId.isEmpty());
    }
    {
        const QSignalBlocker block(m_section);
        m_section->clear();
        // A choice is a pair of key and label: the label becomes the text, the key the item data
        // that chooseSection() receives.
        for (const auto &choice : AttendanceSectionChoice::choices(m_state.gradeStudents()))
            m_section->addItem(choice.second, choice.first);
        m_section->setCurrentIndex(m_section->findData(m_state.sectionKey));
        m_section->setEnabled(!m_state.gradeName.isEmpty());
    }
}

// Draws the register anew from m_state. The old row widgets are thrown away, which loses nothing
// because a pick is written to the state as soon as it is made. The list needs a school, a grade
// and a section; with one missing, the tools and the save button are hidden and no row is built.
void ManagerGeneralAttendancePage::renderList()
{
    seftaClearLayout(m_rows);
    const bool chosen = !m_state.schoolId.isEmpty() && !m_state.gradeName.isEmpty() && !m_state.sectionKey.isEmpty();
    m_listTools->setVisible(chosen);
    m_save->setVisible(chosen);
    m_notes->setEnabled(!m_state.saving);
    m_save->setEnabled(!m_state.saving);
    m_save->setText(m_state.saving ? QStringLiteral("جاري الحفظ...") : QStringLiteral("حفظ حضور اليوم"));
    if (!chosen)
        return;
    const QList<QJsonObject> listed = m_state.listed();
    if (listed.isEmpty()) {
        m_rows->addWidget(cardOf(new QLabel(QStringLiteral("لا يوجد طلاب في هذا الاختيار"))));
        // With nobody listed there is nothing to search, mark or save, so the controls shown above
        // are hidden again.
        m_listTools->hide();
        m_save->hide();
        return;
    }
    // The number comes from the place in the full list and not from the rows drawn: when the
    // search leaves just the seventh student, that row still reads 7.
    for (qsizetype i = 0; i < listed.size(); ++i) {
        const QJsonObject &s = listed.at(i);
        if (!m_search.isEmpty() && !seftaStudentNameMatches(t(s, "fullName"), m_search))
            continue;
        const QString id = t(s, "_documentId");
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("row_") + id);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *number = new QLabel(QString::number(i + 1));
        number->setFixedWidth(28);
        number->setAlignment(Qt::AlignCenter);
        h->addWidget(number);
        auto *text = new QVBoxLayout;
        text->addWidget(bold(t(s, "fullName"), SeftaTextSize::field));
        // The section is written under the name just when the sections are mixed; for a single
        // section it would repeat the choice above.
        if (m_state.sectionKey == AttendanceSectionChoice::all) {
            QString section = t(s, "sectionName");
            text->addWidget(new QLabel(QStringLiteral("الشعبة: ") + (section.isEmpty() ? QStringLiteral("بدون شعبة") : section)));
        }
        h->addLayout(text, 1);
        auto *status = new QComboBox;
        status->setObjectName(QStringLiteral("status_") + id);
        // Read as whose status it is; the status itself is its value.
        status->setAccessibleName(QStringLiteral("حالة ") + t(s, "fullName"));
        status->addItems(AttendanceWords::managerChoices);
        // indexOf() gives -1 for a word outside the manager's choices; the combo then falls back
        // to its first entry, and the word in the state stays as it was.
        const qsizetype at = AttendanceWords::managerChoices.indexOf(m_state.statusOf(id));
        status->setCurrentIndex(at < 0 ? 0 : int(at));
        // The entry's text is stored as the status, so the entries must stay the status words
        // themselves. Setting the index above does not emit activated, so drawing a row makes no
        // edit.
        connect(status, &QComboBox::activated, this, [this, id, status](int) { setStatus(id, status->currentText()); });
        h->addWidget(status);
        m_rows->addWidget(cardOf(row));
    }
}

void ManagerGeneralAttendancePage::updateBusyButtons()
{
    // Each button follows its own flag, so a running export does not lock the alerts, nor the
    // other way round.
    m_alertsButton->setEnabled(!m_alertsLoading);
    m_pdfButton->setEnabled(!m_pdfBusy);
}

// ---------------------------------------------------------------------------------------------------------------
// Summary tab

QCoro::Task<> ManagerGeneralAttendancePage::chooseSummarySchool(QString schoolId)
{
    QPointer<ManagerGeneralAttendancePage> self(this);
    if (!m_state.schoolAllowed(schoolId))
        co_return;
    m_summarySchool = schoolId;
    m_summaryGrade.clear();
    m_summarySub.cancel();
    m_summaryStudents.clear();
    fillSchoolCombo(m_summarySchoolCombo, schoolId);
    m_summaryGradeCombo->clear();
    renderSummary();
    const QJsonObject bySchool{{QStringLiteral("schoolId"), schoolId}};
    QList<QJsonObject> rows = co_await SeftaDocumentStore::where(QStringLiteral("students"), bySchool);
    // If another school was picked during the read, this answer is dropped; otherwise the students
    // of the slower read would replace the right ones.
    if (!self || m_summarySchool != schoolId)
        co_return;
    m_summaryStudents = rows;
    QStringList grades;
    for (const QJsonObject &s : rows) {
        const QString g = t(s, "gradeName").trimmed();
        if (!g.isEmpty() && !grades.contains(g))
            grades.append(g);
    }
    std::sort(grades.begin(), grades.end());
    const QSignalBlocker block(m_summaryGradeCombo);
    m_summaryGradeCombo->addItems(grades);
    // Filling an empty combo makes Qt select its first entry. Taking the selection back leaves the
    // choice of a grade to the manager.
    m_summaryGradeCombo->setCurrentIndex(-1);
}

void ManagerGeneralAttendancePage::chooseSummaryGrade(const QString &gradeName)
{
    m_summaryGrade = gradeName;
    // Clearing the flag, the error and the records before drawing makes the tab show loading
    // instead of the previous grade's rows.
    m_summaryLoaded = false;
    m_summaryError.clear();
    m_summaryRecords.clear();
    renderSummary();
    SeftaStreamFilters filters;
    // There is no date among the filters, so the counts run over the daily records of all days.
    filters.equals = {{QStringLiteral("schoolId"), m_summarySchool},
                      {QStringLiteral("gradeName"), gradeName},
                      {QStringLiteral("attendanceType"), AttendanceWords::dailyType}};
    m_summarySub = SeftaDocumentStore::streamCollection(AttendanceWords::collection, filters)
                       .listen(
                           this,
                           [this](const QList<QJsonObject> &rows) {
                               m_summaryRecords = rows;
                               m_summaryLoaded = true;
                               renderSummary();
                           },
                           [this](const std::exception_ptr &e) {
                               m_summaryError = seftaErrorMessage(e);
                               renderSummary();
                           });
}

// Joins the grade's students with their counts. The rows start from the students and not from the
// records, so a student without a record still gets a row, with zeros. A record of a student who
// is not in the list adds no row.
QList<QJsonObject> ManagerGeneralAttendancePage::summaryRows() const
{
    QList<QJsonObject> students;
    for (const QJsonObject &s : m_summaryStudents)
        if (t(s, "gradeName").trimmed() == m_summaryGrade)
            students.append(s);
    std::stable_sort(students.begin(), students.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return t(a, "fullName") < t(b, "fullName"); });
    QHash<QString, QHash<QString, int>> counts;
    for (const QJsonObject &doc : m_summaryRecords) {
        const AttendanceRecord r = AttendanceRecord::fromJson(doc);
        // Words outside the manager's choices are not counted, so a student's chips may add up to
        // less than the number of records.
        if (AttendanceWords::managerChoices.contains(r.status()))
            counts[r.studentId()][r.status()] += 1;
    }
    QList<QJsonObject> out;
    for (const QJsonObject &s : students) {
        const QHash<QString, int> c = counts.value(t(s, "_documentId"));
        QJsonObject row = s;
        // The counts are added to a copy of the student under the status words as keys. Three
        // records of one word and none of the others give 3 under that word and 0 under the rest.
        for (const QString &w : AttendanceWords::managerChoices)
            row.insert(w, c.value(w));
        out.append(row);
    }
    return out;
}

void ManagerGeneralAttendancePage::renderSummary()
{
    seftaClearLayout(m_summaryRows);
    // Content is the starting state; the branches below change it. This also clears an error or a
    // loading sign left from the last drawing.
    m_summaryState->showContent();
    if (m_summarySchool.isEmpty() || m_summaryGrade.isEmpty())
        return;
    // The error is tested before the loaded flag: a stream that fails before its first answer
    // leaves the flag false and would otherwise show as loading without end.
    if (!m_summaryError.isEmpty()) {
        m_summaryState->showError(QStringLiteral("تعذر تحميل السجل: ") + m_summaryError);
        return;
    }
    if (!m_summaryLoaded) {
        m_summaryState->showLoading();
        return;
    }
    const QList<QJsonObject> rows = summaryRows();
    if (rows.isEmpty()) {
        m_summaryRows->addWidget(cardOf(new QLabel(QStringLiteral("لا يوجد طلاب في هذا الصف"))));
        return;
    }
    auto *head = new QWidget;
    auto *hv = new QVBoxLayout(head);
    hv->setContentsMargins(0, 0, 0, 0);
    hv->addWidget(bold(QStringLiteral("ملخص حضور طلاب ") + m_summaryGrade, SeftaTextSize::title));
    hv->addWidget(new QLabel(QStringLiteral("عدد الطلاب: ") + QString::number(rows.size())));
    m_summaryRows->addWidget(cardOf(head));
    int n = 0;
    for (const QJsonObject &r : rows) {
        auto *w = new QWidget;
        auto *h = new QHBoxLayout(w);
        h->setContentsMargins(0, 0, 0, 0);
        auto *number = new QLabel(QString::number(++n));
        number->setFixedWidth(28);
        h->addWidget(number);
        auto *text = new QVBoxLayout;
        text->addWidget(bold(t(r, "fullName"), SeftaTextSize::field));
        // Trimmed so that a section name of blanks reads as having no section.
        const QString section = t(r, "sectionName").trimmed();
        text->addWidget(new QLabel(QStringLiteral("الشعبة: ") + (section.isEmpty() ? QStringLiteral("بدون شعبة") : section)));
        h->addLayout(text, 1);
        // The chips follow the order of the manager's choices, so the same status stands in the
        // same place in each row.
        for (const QString &word : AttendanceWords::managerChoices)
            h->addWidget(chip(word, r.value(word).toInt()));
        m_summaryRows->addWidget(cardOf(w));
    }
}

#include "moc_manager_general_attendance_page.cpp"
