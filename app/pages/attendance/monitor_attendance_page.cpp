/*
 * Builds the monitor's attendance page for one day and the page of student names it opens. On the
 * first page, school rows and record rows arrive through streams into members, the user changes
 * the date or school, and each such change ends in render, which works out what is shown from
 * those members. Record streams wait for the first answer about the schools. kept() is the one
 * filter behind the counts, the buttons and the rows handed on. The names page works from the
 * values it is given, lays out its widgets once in the constructor and groups the same rows again
 * for the PDF.
 */
#include "pages/attendance/monitor_attendance_page.h"

#include "core/sefta_error.h"
#include "pages/attendance/attendance_card.h"
#include "services/attendance/attendance_record.h"
#include "services/documents/sefta_document_store.h"
#include "services/pdf/sefta_pdf_output.h"
#include "shell/routes/attendance_routes.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_page_task.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace {

// Lets call sites pass a plain literal as the key. The key is read as Latin-1, so a key with
// Arabic letters would not survive the conversion.
QString t(const QJsonObject &m, const char *key)
{
    return attendanceText(m, QString::fromLatin1(key));
}

QWidget *card(QLayout *inner)
{
    return attendanceCard(inner);
}

} // namespace

// The scope is fixed here: m_schoolIds is not changed afterwards, and the streams, the filter in
// kept() and the loading test all go by it. The argument is moved from, so the body must read the
// member.
MonitorAttendancePage::MonitorAttendancePage(QStringList schoolIds, QWidget *parent) : QWidget(parent), m_schoolIds(std::move(schoolIds))
{
    setObjectName(QStringLiteral("monitorAttendancePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("الحضور والغياب"));
    auto *head = new QVBoxLayout;
    auto *row = new QHBoxLayout;
    row->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, SeftaTheme::colorScheme().primary, 44));
    auto *titles = new QVBoxLayout;
    auto *title = new QLabel(QStringLiteral("سجل الإدارة"));
    title->setFont(SeftaTheme::font(SeftaTextSize::figure, QFont::Bold));
    titles->addWidget(title);
    m_dateLabel = new QLabel;
    m_dateLabel->setObjectName(QStringLiteral("dateLabel"));
    titles->addWidget(m_dateLabel);
    row->addLayout(titles, 1);
    m_dateEdit = new QDateEdit(m_date);
    m_dateEdit->setObjectName(QStringLiteral("date"));
    m_dateEdit->setCalendarPopup(true);
    m_dateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dateEdit->setDateRange(QDate(2020, 1, 1), QDate(2100, 1, 1));
    m_dateEdit->setToolTip(QStringLiteral("تغيير"));
    // Connected after the range is set, so no change made during setup can reach chooseDate. That
    // ends in render, which uses the combo box, state view and labels that do not exist yet at
    // this point.
    connect(m_dateEdit, &QDateEdit::dateChanged, this, [this](QDate d) { chooseDate(d); });
    row->addWidget(m_dateEdit);
    head->addLayout(row);
    auto *schoolRow = new QHBoxLayout;
    schoolRow->addWidget(new QLabel(QStringLiteral("المدرسة")));
    m_schoolCombo = new QComboBox;
    m_schoolCombo->setObjectName(QStringLiteral("school"));
    // activated fires only for a choice made by the user, not when render refills the list. The
    // item's data is the school id, and the first entry carries an empty one, meaning no narrowing
    // by school.
    connect(m_schoolCombo, &QComboBox::activated, this, [this](int i) { chooseSchool(m_schoolCombo->itemData(i).toString()); });
    schoolRow->addWidget(m_schoolCombo, 1);
    head->addLayout(schoolRow);
    frame.column->addWidget(card(head));

    // The three choices and the no-records line, shown once the day's records are read.
    auto *choices = new QWidget;
    auto *choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    m_state = new SeftaStateView(choices, this);
    m_state->setObjectName(QStringLiteral("state"));
    frame.column->addWidget(m_state);
    const QList<std::array<QString, 4>> cards{
        {MonitorAttendanceList::present, QStringLiteral("الحضور"), QStringLiteral("عرض أسماء الطلاب الحاضرين حسب الصف والشعبة"), QString()},
        {MonitorAttendanceList::absent, QStringLiteral("الغياب"), QStringLiteral("عرض أسماء الطلاب الغائبين حسب الصف والشعبة"), QString()},
        {MonitorAttendanceList::all, QStringLiteral("الحضور والغياب"), QStringLiteral("عرض جميع الطلاب مع حالة كل طالب حسب الصف والشعبة"), QString()}};
    for (const auto &c : cards) {
        auto *button = new QPushButton;
        button->setObjectName(QStringLiteral("choice_") + c[0]);
        // Keeps the bare caption apart from the button's text, because render rebuilds the text
        // with a fresh count each time. Appending to the text itself would pile up counts.
        button->setProperty("title", c[1]);
        // A copy for the click handler: c refers to an element of a local list that is gone when
        // the constructor returns.
        const QString choice = c[0];
        connect(button, &QPushButton::clicked, this, [this, choice] {
            SeftaPageTask::run(this, nullptr, [this, choice] { return openList(choice); });
        });
        auto *inner = new QVBoxLayout;
        inner->addWidget(button);
        auto *subtitle = new QLabel(c[2]);
        subtitle->setWordWrap(true);
        SeftaLook::set(subtitle, SeftaBox().ink(SeftaAttendancePalette::choiceNote));
        inner->addWidget(subtitle);
        choiceColumn->addWidget(card(inner));
        m_choices.insert(choice, button);
    }
    m_noRecords = new QLabel(QStringLiteral("لا يوجد سجل حضور محفوظ من الإدارة لهذا التاريخ."));
    m_noRecords->setObjectName(QStringLiteral("noRecords"));
    m_noRecords->setWordWrap(true);
    m_noRecords->setAlignment(Qt::AlignCenter);
    choiceColumn->addWidget(m_noRecords);
    frame.column->addStretch(1);
    // These two calls come last because render touches every widget made above, and the stream
    // handlers call render as well.
    followSchools();
    render();
}

