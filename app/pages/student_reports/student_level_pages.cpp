/*
 * Shows grade and section choosers above a list of student buttons, and rebuilds that list from
 * stored state whenever something changes. The setters and choosers store their input and call
 * refresh, which recomputes m_view, refills both combo boxes and then shows an error, a loading
 * state or the cards. For a monitor page that follows the register, refresh also starts
 * readAccounts, whose result returns through setAccountsOf and setUsers into another refresh.
 * m_accountsKey ties that result to the list it was read for and keeps this circle from repeating.
 */
#include "pages/student_reports/student_level_pages.h"

#include "style/sefta_look.h"

#include "pages/student_reports/manager_student_details_page.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include "shell/sefta_app_navigator.h"
#include "core/clock.h"
#include "core/sefta_error.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"

#include <QDebug>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// A missing or null field gives an empty string, and a number gives its digits, so callers need to
// test for emptiness only.
QString trimmedField(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key)).toVariant().toString().trimmed();
}

// The accounts of the listed students, for their last-seen times: those naming one of the students and those the
// student records name, by key; by username only for the students neither of those finds.
QCoro::Task<> readAccounts(QPointer<StudentLevelPage> page, QList<QJsonObject> students, QString key)
{
    // The parameters are taken by value because the coroutine outlives the call: they must stay
    // valid across each co_await, while the page's own lists may change.
    QStringList studentIds, accountIds;
    for (const QJsonObject &s : std::as_const(students)) {
        if (const QString id = trimmedField(s, "_documentId"); !id.isEmpty())
            studentIds << id;
        if (const QString uid = trimmedField(s, "userUid"); !uid.isEmpty())
            accountIds << uid;
    }
    QList<QJsonObject> users;
    try {
        SeftaDocumentQuery byStudent;
        byStudent.anyIn = {{QStringLiteral("studentId"), QJsonArray::fromStringList(studentIds)}};
        users = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), byStudent);
        if (!accountIds.isEmpty()) {
            SeftaDocumentQuery byKey;
            byKey.documentIds = accountIds;
            users += co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), byKey);
        }
        // The empty school list means no restriction at this point; it only finds out who still
        // needs the username lookup. The page's schools are applied later, in setUsers.
        const StudentLastSeen::Tables found = StudentLastSeen::tables(users, {});
        QJsonArray names;
        for (const QJsonObject &s : std::as_const(students)) {
            const QString name = trimmedField(s, "username");
            if (name.isEmpty() || found.byStudent.contains(trimmedField(s, "_documentId")) || found.byAccount.contains(trimmedField(s, "userUid")))
                continue;
            names << name;
            // Asks for both spellings, for example "Ali01" and "ali01", since the stored username
            // may be in either. The later match in resolve ignores case.
            if (name.toLower() != name)
                names << name.toLower();
        }
        if (!names.isEmpty()) {
            SeftaDocumentQuery byName;
            byName.anyIn = {{QStringLiteral("username"), names}};
            users += co_await SeftaDocumentStore::queryDocuments(QStringLiteral("users"), byName);
        }
    } catch (const SeftaError &e) {
        // Not reported: the last-seen times then come from the student records alone.
        qDebug() << "Student level users read failed: " << e.message();
        co_return;
    }
    // The page may have been destroyed during the reads; the QPointer is then null and the result
    // is dropped.
    if (page)
        page->setAccountsOf(key, users);
}

} // namespace

