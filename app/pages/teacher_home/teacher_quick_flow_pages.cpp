/*
 * Leads a teacher from an assignment to a student's behaviour page or a section's attendance. The
 * first page lists the schools found in the profile's assignments. The second joins one school's
 * assignments with its grades and offers subjects or sections, depending on the mode. The third
 * lists the students of a chosen subject. Each page loads inside its state view, rebuilds its
 * cards and opens the next step by index into the list it has just stored; filtering, joining and
 * sorting sit in the static TeacherQuickFlow functions, which touch no widget or store.
 */
#include "pages/teacher_home/teacher_quick_flow_pages.h"

#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/student_routes.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_clamped_text.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QVBoxLayout>

#include <algorithm>

using SeftaTeacherWorkspaceRoutes::QuickFlowMode;

namespace {

// Text fields are read through this one helper. Callers take an empty result to mean that the
// field is absent.
QString textOf(const QJsonObject &map, const char *key)
{
    return json::text(map.value(QLatin1String(key)));
}

// Returns the first non-empty value in the order of the keys: with name "" and schoolName "North"
// it gives "North". Values are not trimmed, so a single space counts as found.
QString firstText(const QJsonObject &map, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QString v = textOf(map, key);
        if (!v.isEmpty())
            return v;
    }
    return {};
}

// The page's list inside its state view, centred and at most 760 wide.
QVBoxLayout *buildList(QWidget *page, const QString &title, SeftaStateView *&state)
{
    // The call below fills both pointers, and state refers to the page's own member. The
    // constructors therefore have to build the list before they call startLoading with that
    // member.
    QVBoxLayout *list = nullptr;
    seftaCentredStateContent(SeftaPageFrame::build(page, title), page, &state, &list, QMargins(16, 12, 16, 16), 10);
    return list;
}

// Empties the list before a load fills it, so a retry does not add a second set of cards. Cards
// are hidden and detached at once but destroyed through deleteLater, which keeps a card alive
// while one of its own handlers may still be running.
void clearList(QVBoxLayout *list, QList<QWidget *> &cards)
{
    for (QWidget *card : cards) {
        card->hide();
        card->setParent(nullptr);
        card->deleteLater();
    }
    cards.clear();
    // takeAt hands the layout item over to the caller, so each remaining item has to be deleted
    // here.
    while (list->count() > 0)
        delete list->takeAt(0);
}

// Runs the page's load in its state view (the spinner, then the error with its retry); the load itself checks that
// its page is still there.
void startLoading(QWidget *page, SeftaStateView *state, QString failedPrefix, SeftaStateView::Work load)
{
    // The view is held weakly because the task may get to run after the page and its view are
    // gone; it then does nothing.
    QPointer<SeftaStateView> view(state);
    SeftaPageTask::run(page, nullptr, [view, failedPrefix, load = std::move(load)]() -> QCoro::Task<> {
        if (view)
            co_await view->load(load, failedPrefix);
    });
}

} // namespace

// Builds the default sources on top of the document store: byIds fetches the documents with the
// given ids, where fetches those whose fields equal the given ones. Neither function captures
// anything, so a page can copy them freely and call them at any time.
TeacherQuickFlowSources TeacherQuickFlowSources::documents()
{
    TeacherQuickFlowSources s;
    s.byIds = [](QString collection, QStringList ids) {
        SeftaDocumentQuery query;
        query.documentIds = std::move(ids);
        return SeftaDocumentStore::queryDocuments(std::move(collection), std::move(query));
    };
    s.where = [](QString collection, QJsonObject equals) { return SeftaDocumentStore::where(std::move(collection), std::move(equals)); };
    return s;
}

// --- rules ----------------------------------------------------------------------------------------------------------

QString TeacherQuickFlow::modeTitle(QuickFlowMode mode)
{
    // Each mode other than Behavior gets the attendance title, so a third mode needs its own case
    // here.
    return mode == QuickFlowMode::Behavior ? QStringLiteral("السلوك") : QStringLiteral("الحضور والنشاط");
}

// Keeps the entries that are objects with a non-blank schoolId. From [{schoolId: " "}, "x",
// {schoolId: "s1"}] only the last remains, and a profile whose assignments are missing or not an
// array gives an empty list.
QList<QJsonObject> TeacherQuickFlow::assignments(const QJsonObject &profile)
{
    QList<QJsonObject> out;
    const QJsonValue list = profile.value(QLatin1String("assignments"));
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        if (v.isObject() && !textOf(v.toObject(), "schoolId").trimmed().isEmpty())
            out << v.toObject();
    }
    return out;
}

