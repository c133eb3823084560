/*
 * Lists the exam committee accounts as cards and lets an administrator create one, switch it on or
 * off, show or hide it for teachers and change its linked schools. A subscription delivers the
 * rows, showCommittees sorts and keeps them, and the cards are built from that kept list. The
 * actions are coroutines that write through ExamCommitteeService and leave the kept list alone;
 * new state arrives through the subscription. Both dialogs share one list of chosen school ids
 * with the chooser inside them and return it in their result. A coroutine checks that the page
 * still exists after a wait before using it.
 */
#include "pages/committee/exam_committee_admin_page.h"

#include "style/sefta_look.h"
#include "style/sefta_text_sizes.h"
#include "style/sefta_tones.h"
#include "style/sefta_theme.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/committee/exam_committee_service.h"
#include "services/schools/linked_schools_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_chip_flow.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Accounts and schools both carry their document id under this key, so documentIdOf serves the
// two.
const QString kDocumentId = QStringLiteral("_documentId");

QString documentIdOf(const QJsonObject &account)
{
    return json::text(account.value(kDocumentId));
}

using Reload = std::function<QCoro::Task<QList<QJsonObject>>()>;

// Reads the schools again for an open dialog; a failure is said in the dialog's status line.
QCoro::Task<> reloadInto(QPointer<CommitteeSchoolChooser> chooser, Reload reload, QPointer<QPushButton> button,
                         QPointer<QLabel> status, std::function<void()> after)
{
    // Disabled for the length of the read, so a second refresh can't be started from it while one
    // runs.
    if (button)
        button->setEnabled(false);
    QList<QJsonObject> schools;
    // The error text is carried out of the handler, so the button is enabled again on success and
    // failure alike.
    QString failure;
    try {
        schools = co_await reload();
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (button)
        button->setEnabled(true);
    // The dialog may have closed during the wait; the guarded pointer is null then and there is
    // nothing left to fill.
    if (!chooser)
        co_return;
    // A failed read leaves the chips and the chosen ids as they were, and the callback isn't
    // called.
    if (!failure.isEmpty()) {
        if (status) {
            status->setText(ExamCommitteeAdminPage::schoolsFailed + failure);
            status->show();
        }
        co_return;
    }
    // The new schools are set before the callback runs, because a callback such as dropUnlisted
    // reads them from the chooser.
    chooser->setSchools(schools);
    if (after)
        after();
}

QLabel *dialogNote(SeftaDialogCard *card, const QString &text)
{
    QLabel *note = card->addText(text);
    SeftaLook::set(note, SeftaBox().ground(SeftaTone::blue46a8).ink(SeftaTone::blue27).radius(SeftaRadius::chip)
            .padding(8));
    return note;
}

// A line of the dialog's body whose text the dialog sets later (the card's own paragraphs need a text at once).
QLabel *bodyLine(SeftaDialogCard *card, const QString &name)
{
    auto *line = new QLabel;
    line->setObjectName(name);
    line->setWordWrap(true);
    // Plain text, so a character such as < in an error message is shown and not read as markup.
    line->setTextFormat(Qt::PlainText);
    card->body()->addWidget(line);
    return line;
}

QLabel *statusLine(SeftaDialogCard *card, const QString &name)
{
    QLabel *line = bodyLine(card, name);
    line->setObjectName(name);
    SeftaLook::set(line, SeftaBox().ink(SeftaTone::red40v3));
    // Hidden until there is something to say, so whoever sets the text must call show() as well.
    line->hide();
    return line;
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------------

CommitteeSchoolChooser::CommitteeSchoolChooser(std::shared_ptr<QStringList> chosen, QWidget *parent)
    : QWidget(parent), m_chosen(std::move(chosen))
{
    // The list of chosen ids is shared with the dialog that made it; the chips edit it in place,
    // so both see one selection. The layout stays empty until setSchools is called.
    setObjectName(QStringLiteral("committeeSchoolChooser"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
}

// A school with at least two linked names is shown with its group: X linked with X and Y reads "X
// • مجموعة: X، Y", while one linked name or none leaves the plain name.
QString CommitteeSchoolChooser::chipLabel(const QJsonObject &school)
{
    QString label = LinkedSchoolsService::schoolNameFromData(school);
    const QStringList group = LinkedSchoolsService::stringList(school.value(QStringLiteral("linkedSchoolNames")));
    if (group.size() >= 2)
        label += QStringLiteral(" • مجموعة: ") + group.join(QStringLiteral("، "));
    return label;
}

// Rebuilds the whole body for the given schools and checks the chips whose ids are in the shared
// list. The list itself isn't changed, so the id of a school that isn't given stays chosen without
// having a chip.
void CommitteeSchoolChooser::setSchools(const QList<QJsonObject> &schools)
{
    m_schools = schools;
    // The chips sit inside the old body and die with it, so their pointers are dropped first.
    m_chips.clear();
    delete m_body;
    m_body = nullptr;
    // With no schools a note takes the place of the chips. It is kept as the body too, so the next
    // call deletes it the same way.
    if (schools.isEmpty()) {
        auto *note = new QLabel(noSchools, this);
        note->setObjectName(QStringLiteral("noSchoolsNote"));
        note->setWordWrap(true);
        SeftaLook::set(note, SeftaBox().border(SeftaTone::slate85).radius(SeftaRadius::chip).padding(10)
                .ink(SeftaTone::slate36));
        m_body = note;
        m_layout->addWidget(note);
        return;
    }
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("schoolChips"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SeftaLook::set(scroll, SeftaSheet()
        .rule(QStringLiteral("QScrollArea"), SeftaBox().border(SeftaTone::slate85).radius(SeftaRadius::chip)
            .ground(SeftaTone::white)));
    auto *flow = new SeftaChipFlow;
    flow->setContentsMargins(8, 8, 8, 8);
    for (const QJsonObject &school : schools) {
        const QString id = documentIdOf(school);
        auto *chip = new QPushButton(chipLabel(school));
        chip->setProperty("fullText", chip->text());
        chip->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        chip->setToolTip(chip->text());
        chip->setObjectName(QStringLiteral("school_") + id);
        chip->setProperty("schoolId", id);
        chip->setCheckable(true);
        // Checked before toggled is connected, so restoring a selection neither edits the list nor
        // emits changed.
        chip->setChecked(m_chosen->contains(id));
        SeftaLook::set(chip, SeftaSheet()
            .rule(QStringLiteral("QPushButton"), SeftaBox().border(SeftaTone::slate85).radius(SeftaRadius::tile)
                .padding(6, 12).minHeight(24).ground(SeftaTone::grey98v5).ink(SeftaTone::slate16v2))
            .rule(QStringLiteral("QPushButton:checked"), SeftaBox().ground(SeftaTone::green96)
                .borderColour(SeftaTone::green59).ink(SeftaTone::green31).bold()));
        connect(chip, &QPushButton::toggled, this, [this, id](bool on) {
            // An id is added once only, while switching off removes every copy of it, so a
            // duplicate in a stored list can't keep a school chosen.
            if (on && !m_chosen->contains(id))
                m_chosen->append(id);
            else if (!on)
                m_chosen->removeAll(id);
            // Emitted after the list is updated, since the listeners read the number of ids from
            // it.
            emit changed();
        });
        flow->add(chip);
        m_chips << chip;
    }
    // The scroll area takes ownership of the flow, and with it of the chips.
    scroll->setWidget(flow);
    scroll->setMaximumHeight(330);
    // Few chips get a low box and many a scrolling one: a flow 50 high at width 300 gives a
    // minimum of 54, one 200 high gives 120, and the area doesn't grow past 330.
    scroll->setMinimumHeight(std::min(120, flow->heightForWidth(300) + 4));
    m_body = scroll;
    m_layout->addWidget(scroll);
}

// ---------------------------------------------------------------------------------------------------------------------

ExamCommitteeAdminPage::ExamCommitteeAdminPage(QWidget *parent) : ExamCommitteeAdminPage(Sources{}, parent) {}

ExamCommitteeAdminPage::ExamCommitteeAdminPage(Sources sources, QWidget *parent) : QWidget(parent), m_sources(std::move(sources))
{
    // The caller may supply the two reads; one left empty falls back to the service. The writes
    // aren't covered by this, as they call ExamCommitteeService directly.
    if (!m_sources.accounts)
        m_sources.accounts = [] { return ExamCommitteeService::committeeAccounts(); };
    if (!m_sources.schools)
        m_sources.schools = [] { return ExamCommitteeService::loadAllSchools(); };
    setObjectName(QStringLiteral("ExamCommitteeAdminPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    auto *top = new QHBoxLayout;
    top->setContentsMargins(16, 12, 16, 0);
    top->addStretch(1);
    m_add = new QPushButton(QStringLiteral("إضافة لجنة"), this);
    m_add->setObjectName(QStringLiteral("addCommittee"));
    m_add->setProperty("seftaVariant", QStringLiteral("filled"));
    m_add->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Add, 18, QColor::fromRgba(SeftaTone::white))));
    connect(m_add, &QPushButton::clicked, this, [this] { addCommittee(); });
    top->addWidget(m_add);
    frame.column->addLayout(top);
    m_state = new SeftaCardList(this);
    frame.column->addWidget(m_state, 1);
    m_state->setRetry([this] { follow(); });
    // Comes last because it draws its loading state on m_state at once.
    follow();
}

// Starts the subscription to the accounts, at construction and again on retry. Each delivery
// redraws the list through showCommittees, and an error puts a message in its place.
void ExamCommitteeAdminPage::follow()
{
    m_state->showLoading();
    // The earlier subscription is ended before a new one starts, so a retry doesn't leave two of
    // them feeding the list.
    m_stream.cancel();
    // An error can come in two ways: thrown while the stream is obtained or started, or reported
    // later to the second callback. Both end in the same message.
    try {
        m_stream = m_sources.accounts().listen(
            this, [this](const QList<QJsonObject> &rows) { showCommittees(rows); },
            [this](const std::exception_ptr &e) { m_state->showError(listFailed + seftaErrorMessage(e)); });
    } catch (...) {
        m_state->showError(listFailed + seftaErrorMessage(std::current_exception()));
    }
}

// Covers the creation of an account only: while it is on, addCommittee returns at once and its
// button is disabled.
void ExamCommitteeAdminPage::setSaving(bool saving)
{
    m_saving = saving;
    m_add->setEnabled(!saving);
}

// Keeps the sorted rows before drawing, since the card builder looks them up by index. After a
// failed switch it is called with the kept rows themselves, which draws the last delivered state
// again.
void ExamCommitteeAdminPage::showCommittees(const QList<QJsonObject> &accounts)
{
    m_committees = ExamCommitteeService::sortedAccounts(accounts);
    m_state->showCards(m_committees.size(), [this](qsizetype i) { return committeeCard(m_committees.at(i)); }, emptyText);
}

// Finds a card by the id that committeeCard stored on it as a property; null when no such card is
// shown.
QWidget *ExamCommitteeAdminPage::cardOf(const QString &documentId) const
{
    for (QWidget *card : m_state->cards())
        if (card->property("documentId").toString() == documentId)
            return card;
    return nullptr;
}

// Builds one card from a snapshot of the account. The click handlers hold their own copies of it,
// so they don't depend on m_committees, which a later delivery replaces.
QWidget *ExamCommitteeAdminPage::committeeCard(const QJsonObject &account)
{
    const bool active = ExamCommitteeService::isActive(account);
    const bool shown = ExamCommitteeService::isShownToTeachers(account);
    QWidget *card = AdminCards::whiteCard(m_state->cardParent(), QStringLiteral("committeeCard"));
    card->setProperty("documentId", documentIdOf(account));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setObjectName(QStringLiteral("committeeIcon"));
    icon->setFixedSize(40, 40);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Checklist, 22, QColor::fromRgba(SeftaTone::white)));
    SeftaLook::set(icon, SeftaBox().radius(SeftaRadius::round(40))
            .ground(active ? SeftaTone::green59 : SeftaTone::slate66));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *name = AdminCards::text(ExamCommitteeService::committeeName(account), SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("committeeName"));
    names->addWidget(name);
    auto *username = AdminCards::text(QStringLiteral("اسم المستخدم: ") + json::text(account.value(QStringLiteral("username"))), SeftaTextSize::body,
                                      QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    username->setObjectName(QStringLiteral("committeeUsername"));
    username->setTextInteractionFlags(Qt::TextSelectableByMouse);
    names->addWidget(username);
    top->addLayout(names, 1);
    auto *activeSwitch = new QCheckBox(QStringLiteral("فعال"), card);
    activeSwitch->setObjectName(QStringLiteral("activeSwitch"));
    activeSwitch->setChecked(active);
    // clicked answers the user's action and not setChecked, so filling in the stored state writes
    // nothing. The new check state isn't passed on, because toggleActive derives the next value
    // from the account.
    connect(activeSwitch, &QCheckBox::clicked, this, [this, account] { toggleActive(account); });
    top->addWidget(activeSwitch, 0, Qt::AlignTop);
    column->addLayout(top);

    const QStringList schoolNames = ExamCommitteeService::stringList(account.value(QStringLiteral("schoolNames")));
    auto *schools = AdminCards::text(schoolNames.isEmpty() ? QStringLiteral("المدارس المرتبطة: غير محددة")
                                                           : QStringLiteral("المدارس المرتبطة: ") + schoolNames.join(QStringLiteral("، ")),
                                     SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    schools->setObjectName(QStringLiteral("committeeSchools"));
    column->addWidget(schools);

    auto *portal = new QFrame(card);
    portal->setObjectName(QStringLiteral("teacherPortalRow"));
    // The rule names the frame's id because QLabel is itself a QFrame, and a plain QFrame rule
    // would colour the labels inside as well. The id must match the object name set above.
    SeftaLook::set(portal, shown ? SeftaSheet()
        .rule(QStringLiteral("QFrame#teacherPortalRow"), SeftaBox().ground(SeftaTone::green96)
            .radius(SeftaRadius::chip)) : SeftaSheet()
        .rule(QStringLiteral("QFrame#teacherPortalRow"), SeftaBox().ground(SeftaTone::red92)
            .radius(SeftaRadius::chip)));
    auto *portalRow = new QHBoxLayout(portal);
    portalRow->setContentsMargins(10, 6, 10, 6);
    const QColor portalColour = shown ? QColor::fromRgba(SeftaTone::green47) : QColor::fromRgba(SeftaTone::red40v3);
    auto *eye = new QLabel(portal);
    eye->setPixmap(SeftaIcons::pixmap(shown ? SeftaIcon::Visibility : SeftaIcon::VisibilityOff, 20, portalColour));
    portalRow->addWidget(eye);
    auto *portalText = AdminCards::text(shown ? QStringLiteral("اللجنة مفعلة عند المدرسين") : QStringLiteral("اللجنة متوقفة عند المدرسين"), SeftaTextSize::body,
                                        QFont::DemiBold, portalColour.name(), portal);
    portalText->setObjectName(QStringLiteral("teacherPortalText"));
    portalRow->addWidget(portalText, 1);
    auto *portalSwitch = new QCheckBox(portal);
    portalSwitch->setObjectName(QStringLiteral("teacherPortalSwitch"));
    portalSwitch->setAccessibleName(QStringLiteral("ظهور اللجنة عند المدرسين"));
    portalSwitch->setChecked(shown);
    // Whether teachers see the committee can be changed only while its account is active.
    portalSwitch->setEnabled(active);
    connect(portalSwitch, &QCheckBox::clicked, this, [this, account](bool on) { toggleTeacherPortal(account, on); });
    portalRow->addWidget(portalSwitch);
    column->addWidget(portal);

    auto *edit = new QPushButton(QStringLiteral("تعديل الربط"), card);
    edit->setObjectName(QStringLiteral("editScope"));
    edit->setProperty("seftaVariant", QStringLiteral("outlined"));
    edit->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Tree, 18, QColor::fromRgba(SeftaTone::slate27))));
    connect(edit, &QPushButton::clicked, this, [this, account] { editScope(account); });
    column->addWidget(edit, 0, Qt::AlignLeading);
    return card;
}

// Takes the account by value, because the card and its handler can be destroyed while the write
// runs. A stored false makes the next value true; a stored true makes it false. A success says
// nothing here, and the cards are redrawn with the next delivery.
QCoro::Task<> ExamCommitteeAdminPage::toggleActive(QJsonObject account)
{
    // Becomes null if the page is destroyed during the wait; after that no member may be touched.
    QPointer<ExamCommitteeAdminPage> self(this);
    // A missing value counts as active, so the first change switches the account off.
    const bool next = account.value(QStringLiteral("isActive")) == QJsonValue(false);
    QString failure;
    try {
        const QString accountId = documentIdOf(account);
        co_await ExamCommitteeService::setCommitteeActive(accountId, next);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        SeftaMessageBar::show(this, activeFailed + failure);
        // The card goes back to the stored state.
        showCommittees(m_committees);
    }
}

// Writes the state the switch was clicked to, where toggleActive works it out from the account,
// and says the outcome on success as well as on failure.
QCoro::Task<> ExamCommitteeAdminPage::toggleTeacherPortal(QJsonObject account, bool enabled)
{
    QPointer<ExamCommitteeAdminPage> self(this);
    QString failure;
    try {
        const QString accountId = documentIdOf(account);
        co_await ExamCommitteeService::setTeacherPortalEnabled(accountId, enabled);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    if (failure.isEmpty()) {
        SeftaMessageBar::show(this, enabled ? portalOn : portalOff);
    } else {
        SeftaMessageBar::show(this, portalFailed + failure);
        // The checkbox already flipped on the click, so the cards are rebuilt from the last
        // delivered rows to put it back.
        showCommittees(m_committees);
    }
}

// Builds and opens the dialog for a new account. Its result is a map with name, username, password
// and schoolIds, which addCommittee reads back under the same keys, so the two must change
// together.
SeftaModal *ExamCommitteeAdminPage::openAddDialog(QWidget *context, const QList<QJsonObject> &schools, Reload reload)
{
    auto *card = new SeftaDialogCard(addDialogTitle);
    card->setObjectName(QStringLiteral("AddCommitteeDialog"));
    auto *nameField = new SeftaTextField(QStringLiteral("اسم مسؤول اللجنة"));
    nameField->setObjectName(QStringLiteral("name"));
    auto *usernameField = new SeftaTextField(QStringLiteral("اسم المستخدم"));
    usernameField->setObjectName(QStringLiteral("username"));
    auto *passwordField = new SeftaTextField(QStringLiteral("كلمة المرور"), SeftaTextField::Kind::Password);
    passwordField->setObjectName(QStringLiteral("password"));
    card->body()->addWidget(nameField);
    card->body()->addWidget(usernameField);
    card->body()->addWidget(passwordField);
    QLabel *heading = card->addText(QStringLiteral("المدارس المرتبطة"));
    SeftaLook::set(heading, SeftaBox().bold().ink(SeftaTone::slate16v2));
    dialogNote(card, QStringLiteral("ربط المدرسة اختياري. يمكن إنشاء حساب اللجنة بدون مدرسة وربطه لاحقاً. وإذا كانت المدرسة ضمن مجموعة مدارس "
                                    "مرتبطة في Sefta، تُضم المجموعة تلقائياً إلى نطاق اللجنة."));
    // Held jointly by the chooser, the counter and the create button's handler, so it lives as
    // long as one of them needs it.
    auto chosen = std::make_shared<QStringList>();
    auto *chooser = new CommitteeSchoolChooser(chosen);
    chooser->setSchools(schools);
    card->body()->addWidget(chooser);
    QLabel *count = bodyLine(card, QStringLiteral("chosenCount"));
    QLabel *status = statusLine(card, QStringLiteral("dialogStatus"));
    const auto recount = [count, chosen] { count->setText(QStringLiteral("المحدد: ") + QString::number(chosen->size())); };
    recount();
    // The label is the receiver, so the connection ends with it and a change can't write to a
    // deleted label.
    QObject::connect(chooser, &CommitteeSchoolChooser::changed, count, recount);

    QPushButton *refresh = card->addButton(QStringLiteral("تحديث المدارس"), QStringLiteral("text"));
    refresh->setObjectName(QStringLiteral("refreshSchools"));
    refresh->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Refresh, 18, QColor::fromRgba(SeftaTone::slate27))));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *create = card->addButton(QStringLiteral("إنشاء الحساب"), QStringLiteral("filled"));
    create->setObjectName(QStringLiteral("confirm"));
    create->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::PersonAdd, 18, QColor::fromRgba(SeftaTone::white))));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(600);
    // A stray tap outside must not throw away what was typed.
    modal->setDismissOnOutsideTap(false);
    // Guarded pointers, since reloadInto may resume after the dialog has closed.
    QPointer<CommitteeSchoolChooser> chooserGuard(chooser);
    QPointer<QLabel> statusGuard(status);
    // The chosen ids stay as they are, also those of schools no longer listed.
    QObject::connect(refresh, &QPushButton::clicked, modal, [chooserGuard, reload, refresh, statusGuard, recount] {
        reloadInto(chooserGuard, reload, QPointer<QPushButton>(refresh), statusGuard, recount);
    });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(create, &QPushButton::clicked, modal, [modal, nameField, usernameField, passwordField, status, chosen] {
        // What was typed stays in the dialog until it can be sent.
        QString problem;
        // Only the first problem found is shown. Spaces at the ends don't count: a password of
        // four letters with two spaces on each side measures 4, not 8. The message names 6 itself,
        // so it has to follow any change of kMinPasswordLength.
        if (nameField->text().trimmed().isEmpty())
            problem = QStringLiteral("اكتب اسم مسؤول اللجنة");
        else if (usernameField->text().trimmed().isEmpty())
            problem = QStringLiteral("اكتب اسم المستخدم");
        else if (passwordField->text().trimmed().size() < ExamCommitteeService::kMinPasswordLength)
            problem = QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        if (!problem.isEmpty()) {
            status->setText(problem);
            status->show();
            return;
        }
        // Choosing no school is allowed, so schoolIds may be an empty list.
        modal->done(QVariantMap{{QStringLiteral("name"), nameField->text()},
                                {QStringLiteral("username"), usernameField->text()},
                                {QStringLiteral("password"), passwordField->text()},
                                {QStringLiteral("schoolIds"), *chosen}});
    });
    return SeftaModal::open(context, modal);
}

