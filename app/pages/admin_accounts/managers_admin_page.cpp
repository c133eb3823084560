/*
 * Lists the school managers as live cards and runs the adding, editing and deleting of one. A live
 * stream feeds showManagers, which stores the rows and has the card list build a card from each; a
 * card keeps its own copy of the record for its options menu. The three actions are coroutines
 * that ask through a dialog, call AdminAccountService and then show a message. They do not touch
 * the list themselves; it changes when the stream delivers new rows. Since the page may be closed
 * during a wait, they hold a QPointer and check it before using the page again.
 */
#include "pages/admin_accounts/managers_admin_page.h"

#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/admin/admin_form_dialog.h"
#include "pages/admin_accounts/admin_list_header.h"
#include "services/admin/admin_account_service.h"
#include "services/auth/auth_service.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"
#include "shell/sefta_modal.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/common/sefta_choice_dialog.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_card_list.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Keeps one label per school in the order given, unnamed schools included, because the form
// answers with a position and that position is then looked up in the same school list.
QStringList labels(const QList<QJsonObject> &schools, const QString &fallback)
{
    QStringList out;
    for (const QJsonObject &s : schools)
        out << SchoolRecord::label(s, fallback);
    return out;
}

} // namespace

ManagersAdminPage::ManagersAdminPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ManagersAdminPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_add = adminAddButtonRow(this, frame.column, QStringLiteral("إضافة مدير"), QStringLiteral("addManager"),
                              SeftaIcon::PersonAdd, [this] {
                                  SeftaPageTask::run(this, m_add, [this]() -> QCoro::Task<> { co_await addManager(); },
                                                     QStringLiteral("تعذر إضافة المدير: "));
                              });
    m_state = new SeftaCardList(this);
    frame.column->addWidget(m_state, 1);
    // m_state must exist before the stream is started, since both the follower and showManagers
    // work on it.
    m_stream = seftaFollowLive(
        m_state, this, [] { return AdminAccountService::usersOfRole(QStringLiteral("manager")); },
        [this](const QList<QJsonObject> &rows) { showManagers(rows); }, QStringLiteral("تعذر تحميل المدراء: "));
}

void ManagersAdminPage::showManagers(const QList<QJsonObject> &managers)
{
    // The rows are stored first because the card builder reads them back from m_managers by index;
    // the count passed on and the stored list must match.
    m_managers = managers;
    m_state->showCards(
        managers.size(), [this](qsizetype i) { return managerCard(m_managers.at(i)); }, QStringLiteral("لا يوجد مدراء\nأضف مديراً واربطه بمدرسته"));
}

