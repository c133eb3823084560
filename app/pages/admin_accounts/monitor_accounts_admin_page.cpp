/*
 * Shows the monitor accounts and runs the two jobs on them: creating an account and linking one to
 * schools. Rows travel one way: the live stream hands them to showMonitors, which filters them and
 * rebuilds the cards, and the button on a card starts linkDirectSchools with that card's row. Both
 * jobs are coroutines that ask in a dialog, mark the page busy, call the account service, keep a
 * failure as text, unmark the page and report. Neither writes the shown rows itself. m_busy is the
 * state they share: a job is refused at its start while another one's service call is running.
 */
#include "pages/admin_accounts/monitor_accounts_admin_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/admin/admin_form_dialog.h"
#include "pages/admin_accounts/admin_list_header.h"
#include "services/admin/admin_account_service.h"
#include "services/auth/auth_service.h"
#include "services/schools/school_record.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_card_list.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QVBoxLayout>

namespace {

// The card and the title of the link dialog both take the name from here, so an account is called
// the same in both places.
QString monitorName(const QJsonObject &m)
{
    return AdminUserRules::displayName(m, QStringLiteral("المتابعة"));
}

} // namespace

MonitorAccountsAdminPage::MonitorAccountsAdminPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MonitorAccountsAdminPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    // The Task returned by createMonitor is dropped in the click handler. A QCoro task starts at
    // once and runs on without its handle, so nobody has to keep it.
    m_add = adminAddButtonRow(this, frame.column, QStringLiteral("إضافة حساب متابعة"), QStringLiteral("addMonitor"), SeftaIcon::Add,
                              [this] { createMonitor(); });
    m_state = new SeftaCardList(this);
    frame.column->addWidget(m_state, 1);
    // This comes last because the row callback leads to showMonitors, which uses m_state and,
    // through setBusy, also m_add. Both must exist before the first rows can arrive.
    m_stream = seftaFollowLive(
        m_state, this, [] { return AdminAccountService::usersOfRole(QStringLiteral("monitor")); },
        [this](const QList<QJsonObject> &rows) { showMonitors(rows); }, QStringLiteral("تعذر تحميل حسابات المتابعة: "));
}

// Locks or unlocks everything that starts a job. The link buttons are found by the object name
// that monitorCard gives them, so that name has to stay the same in both places, otherwise the
// buttons would stay enabled during a service call.
void MonitorAccountsAdminPage::setBusy(bool busy)
{
    m_busy = busy;
    m_add->setEnabled(!busy);
    for (QWidget *card : m_state->cards())
        if (auto *b = card->findChild<QPushButton *>(QStringLiteral("linkSchools")))
            b->setEnabled(!busy);
}

void MonitorAccountsAdminPage::showMonitors(const QList<QJsonObject> &users)
{
    // The filtered list is stored before the cards are built, because the builder below reads its
    // rows from m_monitors by index. The count passed along must come from this same list and not
    // from users, which may hold more rows.
    m_monitors = AdminUserRules::monitorsForList(users);
    m_state->showCards(
        m_monitors.size(), [this](qsizetype i) { return monitorCard(m_monitors.at(i)); }, QStringLiteral("لا توجد حسابات متابعة بعد.\nأنشئ الحساب ثم اربطه بالمدارس المطلوبة."));
    // New cards are made with an enabled button. If rows arrive in the middle of a service call,
    // applying the current flag again disables those buttons too.
    setBusy(m_busy);
}

QWidget *MonitorAccountsAdminPage::monitorCard(const QJsonObject &monitor)
{
    QWidget *card = AdminCards::whiteCard(m_state->cardParent(), QStringLiteral("monitorCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Visibility, 28, QColor::fromRgba(SeftaTone::teal44)));
    top->addWidget(icon);
    auto *name = AdminCards::text(monitorName(monitor), SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("monitorName"));
    top->addWidget(name, 1);
    column->addLayout(top);
    auto *username = AdminCards::text(QStringLiteral("اسم المستخدم: ") + json::text(monitor.value(QStringLiteral("username"))), SeftaTextSize::body, QFont::Normal,
                           SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    username->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(username);
    const QStringList names = AdminUserRules::trimmedStringList(monitor.value(QStringLiteral("schoolNames")));
    // An account without a school gets its own orange text instead of an empty list, so one that
    // was created but not linked yet stands out.
    auto *schools = names.isEmpty() ? AdminCards::text(QStringLiteral("لا توجد مدارس مرتبطة بعد"), SeftaTextSize::body, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::orange57)), card)
                                    : AdminCards::text(QStringLiteral("المدارس: ") + names.join(QStringLiteral(" • ")), SeftaTextSize::body, QFont::Normal,
                                            SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    schools->setObjectName(QStringLiteral("monitorSchools"));
    column->addWidget(schools);
    auto *link = new QPushButton(QStringLiteral("ربط المدارس"), card);
    link->setObjectName(QStringLiteral("linkSchools"));
    link->setProperty("seftaVariant", QStringLiteral("outlined"));
    link->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::School, 18, QColor::fromRgba(SeftaTone::slate27))));
    // The row is captured by value, so a click works with the account as this card showed it, even
    // after m_monitors has been replaced. Its schoolIds become the first ticks in the dialog and
    // the base of the later comparison.
    connect(link, &QPushButton::clicked, this, [this, monitor] { linkDirectSchools(monitor); });
    column->addWidget(link, 0, Qt::AlignLeading);
    return card;
}

