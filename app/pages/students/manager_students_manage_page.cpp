/*
 * Shows the students of one section as a live, name-sorted list of cards and runs the actions on
 * them: adding, importing, editing, contacting the guardian, hiding and moving to another section
 * of the same grade. A filtered stream drives the display, and each delivery rebuilds all cards.
 * Actions write through services and do not edit the list themselves, so a change appears once the
 * stream delivers it. Moves first load the possible destinations, then ask in a dialog, then
 * write. The actions that wait hold a guarded pointer, because the page can be closed while they
 * are suspended.
 */
#include "pages/students/manager_students_manage_page.h"

#include "widgets/common/sefta_layout_kit.h"
#include "shell/routes/student_routes.h"

#include "pages/students/add_edit_student_page.h"
#include "pages/students/student_import_flow.h"
#include "widgets/common/student_page_parts.h"
#include "style/sefta_theme.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_state_view.h"
#include "services/documents/sefta_document_store.h"
#include "services/students/student_record.h"
#include "services/students/student_register_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_shell_settings.h"
#include "platform/sefta_url_opener.h"
#include "services/students/student_name_keys.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {


// Unlike text(), this accepts only a JSON string; a missing id or one of another type gives an
// empty string.
QString idOf(const QJsonObject &doc)
{
    return doc.value(QLatin1String("_documentId")).toString();
}

QString text(const QJsonObject &doc, const char *key)
{
    return studentValueText(doc.value(QLatin1String(key)));
}

// The destination dialog: optionally a tick row per student, then the destination drop-down.
struct MoveChoice
{
    // Stays empty when the dialog was opened without a student list; the caller then supplies the
    // ids itself.
    QStringList ids;
    QJsonObject destination;
};

// Resolves to nullopt when the dialog ends without an answer. The title, lists and button text are
// taken by value because the coroutine still needs the lists after it has suspended, when the
// caller's arguments may be gone.
QCoro::Task<std::optional<MoveChoice>> chooseMove(QWidget *context, QString title, QList<QJsonObject> destinations,
                                                  QList<QJsonObject> students, QString yesText)
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("moveDialog"));
    box->setLayoutDirection(Qt::RightToLeft);
    auto *layout = new QVBoxLayout(box);
    layout->addWidget(StudentPageParts::boldLabel(title));
    QList<QCheckBox *> ticks;
    // An empty student list leaves out the tick rows, which turns the dialog into a plain
    // destination choice for a single student.
    if (!students.isEmpty()) {
        auto *listBox = new QWidget;
        auto *listLayout = new QVBoxLayout(listBox);
        for (const QJsonObject &s : std::as_const(students)) {
            auto *tick = new QCheckBox(text(s, "fullName"));
            ticks << tick;
            listLayout->addWidget(tick);
        }
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setWidget(listBox);
        scroll->setFixedWidth(450);
        scroll->setMaximumHeight(320);
        layout->addWidget(scroll);
    }
    layout->addWidget(new QLabel(QStringLiteral("الوجهة الجديدة")));
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("destination"));
    // The blank first item means that nothing is preselected, so the user has to choose
    // deliberately. It also shifts every destination by one: destinations[0] sits at combo index
    // 1.
    combo->addItem(QString());
    for (const QJsonObject &d : std::as_const(destinations))
        combo->addItem(ManagerStudentsManagePage::destinationName(d));
    layout->addWidget(combo);
    auto *row = new QHBoxLayout;
    auto *no = new QPushButton(QStringLiteral("إلغاء"));
    auto *yes = new QPushButton(yesText);
    yes->setObjectName(QStringLiteral("moveYes"));
    no->setObjectName(QStringLiteral("moveNo"));
    row->addStretch(1);
    row->addWidget(no);
    row->addWidget(yes);
    layout->addLayout(row);
    // Confirming needs a real destination (index above 0) and at least one tick. Without tick rows
    // the second condition counts as met, or the single-student dialog could never be confirmed.
    auto update = [combo, yes, ticks] {
        const bool ticked = ticks.isEmpty() || std::any_of(ticks.cbegin(), ticks.cend(), [](QCheckBox *t) { return t->isChecked(); });
        yes->setEnabled(combo->currentIndex() > 0 && ticked);
    };
    QObject::connect(combo, &QComboBox::currentIndexChanged, box, update);
    for (QCheckBox *t : std::as_const(ticks))
        QObject::connect(t, &QCheckBox::toggled, box, update);
    // No signal has fired yet, so this first call is what disables the confirm button at the
    // start.
    update();
    auto *modal = new SeftaModal(box);
    modal->setMaximumContentWidth(480);
    QObject::connect(no, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(yes, &QPushButton::clicked, modal, [modal, combo, ticks] {
        // Ticks are reported as row numbers. They were appended in the order of students, so
        // ticking the first and third rows gives "0" and "2", which point to students[0] and
        // students[2].
        QStringList picked;
        for (int i = 0; i < ticks.size(); ++i)
            if (ticks[i]->isChecked())
                picked << QString::number(i);
        // Subtracting one undoes the blank item: with the second destination chosen, combo index 2
        // becomes 1. The disabled button keeps index 0, and so -1, from getting here by a click.
        modal->done(QVariantList{combo->currentIndex() - 1, picked});
    });
    SeftaModal::open(context, modal);
    const QVariant answer = co_await modal->waitForResult();
    // The cancel button calls done() with no value, which arrives here as an invalid variant.
    if (!answer.isValid())
        co_return std::nullopt;
    const QVariantList parts = answer.toList();
    MoveChoice choice;
    // value() gives an empty object for an index out of range instead of failing.
    choice.destination = destinations.value(parts.value(0).toInt());
    if (students.isEmpty())
        co_return choice;
    // The lookup uses this coroutine's own copy of the students, so the row numbers still fit if
    // the page's list was refreshed while the dialog was open.
    for (const QString &i : parts.value(1).toStringList())
        choice.ids << idOf(students.value(i.toInt()));
    co_return choice;
}

} // namespace