// Builds the widgets, draws once, and subscribes last. By the time the stream delivers rows or an
// error, the combo boxes, the list and the state view that refresh uses must already exist.
StudentLevelPage::StudentLevelPage(Kind kind, QStringList schoolIds, bool followRegister, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_schoolIds(std::move(schoolIds))
{
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("مستوى الطالب"), SeftaPageFrame::Body::Scrolling,
                                                       SeftaPageFrame::Ground::Plain);
    QVBoxLayout *column = frame.column;
    QWidget *content = column->parentWidget();
    auto *intro = new QLabel(kind == Kind::Manager ? QStringLiteral("ملف شامل يجمع درجات الطالب وحضوره وتحضيره وسلوكه من جميع المدرسين.")
                                                   : QStringLiteral("مستوى الطالب مع آخر ظهور، الدرجات، الحضور، التحضير والسلوك."),
                             content);
    intro->setWordWrap(true);
    const SeftaStatusColors info = SeftaTheme::status(SeftaStatus::Info);
    SeftaLook::set(intro, SeftaBox().ground(info.container).ink(info.onContainer).radius(SeftaRadius::control)
            .padding(12));
    column->addWidget(intro);
    auto *form = new QFormLayout;
    m_grades = new QComboBox(content);
    m_grades->setObjectName(QStringLiteral("grades"));
    m_sections = new QComboBox(content);
    m_sections->setObjectName(QStringLiteral("sections"));
    form->addRow(QStringLiteral("الصف"), m_grades);
    form->addRow(QStringLiteral("الشعبة"), m_sections);
    column->addLayout(form);
    m_listHost = new QWidget;
    m_list = new QVBoxLayout(m_listHost);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_state = new SeftaStateView(m_listHost, content);
    m_state->setObjectName(QStringLiteral("state"));
    column->addWidget(m_state);
    column->addStretch(1);

    // QComboBox::activated reports choices made by the user, not setCurrentIndex calls, so the
    // refill in refresh does not come back here as a choice. m_filling guards the same rule
    // explicitly.
    connect(m_grades, &QComboBox::activated, this, [this](int index) {
        if (!m_filling)
            chooseGrade(m_grades->itemText(index));
    });
    connect(m_sections, &QComboBox::activated, this, [this](int index) {
        // Takes the id stored as item data, because two sections may have the same name.
        if (!m_filling)
            chooseSection(m_sections->itemData(index).toString());
    });

    // Nothing has been received yet, so this first pass puts the page into its loading state.
    refresh();
    m_followRegister = followRegister;
    if (followRegister) {
        // The register of the page's schools only (an empty list: every school the server lets the caller read).
        SeftaStreamFilters filters;
        if (!m_schoolIds.isEmpty())
            filters.anyIn = {{QStringLiteral("schoolId"), QJsonArray::fromStringList(m_schoolIds)}};
        m_subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                            .listen(this, [this](const QList<QJsonObject> &rows) { setStudents(rows); },
                                    [this](const std::exception_ptr &e) { setStreamError(seftaErrorMessage(e)); });
    }
}

void StudentLevelPage::setAccountsOf(const QString &key, const QList<QJsonObject> &users)
{
    if (key != m_accountsKey)
        return;   // the section changed meanwhile: its own read follows
    setUsers(users);
}

void StudentLevelPage::readShownAccounts()
{
    if (m_kind != Kind::Monitor || !m_followRegister || m_view.students.isEmpty())
        return;
    QStringList ids;
    // The key covers all three fields by which an account can be found, giving lines such as
    // "d1|u1|ali". A changed username therefore causes a new read, while a register update that
    // touches only marks or times does not.
    for (const QJsonObject &s : std::as_const(m_view.students))
        ids << trimmedField(s, "_documentId") + QLatin1Char('|') + trimmedField(s, "userUid") + QLatin1Char('|') + trimmedField(s, "username");
    const QString key = ids.join(QLatin1Char('\n'));
    if (key == m_accountsKey)
        return;
    // Must be set before the read starts: setAccountsOf compares against it, and the refresh that
    // follows the result comes back here and has to find the same key to stop.
    m_accountsKey = key;
    readAccounts(QPointer<StudentLevelPage>(this), m_view.students, key);
}

// A delivered list also clears an earlier stream error, so the page recovers by itself when the
// stream resumes.
void StudentLevelPage::setStudents(const QList<QJsonObject> &students)
{
    m_students = students;
    m_received = true;
    m_error.clear();
    refresh();
}

// The last received students are kept; refresh hides their cards while the message is set, but the
// grade and section choices stay filled.
void StudentLevelPage::setStreamError(const QString &message)
{
    m_error = message;
    refresh();
}

// Replaces the whole lookup rather than adding to it, so the list passed in must hold the accounts
// of everyone shown.
void StudentLevelPage::setUsers(const QList<QJsonObject> &users)
{
    m_lastSeen = StudentLastSeen::tables(users, m_schoolIds);
    refresh();
}

void StudentLevelPage::chooseGrade(const QString &grade)
{
    m_grade = grade;
    // A section belongs to the grade it was chosen under, so a new grade starts without one and
    // the cards disappear until the next choice.
    m_section.reset();
    refresh();
}

void StudentLevelPage::chooseSection(const QString &sectionId)
{
    m_section = sectionId;
    refresh();
}

// Keeps the order of m_view.students, with numbers starting at 1. refresh relies on this when it
// takes the student at index i for card i.
QList<StudentLevelPage::Card> StudentLevelPage::cards() const
{
    QList<Card> out;
    int n = 0;
    for (const QJsonObject &s : m_view.students) {
        Card c;
        c.number = ++n;
        c.studentId = s.value(QStringLiteral("_documentId")).toString();
        c.name = StudentLevelBrowser::shownName(s);
        if (m_kind == Kind::Monitor)
            c.lastSeen = StudentLastSeen::text(StudentLastSeen::resolve(s, m_lastSeen));
        out.append(c);
    }
    return out;
}

QString StudentLevelPage::stateText() const
{
    return m_state->message();
}

