/*
 * Shows one school's teachers from a live stream and runs the manager's actions on them: creating,
 * importing, transferring a subject, removing from the school and restoring. Each delivery
 * replaces m_documents and m_cards, and render() draws the cards that match the search text. The
 * history below is fetched, not streamed: it is read after the first delivery and again after a
 * transfer, a removal or a restore. The actions are coroutines that leave the card list to the
 * stream and check a QPointer after a wait before touching the page again.
 */
#include "pages/teachers/manager_teachers_page.h"

#include "style/sefta_look.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "pages/teachers/link_teacher_assignment_page.h"
#include "pages/teachers/teacher_dialogs.h"
#include "services/backend/backend_errors.h"
#include "services/teachers/teacher_accounts_service.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_icon_badge.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include "widgets/common/sefta_layout_kit.h"
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Creates the label without a parent; the layout it is added to gives it one. Qt mirrors left and
// right alignment in right-to-left widgets, and AlignAbsolute switches that mirroring off.
QLabel *wrapped(const QString &text, int size = SeftaTextSize::text, QFont::Weight weight = QFont::Normal)
{
    QLabel *l = seftaTextLabel(text, nullptr, size, weight);
    // Physical right, so a line of Latin letters (an e-mail) starts where the Arabic lines start.
    l->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    return l;
}

// Rounded counter label in the primary container colours. The page keeps pointers to the two it
// creates, and render() changes their text.
QLabel *pill(const QString &text)
{
    auto *l = wrapped(text, SeftaTextSize::small, QFont::Bold);
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    SeftaLook::set(l, SeftaBox().ground(scheme.primaryContainer).ink(scheme.onPrimaryContainer)
            .radius(SeftaRadius::chip).padding(3, 10));
    // With Maximum the size hint is the upper limit, so the coloured ground ends with the text
    // instead of stretching across the row.
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return l;
}

// Same shape of label as pill(), but smaller and coloured by a status, so its ground and ink come
// as a matching pair from the theme.
QLabel *badge(const QString &text, SeftaStatus status)
{
    auto *l = wrapped(text, SeftaTextSize::caption, QFont::Bold);
    const SeftaStatusColors c = SeftaTheme::status(status);
    SeftaLook::set(l, SeftaBox().ground(c.container).ink(c.onContainer).radius(SeftaRadius::small).padding(2, 8));
    l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return l;
}

// Button that takes the full width of its column. It has no parent until it is added to a layout,
// so a caller has to add it somewhere or delete it.
QPushButton *fullButton(const QString &text, const QString &variant, const QString &name)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setProperty("seftaVariant", variant);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return b;
}

// The message of a failed creation: the server's own reason for what it refuses, else the general prefix.
QString creationFailure(const std::exception &e)
{
    // The pointer form of dynamic_cast gives null for other exception types, which then take the
    // general text at the end. Code 23505, PostgreSQL's unique violation, is reported as an e-mail
    // already in use. The three codes after it pass on the server's message, or a fixed sentence
    // when that message is empty. A BackendError with a different code also ends at the general
    // text.
    if (const auto *b = dynamic_cast<const BackendError *>(&e)) {
        if (b->code() == QStringLiteral("23505"))
            return QStringLiteral("هذا البريد مستخدم مسبقاً");
        if (b->code() == QStringLiteral("22023") || b->code() == QStringLiteral("42501") || b->code() == QStringLiteral("P0002"))
            return b->message().isEmpty() ? QStringLiteral("تعذر إنشاء حساب المدرس") : b->message();
    }
    return QStringLiteral("حدث خطأ أثناء إضافة المدرس: ") + QString::fromUtf8(e.what());
}

} // namespace

