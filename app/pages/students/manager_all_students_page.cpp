/*
 * Shows the manager's student register as collapsible grades, sections and student cards, with a
 * panel of pending requests, and runs the actions on them. ManagerAllStudentsState reads and saves
 * the data and signals changes; the page answers with a queued full render or a redraw of the
 * touched sections. Student cards are made in short timed turns from m_cardQueue, and finished
 * lists are kept in m_builtLists for later redraws. User actions start coroutine flows through the
 * page task runner, which also reports their errors, and flows test a guarded pointer before using
 * the page after a wait.
 */
#include "pages/students/manager_all_students_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "widgets/common/sefta_layout_kit.h"
#include "core/clock.h"
#include "widgets/student_accounts/student_platform_actions.h"
#include "pages/students/manager_all_students_state.h"
#include "pages/students/manager_student_edit_move_page.h"
#include "widgets/common/student_page_parts.h"
#include "widgets/students/student_search_dialog.h"
#include "platform/sefta_url_opener.h"
#include "services/student_accounts/student_accounts_pdf.h"
#include "services/students/student_name_keys.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"
#include "services/backend/stale_write.h"
#include "shell/routes/student_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_shell_settings.h"
#include "widgets/common/sefta_card_column.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <memory>

namespace {

QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

// The document id travels inside the document under its own key, so a copied student or section
// object still knows its id.
QString idOf(const QJsonObject &doc)
{
    return text(doc, "_documentId");
}

QString studentGrade(const QJsonObject &s)
{
    // The presence of gradeName decides, not its text: the older-style key grade is read only when
    // gradeName is absent altogether.
    return s.contains(QLatin1String("gradeName")) ? text(s, "gradeName") : text(s, "grade");
}

// A box of the register that paints nothing of its own and grows at its bottom while a grade's cards are made in
// steps: it keeps its pixels on screen when it grows, so a step paints only the room it adds (below what is on
// screen, mostly), not the whole window again. Every box from the scrolled content down to a section's card column
// is one.
QWidget *growsInPlace(QWidget *box)
{
    box->setAttribute(Qt::WA_StaticContents);
    return box;
}

// A toggle header of a collapsible card.
QToolButton *toggleHeader(const QString &title, const QString &subtitle, bool open)
{
    auto *b = new QToolButton;
    b->setCheckable(true);
    // Callers connect to toggled after this function returns, so setting the first state here does
    // not count as a user's click.
    b->setChecked(open);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // The arrow is part of the text and is not updated on a click. The click leads to a redraw,
    // which makes a new header with the other arrow.
    b->setText((open ? QStringLiteral("▾ ") : QStringLiteral("◂ ")) + title + (subtitle.isEmpty() ? QString() : QLatin1Char('\n') + subtitle));
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    SeftaLook::set(b, SeftaSheet()
        .rule(QStringLiteral("QToolButton"), SeftaBox().textAlign(Qt::AlignRight).noBorder().bold().padding(6)));
    return b;
}

// A dialog with one text field; the text on "حفظ", nothing on "إلغاء" or outside.
QCoro::Task<std::optional<QString>> askText(QWidget *context, QString title, QString label, QString hint, QString current,
                                            bool multiLine, bool leftToRight)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("textDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(title));
    layout->addWidget(new QLabel(label));
    // Exactly one of the two editors is made. The save handler below relies on that: it reads the
    // line when there is one and the area otherwise.
    QLineEdit *line = nullptr;
    QPlainTextEdit *area = nullptr;
    if (multiLine) {
        area = new QPlainTextEdit(current);
        area->setPlaceholderText(hint);
        StudentPageParts::setMultiLineHeight(area, 3);
        layout->addWidget(area);
        area->setFocus();
    } else {
        line = new QLineEdit(current);
        line->setPlaceholderText(hint);
        if (leftToRight)
            line->setLayoutDirection(Qt::LeftToRight);
        layout->addWidget(line);
        line->setFocus();
    }
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(QStringLiteral("حفظ"));
    yes->setObjectName(QStringLiteral("textSave"));
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    auto *modal = new SeftaModal(box);
    QObject::connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(yes, &QPushButton::clicked, modal, [modal, line, area] {
        modal->done(line ? line->text() : area->toPlainText());
    });
    SeftaModal::open(context, modal);
    const QVariant answer = co_await modal->waitForResult();
    // Cancelling gives an invalid QVariant, while saving an emptied field gives a valid one
    // holding an empty text. Callers depend on the difference: an empty address is a real answer,
    // no answer stops the flow.
    if (!answer.isValid())
        co_return std::nullopt;
    co_return answer.toString();
}

} // namespace

ManagerAllStudentsPage::ManagerAllStudentsPage(QStringList schoolIds, QWidget *parent)
    : QWidget(parent), m_state(new ManagerAllStudentsState(std::move(schoolIds), this))
{
    const auto frame = StudentPageParts::buildFrame(this, QStringLiteral("إدارة الطلاب"));
    auto *actions = new QHBoxLayout;
    // Buttons join the row in the order of the calls. The tip doubles as the accessible name,
    // since the buttons show only an icon.
    auto tool = [&](const QString &tip, SeftaIcon icon) {
        auto *b = new QToolButton;
        b->setIcon(SeftaIcons::icon(icon, QColor(SeftaTone::slate27)));
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        actions->addWidget(b);
        return b;
    };
    m_searchButton = tool(QStringLiteral("البحث عن طالب"), SeftaIcon::Person);
    m_refreshButton = tool(QStringLiteral("تحديث الطلاب"), SeftaIcon::Refresh);
    QToolButton *changes = tool(QStringLiteral("سجل تغييرات الدرجات"), SeftaIcon::Info);
    m_exportButton = tool(QStringLiteral("تصدير حسابات الطلاب PDF"), SeftaIcon::Send);
    actions->addStretch(1);
    frame.column->addLayout(actions);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { searchStudents(); });
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    connect(changes, &QToolButton::clicked, this, [this] {
        SeftaRoutes::open(this, SeftaStudentRoutes::gradeChanges, {m_state->schoolIds()});
    });
    connect(m_exportButton, &QToolButton::clicked, this, [this] { exportLoginSheet(); });

    auto *body = growsInPlace(new QWidget);
    m_body = new QVBoxLayout(body);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    // The state view wraps the body, so loading, error and empty messages stand in for the
    // register without the action row above going away.
    m_stateView = new SeftaStateView(body, this);
    growsInPlace(m_stateView);
    growsInPlace(frame.column->parentWidget());
    m_stateView->setRetry([this] { refresh(); });
    frame.column->addWidget(m_stateView);
    frame.column->addStretch(1);

    // The signals lead to queued redraws, not direct ones, so several changes in a row cost one
    // render.
    connect(m_state, &ManagerAllStudentsState::structureChanged, this, &ManagerAllStudentsPage::scheduleRender);
    // A section's students or a grade's last-seen values redraw only the sections they touch: the rest of the page,
    // and the cards already made, stay where they are.
    connect(m_state, &ManagerAllStudentsState::sectionChanged, this, [this](const QString &key) {
        if (key.isEmpty())
            scheduleRender();   // every section was forgotten
        else
            scheduleSectionRedraw({key});
    });
    // The signal names a grade, the redraw wants section keys. m_sectionSlots holds the sections
    // drawn since the last full render, so a closed grade normally gives no keys and costs
    // nothing.
    connect(m_state, &ManagerAllStudentsState::lastSeenChanged, this, [this](const QString &grade) {
        QStringList keys;
        for (auto it = m_sectionSlots.cbegin(); it != m_sectionSlots.cend(); ++it)
            if (it->grade == grade)
                keys << it.key();
        scheduleSectionRedraw(keys);
    });
    connect(m_state, &ManagerAllStudentsState::pendingChanged, this, &ManagerAllStudentsPage::scheduleRender);
    // Comes last, because the load reports through the connections made above and its results are
    // drawn into m_body and m_stateView.
    refresh();
}