// Streams the names of the schools in scope. The first good answer also starts the record streams;
// later ones only refresh the names and the list, leaving the record streams running.
void MonitorAttendancePage::followSchools()
{
    // With no schools there is nothing to wait for. Marking them loaded makes isLoaded() true at
    // once, as zero record lists are expected, so the page shows its no-records line instead of
    // loading for ever.
    if (m_schoolIds.isEmpty()) {
        m_schoolsLoaded = true;
        return;
    }
    SeftaStreamFilters filters;
    filters.documentIds = m_schoolIds;
    m_schoolsSub = SeftaDocumentStore::streamCollection(QStringLiteral("schools"), filters)
                       .listen(
                           this,
                           [this](const QList<QJsonObject> &rows) {
                               QList<QJsonObject> kept;
                               for (const QJsonObject &s : rows)
                                   if (m_schoolIds.contains(t(s, "_documentId")))
                                       kept.append(s);
                               // Compares by character code, not by locale rules. Schools with
                               // equal names keep the order they arrived in.
                               std::stable_sort(kept.begin(), kept.end(),
                                                [](const QJsonObject &a, const QJsonObject &b) { return t(a, "name") < t(b, "name"); });
                               m_schools = kept;
                               m_schoolNames.clear();
                               for (const QJsonObject &s : kept) {
                                   const QString name = t(s, "name");
                                   m_schoolNames.insert(t(s, "_documentId"), name.isEmpty() ? QStringLiteral("مدرسة") : name);
                               }
                               // Read before the flag is set, since it is the only sign that this
                               // is the first answer. Without it, each later change to a school
                               // would drop the records and load them again.
                               const bool first = !m_schoolsLoaded;
                               m_schoolsLoaded = true;
                               m_schoolsError.clear();
                               if (first)
                                   followRecords();
                               render();
                           },
                           [this](const std::exception_ptr &e) {
                               m_schoolsError = seftaErrorMessage(e);
                               render();
                           });
}