// Builds the page from top to bottom and subscribes last. The handlers write to the counters, the
// card list, the state view and the history box, so these must exist even if the first rows arrive
// at once.
ManagerTeachersPage::ManagerTeachersPage(QString schoolId, QString schoolName, QWidget *parent)
    : QWidget(parent), m_schoolId(std::move(schoolId)), m_schoolName(std::move(schoolName))
{
    setObjectName(QStringLiteral("managerTeachersPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, QStringLiteral("مدرسو المدرسة"));
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();

    auto *headBox = new QWidget;
    auto *head = new QHBoxLayout(headBox);
    head->setContentsMargins(0, 0, 0, 0);
    head->addWidget(new SeftaIconBadge(SeftaIcon::Presenter, scheme.primary, 44));
    auto *headTexts = new QVBoxLayout;
    headTexts->addWidget(wrapped(QStringLiteral("مدرسو المدرسة"), SeftaTextSize::emphasis, QFont::Bold));
    headTexts->addWidget(wrapped(m_schoolName, SeftaTextSize::body));
    m_count = pill(QStringLiteral("عدد المدرسين: 0"));
    m_count->setObjectName(QStringLiteral("teacherCount"));
    auto *countRow = new QHBoxLayout;
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    headTexts->addLayout(countRow);
    head->addLayout(headTexts, 1);
    frame.column->addWidget(StudentPageParts::card(headBox));

    m_add = fullButton(QStringLiteral("إضافة مدرس"), QStringLiteral("filled"), QStringLiteral("addTeacher"));
    m_add->setIcon(SeftaIcons::icon(SeftaIcon::PersonAdd, scheme.onPrimary));
    connect(m_add, &QPushButton::clicked, this, [this] { SeftaPageTask::run(this, m_add, [this]() { return openAddTeacherDialog(); }); });
    frame.column->addWidget(m_add);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("بحث باسم المدرس"));
    m_search->setClearButtonEnabled(true);
    // Typing only redraws from the cards already held; it sends no request.
    connect(m_search, &QLineEdit::textChanged, this, [this] { render(); });
    frame.column->addWidget(m_search);

    auto *listHead = new QHBoxLayout;
    listHead->addWidget(new SeftaIconBadge(SeftaIcon::People, scheme.primary, 30));
    listHead->addWidget(wrapped(QStringLiteral("المدرسون المرتبطون"), SeftaTextSize::field, QFont::Bold), 1);
    m_shownCount = pill(QStringLiteral("0"));
    m_shownCount->setObjectName(QStringLiteral("shownCount"));
    listHead->addWidget(m_shownCount);
    frame.column->addLayout(listHead);

    auto *cards = new QWidget;
    m_list = new QVBoxLayout(cards);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(10);
    // The widget holding the card layout becomes the state view's content, so the loading, error
    // and empty messages share one place with the cards.
    m_state = new SeftaStateView(cards, this);
    m_state->setObjectName(QStringLiteral("state"));
    m_state->showLoading();
    frame.column->addWidget(m_state);

    m_historyBox = new QWidget;
    m_historyBox->setObjectName(QStringLiteral("history"));
    auto *historyLayout = new QVBoxLayout(m_historyBox);
    historyLayout->setContentsMargins(0, 8, 0, 0);
    historyLayout->addWidget(wrapped(QStringLiteral("سجل الصلاحيات والمدرسين السابقين"), SeftaTextSize::field, QFont::Bold));
    m_historyList = new QVBoxLayout;
    m_historyList->setSpacing(8);
    historyLayout->addLayout(m_historyList);
    // Stays hidden, heading included, until renderHistory() has at least one item to show.
    m_historyBox->hide();
    frame.column->addWidget(m_historyBox);
    frame.column->addStretch(1);

    m_sub = TeacherAccountsService::watchTeachers().listen(
        this,
        [this](const QList<QJsonObject> &docs) {
            // Read before m_hasResult is set below, otherwise no delivery would count as the
            // first. The first one fetches the history, because its items are judged against the
            // live documents stored here. Later ones only judge the fetched records again, without
            // another request.
            const bool first = !m_hasResult;
            m_documents = docs;
            m_cards = TeacherCards::build(docs, m_schoolId, m_schoolName);
            m_hasResult = true;
            // Clears an earlier stream error, so the list comes back with the next good delivery.
            m_error.clear();
            render();
            if (first)
                SeftaPageTask::run(this, nullptr, [this]() { return reloadHistory(); });
            else
                renderHistory();
        },
        [this](const std::exception_ptr &e) {
            // The cards and m_hasResult are left untouched. If the error comes before any
            // delivery, m_hasResult is still false, so the first good delivery still fetches the
            // history.
            m_error = seftaErrorMessage(e);
            render();
        });
}

// Applies the current search text on each call, so the result can differ between two calls as the
// user types.
QList<TeacherCard> ManagerTeachersPage::shownCards() const
{
    return TeacherCards::search(m_cards, m_search->text());
}

QString ManagerTeachersPage::stateText() const
{
    return m_state->message();
}

// Clears the cards, then shows the first state that applies: error, loading, empty or cards. The
// error is tested first, so it also covers cards from an earlier delivery; the two counters then
// keep their last values.
void ManagerTeachersPage::render()
{
    seftaClearLayout(m_list);
    if (!m_error.isEmpty()) {
        m_state->showError(QStringLiteral("حدث خطأ:\n") + m_error);
        return;
    }
    if (!m_hasResult) {
        m_state->showLoading();
        return;
    }
    const QList<TeacherCard> shown = shownCards();
    // The upper counter gives all teachers of the school, the lower one only those matching the
    // search: with 12 teachers and 3 matches they read 12 and 3.
    m_count->setText(QStringLiteral("عدد المدرسين: ") + QString::number(m_cards.size()));
    m_shownCount->setText(QString::number(shown.size()));
    if (shown.isEmpty()) {
        // A search made only of spaces is trimmed to nothing, so it gets the text for a school
        // without teachers and not the one for a name that was not found.
        m_state->showEmpty(m_search->text().trimmed().isEmpty()
                               ? QStringLiteral("لا يوجد مدرسون مرتبطون بهذه المدرسة حالياً.\nاربط المدرس بالمدرسة من إدارة المستخدمين.")
                               : QStringLiteral("لا يوجد مدرس بهذا الاسم"));
        return;
    }
    m_state->showContent();
    // The number is the position in the shown list, starting at 1. It is not tied to the teacher:
    // someone numbered 5 becomes 1 when the search leaves only that person.
    for (int i = 0; i < shown.size(); ++i)
        m_list->addWidget(makeCard(shown.at(i), i + 1));
}

// Builds one card with its details and actions. The reference points into a list local to
// render(), which is gone by the time a button is clicked, so each click handler captures its own
// copy of the card. That copy shows the teacher as of this drawing; the next delivery builds new
// cards with new copies.
QWidget *ManagerTeachersPage::makeCard(const TeacherCard &card, int number)
{
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    auto *box = new QWidget;
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    auto *avatar = new QLabel(QString::number(number));
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setFixedSize(46, 46);
    avatar->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    SeftaLook::set(avatar, SeftaBox().ground(scheme.primaryContainer).ink(scheme.onPrimaryContainer)
            .radius(SeftaRadius::round(46)));
    top->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *name = wrapped(card.name, SeftaTextSize::title, QFont::Bold);
    name->setObjectName(QStringLiteral("teacherName"));
    texts->addWidget(name);
    if (!card.email.isEmpty())
        texts->addWidget(wrapped(card.email, SeftaTextSize::body));
    if (!card.username.isEmpty())
        texts->addWidget(wrapped(QStringLiteral("اسم المستخدم: ") + card.username, SeftaTextSize::body));
    auto *login = new QPushButton(SeftaIcons::icon(SeftaIcon::Password, scheme.primary), QStringLiteral("بيانات الدخول"));
    login->setObjectName(QStringLiteral("showLogin"));
    login->setProperty("seftaVariant", QStringLiteral("text"));
    login->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(login, &QPushButton::clicked, this, [this, card] { showTeacherLogin(card); });
    texts->addWidget(login);
    texts->addWidget(wrapped(QStringLiteral("المدارس: ") + card.schoolNames.join(QStringLiteral("، ")), SeftaTextSize::body));
    if (!card.subjects.isEmpty()) {
        auto *subjects = wrapped(QStringLiteral("المواد: ") + card.subjects.join(QStringLiteral("، ")), SeftaTextSize::body);
        subjects->setObjectName(QStringLiteral("subjects"));
        texts->addWidget(subjects);
    }
    auto *badges = new QHBoxLayout;
    badges->addWidget(badge(QStringLiteral("مدرس"), SeftaStatus::Info));
    badges->addWidget(badge(QStringLiteral("نشط"), SeftaStatus::Success));
    badges->addStretch(1);
    texts->addLayout(badges);
    top->addLayout(texts, 1);
    v->addLayout(top);

    QPushButton *link = fullButton(QStringLiteral("إدارة ارتباط المدرس"), QStringLiteral("filled"), QStringLiteral("manageLinks"));
    connect(link, &QPushButton::clicked, this, [this, card] { openLinking(card); });
    QPushButton *transfer = fullButton(QStringLiteral("نقل مادة إلى مدرس آخر"), QStringLiteral("outlined"), QStringLiteral("transfer"));
    // replaceOrUnlinkTeacher() takes the card by value, which puts a copy in the coroutine. This
    // matters because a delivery during one of its waits redraws the list and destroys this button
    // together with the copy held by its handler. Errors thrown by the action are shown after the
    // prefix given here.
    connect(transfer, &QPushButton::clicked, this, [this, card, transfer] {
        SeftaPageTask::run(this, transfer, [this, card]() { return replaceOrUnlinkTeacher(card); }, QStringLiteral("تعذر تنفيذ العملية: "));
    });
    QPushButton *archive = fullButton(QStringLiteral("حذف المدرس من هذه المدرسة"), QStringLiteral("text"), QStringLiteral("archive"));
    archive->setIcon(SeftaIcons::icon(SeftaIcon::Delete, SeftaTheme::danger()));
    SeftaLook::set(archive, SeftaBox().ink(SeftaTheme::danger()));
    // Works like the transfer button, and archiveTeacher() takes its card by value for the same
    // reason.
    connect(archive, &QPushButton::clicked, this, [this, card, archive] {
        SeftaPageTask::run(this, archive, [this, card]() { return archiveTeacher(card); }, QStringLiteral("تعذر حذف المدرس من المدرسة: "));
    });
    for (QPushButton *b : {link, transfer, archive})
        v->addWidget(b);
    QWidget *c = StudentPageParts::card(box);
    c->setObjectName(QStringLiteral("teacherCard"));
    // Ties the widget to its record, which the object name, the same on all cards, and the
    // changing number cannot do.
    c->setProperty("teacherId", card.documentId);
    return c;
}

// Fetches the school's records, then builds the items against the live documents as they stand
// after the wait, not as they were when the request was sent. An error is not caught here and
// reaches the caller's page task, leaving the previous history on screen.
QCoro::Task<> ManagerTeachersPage::reloadHistory()
{
    QPointer<ManagerTeachersPage> self(this);
    const QList<QJsonObject> records = co_await TeacherAccountsService::history(m_schoolId);
    if (!self)
        co_return;
    m_history = TeacherHistoryItem::build(records, TeacherCards::liveIdentities(m_documents));
    renderHistory();
}

void ManagerTeachersPage::renderHistory()
{
    // The restore buttons follow the live accounts.
    QList<QJsonObject> records;
    // Goes back from the items to their raw records so that they can be built again with the
    // current accounts. This lets a new delivery change what an item offers without fetching the
    // history again. The records are collected in full before m_history is replaced.
    for (const TeacherHistoryItem &i : m_history)
        records << i.data;
    m_history = TeacherHistoryItem::build(records, TeacherCards::liveIdentities(m_documents));
    seftaClearLayout(m_historyList);
    // The box contains the heading too, so an empty history leaves no lone title on the page.
    m_historyBox->setVisible(!m_history.isEmpty());
    const SeftaColorScheme scheme = SeftaTheme::colorScheme();
    for (const TeacherHistoryItem &item : m_history) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        // Archive records get the muted outline colour and the school-off icon; other records get
        // the primary colour and the switch-account icon.
        row->addWidget(new SeftaIconBadge(item.archive ? SeftaIcon::SchoolOff : SeftaIcon::SwitchAccount,
                                          item.archive ? scheme.outline : scheme.primary, 34), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        auto *title = wrapped(item.title, SeftaTextSize::text, QFont::Bold);
        if (item.struck) {
            // QWidget::font() returns a const reference, so the font is copied, changed and set
            // back; size and weight carry over.
            QFont f = title->font();
            f.setStrikeOut(true);
            title->setFont(f);
        }
        texts->addWidget(title);
        texts->addWidget(wrapped(item.subtitle, SeftaTextSize::small));
        row->addLayout(texts, 1);
        if (item.restorable) {
            auto *restore = new QToolButton;
            restore->setObjectName(QStringLiteral("restore"));
            restore->setIcon(SeftaIcons::icon(SeftaIcon::Restart, scheme.primary));
            restore->setToolTip(QStringLiteral("استعادة المدرس"));
            // The id is copied because item refers to an element of m_history, and that list is
            // replaced at the next redraw while the handler may still exist.
            const QString id = item.id;
            connect(restore, &QToolButton::clicked, this, [this, id, restore] {
                SeftaPageTask::run(this, restore, [this, id]() { return restoreArchivedTeacher(id); }, QStringLiteral("تعذر استعادة المدرس: "));
            });
            row->addWidget(restore, 0, Qt::AlignTop);
        }
        QWidget *c = StudentPageParts::card(box);
        c->setObjectName(QStringLiteral("historyCard"));
        m_historyList->addWidget(c);
    }
}

// Asks which way to add a teacher and continues with the matching coroutine. Errors the two do not
// catch themselves travel up through here to the page task started by the add button. Cancelling
// gives no choice and ends quietly.
QCoro::Task<> ManagerTeachersPage::openAddTeacherDialog()
{
    QPointer<ManagerTeachersPage> self(this);
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("إضافة مدرس");
    spec.objectName = QStringLiteral("addTeacherChooser");
    spec.choices = {SeftaChoice{QStringLiteral("إضافة مدرس جديد"), SeftaIcon::PersonAdd},
                    SeftaChoice{QStringLiteral("إضافة مدرس من مدارسنا الأخرى"), SeftaIcon::School}};
    const std::optional<int> choice = co_await SeftaChoiceDialog::ask(this, spec);
    if (!self || !choice)
        co_return;
    // The answer is the position in spec.choices: 0 creates a new teacher, 1 imports one.
    // Reordering the choices above means changing this test as well.
    if (*choice == 1)
        co_await addTeacherFromInvestorSchools();
    else
        co_await createNewTeacher();
}

// Repeats dialog and request until the account exists, the user cancels or the page is gone. The
// typed form and the last failure live outside the loop, which is how they reach the next dialog;
// on the first pass both are empty.
QCoro::Task<> ManagerTeachersPage::createNewTeacher()
{
    QPointer<ManagerTeachersPage> self(this);
    // A failed save opens the dialog again with what was typed and the reason, until it succeeds or is cancelled.
    NewTeacherForm typed;
    QString failure;
    while (true) {
        const std::optional<NewTeacherForm> form = co_await TeacherDialogs::askNewTeacher(this, m_schoolName, typed, failure);
        if (!self || !form)
            co_return;
        // A problem found here ends the method with a message and does not reopen the dialog; only
        // a failed request goes round the loop again. The form is checked before anything is sent.
        if (TeacherAccountsService::formProblem(form->fullName, form->email, form->password)) {
            SeftaMessageBar::show(this, QStringLiteral("تحقق من الاسم والبريد وكلمة المرور"));
            co_return;
        }
        // Stored before the request, so a failure brings the dialog back with these values and not
        // with those of an earlier attempt.
        typed = *form;
        try {
            const CreatedTeacher created =
                co_await TeacherAccountsService::createTeacher(m_schoolId, form->fullName, form->email, form->password);
            if (self)
                SeftaMessageBar::show(this, QStringLiteral("تم إنشاء حساب المدرس ") + created.fullName + QStringLiteral(" وربطه بالمدرسة"));
            // Leaves the loop even if the page has gone, since the account has been created and
            // another pass would ask for it again. Only the message depends on the page.
            co_return;
        } catch (const std::exception &e) {
            // C++ does not allow co_await inside a catch handler, so the handler just records the
            // reason and the next dialog is opened by the loop. Exceptions not derived from
            // std::exception are not caught and leave the method.
            failure = creationFailure(e);
        }
        if (!self)
            co_return;
        SeftaMessageBar::show(this, failure);
    }
}

// Gets the teachers available from other schools, lets the manager pick one and links that teacher
// to this school. No subjects or sections are assigned here; the closing message says that this
// comes afterwards. A failure to fetch the candidates is reported here, while one in the import
// itself goes to the page task.
QCoro::Task<> ManagerTeachersPage::addTeacherFromInvestorSchools()
{
    QPointer<ManagerTeachersPage> self(this);
    TeacherImportCandidates candidates;
    try {
        candidates = co_await TeacherAccountsService::importCandidates(m_schoolId);
    } catch (const std::exception &e) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحديد المدارس المتاحة: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self)
        co_return;
    // The three checks run from the widest reason to the narrowest: no connection to other
    // schools, no school to import from, no teacher in those schools. A school without connections
    // would probably fail the later checks too, so a different order could give a less exact
    // reason.
    if (candidates.mode == QStringLiteral("none")) {
        SeftaMessageBar::show(this, QStringLiteral("هذه المدرسة غير مرتبطة بمدارس أخرى ولا بمستثمر رئيسي"));
        co_return;
    }
    if (candidates.sourceSchools == 0) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد مدارس أخرى متاحة للاستيراد"));
        co_return;
    }
    if (candidates.teachers.isEmpty()) {
        SeftaMessageBar::show(this, candidates.mode == QStringLiteral("linked") ? QStringLiteral("لا يوجد مدرسون متاحون في المدارس المرتبطة الأخرى")
                                                                               : QStringLiteral("لا يوجد مدرسون متاحون في مدارس المستثمر الأخرى"));
        co_return;
    }
    SeftaChoiceDialogSpec spec;
    spec.title = QStringLiteral("اختر المدرس");
    spec.objectName = QStringLiteral("importChooser");
    for (const QJsonObject &t : candidates.teachers) {
        const QJsonValue full = t.value(QStringLiteral("fullName")), plain = t.value(QStringLiteral("name"));
        // Takes fullName if the field is present and not null, else name under the same test, else
        // a generic word. An empty string counts as present. A teacher "A" with schools "S1" and
        // "S2" is listed as the name, a dash and the two schools joined by an Arabic comma.
        QString label = !full.isNull() && !full.isUndefined() ? json::text(full) : !plain.isNull() && !plain.isUndefined() ? json::text(plain) : QStringLiteral("مدرس");
        const QStringList schools = TeacherCards::readStringList(t.value(QStringLiteral("schoolNames")));
        if (!schools.isEmpty())
            label += QStringLiteral(" — ") + schools.join(QStringLiteral("، "));
        spec.choices << SeftaChoice{label, SeftaIcon::Person};
    }
    const std::optional<int> chosen = co_await SeftaChoiceDialog::ask(this, spec);
    // Choices were added in the order of candidates.teachers, so the answer is an index into that
    // list. The range is checked before at() is used, because at() requires a valid index.
    if (!self || !chosen || *chosen < 0 || *chosen >= candidates.teachers.size())
        co_return;
    const QString teacherId = json::text(candidates.teachers.at(*chosen).value(QStringLiteral("id")));
    co_await TeacherAccountsService::importTeacher(m_schoolId, teacherId);
    if (self)
        SeftaMessageBar::show(this, QStringLiteral("تم ربط المدرس بالمدرسة؛ يمكنك الآن تعيين مواده وشعبه"));
}