// --- What tests and the benchmark look at ---

bool ManagerAllStudentsPage::gradesLoaded() const
{
    return m_state->structureLoaded();
}

QStringList ManagerAllStudentsPage::gradeNames() const
{
    return m_state->gradeNames();
}

QList<QJsonObject> ManagerAllStudentsPage::sectionsOf(const QString &grade) const
{
    return m_state->sectionsOf(grade);
}

QList<QJsonObject> ManagerAllStudentsPage::pendingStudents() const
{
    return m_state->pendingStudents();
}

bool ManagerAllStudentsPage::sectionLoaded(const QString &key) const
{
    return m_state->sectionLoaded(key);
}

QList<QJsonObject> ManagerAllStudentsPage::sectionStudents(const QString &key) const
{
    return m_state->sectionStudents(key).rows;
}

std::optional<QDateTime> ManagerAllStudentsPage::lastSeen(const QString &studentId) const
{
    return m_state->lastSeen(studentId);
}

bool ManagerAllStudentsPage::lastSeenLoaded(const QString &grade) const
{
    return m_state->lastSeenLoaded(grade);
}

QString ManagerAllStudentsPage::sectionKey(const QJsonObject &section, const QString &grade)
{
    return ManagerAllStudentsState::sectionKey(section, grade);
}

QColor ManagerAllStudentsPage::lastSeenColor(const std::optional<QDateTime> &seen, const QDateTime &now)
{
    if (!seen)
        return QColor(SeftaTone::red48v2);
    // Whole days, rounded down by the integer division: 95 hours count as 3 days and stay green,
    // 96 hours are 4 days and turn amber, and red begins at 192 hours, which are 8 days. A student
    // never seen is red as well.
    const qint64 days = seen->msecsTo(now) / (24LL * 3600 * 1000);
    if (days <= 3)
        return QColor(SeftaTone::green59);
    if (days <= 7)
        return QColor(SeftaTone::amber74);
    return QColor(SeftaTone::red48v2);
}

QString ManagerAllStudentsPage::lastSeenHint(const std::optional<QDateTime> &seen)
{
    if (!seen)
        return QStringLiteral("لا يوجد ظهور مسجل");
    // The value is turned into local time only for display; the colour is worked out from the time
    // difference, which does not depend on the zone.
    const QDateTime local = seen->toLocalTime();
    return QStringLiteral("آخر ظهور: ") + local.toString(QStringLiteral("dd/MM/yyyy - HH:mm"));
}

// --- Starting work ---

void ManagerAllStudentsPage::start(QWidget *busy, std::function<QCoro::Task<>(ManagerAllStudentsPage *)> flow,
                                   QString errorPrefix)
{
    // The closure is itself a coroutine and reads page and flow from its captures, so the runner
    // has to keep the closure alive until the coroutine has finished. The page is held as a
    // guarded pointer because it may be gone by the time the flow starts.
    SeftaPageTask::run(
        this, busy,
        [page = QPointer<ManagerAllStudentsPage>(this), flow = std::move(flow)]() -> QCoro::Task<> {
            if (page)
                co_await flow(page);
        },
        std::move(errorPrefix));
}

void ManagerAllStudentsPage::refresh()
{
    // The open grades get their last-seen values again once the register is read.
    start(m_refreshButton, [](ManagerAllStudentsPage *page) -> QCoro::Task<> {
        // The raw page pointer is good only up to the first wait. After the load the code goes on
        // through self, or stops when the page has been closed.
        QPointer<ManagerAllStudentsPage> self(page);
        co_await page->m_state->load();
        if (!self)
            co_return;
        for (const QString &grade : std::as_const(self->m_expandedGrades))
            self->loadLastSeen(grade);
    });
}

void ManagerAllStudentsPage::loadLastSeen(const QString &grade)
{
    // Opening a grade, opening one of its sections and a refresh all end here, so this test is
    // what keeps the same grade from being read twice at once or again when its values are already
    // there.
    if (m_state->lastSeenLoaded(grade) || m_state->lastSeenLoading(grade))
        return;
    start(nullptr, [grade](ManagerAllStudentsPage *page) { return page->m_state->loadGradeLastSeen(grade); },
          QStringLiteral("تعذر جلب آخر ظهور لطلاب ") + grade + QStringLiteral(": "));
}

void ManagerAllStudentsPage::loadSection(const QJsonObject &section, const QString &grade)
{
    // The section is captured by copy, since the object it came from can belong to a box or a list
    // that a redraw drops before the load ends.
    start(nullptr, [section, grade](ManagerAllStudentsPage *page) { return page->m_state->loadSection(section, grade); });
}

void ManagerAllStudentsPage::setGradeOpen(const QString &grade, bool open)
{
    // m_expandedGrades is the page's own memory of what is open; the widgets are rebuilt from it
    // at each render. The last-seen read is asked for before the redraw, because
    // buildSectionStudents holds a section's cards back while that read is running.
    if (open) {
        m_expandedGrades.insert(grade);
        loadLastSeen(grade);
    } else {
        m_expandedGrades.remove(grade);
    }
    scheduleRender();
}