// Restarts the record streams for m_date. The old subscriptions are cancelled before the records
// are cleared, so that rows of the day just left do not land among those of the new one. Clearing
// also makes isLoaded() false again until the schools of a non-empty scope have answered.
void MonitorAttendancePage::followRecords()
{
    for (StreamSubscription &s : m_recordSubs)
        s.cancel();
    m_recordSubs.clear();
    m_records.clear();
    m_recordsError.clear();
    const QString key = attendanceDayKey(m_date);
    for (const QString &school : m_schoolIds) {
        SeftaStreamFilters filters;
        filters.equals = {{QStringLiteral("schoolId"), school}, {QStringLiteral("date"), key},
                          {QStringLiteral("attendanceType"), AttendanceWords::dailyType}};
        m_recordSubs.append(SeftaDocumentStore::streamCollection(AttendanceWords::collection, filters)
                                .listen(
                                    this,
                                    [this, school](const QList<QJsonObject> &rows) {
                                        // Replaces the school's whole list. An empty answer is
                                        // stored too, and has to be: isLoaded() counts the
                                        // entries, so a school without records still counts as
                                        // having answered.
                                        m_records.insert(school, rows);
                                        render();
                                    },
                                    [this](const std::exception_ptr &e) {
                                        m_recordsError = seftaErrorMessage(e);
                                        render();
                                    }));
    }
}

void MonitorAttendancePage::chooseDate(const QDate &date)
{
    // An invalid date leaves the current day in place. The same date returns early, which spares a
    // needless restart of the streams.
    if (!date.isValid() || date == m_date)
        return;
    m_date = date;
    // When the call comes from the date field itself, the field already shows the date. For a call
    // from code it is updated with signals blocked, so that chooseDate is not entered a second
    // time.
    if (m_dateEdit->date() != date) {
        const QSignalBlocker b(m_dateEdit);
        m_dateEdit->setDate(date);
    }
    // Before the schools have answered, only m_date is changed; the first answer then starts the
    // streams for whichever date is set by that time.
    if (m_schoolsLoaded)
        followRecords();
    render();
}

// Needs no new streams: records of the whole scope are already held, and kept() narrows them by
// m_school.
void MonitorAttendancePage::chooseSchool(const QString &schoolId)
{
    m_school = schoolId;
    render();
}

// True once the schools are in and each one has a record list. With 3 schools and 2 answers the
// sizes are 2 and 3, so the page is still loading. The test relies on the ids being distinct, as
// the hash holds one entry per id.
bool MonitorAttendancePage::isLoaded() const
{
    return m_schoolsLoaded && m_records.size() == m_schoolIds.size();
}

// Walks the schools in scope order and tests each record again for daily type, day and school,
// although the streams already ask for these. The record's own trimmed school id decides, not the
// stream it came from. A school that has not answered adds nothing.
QList<QJsonObject> MonitorAttendancePage::kept() const
{
    const QString key = attendanceDayKey(m_date);
    QList<QJsonObject> out;
    for (const QString &school : m_schoolIds)
        for (const QJsonObject &doc : m_records.value(school)) {
            const AttendanceRecord r = AttendanceRecord::fromJson(doc);
            const QString id = r.schoolId().trimmed();
            if (!r.isDaily() || r.date() != key)
                continue;
            if (!m_schoolIds.contains(id) || (!m_school.isEmpty() && id != m_school))
                continue;
            out.append(doc);
        }
    return out;
}

// Parses the kept records afresh on each call and compares the trimmed status exactly, so a record
// with some other status counts neither here nor in absentCount().
int MonitorAttendancePage::presentCount() const
{
    const QList<QJsonObject> k = kept();
    return int(std::count_if(k.begin(), k.end(), [](const QJsonObject &r) { return AttendanceRecord::fromJson(r).status().trimmed() == AttendanceWords::present; }));
}

int MonitorAttendancePage::absentCount() const
{
    const QList<QJsonObject> k = kept();
    return int(std::count_if(k.begin(), k.end(), [](const QJsonObject &r) { return AttendanceRecord::fromJson(r).status().trimmed() == AttendanceWords::absent; }));
}