QCoro::Task<> MonitorAccountsAdminPage::createMonitor()
{
    // The flag is tested here but set only once the dialog has been answered, so a cancelled
    // dialog leaves nothing to undo.
    if (m_busy)
        co_return;
    // The page can be destroyed while the coroutine waits. The guarded pointer turns null then,
    // and it has to be tested after each wait before any member is touched.
    QPointer<MonitorAccountsAdminPage> self(this);
    AdminFormSpec spec;
    spec.title = QStringLiteral("إضافة حساب متابعة");
    spec.objectName = QStringLiteral("AddMonitorDialog");
    spec.maxWidth = 520;
    spec.note = QStringLiteral("أنشئ حساب المتابعة أولاً، وبعدها اربطه مباشرة بالمدارس المطلوبة من نفس الصفحة.");
    spec.confirmText = QStringLiteral("إنشاء");
    spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم حساب المتابعة")},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true}};
    // The checks keep the dialog open with what was typed.
    spec.check = [](const QVariantMap &v) -> QString {
        if (v.value(QStringLiteral("name")).toString().trimmed().isEmpty() || v.value(QStringLiteral("username")).toString().trimmed().isEmpty())
            return QStringLiteral("اكتب اسم الحساب واسم المستخدم");
        // Only spaces inside the name are refused, since those at the ends are trimmed first: "
        // Ali " passes and is later stored as "ali", while "Ali Hasan" keeps the dialog open.
        if (v.value(QStringLiteral("username")).toString().trimmed().contains(QLatin1Char(' ')))
            return QStringLiteral("لا تستخدم مسافات");
        // Spaces at the ends don't count towards the length, so three letters with two spaces on
        // either side count as 3. The text below spells out the number 6 itself and has to be
        // changed together with kMinPasswordLength.
        if (v.value(QStringLiteral("password")).toString().trimmed().size() < AdminAccountService::kMinPasswordLength)
            return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
        return {};
    };
    const QVariant answer = co_await AdminFormDialog::open(this, spec)->waitForResult();
    // An invalid QVariant means the dialog closed without an answer, which ends the job without a
    // message.
    if (!self || !answer.isValid())
        co_return;
    const QVariantMap v = answer.toMap();
    const QString name = v.value(QStringLiteral("name")).toString().trimmed();
    // Lower case is applied before the lookup, the sign-in address and the profile are made, so
    // all three use the same spelling.
    const QString username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
    setBusy(true);
    QString failure;
    try {
        // A taken name is thrown as an error so that it takes the same way out as a failed service
        // call: the catch below turns both into the text shown after the prefix.
        if (co_await AdminAccountService::usernameTaken(username))
            throw SeftaError::state(QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        AdminNewAccount account;
        account.email = AuthService::usernameToEmail(username);
        account.password = v.value(QStringLiteral("password")).toString();
        const QString empty;
        // The school lists start as empty arrays, so the new account's card shows the text for no
        // linked schools until linkDirectSchools adds some. The password is not part of the
        // profile; it travels in its own field of the account.
        account.profile = QJsonObject{{QStringLiteral("fullName"), name}, {QStringLiteral("name"), name}, {QStringLiteral("username"), username},
                                      {QStringLiteral("role"), QStringLiteral("monitor")}, {QStringLiteral("isActive"), true},
                                      {QStringLiteral("mustChangePassword"), false}, {QStringLiteral("readOnly"), true},
                                      {QStringLiteral("schoolId"), empty}, {QStringLiteral("schoolName"), empty},
                                      {QStringLiteral("schoolIds"), QJsonArray()}, {QStringLiteral("schoolNames"), QJsonArray()},
                                      {QStringLiteral("monitorInvestorId"), empty}, {QStringLiteral("monitorInvestorName"), empty},
                                      {QStringLiteral("parentInvestorId"), empty}, {QStringLiteral("parentInvestorName"), empty},
                                      {QStringLiteral("monitorScopeType"), QStringLiteral("directSchools")}};
        co_await AdminAccountService::createAccount(account);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, because the catch only stores text. Returning from
    // inside the catch would leave the buttons disabled.
    setBusy(false);
    SeftaMessageBar::show(this, failure.isEmpty() ? QStringLiteral("تم إنشاء حساب المتابعة؛ اربطه بالمدارس من زر «ربط المدارس»")
                                                  : QStringLiteral("تعذر إنشاء حساب المتابعة: ") + failure);
}

SeftaModal *MonitorAccountsAdminPage::openLinkDialog(QWidget *context, const QString &monitorName, const QList<QJsonObject> &schools,
                                                     const QStringList &selected)
{
    auto *card = new SeftaDialogCard(QStringLiteral("ربط المدارس - ") + monitorName);
    card->setObjectName(QStringLiteral("LinkSchoolsDialog"));
    auto *info = card->addText(QStringLiteral("هذا ربط مباشر بين حساب المتابعة والمدارس المحددة فقط."));
    SeftaLook::set(info, SeftaBox().ground(SeftaTone::blue46a8).ink(SeftaTone::blue27).radius(SeftaRadius::chip)
            .padding(8));
    auto *scroll = new QScrollArea(card);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(120);
    auto *listWidget = new QWidget;
    auto *list = new QVBoxLayout(listWidget);
    // The choice is held by a shared pointer because the handlers run long after this function has
    // returned, and the tick boxes, the button text and the final answer must all see the same
    // list.
    auto chosen = std::make_shared<QStringList>(selected);
    // Duplicates would falsify the number on the button: a, a, b has to count as 2 schools.
    chosen->removeDuplicates();
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QString(), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    // Keeps the confirm button in step with the choice. With no school chosen it is disabled, so
    // an empty list can't be confirmed.
    const auto refresh = [confirm, chosen] {
        confirm->setText(QStringLiteral("ربط ") + QString::number(chosen->size()) + QStringLiteral(" مدرسة"));
        confirm->setEnabled(!chosen->isEmpty());
    };
    for (const QJsonObject &s : schools) {
        const QString id = SchoolRecord::id(s);
        auto *box = new QCheckBox(SchoolRecord::label(s), listWidget);
        box->setObjectName(QStringLiteral("school_") + id);
        // The tick is set before the handler is connected, so filling the dialog doesn't run the
        // handler. An id in selected that has no school in the list gets no box and stays in the
        // choice: with a, b, x selected and only a, b, c listed, unticking a returns b, x.
        box->setChecked(chosen->contains(id));
        QObject::connect(box, &QCheckBox::toggled, confirm, [chosen, id, refresh](bool on) {
            if (on && !chosen->contains(id))
                chosen->append(id);
            else if (!on)
                chosen->removeAll(id);
            refresh();
        });
        list->addWidget(box);
    }
    list->addStretch(1);
    scroll->setWidget(listWidget);
    card->body()->addWidget(scroll, 1);
    // Sets the first text and state of the button, which was created without a text and is
    // otherwise updated only when a box is toggled.
    refresh();
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    // A click beside the dialog must not throw away the ticks made so far.
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, chosen] { modal->done(*chosen); });
    return SeftaModal::open(context, modal);
}

