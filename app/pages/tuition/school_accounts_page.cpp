/*
 * Shows a school's student accounts by grade and section, and on a second page the one student a
 * search found. Students arrive through a live subscription; showStudents() turns them into
 * m_folder, and showFolder() refreshes the widgets in place or rebuilds them, depending on whether
 * viewKey() changed. The chosen grade, section and view mode live in the shared m_memory, and a
 * change of them normally redraws the browser part alone. Student cards are queued while the
 * layout is built and made in short turns of the event loop. Counters mark older subscriptions,
 * folder builds and card queues as stale.
 */
#include "pages/tuition/school_accounts_page.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "pages/tuition/receipt_year_choice.h"
#include "pages/tuition/statement_dialog.h"
#include "widgets/tuition/tuition_widgets.h"
#include "services/documents/sefta_document_store.h"
#include "services/grades/grade_data_service.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "services/tuition/tuition_account_service.h"
#include "services/tuition/tuition_payment_service.h"
#include "services/tuition/tuition_pdf_service.h"
#include "services/tuition/tuition_statement_request.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_theme.h"
#include "style/sefta_tuition_palettes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_card_column.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_layout_kit.h"
#include "widgets/common/sefta_text_prompt.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"

#include <QBoxLayout>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QComboBox>
#include <QHash>
#include <QJsonDocument>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

// Falls back to "grade" only when "gradeName" is absent or null. A gradeName that is present but
// empty stays empty and does not fall back.
QString gradeOf(const QJsonObject &s)
{
    const QJsonValue g = s.value(QLatin1String("gradeName"));
    return json::text(g.isUndefined() || g.isNull() ? s.value(QLatin1String("grade")) : g).trimmed();
}

QPushButton *outlined(const QString &label, QWidget *parent)
{
    auto *b = new QPushButton(label, parent);
    b->setMinimumHeight(42);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(SeftaTheme::font(SeftaTextSize::text, QFont::DemiBold));
    SeftaLook::set(b, tuitionButtonSheet(false)
                          .rule(QStringLiteral("QPushButton:hover"), SeftaBox().borderColour(SeftaTuitionPalette::hoverBorder))
                          .rule(QStringLiteral("QPushButton:disabled"), SeftaBox().ground(SeftaTuitionPalette::quietGround)));
    return b;
}

QLineEdit *lineField(QWidget *parent, const QString &placeholder = {})
{
    auto *f = new QLineEdit(parent);
    f->setMinimumHeight(40);
    f->setPlaceholderText(placeholder);
    f->setFont(SeftaTheme::font(SeftaTextSize::field));
    return f;
}

QLabel *label(const QString &t, QWidget *parent, int size = SeftaTextSize::text, QFont::Weight weight = QFont::DemiBold)
{
    auto *l = new QLabel(t, parent);
    l->setFont(SeftaTheme::font(size, weight));
    l->setWordWrap(true);
    return l;
}

// Carries the four texts both ways: the values the form starts with, and the tidied answer that
// typedStudent() gives back.
struct StudentForm {
    QString name, phone, address, grade;
};

// The intake form: add (no grade list) or edit (with the school's grades). Closes with the four texts or nothing.
SeftaModal *openStudentForm(QWidget *context, const QString &title, const QString &note, const StudentForm &start,
                            const QStringList *grades, const QString &confirm, bool dismissOutside, const QString &notice)
{
    auto *card = new SeftaDialogCard(title);
    card->setObjectName(QStringLiteral("tuitionStudentForm"));
    if (!note.isEmpty()) {
        QLabel *n = card->addText(note);
        SeftaLook::set(n, SeftaBox().ground(SeftaTuitionPalette::errorGround).ink(SeftaTuitionPalette::errorInk).radius(SeftaRadius::chip).padding(6, 10));
    }
    card->body()->addWidget(label(QStringLiteral("اسم الطالب"), card));
    QLineEdit *name = lineField(card);
    name->setObjectName(QStringLiteral("studentName"));
    name->setText(start.name);
    name->setMaxLength(200);
    card->body()->addWidget(name);
    QComboBox *gradeBox = nullptr;
    if (grades) {
        card->body()->addWidget(label(QStringLiteral("الصف"), card));
        gradeBox = new QComboBox(card);
        gradeBox->setObjectName(QStringLiteral("studentGrade"));
        gradeBox->addItems(*grades);
        // indexOf() gives -1 for a stored grade that is not among the choices, which leaves the
        // box with nothing selected instead of silently showing the first grade.
        gradeBox->setCurrentIndex(int(grades->indexOf(start.grade)));
        card->body()->addWidget(gradeBox);
    }
    card->body()->addWidget(label(QStringLiteral("رقم ولي الأمر (اختياري)"), card));
    QLineEdit *phone = lineField(card, QStringLiteral("07XXXXXXXXX"));
    phone->setObjectName(QStringLiteral("guardianPhone"));
    // The number runs left to right whatever the direction of the form around it.
    phone->setLayoutDirection(Qt::LeftToRight);
    phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    phone->setText(start.phone);
    phone->setMaxLength(40);
    card->body()->addWidget(phone);
    card->body()->addWidget(label(QStringLiteral("عنوان الطالب"), card));
    auto *address = new QPlainTextEdit(card);
    address->setObjectName(QStringLiteral("studentAddress"));
    address->setPlaceholderText(QStringLiteral("مثال: البصرة - الجزائر - قرب ..."));
    address->setPlainText(start.address);
    address->setFixedHeight(64);
    card->body()->addWidget(address);
    if (!notice.isEmpty()) {
        QLabel *n = card->addText(notice);
        SeftaLook::ink(n, SeftaTuitionPalette::secondaryInk);
    }
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *ok = card->addButton(confirm, QStringLiteral("filled"));
    ok->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setDismissOnOutsideTap(dismissOutside);
    // Cancel passes no value; the callers await the result and stop when the answer is not valid.
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(ok, &QPushButton::clicked, modal, [modal, name, phone, address, gradeBox, start] {
        // The grade starts as the stored one and is replaced only when a list entry is selected.
        // An edit of a student whose grade is no longer offered therefore answers with the old
        // grade unless the user picks another, and the add form, which has no box, answers with
        // start.grade.
        QString grade = start.grade;
        if (gradeBox && gradeBox->currentIndex() >= 0)
            grade = gradeBox->currentText();
        modal->done(QVariantMap{{QStringLiteral("name"), name->text()}, {QStringLiteral("phone"), phone->text()},
                                {QStringLiteral("address"), address->toPlainText()}, {QStringLiteral("grade"), grade}});
    });
    SeftaModal *shown = SeftaModal::open(context, modal);
    name->setFocus();
    return shown;
}

// Trims the ends and makes each inner run of whitespace one space, so "  علي   حسن " becomes "علي
// حسن".
QString cleanName(const QString &typed)
{
    return typed.simplified();
}

// What the intake form answered, trimmed (the name with its spaces tidied); the grade only when the form asks for
// it. The first missing field is said on the page and nothing is answered.
std::optional<StudentForm> typedStudent(QWidget *page, const QVariantMap &v, bool withGrade)
{
    StudentForm typed;
    typed.name = cleanName(v.value(QStringLiteral("name")).toString());
    typed.phone = v.value(QStringLiteral("phone")).toString().trimmed();
    typed.address = v.value(QStringLiteral("address")).toString().trimmed();
    typed.grade = withGrade ? v.value(QStringLiteral("grade")).toString().trimmed() : QString();
    // The checks run in the order of the fields on the form, so with both the name and the address
    // empty only the name is asked for. The grade counts only when withGrade is set, and an empty
    // phone is accepted because the form marks it as optional.
    const QString missing = typed.name.isEmpty()              ? QStringLiteral("اكتب اسم الطالب")
                            : withGrade && typed.grade.isEmpty() ? QStringLiteral("اختر الصف")
                            : typed.address.isEmpty()          ? QStringLiteral("اكتب عنوان الطالب")
                                                               : QString();
    if (missing.isEmpty())
        return typed;
    SeftaMessageBar::show(page, missing);
    return std::nullopt;
}

// The box the accounts browser is drawn in ("accountsBrowser"), with its column (12 px apart) handed back.
QWidget *browserBox(QWidget *parent, QVBoxLayout **column)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("accountsBrowser"));
    *column = new QVBoxLayout(box);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(12);
    return box;
}

QString sectionTitle(const QString &key)
{
    return key == SchoolAccountsModel::noSection ? key : QStringLiteral("الشعبة ") + key;
}

// The cards of a list that are still there (a rebuild deletes the old ones later).
QList<StudentAccountCard *> liveCards(const QList<QPointer<StudentAccountCard>> &cards)
{
    QList<StudentAccountCard *> out;
    for (const auto &c : cards)
        if (c)
            out << c;
    return out;
}

} // namespace