// Reads the schools, asks for the details and creates the account, in that order. A failed read or
// an empty school list ends it with a message before the dialog opens, and a dismissed dialog ends
// it silently.
QCoro::Task<> ExamCommitteeAdminPage::addCommittee()
{
    if (m_saving)
        co_return;
    QPointer<ExamCommitteeAdminPage> self(this);
    QList<QJsonObject> schools;
    try {
        schools = co_await m_sources.schools();
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, schoolsFailed + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    if (schools.isEmpty()) {
        SeftaMessageBar::show(this, noSchoolsToLink);
        co_return;
    }
    // The dialog gets its own copy of the school source, so its refresh button works without going
    // through the page.
    SeftaModal *dialog = openAddDialog(this, schools, m_sources.schools);
    QCoro::Task<QVariant> waiting = dialog->waitForResult();
    const QVariant answer = co_await std::move(waiting);
    // An invalid answer means the dialog ended without being confirmed.
    if (!self || !answer.isValid())
        co_return;
    QVariantMap typed = answer.toMap();
    const QStringList ids = typed.value(QStringLiteral("schoolIds")).toStringList();
    // The page is marked as saving only now, so an abandoned dialog leaves nothing to undo.
    setSaving(true);
    QString failure;
    try {
        const QString name = typed.value(QStringLiteral("name")).toString();
        const QString password = typed.value(QStringLiteral("password")).toString();
        const QString username = typed.value(QStringLiteral("username")).toString();
        // Name, password and username are all QString, so swapping them would still compile; here
        // the ids stand between password and username.
        const CommitteeCreated created = co_await ExamCommitteeService::createCommitteeAccountForSchools(name, password, ids, username);
        Q_UNUSED(created);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    typed.clear();
    if (!self)
        co_return;
    setSaving(false);
    // The new card isn't added here; it appears once the subscription delivers the account.
    if (!failure.isEmpty())
        SeftaMessageBar::show(this, createFailed + failure);
    else
        SeftaMessageBar::show(this, ids.isEmpty() ? createdWithoutSchool : createdWithSchools);
}

// Builds and opens the dialog that changes an existing account's schools. Its result is the plain
// list of chosen ids, not a map as in openAddDialog.
SeftaModal *ExamCommitteeAdminPage::openScopeDialog(QWidget *context, const QList<QJsonObject> &schools, const QStringList &stored,
                                                    Reload reload)
{
    auto *card = new SeftaDialogCard(scopeDialogTitle);
    card->setObjectName(QStringLiteral("CommitteeScopeDialog"));
    dialogNote(card, QStringLiteral("يمكن ربط اللجنة بمدرسة أو أكثر، ويمكن أيضاً إلغاء كل الارتباطات والإبقاء على الحساب بدون مدرسة."));
    // Starts from a copy of the stored ids, including those whose school isn't listed. With a, b
    // and c stored but only a and c listed, two chips are checked while the count says 3, and
    // saving without a refresh sends all three.
    auto chosen = std::make_shared<QStringList>(stored);
    auto *chooser = new CommitteeSchoolChooser(chosen);
    chooser->setSchools(schools);
    card->body()->addWidget(chooser);
    QLabel *count = bodyLine(card, QStringLiteral("chosenCount"));
    QLabel *status = statusLine(card, QStringLiteral("dialogStatus"));
    QPushButton *refresh = card->addButton(QStringLiteral("تحديث المدارس"), QStringLiteral("text"));
    refresh->setObjectName(QStringLiteral("refreshSchools"));
    refresh->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Refresh, 18, QColor::fromRgba(SeftaTone::slate27))));
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *save = card->addButton(QString(), QStringLiteral("filled"));
    save->setObjectName(QStringLiteral("confirm"));
    save->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Save, 18, QColor::fromRgba(SeftaTone::white))));
    // Changes the count and the save button together, so that saving without a school is announced
    // in both places. The button is created without text, so this has to run once before the
    // dialog opens.
    const auto recount = [count, save, chosen] {
        if (chosen->isEmpty()) {
            count->setText(QStringLiteral("الحساب سيبقى موجوداً بدون مدرسة مرتبطة."));
            SeftaLook::set(count, SeftaBox().ink(SeftaTone::orange47).bold());
            save->setText(QStringLiteral("حفظ بدون مدرسة"));
        } else {
            count->setText(QStringLiteral("عدد المدارس المحددة: ") + QString::number(chosen->size()));
            SeftaLook::set(count, SeftaBox().ink(SeftaTone::slate27));
            save->setText(QStringLiteral("حفظ الربط"));
        }
    };
    recount();
    QObject::connect(chooser, &CommitteeSchoolChooser::changed, count, recount);

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(600);
    modal->setDismissOnOutsideTap(false);
    QPointer<CommitteeSchoolChooser> chooserGuard(chooser);
    QPointer<QLabel> statusGuard(status);
    // After a refresh only ids of listed schools stay chosen.
    const auto dropUnlisted = [chooserGuard, chosen, recount] {
        if (!chooserGuard)
            return;
        // Works on the schools reloadInto has just set. With a, b and c chosen and only a and c
        // listed, a and c remain in their order; an empty list drops every id. The result goes
        // into the shared list, where the chips, the count and the save button all read it.
        QStringList listed;
        for (const QJsonObject &s : chooserGuard->schools())
            listed << documentIdOf(s);
        QStringList kept;
        for (const QString &id : std::as_const(*chosen))
            if (listed.contains(id))
                kept << id;
        *chosen = kept;
        chooserGuard->setSchools(chooserGuard->schools());
        // setSchools doesn't emit changed, so the count and the button text are brought up to date
        // by hand.
        recount();
    };
    QObject::connect(refresh, &QPushButton::clicked, modal, [chooserGuard, reload, refresh, statusGuard, dropUnlisted] {
        reloadInto(chooserGuard, reload, QPointer<QPushButton>(refresh), statusGuard, dropUnlisted);
    });
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    // An empty list still makes a valid QVariant, which is how editScope tells saving without a
    // school from cancelling.
    QObject::connect(save, &QPushButton::clicked, modal, [modal, chosen] { modal->done(*chosen); });
    return SeftaModal::open(context, modal);
}