QWidget *ManagersAdminPage::managerCard(const QJsonObject &manager)
{
    QWidget *card = AdminCards::whiteCard(m_state->cardParent(), QStringLiteral("managerCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto *avatar = new QLabel(card);
    avatar->setPixmap(SeftaIcons::pixmap(SeftaIcon::ManageAccounts, 30, QColor::fromRgba(SeftaTone::violet37)));
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *name = AdminCards::text(AdminUserRules::displayName(manager, QStringLiteral("مدير")), SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("managerName"));
    texts->addWidget(name);
    const QString school = json::text(manager.value(QStringLiteral("schoolName")));
    texts->addWidget(AdminCards::text(QStringLiteral("المدرسة: ") + (school.isEmpty() ? QStringLiteral("غير مرتبطة") : school), SeftaTextSize::body, QFont::Normal,
                           SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    texts->addWidget(AdminCards::text(QStringLiteral("اسم المستخدم: ") + json::text(manager.value(QStringLiteral("username"))), SeftaTextSize::body, QFont::Normal,
                           SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    row->addLayout(texts, 1);
    auto *menu = new QPushButton(QStringLiteral("خيارات"), card);
    menu->setObjectName(QStringLiteral("managerMenu"));
    menu->setProperty("seftaVariant", QStringLiteral("outlined"));
    // The record is captured by value, since a live update can replace m_managers while a menu or
    // dialog is open. The action therefore works on what this card showed, and editManager passes
    // exactly that on as the values that were read.
    connect(menu, &QPushButton::clicked, this, [this, manager, menu] {
        QPointer<ManagersAdminPage> self(this);
        SeftaPageTask::run(this, menu, [self, manager]() -> QCoro::Task<> {
            if (!self)
                co_return;
            SeftaChoiceDialogSpec spec;
            spec.title = AdminUserRules::displayName(manager, QStringLiteral("مدير"));
            spec.choices = {SeftaChoice{QStringLiteral("تعديل البيانات ونقل المدرسة"), SeftaIcon::Save},
                            SeftaChoice{QStringLiteral("حذف المدير"), SeftaIcon::Close, true, true}};
            spec.objectName = QStringLiteral("ManagerMenu");
            const std::optional<int> choice = co_await SeftaChoiceDialog::ask(self, spec);
            if (!self || !choice)
                co_return;
            // The number is the position in spec.choices, so 0 is the edit and 1 the deletion; a
            // third choice would need its own branch, as it would otherwise delete.
            if (*choice == 0)
                co_await self->editManager(manager);
            else
                co_await self->deleteManager(manager);
        });
    });
    row->addWidget(menu, 0, Qt::AlignTop);
    return card;
}

QCoro::Task<> ManagersAdminPage::addManager()
{
    QPointer<ManagersAdminPage> self(this);
    // The order of this list must stay as it is until the answer is read, because the school field
    // returns an index into it.
    QList<QJsonObject> schools = co_await SchoolRecord::allSchools();
    if (!self)
        co_return;
    if (schools.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("أضف مدرسة أولاً"));
        co_return;
    }
    AdminFormSpec spec;
    spec.title = QStringLiteral("إضافة مدير مدرسة");
    spec.objectName = QStringLiteral("AddManagerDialog");
    spec.maxWidth = 420;
    spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المدير")},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة"), AdminFormField::Kind::Choice, {},
                                  labels(schools, QStringLiteral("مدرسة")), 0}};
    // Reports the first problem found, in the order of the fields. Trimming comes before the space
    // test, so " sara " passes and "sara ali" is refused. The smallest password length comes from
    // kMinPasswordLength while its message spells out 6, so the two have to change together.
    spec.check = [](const QVariantMap &v) -> QString {
        if (v.value(QStringLiteral("name")).toString().trimmed().isEmpty())
            return QStringLiteral("اكتب اسم المدير");
        const QString u = v.value(QStringLiteral("username")).toString().trimmed();
        if (u.isEmpty())
            return QStringLiteral("اكتب اسم المستخدم");
        if (u.contains(QLatin1Char(' ')))
            return QStringLiteral("لا تستخدم مسافات");
        if (v.value(QStringLiteral("password")).toString().trimmed().size() < AdminAccountService::kMinPasswordLength)
            return QStringLiteral("كلمة المرور 6 أحرف على الأقل");
        return {};
    };
    // Ties each refusal text to the field it concerns. A text reworded in the check has to be
    // reworded here too, or the refusal no longer matches its field.
    spec.refusalFields = {{QStringLiteral("اكتب اسم المدير"), QStringLiteral("name")},
                          {QStringLiteral("اكتب اسم المستخدم"), QStringLiteral("username")},
                          {QStringLiteral("اسم المستخدم قصير"), QStringLiteral("username")},
                          {QStringLiteral("لا تستخدم مسافات"), QStringLiteral("username")},
                          {QStringLiteral("كلمة المرور 6 أحرف على الأقل"), QStringLiteral("password")}};
    const QVariant answer = co_await AdminFormDialog::open(this, spec)->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    const QVariantMap v = answer.toMap();
    // The answer is a position: the third entry gives 2, hence schools.value(2). For an index
    // outside the list value() yields an empty object instead of failing.
    const QJsonObject school = schools.value(v.value(QStringLiteral("school")).toInt());
    const QString schoolId = SchoolRecord::id(school);
    const QString schoolName = SchoolRecord::label(school, QString());
    const QString name = v.value(QStringLiteral("name")).toString().trimmed();
    // Lowercased before it is checked, stored and turned into the account's email, so "Sara" and
    // "sara" lead to the same username.
    const QString username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
    if (co_await AdminAccountService::usernameTaken(username)) {
        if (self)
            SeftaMessageBar::show(self, QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        co_return;
    }
    // From here on the work needs only local values, so the account is still created if the page
    // was closed during the username check; self matters just for the closing message.
    AdminNewAccount account;
    account.email = AuthService::usernameToEmail(username);
    account.password = v.value(QStringLiteral("password")).toString();
    account.linkSchool = true;
    // The school is written both as a single id and name and as one-element lists. schoolIds and
    // schoolNames belong together by position, so they must be filled as a pair.
    account.profile = QJsonObject{{QStringLiteral("fullName"), name}, {QStringLiteral("name"), name}, {QStringLiteral("username"), username},
                                  {QStringLiteral("role"), QStringLiteral("manager")}, {QStringLiteral("isActive"), true},
                                  {QStringLiteral("mustChangePassword"), false}, {QStringLiteral("schoolId"), schoolId},
                                  {QStringLiteral("schoolName"), schoolName}, {QStringLiteral("schoolIds"), QJsonArray{schoolId}},
                                  {QStringLiteral("schoolNames"), QJsonArray{schoolName}}};
    // Not caught here: a refusal leaves the coroutine before the success message, and the add
    // button's task was given the prefix for it.
    co_await AdminAccountService::createAccount(account);
    if (self)
        SeftaMessageBar::show(self, QStringLiteral("تمت إضافة المدير وربطه بالمدرسة"));
}

QCoro::Task<> ManagersAdminPage::editManager(QJsonObject manager)
{
    QPointer<ManagersAdminPage> self(this);
    QList<QJsonObject> schools = co_await SchoolRecord::allSchools();
    if (!self)
        co_return;
    // Sorting has to come before the labels and the preselected index are made, because the answer
    // is a position in the sorted list.
    SchoolRecord::sortByLabel(schools);
    if (schools.isEmpty()) {
        SeftaMessageBar::show(this, QStringLiteral("لا توجد مدرسة متاحة لنقل المدير إليها"));
        co_return;
    }
    const QString formerSchool = json::text(manager.value(QStringLiteral("schoolId"))).trimmed();
    // Finds where the present school stands: with ids s4, s7, s9 and the manager in s7, initial
    // becomes 1. When no id matches it stays 0 and the first school is preselected.
    int initial = 0;
    for (int i = 0; i < schools.size(); ++i)
        if (SchoolRecord::id(schools.at(i)) == formerSchool)
            initial = i;
    AdminFormSpec spec;
    spec.title = QStringLiteral("تعديل مدير المدرسة");
    spec.objectName = QStringLiteral("EditManagerDialog");
    spec.confirmText = QStringLiteral("حفظ التعديلات");
    spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المدير"), AdminFormField::Kind::Text,
                                  AdminUserRules::displayName(manager, QString())},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text,
                                  json::text(manager.value(QStringLiteral("username"))), {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة مرور جديدة (اختياري)"), AdminFormField::Kind::Password, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة"), AdminFormField::Kind::Choice, {},
                                  labels(schools, QString()), initial}};
    // A username needs at least three characters after trimming, so "ab" is refused as short, and
    // so is an empty one. An empty or blank password passes, and the save then leaves the password
    // alone.
    spec.check = [](const QVariantMap &v) -> QString {
        if (v.value(QStringLiteral("name")).toString().trimmed().isEmpty())
            return QStringLiteral("اكتب اسم المدير");
        const QString u = v.value(QStringLiteral("username")).toString().trimmed();
        if (u.size() < 3)
            return QStringLiteral("اسم المستخدم قصير");
        if (u.contains(QLatin1Char(' ')))
            return QStringLiteral("لا تستخدم مسافات");
        const QString p = v.value(QStringLiteral("password")).toString().trimmed();
        if (!p.isEmpty() && p.size() < AdminAccountService::kMinPasswordLength)
            return QStringLiteral("كلمة المرور 6 أحرف على الأقل");
        return {};
    };
    spec.refusalFields = {{QStringLiteral("اكتب اسم المدير"), QStringLiteral("name")},
                          {QStringLiteral("اكتب اسم المستخدم"), QStringLiteral("username")},
                          {QStringLiteral("اسم المستخدم قصير"), QStringLiteral("username")},
                          {QStringLiteral("لا تستخدم مسافات"), QStringLiteral("username")},
                          {QStringLiteral("كلمة المرور 6 أحرف على الأقل"), QStringLiteral("password")}};
    // The dialog saves before it closes, so a save refused by the server (someone renamed or moved the manager since
    // the card was read, a username taken meanwhile) stays in the dialog with its reason and what was typed.
    const QString id = json::text(manager.value(QStringLiteral("_documentId")));
    // The shown values are trimmed, and the username lowercased, just as the save does with the
    // typed ones. Otherwise an untouched field could look changed: a stored "Sara" would be
    // compared with the typed value already turned into "sara".
    const QString shownName = AdminUserRules::displayName(manager, QString()).trimmed();
    const QString shownUsername = json::text(manager.value(QStringLiteral("username"))).trimmed().toLower();
    // Works on captured copies and does not use the page, so it does not depend on the page still
    // existing. The captured schools must be the sorted list the labels were made from, since the
    // chosen index is looked up in it.
    spec.save = [id, manager, schools, formerSchool, shownName, shownUsername](QVariantMap v) -> QCoro::Task<QString> {
        const QString name = v.value(QStringLiteral("name")).toString().trimmed();
        const QString username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
        const QString password = v.value(QStringLiteral("password")).toString().trimmed();
        const QString schoolId = SchoolRecord::id(schools.value(v.value(QStringLiteral("school")).toInt()));
        const QString email = json::text(manager.value(QStringLiteral("email")));
        // Only the fields the dialog changed go, with the values the card read for them; the school is a move in the
        // manager's lists from the one shown to the one chosen, so a school linked on the link page stays linked, and
        // isActive is not the dialog's (an account switched off meanwhile stays off).
        QJsonObject values;
        if (name != shownName) {
            values.insert(QStringLiteral("fullName"), name);
            values.insert(QStringLiteral("name"), name);
        }
        if (username != shownUsername)
            values.insert(QStringLiteral("username"), username);
        QString refusal;
        try {
            // Thrown rather than returned, so that a taken username goes through the catch below
            // and is worded like a failed save.
            if (co_await AdminAccountService::usernameTaken(username, id))
                throw SeftaError::state(QStringLiteral("اسم المستخدم مستخدم سابقاً"));
            // Called even when values is empty, since the school may be all that changed. When the
            // manager's school was found in the list and the choice is left alone, formerSchool
            // and schoolId are equal.
            co_await AdminAccountService::saveManager(id, manager, values, formerSchool, schoolId);
            // The new password once the records are saved: a refused save changes nothing at all, and a save
            // retried after a failed password change writes nothing twice.
            if (!password.isEmpty())
                co_await AdminAccountService::setPassword(email, password);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            // A stale write gets its own advice: this dialog keeps the record it was opened with,
            // so pressing save again would send the same outdated values. Other failures get the
            // usual prefix and can be retried as they stand.
            refusal = seftaStaleWrite(error)
                          ? seftaErrorMessage(error) + QStringLiteral("\nأغلق النافذة وافتح تعديل المدير من جديد لترى ما حُفظ.")
                          : QStringLiteral("تعذر تعديل المدير: ") + seftaErrorMessage(error);
        }
        co_return refusal;
    };
    // A valid answer comes after the save has gone through, so only the message is left to do.
    const QVariant answer = co_await AdminFormDialog::open(this, spec)->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    SeftaMessageBar::show(this, QStringLiteral("تم تعديل بيانات المدير ونقل الصلاحية"));
}