// Passes empty sources, which the other constructor fills with the document store and the grade
// service.
SchoolAccountsPage::SchoolAccountsPage(SeftaSchoolAccountsArgs args, QWidget *parent) : SchoolAccountsPage(std::move(args), Sources{}, parent) {}

SchoolAccountsPage::SchoolAccountsPage(SeftaSchoolAccountsArgs args, Sources sources, QWidget *parent)
    : QWidget(parent), m_args(std::move(args)), m_sources(std::move(sources))
{
    setObjectName(QStringLiteral("SchoolAccountsPage"));
    setLayoutDirection(Qt::RightToLeft);
    m_memory = m_args.memory;
    // Without a memory from the caller a new one starts in the view mode last used. It is also put
    // back into m_args, because switchSchool() copies m_args for the next page and both pages must
    // share the one memory.
    if (!m_memory) {
        m_memory = std::make_shared<SeftaAccountsViewMemory>();
        m_memory->compactView = seftaAccountsLastCompactView();
        m_args.memory = m_memory;
    }
    // A source given by the caller is kept; only an empty one gets the default, here a live stream
    // of the students whose schoolId equals the page's.
    if (!m_sources.students)
        m_sources.students = [](QString schoolId) {
            SeftaStreamFilters filters;
            filters.equals = QJsonObject{{QStringLiteral("schoolId"), schoolId}};
            return SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters);
        };
    if (!m_sources.grades)
        m_sources.grades = [](QString schoolId) -> QCoro::Task<QStringList> {
            // A blank school id answers with no grades and asks the service nothing.
            if (schoolId.trimmed().isEmpty())
                co_return QStringList{};
            co_return TuitionAccountService::definedGrades(co_await GradeDataService::gradesForSchool(schoolId.trimmed()));
        };

    const SeftaPageFrame frame = SeftaPageFrame::build(this, m_args.schoolName, SeftaPageFrame::Body::Fixed, SeftaPageFrame::Ground::Plain);
    // The rules of the student cards are put once into the page's own sheet, and the property
    // below marks the page as the widget that holds them. This is why rebuild() creates the new
    // body inside the page before it makes any card.
    SeftaLook::set(this, SeftaSheet()
                             .rule(QStringLiteral("#SchoolAccountsPage"), SeftaBox().ground(SeftaTuitionPalette::pageGround))
                             .add(StudentAccountCard::styleSheet()));
    setProperty(StudentAccountCard::sheetHostProperty, true);
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the ground colour of the rule above would not show.
    setAttribute(Qt::WA_StyledBackground, true);
    QToolButton *refresh = tuitionBarAction(frame.appBar, SeftaIcon::Refresh, QStringLiteral("تحديث البيانات"), QStringLiteral("refreshAccounts"));
    connect(refresh, &QToolButton::clicked, this, [this] { refreshAccounts(); });

    // The order of adding fixes the page numbers used elsewhere: 0 is the spinner, 1 the error
    // text (showStreamError) and 2 the accounts (showFolder). A page added in between would shift
    // them.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(seftaSpinnerPane());
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("accountsError"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    // Plain text keeps angle brackets in an error message from being read as markup.
    m_error->setTextFormat(Qt::PlainText);
    SeftaLook::ink(m_error, SeftaTuitionPalette::errorInk);
    m_error->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::DemiBold));
    m_stack->addWidget(m_error);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::clearScrollArea(scroll);
    auto *holder = new QWidget;
    m_bodyColumn = new QVBoxLayout(holder);
    m_bodyColumn->setContentsMargins(16, 16, 16, 16);
    scroll->setWidget(holder);
    m_stack->addWidget(scroll);
    frame.column->addWidget(m_stack, 1);

    // Both start last because their answers draw into the stack and m_bodyColumn made above.
    // Either may answer first: grades that come before the first list are only stored, and a list
    // that comes before the grades is shown without them and built again when they arrive.
    loadGrades();
    subscribe();
}

// Starts or restarts the live stream of students. Each call takes a new m_generation, and both
// callbacks compare the number they captured with it, so rows or an error still on their way from
// a replaced subscription are ignored. An exception thrown while the stream is being opened is
// shown in the same way as an error the stream reports later.
void SchoolAccountsPage::subscribe()
{
    const int generation = ++m_generation;
    try {
        m_subscription = m_sources.students(m_args.schoolId)
                             .listen(this,
                                     [this, generation](const QList<QJsonObject> &rows) {
                                         if (generation == m_generation)
                                             showStudents(rows);
                                     },
                                     [this, generation](const std::exception_ptr &e) {
                                         if (generation == m_generation)
                                             showStreamError(seftaErrorMessage(e));
                                     });
    } catch (...) {
        showStreamError(seftaErrorMessage(std::current_exception()));
    }
}

QCoro::Task<> SchoolAccountsPage::loadGrades()
{
    QPointer<SchoolAccountsPage> self(this);
    QStringList grades;
    try {
        grades = co_await m_sources.grades(m_args.schoolId);
    } catch (...) {
        // Without defined grades the page still works from the students' own grades.
        qDebug().noquote() << "Accounts grades error: " + seftaErrorMessage(std::current_exception());
    }
    // The page may have been closed during the wait. From here on members are reached through
    // self, and only after this test.
    if (!self)
        co_return;
    self->m_definedGrades = grades;
    // Shows the newest list again under the grades just read. If they differ from m_folderGrades,
    // showStudents() refuses the in-place update and builds the folder anew; if they are the same,
    // the screen hardly changes. Before any list has come there is nothing to show.
    if (self->m_hasList || self->m_folderComing)
        self->showStudents(self->m_received);
}

// Neither call clears the screen, so the accounts already shown stay until a new list or a failure
// arrives. The search's student page calls this too, to bring the list beneath it up to date.
void SchoolAccountsPage::refreshAccounts()
{
    loadGrades();
    subscribe();
}

// Takes the full list on each delivery, not a difference, and turns it into m_folder in one of
// three ways: an update in place, a build at once, or a build on a worker thread. All three end in
// showFolder().
void SchoolAccountsPage::showStudents(const QList<QJsonObject> &rows)
{
    // Taken on the quick paths too, so that a worker build begun for an earlier list finds its
    // ticket outdated and cannot overwrite this newer one.
    const int ticket = ++m_listTicket;
    // m_received is the newest list delivered, while m_rows is the list m_folder was made from.
    // They differ while a worker builds, and loadGrades() must repeat the newest one.
    m_received = rows;
    // A change that moves no student (a payment, a fee) updates the folder in place.
    QHash<QString, QJsonObject> changed;
    // The update compares m_rows with the new rows, so it needs a finished folder, none on its
    // way, and one made with the grades now defined. For example, when the defined grades arrive
    // after the first list, m_folderGrades still holds the old list of grades and the folder is
    // built anew although no student changed.
    if (!m_folderComing && m_hasList && m_folderGrades == m_definedGrades
        && SchoolAccountsModel::update(m_folder, m_rows, rows, m_args.schoolId, m_args.schoolName, &changed)) {
        m_rows = rows;
        showFolder(&changed);
        return;
    }
    // Any other list builds the folder anew: a school's whole list on a worker thread (the sorting and grouping of
    // thousands of students would hold the screen still), a short one at once.
    if (rows.size() < kFolderOffThreadFrom) {
        m_folder = SchoolAccountsModel::build(rows, m_args.schoolId, m_args.schoolName, m_definedGrades);
        m_folderGrades = m_definedGrades;
        m_rows = rows;
        // An earlier worker build may still be running. Its ticket is outdated, so it returns
        // without clearing this flag, and the flag has to be cleared here.
        m_folderComing = false;
        showFolder(nullptr);
        return;
    }
    m_folderComing = true;
    // The worker gets copies, so it does not read the page's members from another thread while the
    // page changes them or goes away.
    const QString schoolId = m_args.schoolId;
    const QString schoolName = m_args.schoolName;
    const QStringList grades = m_definedGrades;
    // The watcher is a child of the page: if the page closes during the build, the watcher and its
    // connection go with it and the result is dropped. The finished signal is handled on the
    // page's own thread, which is what allows the handler to touch members and widgets.
    auto *watcher = new QFutureWatcher<SchoolAccountsModel::Folder>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ticket, rows, grades] {
        watcher->deleteLater();
        if (ticket != m_listTicket)
            return;   // a later list (or a failure) came meanwhile
        m_folder = watcher->result();
        // The grades captured at the start are stored, not m_definedGrades, which may have changed
        // during the build. The next list then notices the difference and builds again.
        m_folderGrades = grades;
        m_rows = rows;
        m_folderComing = false;
        showFolder(nullptr);
    });
    // Set after the connection is made, so that a build which ends very quickly cannot finish
    // unnoticed.
    watcher->setFuture(QtConcurrent::run([rows, schoolId, schoolName, grades] {
        return SchoolAccountsModel::build(rows, schoolId, schoolName, grades);
    }));
}