ManagerStudentsManagePage::ManagerStudentsManagePage(QString sectionId, QString sectionTitle, QJsonObject section,
                                                     QWidget *parent)
    : QWidget(parent), m_sectionId(std::move(sectionId)), m_title(std::move(sectionTitle)), m_section(std::move(section))
{
    const auto frame = SeftaPageFrame::build(this, m_title);
    auto *top = new QHBoxLayout;
    m_moveManyButton = new QPushButton(QStringLiteral("نقل الطلاب"));
    m_import = new QPushButton(QStringLiteral("استيراد PDF / Excel"));
    m_add = new QPushButton(QStringLiteral("إضافة طالب"));
    // There is nobody to move until the first rows arrive; showStudents switches the button on for
    // a list that is not empty.
    m_moveManyButton->setEnabled(false);
    connect(m_moveManyButton, &QPushButton::clicked, this, [this] { moveMany(); });
    connect(m_import, &QPushButton::clicked, this, [this] { importList(); });
    connect(m_add, &QPushButton::clicked, this, [this] { openForm({}, {}); });
    top->addWidget(m_moveManyButton);
    top->addWidget(m_import);
    top->addStretch(1);
    top->addWidget(m_add);
    frame.column->addLayout(top);
    auto *list = new QWidget;
    m_cards = new QVBoxLayout(list);
    m_cards->setContentsMargins(0, 0, 0, 0);
    m_cards->setSpacing(8);
    m_state = new SeftaStateView(list, this);
    m_state->showLoading();
    frame.column->addWidget(m_state);
    frame.column->addStretch(1);

    // The stream is restricted to this section, so a student whose section changes drops out of
    // the list with a later delivery.
    SeftaStreamFilters filters;
    filters.equals = QJsonObject{{QStringLiteral("sectionId"), m_sectionId}};
    m_subscription = SeftaDocumentStore::streamCollection(QStringLiteral("students"), filters)
                        .listen(this, [this](const QList<QJsonObject> &rows) { showStudents(rows); },
                                [this](const std::exception_ptr &e) { showError(StudentPageParts::errorText(e)); });
}

int ManagerStudentsManagePage::compareNames(const QString &a, const QString &b)
{
    // The normalised roster key decides first. Names that share a key are ordered by their raw
    // text, so the result is 0 only for identical strings and the order does not jump between
    // updates.
    const int byKey = studentRosterNameKey(a).compare(studentRosterNameKey(b));
    return byKey != 0 ? byKey : a.compare(b);
}

// A section flagged "isNoSection" gets the main-section label even if it has a name, and so does
// an unflagged section whose name is blank.
QString ManagerStudentsManagePage::destinationName(const QJsonObject &section)
{
    const QString name = text(section, "name").trimmed();
    if (section.value(QLatin1String("isNoSection")) != QJsonValue(true) && !name.isEmpty())
        return QStringLiteral("الشعبة ") + name;
    return QStringLiteral("الشعبة الرئيسية");
}