void ManagerAllStudentsPage::setSectionOpen(const QString &key, const QString &grade, bool open)
{
    // Open sections are remembered apart from open grades. Closing a grade leaves its section keys
    // in the set, so opening it again shows the same sections open.
    if (open) {
        m_expandedSections.insert(key);
        loadLastSeen(grade);
    } else {
        m_expandedSections.remove(key);
    }
    scheduleRender();
}

void ManagerAllStudentsPage::exportLoginSheet()
{
    // Taken before the task starts, so the export works on its own list of ids and does not reach
    // into the page.
    const QStringList ids = m_state->schoolIds();
    SeftaPageTask::run(this, m_exportButton, [ids]() -> QCoro::Task<> {
        co_await StudentAccountsPdf::exportStudentAccountsPdf(ids);
    }, exportErrorPrefix);
}

void ManagerAllStudentsPage::searchStudents()
{
    start(m_searchButton, [](ManagerAllStudentsPage *page) { return page->searchFlow(); });
}

void ManagerAllStudentsPage::openEditMove(const QJsonObject &student)
{
    // This inner function only calls the flow and returns its task. The flow takes the student by
    // value, so its coroutine has its own copy and does not depend on this capture or on the card
    // that was clicked.
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->editMoveFlow(student); });
}

void ManagerAllStudentsPage::deleteStudent(const QJsonObject &student)
{
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->deleteFlow(student); },
          QStringLiteral("حدث خطأ أثناء الحذف: "));
}

void ManagerAllStudentsPage::editStudentAddress(const QJsonObject &student)
{
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->addressFlow(student); },
          QStringLiteral("تعذر حفظ عنوان الطالب: "));
}

void ManagerAllStudentsPage::editGuardianPhone(const QJsonObject &student)
{
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->guardianPhoneFlow(student); },
          QStringLiteral("تعذر حفظ رقم ولي الأمر: "));
}

void ManagerAllStudentsPage::openGuardianWhatsApp(const QString &phone)
{
    start(nullptr, [phone](ManagerAllStudentsPage *page) { return page->whatsAppFlow(phone); });
}

void ManagerAllStudentsPage::callGuardian(const QString &phone)
{
    start(nullptr, [phone](ManagerAllStudentsPage *page) { return page->callFlow(phone); });
}

void ManagerAllStudentsPage::approvePendingStudent(const QJsonObject &student)
{
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->approveFlow(student); },
          QStringLiteral("تعذر اعتماد الطالب: "));
}

void ManagerAllStudentsPage::returnPendingStudentToAccounts(const QJsonObject &student)
{
    start(nullptr, [student](ManagerAllStudentsPage *page) { return page->returnFlow(student); },
          QStringLiteral("تعذر إرجاع الطلب: "));
}

// --- Drawing ---

void ManagerAllStudentsPage::scheduleRender()
{
    // The first request queues the render and later ones before it runs are absorbed: a structure
    // change and a pending change in the same pass give one render.
    if (m_renderQueued)
        return;
    m_renderQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before drawing, so a change signalled while render runs queues another pass and
        // is not swallowed.
        m_renderQueued = false;
        render();
    });
}

void ManagerAllStudentsPage::scheduleSectionRedraw(const QStringList &keys)
{
    // Keys are gathered even when a redraw is already queued; a key named twice is drawn once. The
    // order of the first mention is kept.
    for (const QString &key : keys)
        if (!m_dirtySections.contains(key))
            m_dirtySections.append(key);
    if (m_sectionRedrawQueued)
        return;
    m_sectionRedrawQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_sectionRedrawQueued = false;
        redrawSections();
    });
}

void ManagerAllStudentsPage::redrawSections()
{
    // The list is emptied before the work starts. Building a section can start a load, and a key
    // marked dirty meanwhile has to wait for the next pass and not be lost or change the list
    // being walked.
    const QStringList keys = std::exchange(m_dirtySections, {});
    // A whole redraw on its way draws these sections too.
    if (m_renderQueued)
        return;
    bool changed = false;
    for (const QString &key : keys) {
        const auto slot = m_sectionSlots.constFind(key);
        if (slot == m_sectionSlots.cend() || !slot->box)
            continue;   // not on screen (its grade is closed): drawn when it is opened
        QWidget *old = slot->box;
        // The box is replaced inside its grade's layout, so the section keeps its place between
        // its neighbours. A box without a parent layout cannot be exchanged and is passed over.
        QLayout *holder = old->parentWidget() ? old->parentWidget()->layout() : nullptr;
        if (!holder)
            continue;
        // Both are copied out of the slot first: buildSectionStudents inserts a new slot under the
        // same key, after which the iterator may no longer be used.
        const QJsonObject section = slot->section;
        const QString grade = slot->grade;
        // The new box takes the section's card list over when it is still good (buildStudentList gives it back),
        // before the old box, its former parent, goes.
        QWidget *fresh = buildSectionStudents(section, grade);
        // replaceWidget hands the old layout item back to the caller, who has to delete it. That
        // does not delete the widget in it.
        delete holder->replaceWidget(old, fresh);
        // The old box has left the layout but lives until the event loop deletes it; hidden, it
        // cannot show over the new one in between.
        old->hide();
        old->deleteLater();
        changed = true;
    }
    if (changed)
        emit rendered();
}