void ManagerTeachersPage::showTeacherLogin(const TeacherCard &card)
{
    TeacherDialogs::openLogin(this, card);
}

// The page is created without a parent and passed to the navigator. When no navigator is found
// nothing would own the page, so it is scheduled for deletion instead. Passing the school locks
// the page to it, so the manager cannot link the teacher elsewhere.
void ManagerTeachersPage::openLinking(const TeacherCard &card)
{
    SeftaAppNavigator *nav = SeftaAppNavigator::of(this);
    auto *page = new LinkTeacherAssignmentPage(card.documentId, card.data, m_schoolId, m_schoolName);
    if (nav)
        nav->push(page);
    else
        page->deleteLater();
}

// Moves one of the teacher's entries in this school to another teacher. Although the name also
// speaks of unlinking, a transfer is the only change made here. Cancelling the dialog leaves
// everything as it was.
QCoro::Task<> ManagerTeachersPage::replaceOrUnlinkTeacher(TeacherCard card)
{
    QPointer<ManagerTeachersPage> self(this);
    const QList<QJsonObject> entries = card.schoolEntries(m_schoolId);
    QList<TeacherCard> candidates;
    // A replacement must be someone else, active and not marked deleted; a record without the
    // _deleted field counts as not deleted.
    for (const TeacherCard &c : shownCards())
        if (c.documentId != card.documentId && c.active && !c.data.value(QStringLiteral("_deleted")).toBool(false))
            candidates << c;
    // Both lists must have something to offer before the dialog opens. If both are empty, the
    // message about missing subjects is shown, since finding a replacement would not help then.
    if (entries.isEmpty() || candidates.isEmpty()) {
        SeftaMessageBar::show(this, entries.isEmpty() ? QStringLiteral("لا توجد مادة مرتبطة بهذا المدرس في المدرسة")
                                                      : QStringLiteral("أنشئ أو اربط مدرساً بديلاً أولاً"));
        co_return;
    }
    const std::optional<TeacherTransferChoice> choice = co_await TeacherDialogs::askTransfer(this, card, entries, candidates);
    if (!self || !choice)
        co_return;
    // The argument order sets the direction: first the teacher who gives the entry up, then the
    // one who receives it.
    co_await TeacherAccountsService::transfer(m_schoolId, card.documentId, choice->newTeacherId, choice->entry);
    if (!self)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم نقل المادة إلى المدرس الجديد مع جميع السجلات السابقة"));
    // The stream brings teacher documents, not history records, so the history has to be fetched
    // again for the transfer to appear there.
    co_await reloadHistory();
}

