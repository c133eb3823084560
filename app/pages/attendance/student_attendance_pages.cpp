/*
 * Builds two live attendance pages, a student's own daily records and one student's lessons in a
 * section, along with the record filters behind them. Each page gives its AttendanceRecordsModel a
 * filter function, and followRows() then ties the model's signals to the page. A reset or failure
 * goes to render(), which rebuilds the list, while changes of single rows touch only their own
 * cards. This works only while m_cards runs parallel to the model's rows and the number of list
 * items before the first card matches the offset given to followRows(). The model is told which
 * student to follow last, once the page is wired up and the student is known.
 */
#include "pages/attendance/student_attendance_pages.h"

#include "core/sefta_error.h"
#include "pages/attendance/attendance_card.h"
#include "services/attendance/attendance_records.h"
#include "services/auth/auth_service.h"
#include "services/auth/user_record.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "style/sefta_attendance_palettes.h"
#include "style/sefta_look.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace {

QWidget *card(QLayout *inner)
{
    return attendanceCard(inner);
}

// The match is on the exact text, so a status outside these words gets the neutral otherStatus
// colour. The two words for an excused absence share one colour, just as the totals count them
// together.
QColor statusColour(const QString &s)
{
    if (s == AttendanceWords::present)
        return SeftaTheme::success();
    if (s == AttendanceWords::absent)
        return SeftaTheme::danger();
    if (s == AttendanceWords::excused || s == AttendanceWords::withExcuse)
        return SeftaTheme::warning();
    if (s == AttendanceWords::late)
        return SeftaTheme::info();
    return QColor::fromRgba(SeftaAttendancePalette::otherStatus);
}

// A total's card; its number label is handed back through `number` so that it can be updated in place.
QWidget *countCard(const QString &label, int count, const QColor &colour, QList<QLabel *> &numbers)
{
    auto *v = new QVBoxLayout;
    auto *n = new QLabel(QString::number(count));
    // The label is part of the object name, so each total on a page can be found by its own
    // status.
    n->setObjectName(QStringLiteral("count_") + label);
    n->setFont(SeftaTheme::font(SeftaTextSize::banner, QFont::Black));
    n->setAlignment(Qt::AlignCenter);
    SeftaLook::set(n, SeftaBox().ink(colour));
    auto *l = new QLabel(label);
    l->setAlignment(Qt::AlignCenter);
    v->addWidget(n);
    v->addWidget(l);
    // The order of the calls fixes the order in this list, and both updateCounts() methods write
    // their values by that index. Adding or moving a card means changing the value list there as
    // well.
    numbers.append(n);
    return card(v);
}

QLabel *centred(const QString &text)
{
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    return l;
}

// The page's state view in the frame's column, around the column the cards go in (handed back through `list`).
SeftaStateView *stateList(const SeftaPageFrame &frame, QVBoxLayout **list)
{
    auto *column = new QWidget;
    *list = new QVBoxLayout(column);
    (*list)->setContentsMargins(0, 0, 0, 0);
    (*list)->setSpacing(8);
    auto *state = new SeftaStateView(column);
    state->setObjectName(QStringLiteral("state"));
    frame.column->addWidget(state);
    // The stretch takes the spare height below the state view, so a short list stays at the top of
    // the page.
    frame.column->addStretch(1);
    return state;
}

// The start of drawing a view: the list emptied, then the failure shown, or nothing more until the first answer;
// true when the view draws no records.
bool waitingOrFailed(QVBoxLayout *list, SeftaStateView *state, const AttendanceRecordsModel &records)
{
    // The list is emptied even when an error follows. Callers clear their own lists of labels and
    // cards first, so that those never point at widgets that have left the list.
    seftaClearLayout(list);
    if (!records.error().isEmpty()) {
        state->showError(QStringLiteral("حدث خطأ:\n") + records.error());
        return true;
    }
    // Before the first answer the state view is left as it is, which keeps the loading display
    // that the page put up before following the student.
    return !records.isLoaded();
}

// A record's card shows its status in the status's colour over the lines under it.
void showRecord(QWidget *card, const QString &status, const QString &lines)
{
    // The labels are looked up by the object names that recordCard() gives them, and the results
    // are used without a check, so this may be called only with a card made there.
    auto *title = card->findChild<QLabel *>(QStringLiteral("recordStatus"));
    title->setText(status);
    SeftaLook::set(title, SeftaBox().ink(statusColour(status)));
    card->findChild<QLabel *>(QStringLiteral("recordLines"))->setText(lines);
}