// The row is taken by value because the coroutine's frame must own it across the waits; a
// reference could outlive the card it came from.
QCoro::Task<> MonitorAccountsAdminPage::linkDirectSchools(QJsonObject monitor)
{
    if (m_busy)
        co_return;
    QPointer<MonitorAccountsAdminPage> self(this);
    std::optional<QList<QJsonObject>> read = co_await adminSchoolsToChoose(this);
    if (!self || !read)
        co_return;
    QList<QJsonObject> schools = std::move(*read);
    SchoolRecord::sortByLabel(schools);
    if (schools.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد مدارس لربط حساب المتابعة بها"));
        co_return;
    }
    const QString name = monitorName(monitor);
    // The same list fills the ticks and serves as the base of the comparison below. Using a newer
    // one for only one of them would report changes the administrator never made.
    const QStringList selected = AdminUserRules::trimmedStringList(monitor.value(QStringLiteral("schoolIds")));
    SeftaModal *dialog = openLinkDialog(this, name, schools, selected);
    const QVariant answer = co_await dialog->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    // What the dialog changed, as additions and removals: the server applies them to the lists as stored now, so a
    // school another administrator linked or unlinked since the list was read keeps that change.
    const QStringList ids = answer.toStringList();
    // With a, b linked before and b, c confirmed, add becomes c and remove becomes a, while b is
    // in neither. An id that had no box is in both lists too and so is left alone.
    QStringList add;
    QStringList remove;
    for (const QString &id : ids)
        if (!selected.contains(id))
            add << id;
    for (const QString &id : selected)
        if (!ids.contains(id))
            remove << id;
    setBusy(true);
    QString failure;
    try {
        // The account is addressed by its document id. If nothing was changed, both lists are
        // empty and the call is still made.
        co_await AdminAccountService::changeUserSchools(json::text(monitor.value(QStringLiteral("_documentId"))), add, remove);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, failure.isEmpty() ? QStringLiteral("تم ربط حساب المتابعة بالمدارس المحددة")
                                                  : QStringLiteral("تعذر ربط المدارس: ") + failure);
}

#include "moc_monitor_accounts_admin_page.cpp"