QString ManagerStudentsManagePage::iraqWhatsappNumber(const QString &phone)
{
    return StudentRegisterService::whatsappNumber(phone);
}

QWidget *ManagerStudentsManagePage::cardAt(int index) const
{
    // An index out of range gives a null pointer.
    return m_cardWidgets.value(index);
}

void ManagerStudentsManagePage::showError(const QString &error)
{
    m_hasList = false;
    m_state->showError(QStringLiteral("حدث خطأ:") + QLatin1Char('\n') + error);
}

void ManagerStudentsManagePage::showStudents(const QList<QJsonObject> &rows)
{
    m_students = rows;
    // The stable sort keeps students with identical names in the order in which the stream
    // delivered them.
    std::stable_sort(m_students.begin(), m_students.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return compareNames(text(a, "fullName"), text(b, "fullName")) < 0;
    });
    m_hasList = true;
    m_moveManyButton->setEnabled(!m_students.isEmpty());
    // Deletion is deferred to the event loop, because a card could be replaced while a signal from
    // one of its own buttons is still being handled. The pointers leave m_cardWidgets at once, so
    // cardAt returns only current cards.
    for (QWidget *w : std::as_const(m_cardWidgets))
        w->deleteLater();
    m_cardWidgets.clear();
    if (m_students.isEmpty())
        m_state->showEmpty(QStringLiteral("لا يوجد طلاب بعد"));
    else
        m_state->showContent();
    for (int i = 0; i < m_students.size(); ++i) {
        // The place shown on the badge starts at 1 and comes from the sorted position, so it can
        // change when a student is added or renamed.
        QWidget *c = studentCard(m_students.at(i), i + 1);
        m_cards->addWidget(c);
        m_cardWidgets << c;
    }
}

// Builds the card from one snapshot of the student. The handlers capture copies of the id, name,
// phone or whole record, so they do not depend on m_students, which the next delivery replaces.
QWidget *ManagerStudentsManagePage::studentCard(const QJsonObject &student, int place)
{
    const StudentRecord record(student);
    const QString id = record.id();
    // The placeholder is used only when the "fullName" key is missing; a key with an empty value
    // does not trigger it.
    const QString shownName = student.contains(QLatin1String("fullName")) ? record.fullName() : QStringLiteral("طالب بدون اسم");
    const QString phone = record.guardianPhone();

    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    QLabel *badge = StudentPageParts::placeBadge(place);
    head->addWidget(badge);
    auto *names = new QVBoxLayout;
    names->addWidget(StudentPageParts::boldLabel(shownName));
    // Trimming serves only the blank test; a note with content is shown as stored, including its
    // surrounding spaces.
    auto *note = new QLabel(record.note().trimmed().isEmpty() ? QStringLiteral("لا توجد ملاحظات") : record.note());
    note->setObjectName(QStringLiteral("studentNote"));
    // Notes are free text, and a QLabel would otherwise detect and render markup in them.
    note->setTextFormat(Qt::PlainText);
    seftaFitLongText(note);
    names->addWidget(note);
    head->addLayout(names, 1);
    auto *menuButton = new QToolButton;
    menuButton->setText(QStringLiteral("⋮"));
    menuButton->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu does not take ownership, so the menu gets the button as parent and is
    // deleted with it.
    auto *menu = new QMenu(menuButton);
    menu->addAction(QStringLiteral("نقل الطالب"), this, [this, student] { moveOne(student); });
    menu->addAction(QStringLiteral("حذف الطالب"), this, [this, id, shownName] { deleteStudent(id, shownName); });
    menuButton->setMenu(menu);
    head->addWidget(menuButton);
    layout->addLayout(head);
    auto *actions = new QHBoxLayout;
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Phone, QStringLiteral("اتصال بولي الأمر"), SeftaTheme::info(),
                                                      !phone.isEmpty(), [this, phone] { callGuardian(phone); }));
    actions->addWidget(StudentPageParts::actionButton(SeftaIcon::Chat, QStringLiteral("واتساب ولي الأمر"), SeftaTheme::success(),
                                                      !phone.isEmpty(), [this, phone] { whatsappGuardian(phone); }));
    // This button is also active without a phone number, since it is the way to add one. Its
    // wording and colour switch on whether a number exists, and it opens the edit form for the
    // student.
    actions->addWidget(StudentPageParts::actionButton(
        SeftaIcon::Person, phone.isEmpty() ? QStringLiteral("إضافة رقم ولي الأمر") : QStringLiteral("تعديل رقم ولي الأمر"),
        phone.isEmpty() ? SeftaTheme::danger() : SeftaTheme::success(), true, [this, id, student] { openForm(id, student); }));
    actions->addStretch(1);
    layout->addLayout(actions);
    return StudentPageParts::card(box, [this, id, shownName] {
        SeftaRoutes::open(this, SeftaStudentRoutes::managerStudentDetails, {id, shownName});
    });
}