// Ends the teacher's link to this school after a confirmation. The account and the earlier records
// remain, as the dialog tells the manager, and the history can offer the teacher for restoring.
QCoro::Task<> ManagerTeachersPage::archiveTeacher(TeacherCard card)
{
    QPointer<ManagerTeachersPage> self(this);
    // A teacher with even one entry left in this school is turned away before the dialog; the
    // entries have to be transferred first. The test uses the card as it was drawn, and the server
    // makes its own check later.
    if (!card.schoolEntries(m_schoolId).isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("انقل جميع مواد المدرس إلى بديل قبل حذفه"));
        co_return;
    }
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("إلغاء ارتباط ") + card.name;
    spec.message = QStringLiteral("سيُلغى ارتباط المدرس بهذه المدرسة فقط، وتبقى جميع سجلاته السابقة وحسابه محفوظة وفعّالة.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("إلغاء الارتباط وحفظ السجل");
    spec.destructive = true;
    spec.objectName = QStringLiteral("archiveConfirm");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    // The dialog can outlast the page, so a confirmation counts only while the page still exists.
    if (!self || !yes)
        co_return;
    // The server refuses as well while another record of the same person still teaches here.
    co_await TeacherAccountsService::archive(m_schoolId, card.documentId);
    if (!self)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم إلغاء ارتباط المدرس بهذه المدرسة وحفظه في السجل"));
    co_await reloadHistory();
}

// The id is that of the history record, not of the teacher's document, and is passed by value so
// that it survives the redraws during the waits. Subjects are not linked again here; the message
// asks the manager to do so where needed. The history is then fetched again, as the stream does
// not carry it.
QCoro::Task<> ManagerTeachersPage::restoreArchivedTeacher(QString recordId)
{
    QPointer<ManagerTeachersPage> self(this);
    co_await TeacherAccountsService::restore(m_schoolId, recordId);
    if (!self)
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تمت استعادة المدرس؛ اربط مواده عند الحاجة"));
    co_await reloadHistory();
}

#include "moc_manager_teachers_page.cpp"