void ManagerAllStudentsPage::render()
{
    // The slots point at boxes of the content about to be dropped, and the full render draws the
    // dirty sections too, so both start empty and are filled again by buildSectionStudents.
    m_sectionSlots.clear();
    m_dirtySections.clear();
    // Keep the card lists that are still good; drop the rest.
    if (!m_shelf) {
        // A hidden parent for card lists between two renders. Without it they would still be
        // children of the old content and be deleted along with it.
        m_shelf = new QWidget(this);
        m_shelf->hide();
    }
    for (auto it = m_builtLists.begin(); it != m_builtLists.end();) {
        // A list is kept while its widget exists, its section is loaded and the version of the
        // rows is the one it was made from. Whether it was made with last-seen values is checked
        // later, in buildStudentList.
        const bool good = it->widget && m_state->sectionLoaded(it.key())
                          && m_state->sectionStudents(it.key()).version == it->version;
        if (good) {
            it->widget->setParent(m_shelf);
            ++it;
        } else {
            if (it->widget)
                it->widget->deleteLater();
            // erase returns the next entry, so the loop moves on without ++it here. Cards still
            // queued for a dropped list are skipped by buildCardTurn once the list is gone.
            it = m_builtLists.erase(it);
        }
    }
    if (m_content)
        m_content->deleteLater();
    // These refer to widgets of the old content, which is now waiting for deletion, so they are
    // reset before new ones are entered.
    m_gradeCards.clear();
    m_pendingPanel = nullptr;
    m_content = growsInPlace(new QWidget);
    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_body->addWidget(m_content);

    // Used by the early exits below. It emits rendered just as the full path does at the end, so a
    // listener hears of each render, whatever it showed.
    auto showState = [this](SeftaStateView::State state, const QString &message) {
        if (state == SeftaStateView::State::Loading)
            m_stateView->showLoading();
        else if (state == SeftaStateView::State::Error)
            m_stateView->showError(message);
        else
            m_stateView->showEmpty(message);
        emit rendered();
    };
    // A failed read of the grades is shown at once, without waiting for the sections; when the
    // grades arrived well, the page stays in its loading state until the sections are done too.
    if (!m_state->gradesDone() || (m_state->gradesError().isEmpty() && !m_state->sectionsDone()))
        return showState(SeftaStateView::State::Loading, {});
    if (!m_state->gradesError().isEmpty())
        return showState(SeftaStateView::State::Error,
                         QStringLiteral("حدث خطأ في تحميل الصفوف:") + QLatin1Char('\n') + m_state->gradesError());
    if (!m_state->sectionsError().isEmpty())
        return showState(SeftaStateView::State::Error,
                         QStringLiteral("حدث خطأ في تحميل الشعب:") + QLatin1Char('\n') + m_state->sectionsError());
    const QStringList grades = m_state->gradeNames();
    if (grades.isEmpty())
        return showState(SeftaStateView::State::Empty, QStringLiteral("لا توجد صفوف"));
    m_stateView->showContent();
    for (const QString &grade : grades) {
        const QList<QJsonObject> group = m_state->sectionsOf(grade);
        const bool open = m_expandedGrades.contains(grade);
        auto *box = growsInPlace(new QWidget);
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        QToolButton *head = toggleHeader(QStringLiteral("طلاب ") + grade, QString::number(group.size()) + QStringLiteral(" شعبة"), open);
        head->setObjectName(QStringLiteral("gradeHeader"));
        // The handler only notes the new state and queues a render. Drawing directly would replace
        // this header while its own signal is still being handled.
        connect(head, &QToolButton::toggled, this, [this, grade](bool on) { setGradeOpen(grade, on); });
        layout->addWidget(head);
        // A closed grade makes no section boxes, so its sections are neither entered in the slots
        // nor loaded until it is opened.
        if (open)
            for (const QJsonObject &section : group)
                layout->addWidget(buildSectionStudents(section, grade));
        QWidget *c = StudentPageParts::card(box);
        m_gradeCards.insert(grade, c);
        column->addWidget(c);
    }
    // No panel is made when nothing is pending and no error is to be shown; otherwise it stands
    // below the last grade.
    if (QWidget *panel = buildPendingPanel())
        column->addWidget(panel);
    emit rendered();
}

QWidget *ManagerAllStudentsPage::buildSectionStudents(const QJsonObject &section, const QString &grade)
{
    const QString key = sectionKey(section, grade);
    // Drawing is what starts a section's load, even when the section itself is closed. The test
    // keeps later redraws, including the one caused by the load's own result, from starting it
    // again.
    if (!m_state->sectionRequested(key))
        loadSection(section, grade);
    const bool open = m_expandedSections.contains(key);
    auto *box = growsInPlace(new QWidget);
    // The slot is how redrawSections finds this box again. Inserting under the same key puts the
    // new box in place of the one it replaces.
    m_sectionSlots.insert(key, SectionSlot{box, section, grade});
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 0, 8, 0);
    QToolButton *head = toggleHeader(QStringLiteral("الشعبة: ") + text(section, "name").trimmed(), QString(), open);
    head->setObjectName(QStringLiteral("sectionHeader"));
    connect(head, &QToolButton::toggled, this, [this, key, grade](bool on) { setSectionOpen(key, grade, on); });
    layout->addWidget(head);
    if (open) {
        // The order of the cases matters: failed and rows mean something only once the load is
        // done, and an empty section is reported without waiting for last-seen values that no card
        // would show.
        const ManagerAllStudentsState::SectionStudents load = m_state->sectionStudents(key);
        if (!load.done)
            layout->addWidget(new QLabel(QStringLiteral("جاري التحميل...")));
        else if (load.failed)
            layout->addWidget(new QLabel(QStringLiteral("تعذر تحميل طلاب الشعبة: ") + load.error));
        else if (load.rows.isEmpty())
            layout->addWidget(new QLabel(QStringLiteral("لا يوجد طلاب في هذه الشعبة")));
        else if (m_state->lastSeenLoading(grade))
            // The cards show the grade's last-seen values: made once they are read (or their read failed), not
            // twice over.
            layout->addWidget(new QLabel(QStringLiteral("جاري التحميل...")));
        else
            layout->addWidget(buildStudentList(key, grade));
    }
    return box;
}

QWidget *ManagerAllStudentsPage::buildStudentList(const QString &key, const QString &grade)
{
    const ManagerAllStudentsState::SectionStudents load = m_state->sectionStudents(key);
    const bool withSeen = m_state->lastSeenLoaded(grade);
    // Indexing creates an empty entry for a section seen for the first time; its null widget fails
    // the test below and leads to a new list.
    BuiltList &built = m_builtLists[key];
    // A list can be reused only when the rows are the same version and the last-seen values were
    // in the same state. Cards made before those values arrived have no dot, so their arrival
    // changes withSeen from false to true and the list is made anew.
    if (built.widget && built.version == load.version && built.withSeen == withSeen)
        return built.widget;
    if (built.widget)
        built.widget->deleteLater();
    // The cards stand in a column that lays out only the cards added to it: the card turns below add a section's
    // cards in steps, and a box layout would measure every card already there again at each step.
    auto *list = new SeftaCardColumn;
    built = BuiltList{list, load.version, withSeen};
    QList<QJsonObject> rows = load.rows;
    // Names are compared by their character codes, not by the rules of a language. The stable sort
    // keeps students of the same name in the order the state gave them, so a rebuild does not
    // shuffle them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return text(a, "fullName") < text(b, "fullName"); });
    // The cards are made by the page's card turns, in this order, after the sections before this one.
    for (const QJsonObject &row : std::as_const(rows))
        m_cardQueue.append(CardToBuild{list, row, grade});
    scheduleCardTurn();
    return list;
}