// Puts m_folder on the screen. The map names the students that changed; nullptr means the folder
// was built anew and any student may differ. A payment alters totals and a card but not viewKey(),
// so the widgets stay and get new values; a thirteenth student after twelve alters the count in
// the key, so the body is made again.
void SchoolAccountsPage::showFolder(const QHash<QString, QJsonObject> *changed)
{
    m_hasList = true;
    m_streamError.reset();
    if (m_body && viewKey() == m_viewKey)
        refreshInPlace(changed);
    else
        rebuild();
    m_stack->setCurrentIndex(2);
}

// Replaces the accounts by the message but keeps m_folder and m_hasList. The next list that
// arrives clears m_streamError and turns the stack back to the accounts.
void SchoolAccountsPage::showStreamError(const QString &message)
{
    qDebug().noquote() << "Accounts students error: " + message;
    // A folder still being built of an earlier list is not shown over the failure.
    ++m_listTicket;
    // The abandoned build will not clear the flag itself, and while it is set the next list could
    // not be taken in place.
    m_folderComing = false;
    m_streamError = message;
    m_error->setText(loadErrorPrefix + message);
    m_stack->setCurrentIndex(1);
}

// The remembered grade is tested against the folder at each use and is not erased when it is
// missing. If the grade leaves the list the page falls back to the choice of grades, and if it
// returns the old choice holds again.
std::optional<QString> SchoolAccountsPage::validGrade() const
{
    if (m_memory->selectedGrade && m_folder.gradeKeys.contains(*m_memory->selectedGrade))
        return m_memory->selectedGrade;
    return std::nullopt;
}

// A section counts only within a valid grade. Without one the answer is no section, even if a
// section is still remembered.
std::optional<QString> SchoolAccountsPage::validSection() const
{
    const std::optional<QString> grade = validGrade();
    if (!grade || !m_memory->selectedSection)
        return std::nullopt;
    if (SchoolAccountsModel::sectionKeys(m_folder.grades.value(*grade), *grade).contains(*m_memory->selectedSection))
        return m_memory->selectedSection;
    return std::nullopt;
}

// Only the view mode is kept beyond m_memory, in the value the constructor reads when it is given
// no memory. The grade and the section stay in m_memory alone.
void SchoolAccountsPage::remember()
{
    seftaAccountsLastCompactView() = m_memory->compactView;
}

// Passing nullopt returns to the choice of grades. The section is always dropped, because the same
// section name, such as "أ", may exist in the new grade and would otherwise open unasked.
void SchoolAccountsPage::setGrade(const std::optional<QString> &grade)
{
    m_memory->selectedGrade = grade;
    m_memory->selectedSection.reset();
    remember();
    rebuildBrowser();
}

void SchoolAccountsPage::setSection(const std::optional<QString> &section)
{
    m_memory->selectedSection = section;
    remember();
    rebuildBrowser();
}

// The grade and the section are left alone, so the other view opens at the same place.
void SchoolAccountsPage::toggleView()
{
    m_memory->compactView = !m_memory->compactView;
    remember();
    rebuildBrowser();
}

void SchoolAccountsPage::rebuildBrowser()
{
    // There is no browser to exchange before the first list and while the empty notice is shown.
    // rebuild() handles both, and itself does nothing without a list.
    if (!m_hasList || !m_body || !m_browser) {
        rebuild();
        return;
    }
    // A choice in the browser changes the browser alone: the summary, the actions and the pending students' cards
    // (made of the same folder) stay as they are, and only the browser's cards are made again.
    QWidget *old = m_browser;
    // Drops the queued cards that were meant for the browser being replaced, which would otherwise
    // still be made inside a widget about to be deleted. Jobs of the pending section stay queued,
    // and since m_cardGeneration is not advanced, the turn already scheduled goes on to build
    // them.
    m_cardJobs.removeIf([old](const CardJob &job) { return !job.holder || old->isAncestorOf(job.holder); });
    m_browserCards.clear();
    m_accountCards.clear();
    m_addStudent = nullptr;
    m_schoolList = m_gradeList = m_sectionList = nullptr;
    // Painting is held until the exchange is complete, so the half-built state is not seen.
    m_body->setUpdatesEnabled(false);
    QWidget *browser = buildBrowser(m_body);
    // replaceWidget() hands back the layout item of the old widget, which the caller has to
    // delete. This frees the item only; the old widget is still alive and is dealt with next.
    delete m_body->layout()->replaceWidget(old, browser);
    // Hidden at once, because the deferred deletion happens only later, in the event loop, and the
    // old browser has already lost its place in the layout.
    old->hide();
    old->deleteLater();   // the event that chose may be running in one of its parts
    m_browser = browser;
    m_body->setUpdatesEnabled(true);
    // The key must describe the browser just built. With the old key, the next live list would
    // look like a change of layout and rebuild the whole body.
    m_viewKey = viewKey();
}

// Replaces this page by one for another school of desktopSchools. The school already shown, or an
// id that is not in the list, does nothing.
void SchoolAccountsPage::switchSchool(const QString &schoolId)
{
    if (schoolId == m_args.schoolId)
        return;
    for (const QJsonObject &school : m_args.desktopSchools) {
        if (text(school, "_documentId") != schoolId)
            continue;
        // The next page shares this memory through m_args, so the choice is cleared here;
        // otherwise a grade of the same name in the new school would open by itself. The view mode
        // is kept.
        m_memory->selectedGrade.reset();
        m_memory->selectedSection.reset();
        remember();
        SeftaSchoolAccountsArgs next = m_args;
        next.schoolId = schoolId;
        const QString name = text(school, "name");
        next.schoolName = name.isEmpty() ? QStringLiteral("مدرسة") : name;
        if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this))
            navigator->replace(SeftaRoutes::create(SeftaTuitionRoutes::schoolAccounts, next));
        return;
    }
}

// Lists what decides which widgets exist, so equal keys mean the widgets on screen can stay and
// only their values need refreshing. In the cards view with nothing chosen, 12 students, one grade
// "A" and nobody pending, the key is: "cards", "", "", "12", "1", "grades", "A|12". Anything new
// that the layout depends on has to be added here, or a live change to it will not be drawn.
QStringList SchoolAccountsPage::viewKey() const
{
    const std::optional<QString> grade = validGrade();
    const std::optional<QString> section = validSection();
    QStringList key{m_memory->compactView ? QStringLiteral("compact") : QStringLiteral("cards"), grade.value_or(QString()),
                    section.value_or(QString()), QString::number(m_folder.students.size()), QString::number(m_folder.gradeKeys.size())};
    // A pending student's row beside its card offers the edit of the record as it was read: any change draws it again.
    for (const QJsonObject &s : m_folder.pending)
        key << QString::fromUtf8(QJsonDocument(s).toJson(QJsonDocument::Compact));
    // The fixed words mark where the parts of varying length begin, so that an entry of one part
    // is not taken for an entry of the next.
    key << QStringLiteral("grades");
    for (const QString &g : m_folder.gradeKeys)
        key << g + QLatin1Char('|') + QString::number(m_folder.grades.value(g).size());
    if (grade) {
        const QList<QJsonObject> students = m_folder.grades.value(*grade);
        key << QStringLiteral("sections");
        for (const QString &k : SchoolAccountsModel::sectionKeys(students, *grade))
            key << k + QLatin1Char('|') + QString::number(SchoolAccountsModel::sectionStudents(students, *grade, k).size());
        // Inside a section the ids stand in display order, so a student who joins, leaves or moves
        // forces a rebuild. Fees and payments are left out on purpose: they are written into the
        // cards in place.
        if (section) {
            key << QStringLiteral("students");
            for (const QJsonObject &s : SchoolAccountsModel::sectionStudents(students, *grade, *section))
                key << text(s, "_documentId");
        }
    }
    return key;
}