// An empty studentId opens the form for a new student and ignores data; any other id opens it for
// editing, prefilled from data. Without a navigator around this page nothing happens.
QCoro::Task<> ManagerStudentsManagePage::openForm(QString studentId, QJsonObject data)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    if (!nav)
        co_return;
    auto *page = studentId.isEmpty()
        ? new AddEditStudentPage(m_sectionId, m_title, m_section)
        : new AddEditStudentPage(m_sectionId, m_title, m_section, studentId, data);
    nav->push(page);
}

QCoro::Task<> ManagerStudentsManagePage::callGuardian(QString phone)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QString digits = StudentRegisterService::dialDigits(phone);
    // A stored value that yields no dialable digits ends the action silently, without a message.
    if (digits.isEmpty())
        co_return;
    const bool opened = co_await SeftaUrlOpener::instance().open(QUrl(QStringLiteral("tel:") + digits));
    // Only a failed opening is reported, and only if the page still exists to show the message.
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح تطبيق الاتصال"));
}

QCoro::Task<> ManagerStudentsManagePage::whatsappGuardian(QString phone)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QString number = iraqWhatsappNumber(phone);
    // As with calling, a number that cannot be turned into a WhatsApp number stops here without a
    // message.
    if (number.isEmpty())
        co_return;
    const QUrl url = StudentRegisterService::whatsappUrl(SeftaShellSettings::current().whatsappUrl, number, false);
    const bool opened = co_await SeftaUrlOpener::instance().open(url);
    if (!opened && self)
        StudentPageParts::message(self, QStringLiteral("تعذر فتح واتساب"));
}

// Despite the name, the record is hidden rather than removed, as the confirmation text tells the
// user. The card is not taken away here; that is left to the stream.
QCoro::Task<> ManagerStudentsManagePage::deleteStudent(QString studentId, QString name)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const bool yes = co_await StudentPageParts::confirm(
        this, QStringLiteral("حذف الطالب"),
        QStringLiteral("هل تريد إخفاء الطالب \"") + name + QStringLiteral("\" من الإدارة؟\n\nسيبقى سجله المالي محفوظاً في الحسابات."),
        QStringLiteral("إلغاء"), QStringLiteral("حذف"), true);
    // The page may have been closed while the question was open, in which case nothing is written
    // even after a yes.
    if (!yes || !self)
        co_return;
    QString error;
    try {
        co_await StudentRegisterService::hideStudent(studentId, true);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    // By now the write has finished or failed; a closed page only means that the outcome is not
    // reported.
    if (!self)
        co_return;
    StudentPageParts::message(self, error.isEmpty() ? QStringLiteral("تم إخفاء الطالب من الإدارة مع الاحتفاظ بسجله المالي")
                                                    : QStringLiteral("تعذر حذف الطالب: ") + error);
}

// Finds the other sections of this section's grade. The section object given to the page may be
// incomplete, so a missing grade or school id is read from the stored section document.
QCoro::Task<QList<QJsonObject>> ManagerStudentsManagePage::loadDestinations()
{
    QString gradeId = text(m_section, "gradeId");
    QString schoolId = text(m_section, "schoolId");
    if (gradeId.isEmpty() || schoolId.isEmpty()) {
        const std::optional<QJsonObject> own = co_await SeftaDocumentStore::get(QStringLiteral("sections"), m_sectionId);
        // Only the missing ids are filled in; a value the page already had takes precedence over
        // the stored one.
        if (own) {
            if (gradeId.isEmpty())
                gradeId = text(*own, "gradeId");
            if (schoolId.isEmpty())
                schoolId = text(*own, "schoolId");
        }
    }
    // Without a grade the query would not be limited to suitable sections, so the result is empty.
    // A missing school is tolerated and merely leaves out that filter.
    if (gradeId.isEmpty())
        co_return QList<QJsonObject>{};
    QJsonObject equals{{QStringLiteral("gradeId"), gradeId}};
    if (!schoolId.isEmpty())
        equals.insert(QStringLiteral("schoolId"), schoolId);
    QList<QJsonObject> all = co_await SeftaDocumentStore::where(QStringLiteral("sections"), equals);
    QList<QJsonObject> out;
    // The current section is left out, because moving a student there would change nothing.
    for (const QJsonObject &s : std::as_const(all))
        if (idOf(s) != m_sectionId)
            out << s;
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const bool an = a.value(QLatin1String("isNoSection")) == QJsonValue(true);
        const bool bn = b.value(QLatin1String("isNoSection")) == QJsonValue(true);
        // When exactly one of the two carries the "isNoSection" flag, that one comes first
        // whatever its name is; otherwise the names decide.
        if (an != bn)
            return an;
        return compareNames(text(a, "name"), text(b, "name")) < 0;
    });
    co_return out;
}