QCoro::Task<> ManagersAdminPage::deleteManager(QJsonObject manager)
{
    QPointer<ManagersAdminPage> self(this);
    // The question is built before it is awaited (a braced argument inside co_await is destroyed twice by g++ 12).
    SeftaConfirmDialogSpec question{QStringLiteral("حذف المدير"), QStringLiteral("هل تريد حذف حساب ") + AdminUserRules::displayName(manager, QStringLiteral("المدير")) + QStringLiteral("؟"),
               QStringLiteral("إلغاء"), QStringLiteral("حذف"), true, QStringLiteral("DeleteManagerConfirm"), std::nullopt, true};
    const bool yes = co_await SeftaConfirmDialog::ask(this, question);
    // Needs both a yes and a page that still exists. Past this point the deletion works on local
    // values and goes on even if the page is closed.
    if (!yes || !self)
        co_return;
    const QString id = json::text(manager.value(QStringLiteral("_documentId")));
    QString failure;
    // The failure is kept as text and shown after the catch, so success and failure share the one
    // check that the page still exists.
    try {
        // One server transaction: the schools' links to the manager (only where they still name it) and the account.
        co_await AdminAccountService::deleteManager(id, AdminUserRules::signInAccountId(manager));
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (self)
        SeftaMessageBar::show(self, failure.isEmpty() ? QStringLiteral("تم حذف المدير") : QStringLiteral("تعذر حذف المدير: ") + failure);
}

#include "moc_managers_admin_page.cpp"