// Writes new values into the widgets already on screen. It relies on viewKey() being unchanged, so
// no card has to be added, removed or moved.
void SchoolAccountsPage::refreshInPlace(const QHash<QString, QJsonObject> *changed)
{
    const auto &t = m_folder.totals;
    m_summaryValues = {QString::number(t.count), SeftaTuitionUtils::money(t.fees), SeftaTuitionUtils::money(t.paid),
                       SeftaTuitionUtils::money(t.remaining)};
    for (int i = 0; i < m_summaryLabels.size() && i < m_summaryValues.size(); ++i)
        if (m_summaryLabels.at(i))
            m_summaryLabels.at(i)->setText(m_summaryValues.at(i));
    // The students a card may show anew: the changed ones when they are known, else all of them.
    if (changed && changed->isEmpty())
        return;
    // The pointers lead into the caller's map or into m_folder.students. They hold only for this
    // call, and neither container may be altered before it ends.
    QHash<QString, const QJsonObject *> byId;
    if (changed) {
        for (auto it = changed->cbegin(); it != changed->cend(); ++it)
            byId.insert(it.key(), &it.value());
    } else {
        for (const QJsonObject &s : std::as_const(m_folder.students))
            byId.insert(text(s, "_documentId"), &s);
    }
    // A card whose student changed is made again in its place; the others stay as they are.
    auto renew = [&](QList<QPointer<StudentAccountCard>> &cards) {
        for (QPointer<StudentAccountCard> &card : cards) {
            if (!card)
                continue;
            // An id that is not in the hash gives a null pointer, which leaves the card as it is.
            // In the nullptr case every student is in the hash, so the comparison below is what
            // spares the unchanged cards.
            const QJsonObject *now = byId.value(card->studentId());
            if (!now || *now == card->student())
                continue;
            card->showStudent(*now);
        }
    };
    renew(m_pendingCards);
    renew(m_accountCards);
    // Cards still waiting in the queue hold a copy of their student. The copy is exchanged here,
    // or the card would appear later with the values from before the change.
    for (CardJob &job : m_cardJobs)
        if (const QJsonObject *now = byId.value(text(job.student, "_documentId")))
            job.student = *now;
}

// Only notes the card; the widget is made later by buildQueuedCards() inside holder, which must
// already have its layout by then.
void SchoolAccountsPage::queueCard(QWidget *holder, const QJsonObject &student, bool pending)
{
    m_cardJobs.append({holder, student, pending});
    // The first job of an empty queue starts the timer and the others join it, so 30 cards queued
    // in one go need one timer. It fires after control returns to the event loop, when the layout
    // being built is complete.
    if (m_cardJobs.size() == 1)
        QTimer::singleShot(0, this, [this, generation = m_cardGeneration] { buildQueuedCards(generation); });
}

// Makes the queued cards in order. A turn scheduled before rebuild() carries an older generation
// and stops here, so it cannot work on the new queue alongside the new timer.
void SchoolAccountsPage::buildQueuedCards(int generation)
{
    if (generation != m_cardGeneration)
        return;
    // A few cards a turn of the event loop, each turn short: the page stays responsive while a section's cards come.
    QElapsedTimer clock;
    clock.start();
    // The time is looked at before each card and a card once begun is finished, so a turn may run
    // over by the time one card takes.
    while (!m_cardJobs.isEmpty() && clock.elapsed() < kCardTurnMs) {
        const CardJob job = m_cardJobs.takeFirst();
        // The holder is a guarded pointer: it is null when the widget was deleted after the job
        // was queued, and the job is then dropped.
        if (!job.holder)
            continue;
        auto *card = new StudentAccountCard(job.student, m_args.readOnly, m_args.investorKey, job.holder);
        (job.pending ? m_pendingCards : m_accountCards) << card;
        // There are two kinds of holder: the card column of a section, and the plain slot of a
        // pending student. The cast below expects any holder that is not a SeftaCardColumn to have
        // a box layout.
        if (auto *column = qobject_cast<SeftaCardColumn *>(job.holder.data()))
            column->appendCard(card);
        else
            static_cast<QBoxLayout *>(job.holder->layout())->addWidget(card);
    }
    if (!m_cardJobs.isEmpty())
        QTimer::singleShot(0, this, [this, generation] { buildQueuedCards(generation); });
}

// Makes the whole body again from m_folder: summary, actions, pending students and browser.
// m_memory is left alone, so the same grade and section open again if they still exist.
void SchoolAccountsPage::rebuild()
{
    if (!m_hasList)
        return;
    // The new number stops a turn already scheduled, and the emptied queue lets the first
    // queueCard() below start a fresh timer. Both must happen before any section is built.
    ++m_cardGeneration;
    m_cardJobs.clear();
    m_viewKey = viewKey();
    m_summaryLabels.clear();
    // Deleted later and not at once, because the rebuild may have been started by an event in one
    // of its own widgets.
    if (m_body)
        m_body->deleteLater();
    // The old cards live until the event loop deletes them, so their guarded pointers are not null
    // yet. Emptying the lists keeps refreshInPlace() and the accessors on the new cards alone.
    m_browserCards.clear();
    m_accountCards.clear();
    m_pendingCards.clear();
    m_addStudent = nullptr;
    m_schoolList = m_gradeList = m_sectionList = nullptr;
    // Stays null when the empty notice is shown, which is how rebuildBrowser() knows it has to
    // make the whole body.
    m_browser = nullptr;
    auto *body = new QWidget(m_bodyColumn->parentWidget());   // inside the page from the start: its cards take their look from it
    m_body = body;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    // Summary.
    const auto &t = m_folder.totals;
    m_summaryValues = {QString::number(t.count), SeftaTuitionUtils::money(t.fees), SeftaTuitionUtils::money(t.paid),
                       SeftaTuitionUtils::money(t.remaining)};
    // Four figures in one row from 640 px of width, and in two rows of two below that.
    auto *summary = new TuitionCardGrid([](int w) { return w >= 640 ? 4 : 2; }, body);
    summary->setObjectName(QStringLiteral("accountsSummary"));
    const QStringList labels{QStringLiteral("الطلبة"), QStringLiteral("مجموع الأقساط"), QStringLiteral("المسدّد"), QStringLiteral("المتبقي")};
    for (int i = 0; i < 4; ++i) {
        auto *item = new QWidget;
        item->setObjectName(QStringLiteral("summaryItem"));
        item->setAttribute(Qt::WA_StyledBackground, true);
        SeftaLook::set(item, SeftaSheet().rule(QStringLiteral("#summaryItem"),
                                              SeftaBox().ground(SeftaTuitionPalette::cardGround).radius(SeftaRadius::tile).border(SeftaTuitionPalette::cardBorder)));
        auto *c = new QVBoxLayout(item);
        c->setContentsMargins(12, 10, 12, 10);
        c->addWidget(label(labels.at(i), item, SeftaTextSize::body, QFont::Normal));
        QLabel *value = label(m_summaryValues.at(i), item, SeftaTextSize::emphasis, QFont::Bold);
        value->setObjectName(QStringLiteral("summaryValue"));
        m_summaryLabels << value;
        c->addWidget(value);
        item->setMinimumHeight(70);
        summary->addCard(item);
    }
    column->addWidget(summary);

    auto *actions = new TuitionCardGrid([](int w) { return w >= 560 ? 2 : 1; }, body);
    m_searchButton = outlined(QStringLiteral("بحث بالطالب أو رقم الوصل"), body);
    m_searchButton->setObjectName(QStringLiteral("accountsSearch"));
    // Set only here. That is enough because the number of students is part of viewKey(): going
    // from none to one rebuilds the body and enables both buttons.
    m_searchButton->setEnabled(!m_folder.students.isEmpty());
    connect(m_searchButton, &QPushButton::clicked, this, [this] { showAccountSearch(); });
    m_statementButton = outlined(QStringLiteral("طباعة كشف حسابات المدرسة PDF"), body);
    m_statementButton->setObjectName(QStringLiteral("accountsStatement"));
    m_statementButton->setEnabled(!m_folder.students.isEmpty());
    connect(m_statementButton, &QPushButton::clicked, this, [this] { printSchoolReport(); });
    actions->addCard(m_searchButton);
    actions->addCard(m_statementButton);
    column->addWidget(actions);

    // The notice needs both lists to be empty. A school with grades but no students still gets the
    // browser, where a student can be added to a grade.
    m_emptyShown = m_folder.students.isEmpty() && m_folder.gradeKeys.isEmpty();
    if (m_emptyShown) {
        auto *empty = new QWidget(body);
        empty->setObjectName(QStringLiteral("emptyAccounts"));
        auto *c = new QVBoxLayout(empty);
        auto *icon = new QLabel(empty);
        icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::SchoolOff, 72, QColor(SeftaTuitionPalette::faintInk)));
        icon->setAlignment(Qt::AlignCenter);
        c->addWidget(icon);
        QLabel *a = label(emptyText, empty, SeftaTextSize::heading, QFont::Bold);
        a->setAlignment(Qt::AlignCenter);
        c->addWidget(a);
        QLabel *b = label(QStringLiteral("سيظهر الطالب هنا تلقائيًا عند إضافته من مدير المدرسة"), empty, SeftaTextSize::text, QFont::Normal);
        b->setAlignment(Qt::AlignCenter);
        c->addWidget(b);
        column->addWidget(empty);
    } else {
        // The section is null when nobody is pending, and then takes no place in the column.
        if (QWidget *pending = buildPendingSection(body))
            column->addWidget(pending);
        m_browser = buildBrowser(body);
        column->addWidget(m_browser);
    }
    // The stretch takes up the spare height, so a short page keeps its parts at the top.
    column->addStretch(1);
    m_bodyColumn->addWidget(body);
}