// Lists each school once, in the order of its first appearance: s2, s1, s2 gives s2, s1. Blank ids
// are not filtered here; assignments() has already dropped them.
QStringList TeacherQuickFlow::schoolIds(const QList<QJsonObject> &bindings)
{
    QStringList ids;
    for (const QJsonObject &b : bindings) {
        const QString id = textOf(b, "schoolId").trimmed();
        if (!ids.contains(id))
            ids << id;
    }
    return ids;
}

// Keeps the schools whose document id is among the given ids, then sorts them by name. Schools
// without a name come first, since empty text compares lowest, and equal names keep the order they
// came in.
QList<QJsonObject> TeacherQuickFlow::teacherSchools(const QList<QJsonObject> &schools, const QStringList &ids)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : schools) {
        if (ids.contains(textOf(s, "_documentId")))
            out << s;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) { return textOf(a, "name") < textOf(b, "name"); });
    return out;
}

QString TeacherQuickFlow::schoolName(const QJsonObject &school)
{
    const QString name = firstText(school, {"name", "schoolName"});
    return name.isEmpty() ? QStringLiteral("مدرسة") : name;
}

// Joins each assignment with its grade and adds the two derived fields, _gradeName and
// _subjectName, that the later steps read. With gradeId "g1" and subjectName "Math", and a grade
// "g1" named "Grade 4" that has no subject, the result carries "Grade 4" and "Math".
QList<QJsonObject> TeacherQuickFlow::prepare(const QList<QJsonObject> &bindings, const QList<QJsonObject> &grades)
{
    QList<QJsonObject> out;
    // Taken by value on purpose: the derived fields go into this copy, and the caller's
    // assignments stay as they were.
    for (QJsonObject b : bindings) {
        QJsonObject grade;
        const QString gradeId = textOf(b, "gradeId");
        for (const QJsonObject &g : grades) {
            if (textOf(g, "_documentId") == gradeId) {
                grade = g;
                break;
            }
        }
        QString gradeName = textOf(b, "gradeName");
        if (gradeName.isEmpty())
            gradeName = firstText(grade, {"name", "gradeName"});
        // The assignment's own subject wins, then the grade's subject, and only then the
        // assignment's subjectName. A grade with subject "Science" thus overrides a subjectName of
        // "Math".
        QString subject = textOf(b, "subject");
        if (subject.isEmpty())
            subject = textOf(grade, "subject");
        if (subject.isEmpty())
            subject = textOf(b, "subjectName");
        subject = subject.trimmed();
        // An assignment without any subject is dropped, so each entry that leaves here has a
        // non-empty _subjectName. A missing grade name does not drop it.
        if (subject.isEmpty())
            continue;
        b.insert(QStringLiteral("_gradeName"), gradeName.trimmed());
        b.insert(QStringLiteral("_subjectName"), subject);
        out << b;
    }
    return out;
}