qsizetype ManagerAllStudentsPage::studentCardCount() const
{
    // Cards are deleted with their lists while their entries stay behind as null pointers, so the
    // size of the container would count cards that no longer exist.
    qsizetype n = 0;
    for (const QPointer<QWidget> &card : m_studentCards)
        n += card ? 1 : 0;
    return n;
}

void ManagerAllStudentsPage::scheduleCardTurn()
{
    // m_cardNext is the index of the next card to make; at the size of the queue there is no work
    // and the timer is left alone.
    if (m_cardNext >= m_cardQueue.size())
        return;
    // A zero timer, not a queued call: queued calls posted while the event loop sends its posted events are sent in
    // the same pass, so a chain of them would never let the screen be drawn or a timer run in between.
    if (!m_cardTimer) {
        m_cardTimer = new QTimer(this);
        m_cardTimer->setSingleShot(true);
        m_cardTimer->setInterval(0);
        connect(m_cardTimer, &QTimer::timeout, this, &ManagerAllStudentsPage::buildCardTurn);
    }
    // One turn waits at a time, however many lists ask for it; their cards are already in the
    // shared queue.
    if (!m_cardTimer->isActive())
        m_cardTimer->start();
}

void ManagerAllStudentsPage::buildCardTurn()
{
    // About a frame's worth of work per turn: the cards of every open section share it, so the screen is
    // drawn and input answered between turns however many sections are opened at once. Each card joins its list
    // as soon as it is made, so the turn's time holds what a card really costs (its styling and its wrapped texts
    // measured as it is shown), and the list measures and places only the new card.
    constexpr qint64 turnNs = 8'000'000;
    QElapsedTimer clock;
    clock.start();
    // The clock is read after a card is added, so a turn gets at least one card done even if that
    // card alone takes too long. With cards of 3 ms the readings are 3, 6 and 9 ms, and the turn
    // ends after the third.
    while (m_cardNext < m_cardQueue.size()) {
        // Taken as a copy and counted as used before the card is made, so an entry whose list is
        // gone is passed over without being tried again.
        const CardToBuild item = m_cardQueue.at(m_cardNext++);
        if (!item.list)
            continue;   // the list was dropped by a redraw meanwhile
        item.list->appendCard(buildStudentCard(item.student, item.grade));
        if (clock.nsecsElapsed() >= turnNs)
            break;
    }
    if (m_cardNext >= m_cardQueue.size()) {
        // Finished entries stay in the queue until the last one is done, which keeps m_cardNext
        // valid while newly opened sections append theirs at the end.
        m_cardQueue.clear();
        m_cardNext = 0;
        return;
    }
    scheduleCardTurn();
}

QWidget *ManagerAllStudentsPage::buildStudentCard(const QJsonObject &student, const QString &grade)
{
    const StudentRecord record(student);
    const QString id = record.id();
    const QString phone = record.anyGuardianPhone();
    const QString address = record.address();
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    QString title = student.contains(QLatin1String("fullName")) ? record.fullName() : QStringLiteral("بدون اسم");
    QStringList lines;
    if (!record.text(StudentField::username).isEmpty())
        lines << QStringLiteral("اليوزر: ") + record.text(StudentField::username);
    lines << (record.hasAppAccount() ? QStringLiteral("الحساب: منشأ") : QStringLiteral("الحساب: غير منشأ"));
    // Without loaded values nothing is said about last seen. With them, a student who has no value
    // gets a red dot and the text that no appearance is recorded, so unknown and never seen stay
    // apart.
    if (m_state->lastSeenLoaded(grade)) {
        const std::optional<QDateTime> seen = m_state->lastSeen(id);
        auto *dot = new QLabel(QStringLiteral("●"));
        dot->setObjectName(QStringLiteral("lastSeenDot"));
        SeftaLook::set(dot, SeftaBox().ink(lastSeenColor(seen, Clock::currentDateTimeUtc())));
        dot->setToolTip(lastSeenHint(seen));
        head->addWidget(dot);
        lines << lastSeenHint(seen);
    }
    auto *names = new QVBoxLayout;
    names->addWidget(StudentPageParts::boldLabel(title));
    auto *sub = new QLabel(lines.join(QLatin1Char('\n')));
    sub->setObjectName(QStringLiteral("studentLines"));
    // QLabel would otherwise guess the format, and stored text that looks like markup would be
    // drawn as such.
    sub->setTextFormat(Qt::PlainText);
    seftaFitLongText(sub);
    names->addWidget(sub);
    head->addLayout(names, 1);
    auto *menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setObjectName(QStringLiteral("recordMenu"));
    menuButton->setToolTip(QStringLiteral("خيارات الطالب"));
    // The menu is made when it is opened: a register shows hundreds of cards.
    connect(menuButton, &QToolButton::clicked, this, [this, student, menuButton] {
        // The menu lives only for this click: exec waits until it is closed. The chosen action
        // starts its flow on the page, so nothing in that flow refers to the menu.
        QMenu menu;
        fillRecordMenu(&menu, student);
        menu.exec(menuButton->mapToGlobal(QPoint(0, menuButton->height())));
    });
    head->addWidget(menuButton);
    layout->addLayout(head);

    // Calling and messaging need a phone and are disabled without one, their text telling the user
    // to add it. The phone and address buttons stay enabled and turn red when the value is
    // missing, because they are the way to enter it.
    auto *actions = new QHBoxLayout;
    const QString noPhone = QStringLiteral("أضف رقم هاتف أولاً");
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Phone, phone.isEmpty() ? noPhone : QStringLiteral("اتصال"),
                                                      QColor(SeftaTone::blue46), !phone.isEmpty(), [this, phone] { callGuardian(phone); }));
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Chat, phone.isEmpty() ? noPhone : QStringLiteral("مراسلة واتساب"),
                                                      QColor(SeftaTone::green59), !phone.isEmpty(),
                                                      [this, phone] { openGuardianWhatsApp(phone); }));
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::Person, phone.isEmpty() ? QStringLiteral("إضافة رقم الهاتف") : QStringLiteral("تعديل رقم الهاتف"),
        phone.isEmpty() ? QColor(SeftaTone::red48v2) : QColor(SeftaTone::green59), true, [this, student] { editGuardianPhone(student); }));
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::School, address.isEmpty() ? QStringLiteral("إضافة عنوان الطالب") : QStringLiteral("العنوان: ") + address,
        address.isEmpty() ? QColor(SeftaTone::red48v2) : QColor(SeftaTone::blue46), true, [this, student] { editStudentAddress(student); }));
    actions->addStretch(1);
    layout->addLayout(actions);
    // A click on the card shows the student's login. The student object is captured by copy, so
    // the card shows and uses the record as it was when the card was made.
    QWidget *card = StudentPageParts::card(box, [this, student] { showLogin(student); });
    card->setObjectName(QStringLiteral("studentCard"));
    m_studentCards.insert(id, card);
    return card;
}