// Shared last step of both moves. The done text is shown only if the service call did not throw;
// otherwise the error takes its place.
QCoro::Task<> ManagerStudentsManagePage::moveTo(QStringList ids, QJsonObject destination, QString done)
{
    QPointer<ManagerStudentsManagePage> self(this);
    QString error;
    try {
        co_await StudentRegisterService::moveStudents(ids, idOf(destination), destination);
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (self)
        StudentPageParts::message(self, error.isEmpty() ? done : QStringLiteral("تعذر نقل الطلاب: ") + error);
}

// Loads the destinations and tells the user when loading fails or there are none. An empty result
// therefore means that the message has been shown or the page is gone, and callers simply stop.
QCoro::Task<QList<QJsonObject>> ManagerStudentsManagePage::destinationsOrSay()
{
    QPointer<ManagerStudentsManagePage> self(this);
    QList<QJsonObject> destinations;
    QString error;
    try {
        destinations = co_await loadDestinations();
    } catch (...) {
        error = StudentPageParts::errorText(std::current_exception());
    }
    if (!self)
        co_return QList<QJsonObject>{};
    if (!error.isEmpty())
        StudentPageParts::message(this, QStringLiteral("تعذر نقل الطلاب: ") + error);
    else if (destinations.isEmpty())
        StudentPageParts::message(this, QStringLiteral("لا توجد شعبة أخرى داخل هذا الصف"));
    co_return destinations;
}

QCoro::Task<> ManagerStudentsManagePage::moveOne(QJsonObject student)
{
    QPointer<ManagerStudentsManagePage> self(this);
    const QList<QJsonObject> destinations = co_await destinationsOrSay();
    if (!self || destinations.isEmpty())
        co_return;
    // The empty list suppresses the tick rows, so the choice returns no ids and the single id is
    // taken from student below.
    const QList<QJsonObject> noTicks;
    const std::optional<MoveChoice> choice =
        co_await chooseMove(this, QStringLiteral("نقل الطالب"), destinations, noTicks, QStringLiteral("نقل"));
    if (!choice || !self)
        co_return;
    const QStringList ids{idOf(student)};
    co_await moveTo(ids, choice->destination, QStringLiteral("تم نقل الطالب بنجاح"));
}

QCoro::Task<> ManagerStudentsManagePage::moveMany()
{
    QPointer<ManagerStudentsManagePage> self(this);
    // Copied before the first co_await, so the dialog offers the students that were on screen at
    // the click even if the stream delivers new rows in the meantime.
    const QList<QJsonObject> shown = m_students;
    const QList<QJsonObject> destinations = co_await destinationsOrSay();
    if (!self || destinations.isEmpty())
        co_return;
    const std::optional<MoveChoice> choice =
        co_await chooseMove(this, QStringLiteral("نقل الطلاب"), destinations, shown, QStringLiteral("نقل المحددين"));
    // The ids are also empty when the copied list had no students, since the dialog then has no
    // tick rows and can be confirmed with a destination alone.
    if (!choice || !self || choice->ids.isEmpty())
        co_return;
    // The count is that of the ticked students: three ticks out of twenty rows put 3 in the
    // message.
    const QString done = QStringLiteral("تم نقل ") + QString::number(choice->ids.size()) + QStringLiteral(" طالب بنجاح");
    co_await moveTo(choice->ids, choice->destination, done);
}

QCoro::Task<> ManagerStudentsManagePage::importList()
{
    // The import gets the section object and its id, so the page needs no handling of its own for
    // the result; new students arrive through the stream.
    co_await StudentImportFlow::importStudents(this, m_section, m_sectionId);
}

#include "moc_manager_students_manage_page.cpp"