// Expects the output of prepare(). Names are compared exactly, so "Math" and "math" stay two
// subjects.
QStringList TeacherQuickFlow::subjects(const QList<QJsonObject> &prepared)
{
    QStringList out;
    for (const QJsonObject &b : prepared) {
        const QString s = textOf(b, "_subjectName");
        if (!out.contains(s))
            out << s;
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Orders by grade name and then by section name, both as text: (B, 1), (A, 2), (A, 1) becomes (A,
// 1), (A, 2), (B, 1). The sort is stable, so several subjects of one section keep their order.
QList<QJsonObject> TeacherQuickFlow::attendanceBindings(QList<QJsonObject> prepared)
{
    std::stable_sort(prepared.begin(), prepared.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString ga = textOf(a, "_gradeName"), gb = textOf(b, "_gradeName");
        if (ga != gb)
            return ga < gb;
        return textOf(a, "sectionName") < textOf(b, "sectionName");
    });
    return prepared;
}

// Joins grade, section and subject with " - " and leaves a blank section out: "Grade 4", "B",
// "Math" gives "Grade 4 - B - Math", and without the section "Grade 4 - Math".
QString TeacherQuickFlow::lessonTitle(const QJsonObject &b)
{
    QString title = textOf(b, "_gradeName").trimmed();
    const QString section = textOf(b, "sectionName").trimmed();
    if (!section.isEmpty())
        title += QStringLiteral(" - ") + section;
    return title + QStringLiteral(" - ") + textOf(b, "_subjectName").trimmed();
}

// Flattens the students found for each assignment into one list sorted by full name. A row carries
// the section id of the assignment, not that of the student's record, because the behaviour page
// is opened with it.
QList<TeacherQuickFlow::StudentRow> TeacherQuickFlow::behaviorRows(const QList<QPair<QJsonObject, QList<QJsonObject>>> &bindingStudents)
{
    QList<StudentRow> rows;
    QSet<QString> seen;
    for (const auto &[binding, students] : bindingStudents) {
        const QString sectionName = textOf(binding, "sectionName");
        const QString sectionId = textOf(binding, "sectionId");
        for (const QJsonObject &s : students) {
            // The students were fetched by grade, so those of other sections are removed here. An
            // assignment without a section name covers the whole grade and keeps them all.
            if (!sectionName.trimmed().isEmpty() && textOf(s, "sectionName") != sectionName)
                continue;
            const QString id = textOf(s, "_documentId");
            if (id.isEmpty())
                continue;
            // A student is listed once per section id: two assignments with section "A" give
            // student "s1" one row, while sections "A" and "B" give two. The separator keeps the
            // pairs "a", "bc" and "ab", "c" apart.
            const QString key = id + QLatin1Char('|') + sectionId;
            if (seen.contains(key))
                continue;
            seen.insert(key);
            rows << StudentRow{s, sectionId};
        }
    }
    std::stable_sort(rows.begin(), rows.end(), [](const StudentRow &a, const StudentRow &b) {
        return textOf(a.student, "fullName") < textOf(b.student, "fullName");
    });
    return rows;
}

// --- school list ----------------------------------------------------------------------------------------------------

TeacherQuickFlowPage::TeacherQuickFlowPage(const QJsonObject &profile, QuickFlowMode mode, TeacherQuickFlowSources sources,
                                           QWidget *parent)
    : QWidget(parent), m_profile(profile), m_mode(mode), m_sources(std::move(sources)),
      m_bindings(TeacherQuickFlow::assignments(profile))
{
    setObjectName(QStringLiteral("TeacherQuickFlowPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_list = buildList(this, TeacherQuickFlow::modeTitle(mode), m_state);
    // The load is captured with a weak pointer because the state view can run it again on a retry,
    // and the page may have gone by then.
    startLoading(this, m_state, loadFailed, [self = QPointer<TeacherQuickFlowPage>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

// Fetches the schools named in the assignments and builds one card for each. The source function
// is copied first, so that it outlives the page while the read is pending; members are touched
// again only after the check on self.
QCoro::Task<> TeacherQuickFlowPage::load()
{
    QPointer<TeacherQuickFlowPage> self(this);
    const auto byIds = m_sources.byIds;
    const QList<QJsonObject> schools = co_await byIds(QStringLiteral("schools"), TeacherQuickFlow::schoolIds(m_bindings));
    if (!self)
        co_return;
    m_schools = TeacherQuickFlow::teacherSchools(schools, TeacherQuickFlow::schoolIds(m_bindings));
    clearList(m_list, m_cards);
    if (m_schools.isEmpty()) {
        m_state->showEmpty(noSchools, SeftaIcon::SchoolOff);
        co_return;
    }
    for (int i = 0; i < m_schools.size(); ++i) {
        // The card remembers an index into m_schools. This holds because the list and its cards
        // are replaced together in one go, with no wait in between.
        QWidget *card = seftaListCard(SeftaIcon::School, TeacherQuickFlow::schoolName(m_schools.at(i)), QStringLiteral("اضغط للمتابعة"),
                                      [this, i] { openSchool(i); });
        m_list->addWidget(card);
        m_cards << card;
    }
}

// Passes on only the assignments of the chosen school, so the next page needs neither the profile
// nor another filter by school.
void TeacherQuickFlowPage::openSchool(int index)
{
    if (index < 0 || index >= m_schools.size())
        return;
    const QJsonObject &school = m_schools.at(index);
    const QString id = textOf(school, "_documentId");
    QList<QJsonObject> bindings;
    for (const QJsonObject &b : m_bindings) {
        if (textOf(b, "schoolId") == id)
            bindings << b;
    }
    SeftaRoutes::open(this, SeftaTeacherWorkspaceRoutes::quickFlowSchool, {m_mode, id, TeacherQuickFlow::schoolName(school), bindings});
}

// --- one school -----------------------------------------------------------------------------------------------------

TeacherAssignmentSelectionPage::TeacherAssignmentSelectionPage(QuickFlowMode mode, QString schoolId, QString schoolName,
                                                               QList<QJsonObject> bindings, TeacherQuickFlowSources sources,
                                                               QWidget *parent)
    : QWidget(parent), m_mode(mode), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName)),
      m_bindings(std::move(bindings)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("TeacherAssignmentSelectionPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_list = buildList(this, TeacherQuickFlow::modeTitle(mode) + QStringLiteral(" - ") + m_schoolName, m_state);
    startLoading(this, m_state, loadFailed, [self = QPointer<TeacherAssignmentSelectionPage>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

// Reads the grades of the school in one query and joins them in memory, instead of asking for the
// grade of each assignment.
QCoro::Task<> TeacherAssignmentSelectionPage::load()
{
    QPointer<TeacherAssignmentSelectionPage> self(this);
    const auto where = m_sources.where;
    const QJsonObject gradeFilter{{QStringLiteral("schoolId"), m_schoolId}};
    const QList<QJsonObject> grades = co_await where(QStringLiteral("grades"), gradeFilter);
    if (!self)
        co_return;
    m_prepared = TeacherQuickFlow::prepare(m_bindings, grades);
    clearList(m_list, m_cards);
    // Behaviour shows one card per subject, attendance one per assignment. Math taught in sections
    // A and B gives one card in the first case and two in the second.
    if (m_mode == QuickFlowMode::Behavior) {
        m_subjects = TeacherQuickFlow::subjects(m_prepared);
        for (int i = 0; i < m_subjects.size(); ++i) {
            QWidget *card = seftaListCard(SeftaIcon::Person, m_subjects.at(i), QStringLiteral("اضغط لعرض طلاب هذه المادة"),
                                          [this, i] { activate(i); });
            m_list->addWidget(card);
            m_cards << card;
        }
    } else {
        // The sorted list has to be stored back, because activate() uses the card's index to look
        // up m_prepared.
        m_prepared = TeacherQuickFlow::attendanceBindings(m_prepared);
        for (int i = 0; i < m_prepared.size(); ++i) {
            const QJsonObject &b = m_prepared.at(i);
            QString title = textOf(b, "_gradeName");
            const QString section = textOf(b, "sectionName").trimmed();
            if (!section.isEmpty())
                title += QStringLiteral(" - ") + section;
            QWidget *card = seftaListCard(SeftaIcon::Checklist, title, textOf(b, "_subjectName"), [this, i] { activate(i); });
            m_list->addWidget(card);
            m_cards << card;
        }
    }
    // Covers both modes: no cards means that no assignment with a subject was left after the join.
    if (m_cards.isEmpty())
        m_state->showEmpty(QStringLiteral("لا توجد مواد مرتبطة بك في هذه المدرسة"));
}

// For behaviour the subject's assignments go straight to the next page, which loads the students
// itself. For attendance the students are looked up first, so an empty section is reported here
// and not on an opened page.
void TeacherAssignmentSelectionPage::activate(int index)
{
    if (m_mode == QuickFlowMode::Behavior) {
        if (index < 0 || index >= m_subjects.size())
            return;
        const QString subject = m_subjects.at(index);
        QList<QJsonObject> ofSubject;
        for (const QJsonObject &b : m_prepared) {
            if (textOf(b, "_subjectName") == subject)
                ofSubject << b;
        }
        SeftaRoutes::open(this, SeftaTeacherWorkspaceRoutes::behaviorStudents, {m_schoolId, subject, ofSubject});
        return;
    }
    if (index < 0 || index >= m_prepared.size())
        return;
    // Copied out of the list, since the task may still need it after m_prepared has been replaced
    // by another load.
    const QJsonObject binding = m_prepared.at(index);
    QPointer<TeacherAssignmentSelectionPage> self(this);
    SeftaPageTask::run(this, nullptr, [self, binding]() -> QCoro::Task<> {
        if (self)
            co_await self->openSection(binding);
    }, studentsFailed);
}

QCoro::Task<> TeacherAssignmentSelectionPage::openSection(QJsonObject binding)
{
    QPointer<TeacherAssignmentSelectionPage> self(this);
    const QString gradeName = textOf(binding, "_gradeName").trimmed();
    const QString sectionName = textOf(binding, "sectionName").trimmed();
    const QString sectionId = textOf(binding, "sectionId").trimmed();
    const auto where = m_sources.where;
    // The query narrows by school and grade name only; the section is matched in the loop below,
    // where a blank section name accepts every student of the grade.
    const QJsonObject filter{{QStringLiteral("schoolId"), m_schoolId}, {QStringLiteral("gradeName"), gradeName}};
    const QList<QJsonObject> found = co_await where(QStringLiteral("students"), filter);
    if (!self)
        co_return;
    QList<QJsonObject> students;
    for (const QJsonObject &s : found) {
        if (sectionName.isEmpty() || textOf(s, "sectionName") == sectionName)
            students << s;
    }
    if (students.isEmpty()) {
        SeftaMessageBar::show(this, noStudents);
        co_return;
    }
    // Two section ids are passed: the one of the assignment, then the one stored with the first
    // matching student. first() needs a non-empty list, which the return above ensures.
    SeftaRoutes::open(this, SeftaStudentRoutes::sectionAttendance,
                      {sectionId, textOf(students.first(), "sectionId"), TeacherQuickFlow::lessonTitle(binding), QString(), QString()});
}

// --- behaviour students ---------------------------------------------------------------------------------------------

BehaviorStudentsPage::BehaviorStudentsPage(QString schoolId, QString subject, QList<QJsonObject> prepared,
                                           TeacherQuickFlowSources sources, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_subject(std::move(subject)), m_prepared(std::move(prepared)),
      m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("BehaviorStudentsPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_list = buildList(this, QStringLiteral("السلوك - ") + m_subject, m_state);
    startLoading(this, m_state, loadFailed, [self = QPointer<BehaviorStudentsPage>(this)]() -> QCoro::Task<> {
        if (self)
            co_await self->load();
    });
}

// Runs one student query per assignment, one after the other, and merges the results at the end.
// The assignments, the school id and the source are copied up front, so the loop does not touch
// the page while it waits and a single check after it is enough. If the page goes away meanwhile,
// the remaining queries still run and their results are dropped.
QCoro::Task<> BehaviorStudentsPage::load()
{
    QPointer<BehaviorStudentsPage> self(this);
    const auto where = m_sources.where;
    const QList<QJsonObject> bindings = m_prepared;
    const QString school = m_schoolId;
    QList<QPair<QJsonObject, QList<QJsonObject>>> found;
    for (const QJsonObject &b : bindings) {
        // Prefers the grade name worked out by prepare() and falls back to the one in the
        // assignment itself when that is empty.
        QString gradeName = textOf(b, "_gradeName");
        if (gradeName.isEmpty())
            gradeName = textOf(b, "gradeName");
        const QJsonObject filter{{QStringLiteral("schoolId"), school}, {QStringLiteral("gradeName"), gradeName}};
        const QList<QJsonObject> students = co_await where(QStringLiteral("students"), filter);
        found.append({b, students});
    }
    if (!self)
        co_return;
    m_rows = TeacherQuickFlow::behaviorRows(found);
    clearList(m_list, m_cards);
    if (m_rows.isEmpty()) {
        m_state->showEmpty(noStudents);
        co_return;
    }
    for (int i = 0; i < m_rows.size(); ++i) {
        const QJsonObject &s = m_rows.at(i).student;
        QString name = textOf(s, "fullName");
        if (name.isEmpty())
            name = QStringLiteral("طالب");
        // The line under the name comes from the student's own record, such as "Grade 4 - B", or
        // just "Grade 4" when no section is stored.
        QString sub = textOf(s, "gradeName");
        const QString section = textOf(s, "sectionName");
        if (!section.isEmpty())
            sub += QStringLiteral(" - ") + section;
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(10);
        // Badges count from 1 in the order of the sorted rows, so a student listed under two
        // sections takes two numbers.
        row->addWidget(StudentPageParts::placeBadge(i + 1));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new SeftaClampedText(name, 2, box);
        title->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
        texts->addWidget(title);
        auto *subtitle = new SeftaClampedText(sub, 1, box);
        subtitle->setFont(SeftaTheme::font(SeftaTextSize::body));
        subtitle->setColor(QColor::fromRgba(SeftaTone::slate48));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        auto *chevron = new QLabel(box);
        chevron->setPixmap(SeftaIcons::pixmap(SeftaIcon::ChevronStart, 20, QColor::fromRgba(SeftaTone::slate67)));
        row->addWidget(chevron);
        QWidget *card = StudentPageParts::card(box, [this, i] { openStudent(i); });
        m_list->addWidget(card);
        m_cards << card;
    }
}

// Uses the same fallback name as the card, so the opened page is given the name that was clicked.
// The section id comes from the row and tells apart two rows of the same student.
void BehaviorStudentsPage::openStudent(int index)
{
    if (index < 0 || index >= m_rows.size())
        return;
    const TeacherQuickFlow::StudentRow &row = m_rows.at(index);
    QString name = textOf(row.student, "fullName");
    if (name.isEmpty())
        name = QStringLiteral("طالب");
    SeftaRoutes::open(this, SeftaStudentRoutes::studentBehavior, {textOf(row.student, "_documentId"), name, row.sectionId, m_subject, QString()});
}

#include "moc_teacher_quick_flow_pages.cpp"