void ManagerAllStudentsPage::fillRecordMenu(QMenu *menu, const QJsonObject &student)
{
    const StudentRecord record(student);
    const QString id = record.id();
    menu->addAction(QStringLiteral("تعديل / نقل"), this, [this, student] { openEditMove(student); })->setData(QStringLiteral("edit"));
    // A student without an app account can be given one, a student with one can have the username
    // changed; the two entries exclude each other. The menu is filled at opening time, so the
    // check for an account being created sees the current state.
    if (!record.hasAppAccount()) {
        QAction *platform = menu->addAction(QStringLiteral("إضافة للمنصة"), this, [this, student] { createAccount(student); });
        platform->setData(QStringLiteral("platform"));
        platform->setEnabled(!m_state->accountBeingCreated(id));
    } else {
        menu->addAction(QStringLiteral("تغيير اسم المستخدم"), this, [this, student] { changeUsername(student); })
            ->setData(QStringLiteral("username"));
    }
    menu->addAction(SeftaIcons::icon(SeftaIcon::Close, QColor(SeftaTone::red48v2)), QStringLiteral("حذف"), this,
                    [this, student] { deleteStudent(student); })
        ->setData(QStringLiteral("delete"));
}

QWidget *ManagerAllStudentsPage::buildPendingPanel()
{
    // A failed read of the requests gets its own small panel, and the register above it stays
    // usable.
    if (m_state->pendingFailed()) {
        auto *box = new QWidget;
        auto *layout = new QVBoxLayout(box);
        layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("طلبات الطلاب المعلقة")));
        layout->addWidget(new QLabel(QStringLiteral("تعذر التحميل: ") + m_state->pendingError()));
        m_pendingPanel = StudentPageParts::card(box);
        return m_pendingPanel;
    }
    const QList<QJsonObject> pending = m_state->pendingStudents();
    if (pending.isEmpty())
        return nullptr;
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    auto *head = new QHBoxLayout;
    auto *badge = new QLabel(QString::number(pending.size()));
    badge->setObjectName(QStringLiteral("pendingCount"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(28, 28);
    SeftaLook::set(badge, SeftaSheet()
        .rule(QStringLiteral("#pendingCount"), SeftaBox().ground(SeftaTone::amber72).ink(SeftaTone::white)
            .radius(SeftaRadius::tile).bold()));
    head->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->addWidget(StudentPageParts::boldLabel(QStringLiteral("طلبات معلقة")));
    titles->addWidget(new QLabel(QStringLiteral("طلاب أضافتهم الحسابات ويحتاجون اختيار شعبة")));
    head->addLayout(titles, 1);
    layout->addLayout(head);
    for (const QJsonObject &s : pending) {
        const StudentRecord r(s);
        QString name = r.nameOrOlderName();
        if (name.isEmpty())
            name = QStringLiteral("طالب");
        layout->addWidget(StudentPageParts::boldLabel(name));
        QStringList lines;
        if (!r.text(StudentField::schoolName).isEmpty())
            lines << r.text(StudentField::schoolName);
        if (!studentGrade(s).isEmpty())
            lines << QStringLiteral("الصف: ") + studentGrade(s);
        if (!r.anyGuardianPhone().isEmpty())
            lines << QStringLiteral("ولي الأمر: ") + r.anyGuardianPhone();
        if (!r.address().isEmpty())
            lines << QStringLiteral("العنوان: ") + r.address();
        // A request with none of the four details gets no empty label under its name.
        if (!lines.isEmpty()) {
            auto *sub = new QLabel(lines.join(QLatin1Char('\n')));
            sub->setTextFormat(Qt::PlainText);
            seftaFitLongText(sub);
            layout->addWidget(sub);
        }
        auto *row = new QHBoxLayout;
        auto *approve = new QPushButton(QStringLiteral("موافقة واختيار شعبة"));
        // The student id is part of the object name, so the buttons of one request can be told
        // from those of the others.
        approve->setObjectName(QStringLiteral("approve_") + r.id());
        auto *ret = new QPushButton(QStringLiteral("إرجاع للحسابات"));
        ret->setObjectName(QStringLiteral("return_") + r.id());
        SeftaLook::set(ret, SeftaSheet().rule(QStringLiteral("QPushButton"), SeftaBox().ink(SeftaTone::red48v2)));
        // Captured by copy: the pending list is local to this function and gone when the button is
        // clicked.
        connect(approve, &QPushButton::clicked, this, [this, s] { approvePendingStudent(s); });
        connect(ret, &QPushButton::clicked, this, [this, s] { returnPendingStudentToAccounts(s); });
        row->addWidget(approve);
        row->addWidget(ret);
        layout->addLayout(row);
    }
    m_pendingPanel = StudentPageParts::card(box);
    m_pendingPanel->setObjectName(QStringLiteral("pendingPanel"));
    return m_pendingPanel;
}

// --- App accounts ---

StudentPlatformActions *ManagerAllStudentsPage::accountActions()
{
    // One set of account actions per page, made on first use: its in-progress set lives as long as the page and keeps
    // a student's "إضافة للمنصة" entry disabled while that account is being made.
    if (!m_accountActions) {
        m_accountActions = new StudentPlatformActions(this);
        connect(m_accountActions, &StudentPlatformActions::inProgressChanged, m_state,
                &ManagerAllStudentsState::setAccountBeingCreated);
    }
    return m_accountActions;
}

void ManagerAllStudentsPage::createAccount(const QJsonObject &student)
{
    // The actions object is made here, when the task is set up, and held by a guarded pointer. It
    // is a child of the page, so a closed page leaves the pointer null and nothing runs.
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        if (actions)
            co_await actions->addStudentToPlatform(StudentRecord(student).id(), student);
    });
}