QWidget *recordCard(const QString &status, const QString &lines, bool wrap)
{
    auto *v = new QVBoxLayout;
    auto *title = new QLabel;
    title->setObjectName(QStringLiteral("recordStatus"));
    title->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    v->addWidget(title);
    auto *sub = new QLabel;
    sub->setObjectName(QStringLiteral("recordLines"));
    sub->setWordWrap(wrap);
    v->addWidget(sub);
    QWidget *c = card(v);
    // Filling comes after card(v), because the labels become children of the card only once their
    // layout is installed on it, and findChild() searches children.
    showRecord(c, status, lines);
    return c;
}

// The student's own card: the status ("بعذر" shown as "مجاز") over the day.
void showOwnRecord(QWidget *card, const AttendanceRecord &r)
{
    showRecord(card, r.shownStatus(), r.date());
}

// The staff card: the status over the day and the lesson, school, grade and section that are given.
QString lessonLines(const AttendanceRecord &r)
{
    // The date is always the first line, and a value that is empty adds no line at all. A record
    // with a date, a lesson title and a grade but no school or section gives three lines.
    QStringList lines{r.date()};
    for (const auto &[label, value] : {std::pair{"الحصة: ", r.lessonTitle()}, std::pair{"المدرسة: ", r.schoolName()},
                                       std::pair{"الصف: ", r.gradeName()}, std::pair{"الشعبة: ", r.sectionName()}}) {
        if (!value.isEmpty())
            lines << QString::fromUtf8(label) + value;
    }
    return lines.join(QLatin1Char('\n'));
}

// Keeps the cards of a list in step with the model's rows: rows that change redraw their card, rows that come or go
// add or take away their card at its place (`offset`: the list items before the first card); `redraw` draws the
// whole list again (a reset, a failure, or the list becoming empty or no longer empty).
void followRows(QWidget *page, AttendanceRecordsModel *model, QVBoxLayout *&list, QList<QWidget *> &cards, int offset,
                std::function<QWidget *(const AttendanceRecord &)> make, std::function<void(QWidget *, const AttendanceRecord &)> show,
                std::function<void()> redraw)
{
    // The page is the context object of each connection, so they end with it. `list` and `cards`
    // are captured by reference and must therefore be members of that page, not locals of the
    // caller.
    QObject::connect(model, &QAbstractItemModel::modelReset, page, redraw);
    QObject::connect(model, &AttendanceRecordsModel::stateChanged, page, [model, redraw] {
        if (!model->error().isEmpty())
            redraw();   // the other changes of state come with a reset
    });
    QObject::connect(model, &QAbstractItemModel::dataChanged, page, [model, &cards, show](const QModelIndex &first, const QModelIndex &last) {
        // The bound on cards.size() covers a change that arrives while no cards are drawn, when
        // there is nothing to update.
        for (int row = first.row(); row <= last.row() && row < cards.size(); ++row)
            show(cards.at(row), model->recordAt(row));
    });
    QObject::connect(model, &QAbstractItemModel::rowsInserted, page, [model, &list, &cards, offset, make, redraw](const QModelIndex &, int first, int last) {
        // With no cards on the page, the list may hold an empty message or lack its totals, so
        // adding one card would not be enough and the whole list is drawn.
        if (cards.isEmpty()) {
            redraw();
            return;
        }
        // Going upwards means the earlier new cards are already in place, so `row` is the final
        // index. With offset 1, rows 2 and 3 go to layout positions 3 and 4 and to indexes 2 and 3
        // of `cards`.
        for (int row = first; row <= last; ++row) {
            QWidget *c = make(model->recordAt(row));
            list->insertWidget(offset + row, c);
            cards.insert(row, c);
        }
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, page, [model, &cards, redraw](const QModelIndex &, int first, int last) {
        // The signal comes after the rows have left the model, so a count of 0 means the last
        // record is gone and the page has to switch to its empty display.
        if (model->rowCount() == 0) {
            redraw();
            return;
        }
        // Going from the last row down keeps the lower indexes valid while cards are taken out.
        // Deleting a widget also removes it from its layout, so the list needs no separate step.
        for (int row = last; row >= first && row < cards.size(); --row)
            delete cards.takeAt(row);
    });
}

} // namespace