// Brings all widgets in line with the members and can be called at any time after construction.
// The state view is set first, because the visibility and counts below are taken from its state.
void MonitorAttendancePage::render()
{
    m_dateLabel->setText(MonitorAttendanceList::fullArabicDate(m_date));
    {
        const QSignalBlocker b(m_schoolCombo);
        m_schoolCombo->clear();
        m_schoolCombo->addItem(QStringLiteral("كل المدارس"), QString());
        for (const QJsonObject &s : m_schools)
            m_schoolCombo->addItem(t(s, "name"), t(s, "_documentId"));
        // findData gives -1 for an id that is not in the list; max turns that into 0, the entry
        // for all schools.
        m_schoolCombo->setCurrentIndex(std::max(0, m_schoolCombo->findData(m_school)));
    }
    // The order matters: a schools error comes before a records error, and both before loading.
    // One failed record stream therefore shows its error even while other schools have yet to
    // answer.
    if (!m_schoolsError.isEmpty())
        m_state->showError(QStringLiteral("تعذر تحميل المدارس: ") + m_schoolsError);
    else if (!m_recordsError.isEmpty())
        m_state->showError(QStringLiteral("تعذر تحميل سجل الحضور والغياب:\n") + m_recordsError);
    else if (!isLoaded())
        m_state->showLoading();
    else
        m_state->showContent();
    const bool ready = m_state->state() == SeftaStateView::State::Content;
    const bool any = ready && !kept().isEmpty();
    const int present = ready ? presentCount() : 0, absent = ready ? absentCount() : 0;
    // The count for both is the sum of the two, not the size of kept(). With 10 kept records, 7
    // present, 2 absent and 1 of another status, the buttons show 7, 2 and 9.
    const QHash<QString, int> counts{{MonitorAttendanceList::present, present},
                                     {MonitorAttendanceList::absent, absent},
                                     {MonitorAttendanceList::all, present + absent}};
    for (auto it = m_choices.begin(); it != m_choices.end(); ++it) {
        QPushButton *b = it.value();
        // Hides the parent, so the note laid out under the button goes with it.
        b->parentWidget()->setVisible(ready);
        // Depends on there being any kept record, not on the button's own count: with 5 present
        // and none absent, the absent button shows 0 and can still be pressed.
        b->setEnabled(any);
        b->setText(b->property("title").toString() + QStringLiteral("  (") + QString::number(counts.value(it.key())) + QStringLiteral(")"));
    }
    m_noRecords->setVisible(ready && !any);
}

// The choice is taken by value so that the coroutine owns it across the wait; a reference could
// outlive the caller's string. The rows are collected at the moment of the call, so stream updates
// that come later do not alter the names page. With no rows no page is opened.
QCoro::Task<> MonitorAttendancePage::openList(QString choice)
{
    if (kept().isEmpty())
        co_return;
    SeftaAttendanceRoutes::MonitorNamesArgs args{choice, MonitorAttendanceList::fullArabicDate(m_date), kept(), m_schoolNames, m_school};
    co_await SeftaRoutes::push(this, SeftaAttendanceRoutes::monitorStudentNames, args);
}

// ---------------------------------------------------------------------------------------------------------------