void ManagerAllStudentsPage::changeUsername(const QJsonObject &student)
{
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        if (actions)
            co_await actions->changeStudentUsername(StudentRecord(student).id(), student);
    });
}

void ManagerAllStudentsPage::showLogin(const QJsonObject &student)
{
    SeftaPageTask::run(this, nullptr, [actions = QPointer(accountActions()), student]() -> QCoro::Task<> {
        const StudentRecord record(student);
        if (actions)
            co_await actions->showStudentLogin(record.id(), student, record.fullName());
    });
}

// --- The flows: what the user is asked, then the state's save. A thrown failure reaches the page task runner. ---

QCoro::Task<> ManagerAllStudentsPage::approveFlow(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QString grade = studentGrade(student).trimmed();
    QString name = StudentRecord(student).nameOrOlderName();
    if (name.isEmpty())
        name = QStringLiteral("الطالب");
    // Kept in the coroutine while the dialog is open. The choice is looked up in this same list,
    // so a register refreshed meanwhile cannot shift what the user picked from.
    const QList<QJsonObject> candidates = m_state->approvalCandidates(student);
    if (candidates.isEmpty()) {
        StudentPageParts::message(this, QStringLiteral("لا توجد شعبة مضافة للصف ") + grade
                                            + QStringLiteral(". أضف شعبة أولاً ثم اعتمد الطالب."));
        co_return;
    }
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("approvalDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("اعتماد ") + name));
    layout->addWidget(StudentPageParts::boldLabel(QStringLiteral("الصف: ") + grade));
    layout->addWidget(new QLabel(QStringLiteral("اختيار الشعبة إلزامي")));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("approvalSection"));
    // The blank first entry carries no id and is what the box starts on. Confirming is possible
    // only from index 1 up, so a section has to be chosen on purpose.
    combo->addItem(QString());
    for (const QJsonObject &c : candidates) {
        const QString n = text(c, "name");
        combo->addItem(n.isEmpty() ? QStringLiteral("شعبة") : n, idOf(c));
    }
    layout->addWidget(combo);
    layout->addWidget(new QLabel(QStringLiteral("لن يتحول الطالب إلى فعال إلا بعد اختيار الشعبة.")));
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(QStringLiteral("اعتماد وإضافة للشعبة"));
    yes->setObjectName(QStringLiteral("approvalYes"));
    yes->setEnabled(false);
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    connect(combo, &QComboBox::currentIndexChanged, yes, [yes](int i) { yes->setEnabled(i > 0); });
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(520);
    // A tap beside the dialog does not close it; it is left by one of its buttons.
    modal->setDismissOnOutsideTap(false);
    connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(yes, &QPushButton::clicked, modal, [modal, combo] { modal->done(combo->currentData()); });
    SeftaModal::open(this, modal);
    const QVariant chosen = co_await modal->waitForResult();
    if (!chosen.isValid() || !self)
        co_return;
    // The dialog returns only the section's id. It is matched to its document again to get the
    // name, and the flow stops when no candidate has that id.
    const auto it = std::find_if(candidates.cbegin(), candidates.cend(),
                                 [&](const QJsonObject &c) { return idOf(c) == chosen.toString(); });
    if (it == candidates.cend())
        co_return;
    const QString sectionName = text(*it, "name").trimmed();
    co_await m_state->approveIntake(student, idOf(*it), sectionName);
    if (!self)
        co_return;
    // Open grades whose last-seen values were dropped by the approval are read again; for grades
    // that still have them, loadLastSeen returns at once.
    for (const QString &open : std::as_const(m_expandedGrades))
        loadLastSeen(open);
    StudentPageParts::message(this, QStringLiteral("تم اعتماد ") + name + QStringLiteral(" ونقله إلى شعبة ") + sectionName);
}

QCoro::Task<> ManagerAllStudentsPage::returnFlow(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QString name = StudentRecord(student).nameOrOlderName();
    if (name.isEmpty())
        name = QStringLiteral("الطالب");
    const std::optional<QString> reason = co_await askText(
        this, QStringLiteral("إرجاع الطلب للحسابات"),
        QStringLiteral("سيبقى ") + name + QStringLiteral(" محفوظاً بالكامل مع القسط والدفعات وحساب المنصة إن كان منشأ. لن يتم حذف أي شيء.")
            + QLatin1Char('\n') + QStringLiteral("سبب الإرجاع - اختياري"),
        QStringLiteral("مثال: تصحيح الاسم أو الصف أو رقم الهاتف"), QString(), true, false);
    // Only a cancelled dialog stops here. The reason is optional, so an empty text goes on to the
    // save.
    if (!reason || !self)
        co_return;
    co_await m_state->returnIntake(student, *reason);
    if (self)
        StudentPageParts::message(self, QStringLiteral("تم إرجاع الطلب للحسابات بدون حذف الطالب أو أي دفعة"));
}

QCoro::Task<> ManagerAllStudentsPage::searchFlow()
{
    QPointer<ManagerAllStudentsPage> self(this);
    const QStringList schools = m_state->schoolIds();
    // The loader captures the school ids alone, so the search can read its rows without touching
    // the page.
    StudentSearchLoader load = [schools] { return ManagerAllStudentsState::searchRows(schools); };
    const std::optional<QJsonObject> chosen = co_await showOstrelStudentSearch(this, std::move(load));
    if (!chosen || !self)
        co_return;
    // The chosen row carries the whole student document, from which the same card as in the
    // register is built, with the same actions. Its grade is passed along so that the last-seen
    // dot appears when that grade's values are loaded.
    const QJsonObject doc = chosen->value(QLatin1String("_searchDocument")).toObject();
    StudentPageParts::showCardDialog(this, buildStudentCard(doc, studentGrade(doc)), 600);
}

QCoro::Task<> ManagerAllStudentsPage::editMoveFlow(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    co_await nav->pushForResult(new ManagerStudentEditMovePage(m_state->schoolIds(), student));
    // What the edit page returns is not looked at. A move touches two sections, the old one and
    // the new one, so the state drops all of them and not only the one the student came from.
    if (self)
        m_state->forgetSections();
}