// Builds the foldable list of students awaiting the manager, or answers nullptr when there are
// none. Each student gets a status line, an edit button where the page may write, and a slot for
// the account card.
QWidget *SchoolAccountsPage::buildPendingSection(QWidget *parent)
{
    const QList<QJsonObject> &pending = m_folder.pending;
    if (pending.isEmpty())
        return nullptr;
    auto *section = new QWidget(parent);
    section->setObjectName(QStringLiteral("pendingSection"));
    section->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(section, SeftaSheet().rule(QStringLiteral("#pendingSection"), SeftaBox()
                                                                                 .ground(SeftaTuitionPalette::pendingGround)
                                                                                 .border(SeftaTuitionPalette::pendingBorder)
                                                                                 .radius(SeftaRadius::large)));
    auto *c = new QVBoxLayout(section);
    c->setContentsMargins(14, 12, 14, 12);
    c->setSpacing(10);
    int returned = 0;
    for (const QJsonObject &s : pending)
        returned += text(s, "registrationStatus") == QLatin1String("returned_to_accounts") ? 1 : 0;
    auto *toggle = new QToolButton(section);
    toggle->setObjectName(QStringLiteral("pendingToggle"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setIcon(SeftaIcons::icon(SeftaIcon::PersonAdd, QColor(SeftaTuitionPalette::pendingInk)));
    toggle->setText(QStringLiteral("الطلاب المعلّقون (") + QString::number(pending.size()) + QLatin1Char(')'));
    toggle->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    toggle->setCheckable(true);
    toggle->setChecked(true);
    toggle->setAutoRaise(true);
    c->addWidget(toggle);
    // The second form appears once the manager has sent somebody back: with 5 pending of whom 2
    // were returned it reads "5 طالب • 2 مُرجع من المدير". With none returned, the 5 are all said
    // to be waiting.
    const QString subtitle = returned == 0
                                 ? QString::number(pending.size()) + QStringLiteral(" طالب بانتظار اعتماد المدير")
                                 : QString::number(pending.size()) + QStringLiteral(" طالب • ") + QString::number(returned) + QStringLiteral(" مُرجع من المدير");
    c->addWidget(label(subtitle, section, SeftaTextSize::body, QFont::Normal));
    auto *entries = new QWidget(section);
    auto *ec = new QVBoxLayout(entries);
    ec->setContentsMargins(0, 0, 0, 0);
    ec->setSpacing(10);
    QPointer<SchoolAccountsPage> self(this);
    for (const QJsonObject &s : pending) {
        const bool isReturned = text(s, "registrationStatus") == QLatin1String("returned_to_accounts");
        auto *row = new QHBoxLayout;
        QString status = isReturned ? QStringLiteral("مُرجع من المدير") : QStringLiteral("بانتظار المدير");
        // A returned student shows the manager's reason, a waiting one the grade. If that text is
        // empty the status stands alone, without a trailing bullet.
        const QString extra = isReturned ? text(s, "managerReturnReason").trimmed() : gradeOf(s);
        if (!extra.isEmpty())
            status += QStringLiteral(" • ") + extra;
        QLabel *st = label(status, entries, SeftaTextSize::body);
        SeftaLook::ink(st, isReturned ? SeftaTuitionPalette::errorInk : SeftaTuitionPalette::pendingInk);
        row->addWidget(st, 1);
        if (!m_args.readOnly) {
            QPushButton *edit = outlined(isReturned ? QStringLiteral("تعديل وإعادة إرسال") : QStringLiteral("تعديل"), entries);
            edit->setObjectName(QStringLiteral("editPending"));
            // The handler keeps its own copy of the student, so it does not depend on the folder's
            // list, which later deliveries replace.
            connect(edit, &QPushButton::clicked, this, [self, s] { if (self) self->editPendingStudent(s); });
            row->addWidget(edit);
        }
        ec->addLayout(row);
        // The card is made later, so the slot keeps its place below the student's status line.
        // Cards added straight to the list would all end up after the last line.
        auto *slot = new QWidget(entries);
        auto *sc = new QVBoxLayout(slot);
        sc->setContentsMargins(0, 0, 0, 0);
        ec->addWidget(slot);
        queueCard(slot, s, true);
    }
    c->addWidget(entries);
    // The toggle starts checked, so the list is open after each rebuild, whatever it was before.
    connect(toggle, &QToolButton::toggled, entries, &QWidget::setVisible);
    return section;
}

// The text names the view the button leads to, not the one on screen. It needs no update, because
// toggling makes the browser and this button again.
QWidget *SchoolAccountsPage::viewModeButton(QWidget *parent)
{
    QPushButton *b = outlined(m_memory->compactView ? QStringLiteral("عرض البطاقات") : QStringLiteral("اختيار بالقوائم"), parent);
    b->setObjectName(QStringLiteral("viewMode"));
    connect(b, &QPushButton::clicked, this, [this] { toggleView(); });
    return b;
}

// An empty back function leaves out the arrow, and a null trailing widget leaves the end of the
// row free. A trailing widget is moved into the header's layout, so the caller need not place it.
QWidget *SchoolAccountsPage::header(const QString &title, const QString &subtitle, std::function<void()> back, QWidget *trailing,
                                    QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("browserHeader"));
    box->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(box, SeftaSheet().rule(QStringLiteral("#browserHeader"), SeftaBox().ground(SeftaTuitionPalette::cardGround).radius(SeftaRadius::panel)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    if (back) {
        auto *b = new QToolButton(box);
        b->setObjectName(QStringLiteral("browserBack"));
        b->setToolTip(QStringLiteral("رجوع"));
        b->setIcon(SeftaIcons::icon(SeftaIcon::Back, QColor(SeftaTuitionPalette::ink)));
        b->setAutoRaise(true);
        connect(b, &QToolButton::clicked, this, [back] { back(); });
        row->addWidget(b);
    }
    auto *texts = new QVBoxLayout;
    QLabel *t = label(title, box, SeftaTextSize::emphasis, QFont::Bold);
    t->setObjectName(QStringLiteral("browserTitle"));
    texts->addWidget(t);
    texts->addWidget(label(subtitle, box, SeftaTextSize::body, QFont::Normal));
    row->addLayout(texts, 1);
    if (trailing)
        row->addWidget(trailing);
    // The header built last sets the title. In the compact view that is the section's header once
    // a grade and a section are chosen.
    m_browserTitle = title;
    return box;
}

QWidget *SchoolAccountsPage::buildBrowser(QWidget *parent)
{
    return m_memory->compactView ? buildCompactView(parent) : buildCardsView(parent);
}

// Shows one of three steps: the grades, the sections of the chosen grade, or the students of the
// chosen section. The validated choices decide which, so a remembered grade that no longer exists
// leads back to the first step.
QWidget *SchoolAccountsPage::buildCardsView(QWidget *parent)
{
    QVBoxLayout *c = nullptr;
    QWidget *box = browserBox(parent, &c);
    QPointer<SchoolAccountsPage> self(this);
    const std::optional<QString> grade = validGrade();
    const std::optional<QString> section = validSection();
    auto grid = [box] { return new TuitionCardGrid([](int w) { return SchoolAccountsModel::browserColumns(w); }, box); };
    const bool canAdd = !m_args.readOnly;
    if (!grade) {
        c->addWidget(header(QStringLiteral("اختر الصف"), m_args.schoolName + QStringLiteral(" • ثم اختر الشعبة"), {}, viewModeButton(box), box));
        if (m_folder.gradeKeys.isEmpty()) {
            auto *none = new TuitionChoiceCard(QColor(SeftaTuitionPalette::noneAccent), SeftaIcon::Info, QStringLiteral("لا توجد صفوف متاحة"), {}, {}, 80, box);
            m_browserCards << none;
            c->addWidget(none);
            return box;
        }
        TuitionCardGrid *g = grid();
        for (const QString &key : m_folder.gradeKeys) {
            // The group under the deletedGrade key is shown among the grades, but with its own
            // colour and icon.
            const bool deleted = key == SchoolAccountsModel::deletedGrade;
            auto *card = new TuitionChoiceCard(QColor(deleted ? SeftaTuitionPalette::deletedGradeAccent : SeftaTuitionPalette::gradeAccent),
                                               deleted ? SeftaIcon::SchoolOff : SeftaIcon::School, key,
                                               QString::number(m_folder.grades.value(key).size()) + QStringLiteral(" طالب • اضغط لاختيار الشعبة"),
                                               [self, key] { if (self) self->setGrade(key); });
            m_browserCards << card;
            g->addCard(card);
        }
        c->addWidget(g);
        return box;
    }
    const QList<QJsonObject> students = m_folder.grades.value(*grade);
    if (!section) {
        auto *trail = new QWidget(box);
        auto *tr = new QHBoxLayout(trail);
        tr->setContentsMargins(0, 0, 0, 0);
        tr->addWidget(viewModeButton(trail));
        // The key of the group becomes the grade of the new student in addPendingStudent(), so the
        // deletedGrade group offers no adding, and neither does a read-only page.
        if (canAdd && *grade != SchoolAccountsModel::deletedGrade) {
            QPushButton *add = outlined(QStringLiteral("إضافة طالب"), trail);
            add->setObjectName(QStringLiteral("addStudent"));
            const QString g = *grade;
            connect(add, &QPushButton::clicked, this, [self, g] { if (self) self->addPendingStudent(g); });
            m_addStudent = add;
            tr->addWidget(add);
        }
        c->addWidget(header(*grade, m_args.schoolName + QStringLiteral(" • اختر الشعبة • ") + QString::number(students.size()) + QStringLiteral(" طالب"),
                            [self] { if (self) self->setGrade(std::nullopt); }, trail, box));
        const QStringList keys = SchoolAccountsModel::sectionKeys(students, *grade);
        // A grade without sections gets a notice and its own add button in place of an empty grid.
        // m_addStudent still points at the button in the header.
        if (keys.isEmpty()) {
            auto *none = new QWidget(box);
            none->setObjectName(QStringLiteral("noSections"));
            auto *nc = new QVBoxLayout(none);
            QLabel *l = label(QStringLiteral("لا توجد شعب أو طلاب في هذا الصف حالياً"), none, SeftaTextSize::field, QFont::Bold);
            l->setAlignment(Qt::AlignCenter);
            nc->addWidget(l);
            if (canAdd && *grade != SchoolAccountsModel::deletedGrade) {
                QPushButton *add = outlined(QStringLiteral("إضافة طالب لهذا الصف"), none);
                add->setObjectName(QStringLiteral("addStudentHere"));
                const QString g = *grade;
                connect(add, &QPushButton::clicked, this, [self, g] { if (self) self->addPendingStudent(g); });
                nc->addWidget(add, 0, Qt::AlignHCenter);
            }
            c->addWidget(none);
            return box;
        }
        TuitionCardGrid *g = grid();
        for (const QString &key : keys) {
            const bool none = key == SchoolAccountsModel::noSection;
            auto *card = new TuitionChoiceCard(QColor(none ? SeftaTuitionPalette::noSectionAccent : SeftaTuitionPalette::sectionAccent), none ? SeftaIcon::Checklist : SeftaIcon::Tree,
                                               sectionTitle(key),
                                               QString::number(SchoolAccountsModel::sectionStudents(students, *grade, key).size())
                                                   + QStringLiteral(" طالب • اضغط لعرض الحسابات"),
                                               [self, key] { if (self) self->setSection(key); });
            m_browserCards << card;
            g->addCard(card);
        }
        c->addWidget(g);
        return box;
    }
    const QList<QJsonObject> inSection = SchoolAccountsModel::sectionStudents(students, *grade, *section);
    const QString title = *grade + (*section == SchoolAccountsModel::noSection ? QStringLiteral(" • بدون شعبة") : QStringLiteral(" • الشعبة ") + *section);
    // Back clears the section alone and so returns to the sections of the same grade; the arrow of
    // the step before clears the grade.
    c->addWidget(header(title, m_args.schoolName + QStringLiteral(" • ") + QString::number(inSection.size()) + QStringLiteral(" طالب"),
                        [self] { if (self) self->setSection(std::nullopt); }, viewModeButton(box), box));
    // The cards stand in a card column: each batch that arrives is measured alone, not the whole list again.
    auto *cards = new SeftaCardColumn(12, box);
    c->addWidget(cards);
    // The cards are only queued here. The header already shows the full count while they arrive in
    // turns.
    for (const QJsonObject &s : inSection)
        queueCard(cards, s, false);
    return box;
}

// Offers school, grade and section as three lists that stay in place, and adds the students' cards
// below once both a grade and a section are valid. A list with nothing to choose from is disabled,
// not hidden.
QWidget *SchoolAccountsPage::buildCompactView(QWidget *parent)
{
    QVBoxLayout *c = nullptr;
    QWidget *box = browserBox(parent, &c);
    QPointer<SchoolAccountsPage> self(this);
    const std::optional<QString> grade = validGrade();
    const std::optional<QString> section = validSection();
    c->addWidget(header(QStringLiteral("اختيار سريع"), QStringLiteral("اختر المدرسة ثم الصف ثم الشعبة"), {}, viewModeButton(box), box));
    auto *panel = new QWidget(box);
    panel->setObjectName(QStringLiteral("quickPanel"));
    panel->setAttribute(Qt::WA_StyledBackground, true);
    SeftaLook::set(panel, SeftaSheet().rule(QStringLiteral("#quickPanel"), SeftaBox().ground(SeftaTuitionPalette::cardGround).radius(SeftaRadius::panel)));
    auto *pc = new QVBoxLayout(panel);
    pc->setContentsMargins(12, 12, 12, 12);
    pc->addWidget(label(QStringLiteral("المدرسة"), panel));
    m_schoolList = new QComboBox(panel);
    m_schoolList->setObjectName(QStringLiteral("quickSchool"));
    int schoolIndex = -1;
    for (const QJsonObject &school : m_args.desktopSchools) {
        const QString name = text(school, "name");
        // The item shows the name and carries the id as its data, so two schools with the same
        // name remain distinct.
        m_schoolList->addItem(name.isEmpty() ? QStringLiteral("مدرسة") : name, text(school, "_documentId"));
        if (text(school, "_documentId") == m_args.schoolId)
            schoolIndex = m_schoolList->count() - 1;
    }
    // Stays -1, with nothing selected, when the page's school is not among desktopSchools.
    m_schoolList->setCurrentIndex(schoolIndex);
    m_schoolList->setEnabled(!m_args.desktopSchools.isEmpty());
    // activated() is sent for a choice by the user and not for the setCurrentIndex() calls made
    // while building, so filling the lists does not set off another rebuild.
    connect(m_schoolList, &QComboBox::activated, this, [self](int index) {
        if (self && index >= 0)
            self->switchSchool(self->m_schoolList->itemData(index).toString());
    });
    pc->addWidget(m_schoolList);
    pc->addWidget(label(QStringLiteral("الصف"), panel));
    m_gradeList = new QComboBox(panel);
    m_gradeList->setObjectName(QStringLiteral("quickGrade"));
    for (const QString &key : m_folder.gradeKeys)
        m_gradeList->addItem(key + QStringLiteral(" (") + QString::number(m_folder.grades.value(key).size()) + QLatin1Char(')'), key);
    m_gradeList->setCurrentIndex(grade ? int(m_folder.gradeKeys.indexOf(*grade)) : -1);
    m_gradeList->setEnabled(!m_folder.gradeKeys.isEmpty());
    connect(m_gradeList, &QComboBox::activated, this, [self](int index) {
        if (self && index >= 0)
            self->setGrade(self->m_gradeList->itemData(index).toString());
    });
    pc->addWidget(m_gradeList);
    pc->addWidget(label(QStringLiteral("الشعبة"), panel));
    m_sectionList = new QComboBox(panel);
    m_sectionList->setObjectName(QStringLiteral("quickSection"));
    QStringList keys;
    if (grade) {
        const QList<QJsonObject> students = m_folder.grades.value(*grade);
        keys = SchoolAccountsModel::sectionKeys(students, *grade);
        for (const QString &key : keys)
            m_sectionList->addItem(sectionTitle(key) + QStringLiteral(" (")
                                       + QString::number(SchoolAccountsModel::sectionStudents(students, *grade, key).size()) + QLatin1Char(')'),
                                   key);
    }
    // keys is empty without a grade, but a valid section implies a valid grade, so the lookup is
    // made only on a filled list.
    m_sectionList->setCurrentIndex(section ? int(keys.indexOf(*section)) : -1);
    m_sectionList->setEnabled(grade && !keys.isEmpty());
    connect(m_sectionList, &QComboBox::activated, this, [self](int index) {
        if (self && index >= 0)
            self->setSection(self->m_sectionList->itemData(index).toString());
    });
    pc->addWidget(m_sectionList);
    if (!m_args.readOnly && grade && *grade != SchoolAccountsModel::deletedGrade) {
        QPushButton *add = outlined(QStringLiteral("إضافة طالب"), panel);
        add->setObjectName(QStringLiteral("addStudent"));
        const QString g = *grade;
        connect(add, &QPushButton::clicked, this, [self, g] { if (self) self->addPendingStudent(g); });
        m_addStudent = add;
        pc->addWidget(add, 0, Qt::AlignRight);
    }
    c->addWidget(panel);
    if (grade && section) {
        const QList<QJsonObject> inSection = SchoolAccountsModel::sectionStudents(m_folder.grades.value(*grade), *grade, *section);
        const QString title = *grade + (*section == SchoolAccountsModel::noSection ? QStringLiteral(" • بدون شعبة") : QStringLiteral(" • الشعبة ") + *section);
        // This header has no back arrow and no view button: the lists above already change the
        // choice, and the first header carries the button.
        c->addWidget(header(title, m_args.schoolName + QStringLiteral(" • ") + QString::number(inSection.size()) + QStringLiteral(" طالب"), {}, nullptr, box));
        auto *cards = new SeftaCardColumn(12, box);
        c->addWidget(cards);
        for (const QJsonObject &s : inSection)
            queueCard(cards, s, false);
    } else {
        m_browserTitle = QStringLiteral("اختيار سريع");
    }
    return box;
}

// The cast gives null both for a card already deleted and for a widget of another kind, so only
// living choice cards are listed.
QStringList SchoolAccountsPage::browserCardTitles() const
{
    QStringList out;
    for (const auto &c : m_browserCards)
        if (auto *card = qobject_cast<TuitionChoiceCard *>(c.data()))
            out << card->title();
    return out;
}

// Holds the cards made so far. Students whose cards are still queued are missing until their turn
// has run.
QList<StudentAccountCard *> SchoolAccountsPage::accountCards() const
{
    return liveCards(m_accountCards);
}

QList<StudentAccountCard *> SchoolAccountsPage::pendingCards() const
{
    return liveCards(m_pendingCards);
}

// Asks for the new student's details and sends them for the manager's approval. The grade comes
// from the button pressed, so the form does not ask for it. The page does not add the student to
// its folder; showing the new record is left to the live list.
QCoro::Task<> SchoolAccountsPage::addPendingStudent(QString grade)
{
    if (m_args.readOnly || m_args.schoolId.trimmed().isEmpty())
        co_return;
    QPointer<SchoolAccountsPage> self(this);
    const QString schoolId = m_args.schoolId;
    const QVariant answer = co_await openStudentForm(this, QStringLiteral("إضافة طالب جديد - ") + grade, {}, StudentForm{}, nullptr,
                                                     QStringLiteral("إضافة وإرسال للمدير"), true,
                                                     QStringLiteral("سيظهر الطالب بالحسابات مباشرة حتى يمكن تسجيل القسط والدفعات، ويبقى بانتظار المدير لاختيار الشعبة واعتماده."))
                                    ->waitForResult();
    // The form can stay open for a long time, so the page may be gone when the answer comes. A
    // cancelled form gives an answer that is not valid.
    if (!self || !answer.isValid())
        co_return;
    const std::optional<StudentForm> typed = typedStudent(self, answer.toMap(), false);
    if (!typed)
        co_return;
    const QString name = typed->name;
    try {
        const TuitionAccountService::Intake made =
            co_await TuitionAccountService::addPendingStudent(schoolId, grade, name, typed->phone, typed->address);
        if (self)
            SeftaMessageBar::show(self, made.tuitionFee > 0 ? QStringLiteral("تمت إضافة ") + name + QStringLiteral(" بالقسط المعتمد وإرساله لطلبات المدير")
                                                            : QStringLiteral("تمت إضافة ") + name + QStringLiteral(" وإرساله لطلبات المدير"));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, seftaErrorMessage(std::current_exception()));
    }
}

// Lets the accounts office correct a pending student. For one the manager returned, the title, the
// button and the note say that saving sends the student back to the manager.
QCoro::Task<> SchoolAccountsPage::editPendingStudent(QJsonObject student)
{
    if (m_args.readOnly)
        co_return;
    QPointer<SchoolAccountsPage> self(this);
    const bool returned = SchoolAccountsModel::isReturnedStudent(student);
    StudentForm start;
    // fullName is preferred; name is used when fullName is empty or only spaces.
    start.name = text(student, "fullName").trimmed().isEmpty() ? text(student, "name").trimmed() : text(student, "fullName").trimmed();
    start.phone = text(student, "guardianPhone").trimmed();
    start.address = text(student, "address").trimmed();
    start.grade = gradeOf(student);
    // The grades are read anew before the form opens. If that fails, the list the page already
    // holds is offered, so the edit remains possible.
    QStringList grades = m_definedGrades;
    try {
        grades = co_await m_sources.grades(m_args.schoolId);
    } catch (...) {
        qDebug().noquote() << "Accounts grades error: " + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    const QString note = returned && !text(student, "managerReturnReason").trimmed().isEmpty()
                             ? QStringLiteral("ملاحظة المدير: ") + text(student, "managerReturnReason").trimmed() : QString();
    // Here a tap outside does not close the form, unlike in the add form, so a correction in
    // progress is not lost by a stray tap.
    const QVariant answer = co_await openStudentForm(self, returned ? QStringLiteral("تعديل وإعادة إرسال للمدير") : QStringLiteral("تعديل الطالب المعلّق"),
                                                     note, start, &grades,
                                                     returned ? QStringLiteral("حفظ وإعادة إرسال") : QStringLiteral("حفظ التعديل"), false, {})
                                    ->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    const std::optional<StudentForm> typed = typedStudent(self, answer.toMap(), true);
    if (!typed)
        co_return;
    try {
        const bool resent = co_await TuitionAccountService::editPendingStudent(text(student, "_documentId"), typed->name, typed->grade,
                                                                               typed->phone, typed->address);
        // The message follows the service's answer and not the returned flag, which was read
        // before the form was opened.
        if (self)
            SeftaMessageBar::show(self, resent ? QStringLiteral("تم تعديل الطالب وإعادة إرساله للمدير") : QStringLiteral("تم حفظ تعديل الطالب المعلّق"));
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر حفظ التعديل: ") + seftaErrorMessage(std::current_exception()));
    }
}

// Asks for a text and looks it up first as a receipt number, then as part of a name. A receipt
// leads to its PDF, a single student opens directly, and several students are offered as a list.
QCoro::Task<> SchoolAccountsPage::showAccountSearch()
{
    QPointer<SchoolAccountsPage> self(this);
    auto *card = new SeftaDialogCard(QStringLiteral("بحث الحسابات"));
    card->setObjectName(QStringLiteral("accountsSearchDialog"));
    card->body()->addWidget(label(QStringLiteral("اسم الطالب أو رقم الوصل"), card));
    QLineEdit *field = lineField(card, QStringLiteral("مثال: أحمد محمد أو رقم الوصل"));
    field->setObjectName(QStringLiteral("searchText"));
    field->setMaxLength(200);
    card->body()->addWidget(field);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *go = card->addButton(QStringLiteral("بحث"), QStringLiteral("filled"));
    go->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // Shared by the button and the Enter key. An empty text does nothing and leaves the dialog
    // open.
    auto submit = [modal, field] {
        if (!field->text().trimmed().isEmpty())
            modal->done(field->text().trimmed());
    };
    QObject::connect(go, &QPushButton::clicked, modal, submit);
    QObject::connect(field, &QLineEdit::returnPressed, modal, submit);
    SeftaModal::open(this, modal);
    field->setFocus();
    const QVariant answer = co_await modal->waitForResult();
    if (!self || !answer.isValid() || answer.toString().trimmed().isEmpty())
        co_return;
    // First as a receipt of the school (one read of its payments), then as part of a name in the folder the page holds.
    const QString typed = answer.toString().trimmed();
    QList<QJsonObject> matches;
    // A named value: a temporary made inside a co_await expression is destroyed twice by g++ 12.
    const QString schoolId = m_args.schoolId;
    try {
        const QList<QJsonObject> payments = co_await TuitionPaymentService::schoolPayments(schoolId);
        // The payments came over a wait, so the page is tested again before its folder is used.
        if (!self)
            co_return;
        const QList<QJsonObject> found = TuitionPaymentService::findReceipts(payments, TuitionPaymentService::receiptKey(typed));
        if (!found.isEmpty()) {
            // One number may name a receipt of each academic year: the year is asked then.
            QWidget *const context = self;
            const std::optional<QJsonObject> payment = co_await chooseReceiptYear(context, found);
            if (!self || !payment)
                co_return;
            const std::optional<QJsonObject> owner = TuitionPaymentService::studentOfPayment(*payment, self->m_folder.students);
            if (!owner)
                SeftaMessageBar::show(self, QStringLiteral("تم العثور على الوصل لكن تعذر العثور على الطالب"));
            else
                co_await self->openReceiptFromSearch(*payment, *owner);
            // Once a receipt matched, the search ends here, even if its student was not found;
            // names are not tried as well.
            co_return;
        }
        matches = SchoolAccountsModel::searchByName(self->m_folder.students, typed);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("تعذر تنفيذ البحث: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (matches.isEmpty()) {
        SeftaMessageBar::show(self, QStringLiteral("لا يوجد طالب أو رقم وصل مطابق للبحث"));
        co_return;
    }
    // A single match needs no choice and opens at once.
    if (matches.size() == 1) {
        self->openStudent(matches.first());
        co_return;
    }
    QStringList rows;
    // One line per match in the same order, so the index picked below leads straight back into
    // matches. The grade is added to tell students of the same name apart.
    for (const QJsonObject &m : matches) {
        const QString name = text(m, "fullName").isEmpty() ? QStringLiteral("طالب بدون اسم") : text(m, "fullName");
        const QString grade = gradeOf(m);
        rows << (grade.isEmpty() ? name : name + QStringLiteral(" — ") + grade);
    }
    SeftaChoiceDialogSpec choose;
    choose.title = QStringLiteral("نتائج البحث (") + QString::number(matches.size()) + QLatin1Char(')');
    for (const QString &r : rows)
        choose.choices << SeftaChoice{r, SeftaIcon::Person};
    choose.cancelText = QStringLiteral("إغلاق");
    choose.objectName = QStringLiteral("searchResults");
    const std::optional<int> picked = co_await SeftaChoiceDialog::ask(self, choose);
    // matches is a copy taken before the dialog, so a live list arriving meanwhile cannot shift
    // the index to another student.
    if (self && picked && *picked >= 0 && *picked < matches.size())
        self->openStudent(matches.at(*picked));
}

// Asks for the paper size and prints the receipt a search found. Closing the choice without an
// answer prints nothing.
QCoro::Task<> SchoolAccountsPage::openReceiptFromSearch(QJsonObject payment, QJsonObject student)
{
    QPointer<SchoolAccountsPage> self(this);
    const QString paymentId = text(payment, "_documentId");
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("تم العثور على الوصل");
    spec.message = QStringLiteral("رقم الوصل: ") + TuitionPdfService::receiptNumberOf(payment, paymentId) + QStringLiteral("\nالطالب: ")
                   + text(student, "fullName") + QStringLiteral("\n\nاختر قياس ملف PDF.");
    // The position is what counts later: index 0 is A5 and index 1 is A4, and the print call
    // receives whether the index is 0. Reordering the entries would swap the sizes.
    spec.choices = {SeftaChoice{QStringLiteral("A5")}, SeftaChoice{QStringLiteral("A4")}};
    spec.objectName = QStringLiteral("foundReceipt");
    const std::optional<int> size = co_await SeftaChoiceDialog::ask(this, spec);
    if (!self || !size)
        co_return;
    const QString studentId = text(student, "_documentId");
    try {
        // The student is read again so that the receipt carries current data. The record from the
        // folder is used only when the store has no such document; a failed read ends in the
        // message below.
        QJsonObject data = student;
        if (const std::optional<QJsonObject> fresh = co_await SeftaDocumentStore::get(QStringLiteral("students"), studentId))
            data = *fresh;
        co_await TuitionPdfService::printStudentReceipt(*size == 0, data, studentId, paymentId);
    } catch (...) {
        QString message = seftaErrorMessage(std::current_exception());
        // Cuts the technical prefix, so "Bad state: X" is shown as "X".
        message.replace(QStringLiteral("Bad state: "), QString());
        if (self)
            SeftaMessageBar::show(self, message);
    }
}

QCoro::Task<> SchoolAccountsPage::printSchoolReport()
{
    QPointer<SchoolAccountsPage> self(this);
    // The copy keeps the report on one state of the list: the grades offered in the dialog and the
    // students printed come from the same students, even if a live change arrives while the dialog
    // is open.
    const QList<QJsonObject> students = m_folder.students;
    if (students.isEmpty())
        co_return;
    const QStringList grades = TuitionStatementRequest::gradeChoices(students);
    const QDate today = QDate::currentDate();
    const QVariant answer = co_await TuitionStatementDialog::open(this, grades, today)->waitForResult();
    const std::optional<TuitionStatementChoices> choices = TuitionStatementDialog::choicesOf(answer);
    if (!self || !choices)
        co_return;
    const TuitionStatementRequest request = TuitionStatementRequest::make(*choices, students);
    // A request that cannot be printed carries its reason as text, which is shown in place of a
    // report.
    if (!request.refusal.isEmpty()) {
        SeftaMessageBar::show(self, request.refusal);
        co_return;
    }
    try {
        co_await TuitionPdfService::printSchoolAccountsReport(request.byCreationTime, request.from, request.gradeLabel, request.periodLabel,
                                                              self->m_args.schoolName, request.students, request.to);
    } catch (...) {
        QString message = seftaErrorMessage(std::current_exception());
        message.replace(QStringLiteral("Bad state: "), QString());
        if (self)
            SeftaMessageBar::show(self, message);
    }
}

// Opens the student's own page on top of this one. It is handed this page so that its refresh
// button can refresh the accounts as well.
void SchoolAccountsPage::openStudent(const QJsonObject &student)
{
    if (SeftaAppNavigator *navigator = SeftaAppNavigator::of(this))
        navigator->push(new StudentSearchResultPage(student, m_args.readOnly, m_args.investorKey, this));
}

// --- The search's student page ---

StudentSearchResultPage::StudentSearchResultPage(QJsonObject student, bool readOnly, QString investorKey,
                                                 QPointer<SchoolAccountsPage> accounts, QWidget *parent)
    : QWidget(parent), m_found(std::move(student)), m_readOnly(readOnly), m_investorKey(std::move(investorKey)), m_accounts(accounts)
{
    setObjectName(QStringLiteral("StudentSearchResultPage"));
    setLayoutDirection(Qt::RightToLeft);
    const QString name = text(m_found, "fullName");
    const SeftaPageFrame frame = SeftaPageFrame::build(this, name.isEmpty() ? QStringLiteral("حساب الطالب") : name,
                                                       SeftaPageFrame::Body::Scrolling, SeftaPageFrame::Ground::Plain);
    QToolButton *refresh = tuitionBarAction(frame.appBar, SeftaIcon::Refresh, QStringLiteral("تحديث البيانات"), QStringLiteral("refreshAccount"));
    connect(refresh, &QToolButton::clicked, this, [this] { refreshAccounts(); });
    // Has to be set before show(), which adds the content to it.
    m_column = frame.column;
    // The record the search found is shown at once, so the page is not blank while the
    // subscription that follows fetches the live one.
    show({m_found});
    subscribe();
}

// Follows this one student by document id. The constructor and the refresh button both call it,
// and each call puts a new subscription in place of the last.
void StudentSearchResultPage::subscribe()
{
    SeftaStreamFilters filters;
    filters.documentId = text(m_found, "_documentId");
    try {
        m_subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                             .listen(this, [this](const QList<QJsonObject> &rows) { show(rows); },
                                     [this](const std::exception_ptr &) {
                                         // The message takes the card's place and becomes
                                         // m_content, so that rows arriving later remove it
                                         // through show() as they would a card.
                                         if (m_content)
                                             m_content->deleteLater();
                                         QLabel *l = label(QStringLiteral("تعذر تحديث الحساب. حاول مرة أخرى."), this, SeftaTextSize::field);
                                         l->setAlignment(Qt::AlignCenter);
                                         m_content = l;
                                         m_column->addWidget(l);
                                     });
    } catch (...) {
        // If the stream cannot even be opened, this is only logged and the content already on the
        // page stays.
        qDebug().noquote() << "Student result stream error: " + seftaErrorMessage(std::current_exception());
    }
}

// Replaces the content by a new card at each delivery, or by a notice when the list is empty
// because the student no longer exists. m_content is whichever of the two is on the page, so there
// is one thing to remove next time.
void StudentSearchResultPage::show(const QList<QJsonObject> &rows)
{
    if (m_content)
        m_content->deleteLater();
    if (rows.isEmpty()) {
        QLabel *l = label(QStringLiteral("حساب الطالب غير موجود"), this, SeftaTextSize::field);
        l->setAlignment(Qt::AlignCenter);
        m_content = l;
        // The old card belongs to the content being deleted, so the pointer must not be kept.
        m_card = nullptr;
        m_column->addWidget(l);
        return;
    }
    auto *holder = new QWidget(this);
    auto *c = new QVBoxLayout(holder);
    c->setContentsMargins(16, 16, 16, 16);
    m_card = new StudentAccountCard(rows.first(), m_readOnly, m_investorKey, holder);
    c->addWidget(m_card);
    c->addStretch(1);
    m_content = holder;
    m_column->addWidget(holder);
}

// Renews this student's stream and then the accounts page it was opened from, if that still
// exists, so that going back does not show older figures.
void StudentSearchResultPage::refreshAccounts()
{
    subscribe();
    if (m_accounts)
        m_accounts->refreshAccounts();
}

#include "moc_school_accounts_page.cpp"