void StudentLevelPage::openStudent(const QString &studentId, const QString &name)
{
    // Outside a navigator the call does nothing. Both kinds of page open the same details page.
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this))
        navigator->push(new ManagerStudentDetailsPage(studentId, name));
}

// Rebuilds everything from the members, so it may be called at any time and in any state. The
// choices in m_grade and m_section are read but not changed, which is how they outlast a list that
// temporarily lacks them.
void StudentLevelPage::refresh()
{
    m_view = StudentLevelBrowser::view(m_students, m_schoolIds, m_grade, m_section);
    m_filling = true;
    m_grades->clear();
    m_grades->addItems(m_view.grades);
    // Filling an empty combo box makes Qt select its first item, so -1 is needed to show that
    // nothing is chosen. gradeShown is true only when m_grade has a value, which makes the
    // dereference valid.
    m_grades->setCurrentIndex(m_view.gradeShown ? int(m_view.grades.indexOf(*m_grade)) : -1);
    m_sections->clear();
    for (const auto &s : m_view.sections)
        m_sections->addItem(s.name, s.id);
    m_sections->setEnabled(m_grade.has_value());
    int sectionIndex = -1;
    // sectionShown in the condition protects the dereference of m_section; when it is false the
    // loop does not run and the index stays -1.
    for (int i = 0; m_view.sectionShown && i < m_view.sections.size(); ++i)
        if (m_view.sections.at(i).id == *m_section)
            sectionIndex = i;
    m_sections->setCurrentIndex(sectionIndex);
    m_filling = false;

    while (QLayoutItem *item = m_list->takeAt(0)) {
        // Deleting a layout item does not delete its widget, so the widget goes first, while the
        // item can still name it.
        delete item->widget();
        delete item;
    }
    // The error is tested before m_received, so a stream that fails before its first list shows
    // the message and not an endless loading state.
    if (!m_error.isEmpty()) {
        m_state->showError(QStringLiteral("حدث خطأ:\n") + m_error);
        return;
    }
    if (!m_received) {
        m_state->showLoading();
        return;
    }
    m_state->showContent();
    if (!m_section)
        return;
    // The monitor's last-seen lines read the accounts of the students shown, once per list of them.
    readShownAccounts();
    auto *heading = new QLabel(QStringLiteral("اختر الطالب"), m_listHost);
    SeftaLook::set(heading, SeftaBox().bold().textSize(SeftaTextSize::field));
    m_list->addWidget(heading);
    const QList<Card> shown = cards();
    if (shown.isEmpty()) {
        m_list->addWidget(new QLabel(QStringLiteral("لا يوجد طلاب في هذه الشعبة"), m_listHost));
        return;
    }
    // Taken once, so that every card is coloured against the same moment.
    const QDateTime now = Clock::currentDateTimeUtc();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const Card &c = shown.at(i);
        QString text = QString::number(c.number) + QStringLiteral(" • ") + c.name;
        auto *button = new QPushButton(m_listHost);
        button->setObjectName(QStringLiteral("student"));
        auto *inner = new QVBoxLayout(button);
        inner->addWidget(new QLabel(text, button));
        if (m_kind == Kind::Monitor) {
            auto *seen = new QLabel(c.lastSeen, button);
            const QColor color = StudentLastSeen::color(StudentLastSeen::resolve(m_view.students.at(i), m_lastSeen), now);
            SeftaLook::set(seen, SeftaBox().weight(800).ink(color));
            inner->addWidget(seen);
        }
        inner->addWidget(new QLabel(QStringLiteral("عرض الدرجات والحضور والتحضير والسلوك"), button));
        // A push button sizes itself by its own text and icon, not by a layout placed inside it;
        // without this minimum the labels would be cut off.
        button->setMinimumHeight(inner->sizeHint().height());
        // The id and name are captured by value because the card list is gone once refresh
        // returns.
        connect(button, &QPushButton::clicked, this, [this, id = c.studentId, name = c.name] { openStudent(id, name); });
        m_list->addWidget(button);
    }
}

// The kind goes to the base constructor because that constructor already uses it for the
// introduction and the first refresh.
ManagerStudentLevelPage::ManagerStudentLevelPage(QStringList schoolIds, bool followRegister, QWidget *parent)
    : StudentLevelPage(Kind::Manager, std::move(schoolIds), followRegister, parent)
{
    setObjectName(QStringLiteral("ManagerStudentLevelPage"));
}

MonitorStudentLevelPage::MonitorStudentLevelPage(QStringList schoolIds, bool followRegister, QWidget *parent)
    : StudentLevelPage(Kind::Monitor, std::move(schoolIds), followRegister, parent)
{
    setObjectName(QStringLiteral("MonitorStudentLevelPage"));
}

#include "moc_student_level_pages.cpp"