QCoro::Task<> ManagerAllStudentsPage::deleteFlow(QJsonObject student)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QString name = text(student, "fullName");
    if (!student.contains(QLatin1String("fullName")))
        name = QStringLiteral("الطالب");
    const bool yes = co_await StudentPageParts::confirm(
        this, QStringLiteral("حذف الطالب"),
        QStringLiteral("هل تريد حذف \"") + name + QStringLiteral("\"؟\n\nسيتم إخفاء الطالب من الإدارة وتعطيل حساب الدخول مع بقاء سجله المالي محفوظاً."),
        QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    if (!yes || !self)
        co_return;
    // A failure is thrown past this flow to the task runner, which adds the prefix given in
    // deleteStudent, so the message below appears only after the student has really been hidden.
    co_await m_state->hideStudent(student);
    if (self)
        StudentPageParts::message(self, QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي وتعطيل حسابه"));
}

QCoro::Task<> ManagerAllStudentsPage::addressFlow(QJsonObject student)
{
    // The prompt reads the address out of the student, so it has to be built before the student is
    // moved into contactFlow. The two flags ask for a multi-line field and for the normal
    // direction of the text.
    ContactPrompt prompt{QStringLiteral("عنوان الطالب"), QStringLiteral("العنوان"), QStringLiteral("مثال: البصرة - الجزائر - قرب ..."),
                         StudentRecord(student).address(), true, false};
    // An address has no invalid form, so the refusal text is empty for whatever is typed. Clearing
    // the field is a valid save and is answered with the message for a removed address.
    co_await contactFlow(std::move(student), std::move(prompt), [](QString) { return QString(); },
                         [](ManagerAllStudentsState *state, QJsonObject read, QString typed) {
                             return state->saveAddress(std::move(read), std::move(typed));
                         },
                         [](const QString &typed) {
                             return typed.trimmed().isEmpty() ? QStringLiteral("تم حذف عنوان الطالب")
                                                              : QStringLiteral("تم حفظ عنوان الطالب");
                         });
}

QCoro::Task<> ManagerAllStudentsPage::guardianPhoneFlow(QJsonObject student)
{
    // Read from the student before it is moved below. The flags ask for a single line written left
    // to right, as phone numbers are.
    ContactPrompt prompt{QStringLiteral("رقم ولي الأمر"), QStringLiteral("رقم الهاتف"), QStringLiteral("07XXXXXXXXX"),
                         StudentRecord(student).anyGuardianPhone(), false, true};
    // A bad number is refused before the save with the plain refusal (the save refuses it too).
    co_await contactFlow(std::move(student), std::move(prompt), [](QString typed) { return StudentRegisterService::phoneRefusal(typed); },
                         [](ManagerAllStudentsState *state, QJsonObject read, QString typed) {
                             return state->saveGuardianPhone(std::move(read), std::move(typed));
                         },
                         [](const QString &) { return QStringLiteral("تم حفظ رقم ولي الأمر"); });
}

QCoro::Task<> ManagerAllStudentsPage::contactFlow(QJsonObject student, ContactPrompt prompt,
                                                  std::function<QString(QString)> refusalOf,
                                                  std::function<QCoro::Task<>(ManagerAllStudentsState *, QJsonObject, QString)> save,
                                                  std::function<QString(const QString &)> doneText)
{
    QPointer<ManagerAllStudentsPage> self(this);
    QString label = prompt.label;
    QString shown = prompt.shown;
    // The loop comes round only after a stale write. Cancelling, a refusal, a successful save and
    // a closed page end the flow here, and other errors leave it as exceptions.
    for (;;) {
        const std::optional<QString> typed =
            co_await askText(this, prompt.title, label, prompt.hint, shown, prompt.multiLine, prompt.leftToRight);
        if (!typed || !self)
            co_return;
        // A refusal ends the flow after its message, so the save is not called and the user has to
        // start the action again.
        const QString refusal = refusalOf(*typed);
        if (!refusal.isEmpty()) {
            StudentPageParts::message(self, refusal);
            co_return;
        }
        // The error is carried out of the handler because co_await is not allowed inside a catch
        // block, and dealing with a stale write needs to wait for a new read.
        std::exception_ptr error;
        try {
            co_await save(self->m_state, student, *typed);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self)
            co_return;
        if (!error) {
            StudentPageParts::message(self, doneText(*typed));
            co_return;
        }
        // The student is passed by reference and comes back as the newly read record, so the next
        // save starts from it. The original label is passed each time, so after a second conflict
        // the prompt shows one reason above it and not two.
        label = co_await self->afterStaleContact(error, student, prompt.label);
        // The next prompt opens with what the user typed, not with the value now stored.
        shown = *typed;
    }
}

QCoro::Task<QString> ManagerAllStudentsPage::afterStaleContact(std::exception_ptr error, QJsonObject &student, QString label)
{
    // Any other failure goes to the page's error message; a stale copy is read again and the prompt asked once
    // more with what was typed and why.
    if (!seftaStaleWrite(error))
        std::rethrow_exception(error);
    const QString why = StudentPageParts::errorText(error);
    StudentPageParts::message(this, why);
    // Written through the reference into contactFlow's own copy, which stays alive because that
    // coroutine is waiting for this one.
    student = co_await StudentRegisterService::studentAgain(StudentRecord(student).id());
    co_return why + QLatin1Char('\n') + label;
}

QCoro::Task<> ManagerAllStudentsPage::whatsAppFlow(QString phone)
{
    QPointer<ManagerAllStudentsPage> self(this);
    // A phone from which no number can be made ends the action without a message.
    const QString number = StudentRegisterService::guardianWhatsappNumber(phone);
    if (number.isEmpty())
        co_return;
    bool opened = false;
    try {
        // A thrown error and a refusal to open are treated alike: both leave opened false and lead
        // to the same message, so nothing reaches the task runner from here.
        opened = co_await SeftaUrlOpener::instance().open(
            StudentRegisterService::whatsappUrl(SeftaShellSettings::current().whatsappUrl, number, true));
    } catch (...) {
        opened = false;
    }
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح واتساب"));
}

QCoro::Task<> ManagerAllStudentsPage::callFlow(QString phone)
{
    QPointer<ManagerAllStudentsPage> self(this);
    // The link is built from the digits that dialDigits returns, not from the text as stored; when
    // there are none, nothing is opened.
    const QString digits = StudentRegisterService::dialDigits(phone);
    if (digits.isEmpty())
        co_return;
    bool opened = false;
    try {
        opened = co_await SeftaUrlOpener::instance().open(QUrl(QStringLiteral("tel:") + digits));
    } catch (...) {
        opened = false;
    }
    // The page is needed only to show the message, so a page closed during the wait matters only
    // at this point.
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح تطبيق الاتصال"));
}

#include "moc_manager_all_students_page.cpp"