MonitorAttendanceNamesPage::MonitorAttendanceNamesPage(QString choice, QString dateLabel, QList<QJsonObject> records,
                                                       QHash<QString, QString> schoolNames, QString schoolId, QWidget *parent)
    : QWidget(parent), m_choice(std::move(choice)), m_dateLabel(std::move(dateLabel)), m_schoolId(std::move(schoolId)),
      m_records(std::move(records)), m_schoolNames(std::move(schoolNames))
{
    // From here on the members must be used, since the constructor's arguments have been moved
    // into them.
    setObjectName(QStringLiteral("monitorAttendanceNamesPage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, MonitorAttendanceList::title(m_choice));
    const QList<MonitorAttendanceGroup> gs = groups();
    qsizetype total = 0;
    for (const MonitorAttendanceGroup &g : gs)
        total += g.records.size();
    auto *head = new QHBoxLayout;
    head->addWidget(new SeftaIconBadge(SeftaIcon::Calendar, SeftaTheme::colorScheme().primary, 40));
    auto *titles = new QVBoxLayout;
    auto *date = new QLabel(m_dateLabel);
    date->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    titles->addWidget(date);
    auto *count = new QLabel(QStringLiteral("العدد: ") + QString::number(total));
    count->setObjectName(QStringLiteral("total"));
    titles->addWidget(count);
    head->addLayout(titles, 1);
    auto *preview = new QPushButton(SeftaIcons::icon(SeftaIcon::Visibility, SeftaTheme::colorScheme().primary), QStringLiteral("معاينة"));
    preview->setObjectName(QStringLiteral("preview"));
    preview->setToolTip(QStringLiteral("معاينة PDF"));
    // The total is the sum over the groups, so a choice without names leaves the preview disabled,
    // with only the note below the heading.
    preview->setEnabled(total > 0);
    connect(preview, &QPushButton::clicked, this, [this, preview] {
        SeftaPageTask::run(this, preview, [this] { return previewPdf(); }, QStringLiteral("تعذر إنشاء ملف PDF: "));
    });
    head->addWidget(preview);
    frame.column->addWidget(card(head));
    if (gs.isEmpty()) {
        auto *v = new QVBoxLayout;
        auto *none = new QLabel(QStringLiteral("لا توجد أسماء ضمن هذا الاختيار."));
        none->setObjectName(QStringLiteral("noNames"));
        v->addWidget(none);
        frame.column->addWidget(card(v));
    }
    for (const MonitorAttendanceGroup &g : gs) {
        auto *v = new QVBoxLayout;
        // An empty id means all schools were chosen, so each group names its school. With a single
        // school the line would only repeat itself. buildPdf() passes on the same condition.
        if (m_schoolId.isEmpty()) {
            auto *school = new QLabel(g.schoolName);
            SeftaLook::set(school, SeftaBox().ink(SeftaTheme::info()).bold());
            v->addWidget(school);
        }
        auto *label = new QLabel(g.gradeLabel + QStringLiteral(" - الشعبة ") + g.sectionLabel);
        label->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
        v->addWidget(label);
        auto *line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        v->addWidget(line);
        // Numbering starts again in each group: groups of 3 and 2 students run 1 to 3 and 1 to 2,
        // while the heading shows 5.
        int n = 0;
        for (const QJsonObject &doc : g.records) {
            const AttendanceRecord r = AttendanceRecord::fromJson(doc);
            auto *row = new QHBoxLayout;
            QString name = r.studentName().trimmed();
            if (name.isEmpty())
                name = QStringLiteral("طالب");
            auto *nameLabel = new QLabel(QString::number(++n) + QStringLiteral(". ") + name);
            nameLabel->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
            row->addWidget(nameLabel, 1);
            // The status is shown only when both kinds are listed together; otherwise the page
            // title already tells it. Any status other than the present one gets the danger
            // colour.
            if (m_choice == MonitorAttendanceList::all) {
                const QString status = r.status().trimmed();
                auto *chip = new QLabel(status);
                const QColor c = status == QStringLiteral("حاضر") ? SeftaTheme::success() : SeftaTheme::danger();
                SeftaLook::set(chip, SeftaBox().ink(SeftaAttendancePalette::onStatusChip).ground(c).radius(SeftaRadius::round(18)).padding(2, 10));
                row->addWidget(chip);
            }
            v->addLayout(row);
        }
        frame.column->addWidget(card(v));
    }
    frame.column->addStretch(1);
}

// Worked out anew on each call. The inputs do not change after construction, so the page and the
// PDF are built from the same groups.
QList<MonitorAttendanceGroup> MonitorAttendanceNamesPage::groups() const
{
    return MonitorAttendanceList::groups(m_choice, m_records, m_schoolNames);
}

QByteArray MonitorAttendanceNamesPage::buildPdf() const
{
    return MonitorAttendanceList::build(m_choice, m_dateLabel, groups(), m_schoolId.isEmpty());
}

QCoro::Task<> MonitorAttendanceNamesPage::previewPdf()
{
    // A failure to build or show the PDF reaches the page task that started it, which shows it; nothing escapes.
    const QByteArray bytes = buildPdf();
    // The bytes are a local of the coroutine and so stay alive until the preview has finished,
    // even if it only borrows them.
    co_await SeftaPdfOutput::previewBytes(bytes, MonitorAttendanceList::fileName(m_choice, m_dateLabel),
                                          MonitorAttendanceList::title(m_choice) + QStringLiteral(" - ") + m_dateLabel);
}

#include "moc_monitor_attendance_page.cpp"