// One pass builds `kept` in the order of first appearance, while byKey remembers the index of each
// school and day in it. Two records of school S1 for the same date written at 10 and 20 share a
// key: the first takes index 0 and the second replaces it there. On equal times the earlier one in
// the input stays.
QList<AttendanceRecord> StudentAttendanceViews::ownDailyRecords(const QList<AttendanceRecord> &records, const QString &statusFilter)
{
    // A record whose time does not parse counts as written at the start of 1970.
    const auto written = [](const AttendanceRecord &r) { return r.writtenMicros().value_or(0); };
    QList<AttendanceRecord> kept;
    QHash<QString, qsizetype> byKey;
    for (const AttendanceRecord &r : records) {
        if (!r.isManagerDaily())
            continue;
        const QString key = r.schoolId() + QLatin1Char('_') + r.date();
        const auto it = byKey.constFind(key);
        if (it == byKey.constEnd()) {
            byKey.insert(key, kept.size());
            kept.append(r);
        } else if (written(r) > written(kept.at(*it))) {
            // Replacing in place keeps the indexes stored in byKey valid; removing and appending
            // would shift them.
            kept[*it] = r;
        }
    }
    // Dates are compared as text, so the order is newest first only for a form that sorts that
    // way, such as year-month-day. The stable sort leaves records of one day from different
    // schools in their order of appearance.
    std::stable_sort(kept.begin(), kept.end(), [](const AttendanceRecord &a, const AttendanceRecord &b) { return a.date() > b.date(); });
    // The status is filtered only after the duplicates are settled. A day first marked absent and
    // later rewritten as present therefore does not show up under the absent filter.
    if (statusFilter.isEmpty())
        return kept;
    QList<AttendanceRecord> out;
    for (const AttendanceRecord &r : kept)
        if (r.status() == statusFilter)
            out.append(r);
    return out;
}

// Nothing is merged here, unlike in the daily view: several lessons on one day all stay, in the
// order in which they came, since the sort is stable.
QList<AttendanceRecord> StudentAttendanceViews::lessonRecords(const QList<AttendanceRecord> &records, const QString &sectionId)
{
    QList<AttendanceRecord> out;
    for (const AttendanceRecord &r : records)
        if (r.isLesson() && r.sectionId() == sectionId)
            out.append(r);
    std::stable_sort(out.begin(), out.end(), [](const AttendanceRecord &a, const AttendanceRecord &b) { return a.date() > b.date(); });
    return out;
}

// Counts the records whose status is exactly one of the given words. Passing two words gives their
// joint total, and an empty list gives 0.
int StudentAttendanceViews::count(const QList<AttendanceRecord> &records, const QStringList &statuses)
{
    return int(std::count_if(records.begin(), records.end(), [&](const AttendanceRecord &r) { return statuses.contains(r.status()); }));
}

// ---------------------------------------------------------------------------------------------------------------