// Works from the account as it was when its card was built, but reads the schools afresh each
// time. Unlike in addCommittee, an empty school list still opens the dialog, which then shows the
// chooser's note in place of chips.
QCoro::Task<> ExamCommitteeAdminPage::editScope(QJsonObject account)
{
    QPointer<ExamCommitteeAdminPage> self(this);
    QList<QJsonObject> schools;
    try {
        schools = co_await m_sources.schools();
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, schoolsFailed + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    const QStringList stored = ExamCommitteeService::stringList(account.value(QStringLiteral("schoolIds")));
    SeftaModal *dialog = openScopeDialog(this, schools, stored, m_sources.schools);
    QCoro::Task<QVariant> waiting = dialog->waitForResult();
    const QVariant answer = co_await std::move(waiting);
    // Only an invalid answer stops here; an empty list goes on and unlinks every school.
    if (!self || !answer.isValid())
        co_return;
    const QStringList ids = answer.toStringList();
    QString failure;
    try {
        const QString accountId = documentIdOf(account);
        const CommitteeSchoolScope stored = co_await ExamCommitteeService::updateCommitteeSchoolScope(accountId, ids);
        Q_UNUSED(stored);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // The message follows the ids that were sent, not the scope the service returned. The card
    // shows the new schools once the subscription delivers the changed account.
    if (!failure.isEmpty())
        SeftaMessageBar::show(this, scopeFailed + failure);
    else
        SeftaMessageBar::show(this, ids.isEmpty() ? scopeCleared : scopeSaved);
}

#include "moc_exam_committee_admin_page.cpp"