StudentAttendancePage::StudentAttendancePage(QJsonObject profile, QString statusFilter, QWidget *parent)
    : QWidget(parent), m_studentId(UserRecord::fromJson(profile).studentId()), m_filter(std::move(statusFilter))
{
    setObjectName(QStringLiteral("studentAttendancePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_filter.isEmpty() ? QStringLiteral("حضوري") : m_filter);
    m_state = stateList(frame, &m_list);
    // The lambda holds its own copy of the filter, so the model's filtering does not reach back
    // into the page.
    const QString filter = m_filter;
    m_records = new AttendanceRecordsModel(
        [filter](const QList<AttendanceRecord> &rows) { return StudentAttendanceViews::ownDailyRecords(rows, filter); }, this);
    // The offset is 1 because render() puts one item, the row of totals, ahead of the cards.
    followRows(
        this, m_records, m_list, m_cards, 1,
        [](const AttendanceRecord &r) {
            // The card starts blank and is filled by the same function that handles later changes,
            // so a new card and an updated one cannot differ.
            QWidget *c = recordCard(QString(), QString(), false);
            showOwnRecord(c, r);
            return c;
        },
        showOwnRecord, [this] { render(); });
    connect(m_records, &AttendanceRecordsModel::countsChanged, this, [this] { updateCounts(); });
    if (profile.isEmpty()) {
        // Opened from a tapped push: the signed-in student's own profile names the student.
        m_state->showLoading();
        loadProfile();
        return;
    }
    start();
}

// Fetches the signed-in user's profile and then carries on with start(), as the constructor does
// directly when it is given a profile.
QCoro::Task<> StudentAttendancePage::loadProfile()
{
    // The page can be closed while the request is running. After the wait, `self` is tested before
    // any member is touched, on the failure path too.
    QPointer<StudentAttendancePage> self(this);
    std::optional<QJsonObject> profile;
    try {
        profile = co_await AuthService::myProfile();
    } catch (...) {
        if (self)
            m_state->showError(QStringLiteral("حدث خطأ:\n") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    // Without a profile the id becomes empty, and start() turns that into the message that the
    // student could not be determined.
    m_studentId = profile ? UserRecord::fromJson(*profile).studentId() : QString();
    start();
}

void StudentAttendancePage::start()
{
    // An empty id must not reach the model, so the page stops here with an error and follows
    // nothing.
    if (m_studentId.isEmpty()) {
        m_state->showError(QStringLiteral("تعذر تحديد الطالب"));
        return;
    }
    m_state->showLoading();
    m_records->follow(m_studentId);
}

void StudentAttendancePage::render()
{
    // Both lists hold plain pointers into the old drawing, so they are emptied before
    // waitingOrFailed() clears the layout.
    m_counts.clear();
    m_cards.clear();
    if (waitingOrFailed(m_list, m_state, *m_records))
        return;
    const QList<AttendanceRecord> &shown = m_records->records();
    // m_cards stays empty on this path, which is what makes followRows() draw everything again
    // when the first record arrives.
    if (shown.isEmpty()) {
        m_state->showEmpty(m_filter.isEmpty() ? QStringLiteral("لا توجد سجلات حضور حالياً")
                                              : QStringLiteral("لا توجد سجلات ") + m_filter + QStringLiteral(" حالياً"));
        return;
    }
    m_state->showContent();
    auto *counts = new QHBoxLayout;
    // Without a filter there are three totals; with one, a single total in that status's colour.
    // updateCounts() makes the same choice and has to agree with this one.
    if (m_filter.isEmpty()) {
        counts->addWidget(countCard(AttendanceWords::present, 0, SeftaTheme::success(), m_counts));
        counts->addWidget(countCard(AttendanceWords::absent, 0, SeftaTheme::danger(), m_counts));
        counts->addWidget(countCard(AttendanceWords::excused, 0, SeftaTheme::warning(), m_counts));
    } else {
        counts->addWidget(countCard(m_filter, 0, statusColour(m_filter), m_counts));
    }
    // The cards are created with 0 and get their real numbers here, so the counting rules live in
    // updateCounts() alone.
    updateCounts();
    m_list->addLayout(counts);
    for (const AttendanceRecord &r : shown) {
        QWidget *c = recordCard(QString(), QString(), false);
        showOwnRecord(c, r);
        m_list->addWidget(c);
        m_cards.append(c);
    }
}

void StudentAttendancePage::updateCounts()
{
    // The totals can change while no labels exist, for example while the page is empty or shows an
    // error.
    if (m_counts.isEmpty())
        return;
    // The values follow the order in which render() made the cards, with both words for excused
    // joined in the third. Under a filter each row the model keeps has that status, so the row
    // count is already the total.
    const QList<int> values = m_filter.isEmpty()
                                  ? QList<int>{m_records->count({AttendanceWords::present}), m_records->count({AttendanceWords::absent}),
                                               m_records->count({AttendanceWords::withExcuse, AttendanceWords::excused})}
                                  : QList<int>{m_records->rowCount()};
    for (int i = 0; i < m_counts.size() && i < values.size(); ++i)
        m_counts.at(i)->setText(QString::number(values.at(i)));
}

// ---------------------------------------------------------------------------------------------------------------

StudentLessonAttendancePage::StudentLessonAttendancePage(QString studentId, QString studentName, QString sectionId, QWidget *parent)
    : QWidget(parent), m_studentId(std::move(studentId)), m_studentName(std::move(studentName)), m_sectionId(std::move(sectionId))
{
    setObjectName(QStringLiteral("studentLessonAttendancePage"));
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("حضور ") + m_studentName);
    m_state = stateList(frame, &m_list);
    const QString section = m_sectionId;
    m_records = new AttendanceRecordsModel(
        [section](const QList<AttendanceRecord> &rows) { return StudentAttendanceViews::lessonRecords(rows, section); }, this);
    // The offset is 2 here, for the student's card and the row of totals, so the card of row 0 is
    // the third item of the list.
    followRows(
        this, m_records, m_list, m_cards, 2,
        [](const AttendanceRecord &r) { return recordCard(r.status(), lessonLines(r), true); },
        [](QWidget *c, const AttendanceRecord &r) { showRecord(c, r.status(), lessonLines(r)); }, [this] { render(); });
    connect(m_records, &AttendanceRecordsModel::countsChanged, this, [this] { updateCounts(); });
    m_state->showLoading();
    loadStudent();
}

// Reads the student's document for the card at the top and starts following the records only
// afterwards. A missing document or a failed read leaves an empty object, and the records are
// followed all the same.
QCoro::Task<> StudentLessonAttendancePage::loadStudent()
{
    QPointer<StudentLessonAttendancePage> self(this);
    QJsonObject student;
    try {
        const std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("students"), m_studentId);
        if (doc)
            student = *doc;
    } catch (...) {
        // The page still opens; its student card then shows only the name.
    }
    if (!self)
        co_return;
    // Stored before follow(), so that the details are in place when the first records cause a
    // drawing; render() is what reads them.
    m_student = student;
    m_records->follow(m_studentId);
}

void StudentLessonAttendancePage::render()
{
    m_counts.clear();
    m_cards.clear();
    if (waitingOrFailed(m_list, m_state, *m_records))
        return;
    m_state->showContent();
    auto *info = new QVBoxLayout;
    auto *name = new QLabel(m_studentName);
    name->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    info->addWidget(name);
    // Fields without a text are skipped, so an empty m_student leaves a card with only the name.
    const StudentRecord student(m_student);
    for (const auto &[label, key] : {std::pair{"المدرسة: ", StudentField::schoolName}, std::pair{"الصف: ", StudentField::gradeName},
                                     std::pair{"الشعبة: ", StudentField::sectionName}}) {
        const QString v = student.text(key);
        if (!v.isEmpty())
            info->addWidget(new QLabel(QString::fromUtf8(label) + v));
    }
    m_list->addWidget(card(info));
    auto *counts = new QHBoxLayout;
    counts->addWidget(countCard(AttendanceWords::present, 0, SeftaTheme::success(), m_counts));
    counts->addWidget(countCard(AttendanceWords::absent, 0, SeftaTheme::danger(), m_counts));
    counts->addWidget(countCard(AttendanceWords::excused, 0, SeftaTheme::warning(), m_counts));
    counts->addWidget(countCard(AttendanceWords::late, 0, SeftaTheme::info(), m_counts));
    updateCounts();
    m_list->addLayout(counts);
    const QList<AttendanceRecord> &shown = m_records->records();
    // The student's card and the totals stay visible even without records. The message takes the
    // place of the first card, but m_cards remains empty, so the first record to arrive causes a
    // full redraw that removes it.
    if (shown.isEmpty()) {
        m_list->addWidget(centred(QStringLiteral("لا توجد سجلات حضور للحصص")));
        return;
    }
    for (const AttendanceRecord &r : shown) {
        // Built with the same arguments as in the functions given to followRows(); a change to one
        // has to be made in the others too.
        QWidget *c = recordCard(r.status(), lessonLines(r), true);
        m_list->addWidget(c);
        m_cards.append(c);
    }
}

void StudentLessonAttendancePage::updateCounts()
{
    // Same order as the four cards in render(): present, absent, excused, late. When no labels
    // exist the loop below does nothing.
    const QList<int> values{m_records->count({AttendanceWords::present}), m_records->count({AttendanceWords::absent}),
                            m_records->count({AttendanceWords::excused, AttendanceWords::withExcuse}),
                            m_records->count({AttendanceWords::late})};
    for (int i = 0; i < m_counts.size() && i < values.size(); ++i)
        m_counts.at(i)->setText(QString::number(values.at(i)));
}

#include "moc_student_attendance_pages.cpp"
