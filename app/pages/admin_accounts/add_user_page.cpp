#include "pages/admin_accounts/add_user_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/common/student_page_parts.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_busy_button.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_state_view.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QToolButton>

namespace {

QString roleLabel(const QString &role)
{
    if (role == QLatin1String("teacher"))
        return QStringLiteral("مدرس");
    if (role == QLatin1String("manager"))
        return QStringLiteral("مدير مدرسة");
    if (role == QLatin1String("superAdmin"))
        return QStringLiteral("مدير النظام");
    return role;
}

} // namespace

AddUserPage::AddUserPage(const QString &userId, QWidget *parent) : QWidget(parent), m_userId(userId.trimmed())
{
    setObjectName(QStringLiteral("AddUserPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, isEditMode() ? QStringLiteral("تعديل مستخدم") : QStringLiteral("إضافة مستخدم"));
    m_stale = new SeftaStaleNotice(this);
    frame.column->addWidget(m_stale);
    // A save refused because someone changed the account since: the form keeps what was typed until the user
    // reads the account again here.
    connect(m_stale, &SeftaStaleNotice::reloadRequested, this, [this] {
        m_stale->dismiss();
        m_state->showLoading();
        SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await checkAccess(); });
    });
    m_state = new SeftaStateView(nullptr, this);
    frame.column->addWidget(m_state, 1);
    m_state->showLoading();
    QPointer<AddUserPage> self(this);
    SeftaPageTask::run(this, nullptr, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->checkAccess();
    });
}

QCoro::Task<> AddUserPage::checkAccess()
{
    QPointer<AddUserPage> self(this);
    const bool allowed = co_await AdminAccountService::currentUserIsSuperAdmin();
    if (!self)
        co_return;
    if (!allowed) {
        showNotAllowed();
        co_return;
    }
    try {
        if (isEditMode()) {
            std::optional<QJsonObject> stored = co_await SeftaDocumentStore::get(QStringLiteral("users"), m_userId);
            if (!self)
                co_return;
            m_stored = stored;
        }
        const AdminProtectedIdentities ids = co_await AdminAccountService::protectedIdentities();
        if (!self)
            co_return;
        m_identities = ids;
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        if (!self)
            co_return;
        m_state->showError(QStringLiteral("تعذر تحميل المستخدم: ") + message);
        m_state->setRetry([this] {
            m_state->showLoading();
            SeftaPageTask::run(this, nullptr, [this]() -> QCoro::Task<> { co_await checkAccess(); });
        });
        co_return;
    }
    if (isEditMode() && !m_stored) {
        m_state->showEmpty(QStringLiteral("المستخدم غير موجود"));
        co_return;
    }
    m_gate = Gate::Allowed;
    buildForm();
}

void AddUserPage::showNotAllowed()
{
    m_gate = Gate::NotAllowed;
    if (auto *bar = findChild<SeftaAppBar *>())
        bar->setTitle(QStringLiteral("غير مسموح"));
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 40, 24, 24);
    auto *lock = new QLabel(box);
    lock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Lock, 48, SeftaTheme::danger()));
    lock->setAlignment(Qt::AlignCenter);
    column->addWidget(lock);
    auto *text = new QLabel(QStringLiteral("هذه الصفحة متاحة لمدير النظام فقط"), box);
    text->setObjectName(QStringLiteral("notAllowedText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(SeftaTheme::font(SeftaTextSize::heading, QFont::Bold));
    column->addWidget(text);
    auto *back = new QPushButton(QStringLiteral("رجوع"), box);
    back->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = SeftaAppNavigator::of(this); nav && nav->canPop())
            nav->pop();
    });
    column->addWidget(back, 0, Qt::AlignHCenter);
    column->addStretch(1);
    m_state->setContent(box);
    m_state->showContent();
}

bool AddUserPage::isProtectedAccount() const
{
    if (!isEditMode() || !m_stored)
        return false;
    QJsonObject typed{{QStringLiteral("username"), m_username ? m_username->text() : QString()},
                      {QStringLiteral("email"), m_email ? m_email->text() : QString()}};
    return AdminUserRules::isProtected(typed, m_identities) || AdminUserRules::isProtected(*m_stored, m_identities)
        || json::text(m_stored->value(QStringLiteral("role"))) == QLatin1String("superAdmin");
}

void AddUserPage::buildForm()
{
    const QJsonObject stored = m_stored.value_or(QJsonObject());
    if (isEditMode())
        m_selectedRole = json::text(stored.value(QStringLiteral("role"))).isEmpty() ? QStringLiteral("teacher")
                                                                                     : json::text(stored.value(QStringLiteral("role")));
    auto *form = new QWidget;
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(20, 18, 20, 24);
    column->setSpacing(12);
    auto *header = new QLabel(isEditMode() ? QStringLiteral("تعديل بيانات المستخدم") : QStringLiteral("إضافة مستخدم جديد"), form);
    header->setFont(SeftaTheme::font(SeftaTextSize::notice, QFont::Black));
    column->addWidget(header);
    m_headerRole = new QLabel(form);
    m_headerRole->setObjectName(QStringLiteral("currentRole"));
    m_headerRole->setText(QStringLiteral("نوع الحساب الحالي: ") + roleLabel(m_selectedRole));
    column->addWidget(m_headerRole);
    auto *note = new QLabel(isEditMode() ? QStringLiteral("تستطيع تعديل بيانات المستخدم هنا. مدير النظام محمي من الحذف أو تغيير الدور.")
                                         : QStringLiteral("ملاحظة: هذه الخطوة تنشئ حساب الدخول وتحفظ المستخدم معاً. بعدها نربط المدراء بالمدارس والمدرسين بالمواد في الخطوات القادمة."),
                          form);
    note->setWordWrap(true);
    SeftaLook::set(note, SeftaBox().ground(SeftaTone::amber97v2).ink(SeftaTone::amber36).radius(SeftaRadius::control)
            .padding(10));
    column->addWidget(note);

    m_name = new SeftaTextField(QStringLiteral("الاسم الكامل"), SeftaTextField::Kind::Text, form);
    m_name->setObjectName(QStringLiteral("fullName"));
    m_name->setText(AdminUserRules::displayName(stored, QString()));
    column->addWidget(m_name);
    m_email = new SeftaTextField(QStringLiteral("الإيميل"), SeftaTextField::Kind::Text, form);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->input()->setLayoutDirection(Qt::LeftToRight);
    m_email->setText(json::text(stored.value(QStringLiteral("email"))));
    // The login e-mail of an existing account is the one its sign-in account has: it is not changed here.
    m_email->setEnabled(!isEditMode());
    column->addWidget(m_email);
    m_username = new SeftaTextField(QStringLiteral("اسم المستخدم"), SeftaTextField::Kind::Text, form);
    m_username->setObjectName(QStringLiteral("username"));
    m_username->input()->setLayoutDirection(Qt::LeftToRight);
    m_username->setText(json::text(stored.value(QStringLiteral("username"))));
    column->addWidget(m_username);
    // Always empty at the start: no stored password is ever shown.
    m_password = new SeftaTextField(isEditMode() ? QStringLiteral("كلمة مرور جديدة (اختياري)") : QStringLiteral("كلمة المرور"),
                                    SeftaTextField::Kind::Password, form);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->input()->setLayoutDirection(Qt::LeftToRight);
    if (m_password->eyeButton())
        m_password->eyeButton()->hide();
    column->addWidget(m_password);
    auto *roleLabelText = new QLabel(QStringLiteral("نوع الحساب"), form);
    column->addWidget(roleLabelText);
    m_role = new QComboBox(form);
    m_role->setObjectName(QStringLiteral("role"));
    m_role->setMinimumHeight(40);
    for (const QString &r : roleValues)
        m_role->addItem(roleLabel(r), r);
    m_role->setCurrentIndex(int(roleValues.indexOf(m_selectedRole)));
    connect(m_role, &QComboBox::activated, this, [this](int index) {
        m_selectedRole = roleValues.value(index);
        m_headerRole->setText(QStringLiteral("نوع الحساب الحالي: ") + roleLabel(m_selectedRole));
    });
    column->addWidget(m_role);
    m_active = new QCheckBox(QStringLiteral("الحساب نشط"), form);
    m_active->setObjectName(QStringLiteral("active"));
    m_active->setChecked(!isEditMode() || stored.value(QStringLiteral("isActive")) != QJsonValue(false));
    column->addWidget(m_active);
    m_shown = formValues();
    const bool locked = isProtectedAccount();
    m_username->setEnabled(!locked);
    m_role->setEnabled(!locked);
    m_active->setEnabled(!locked);
    if (locked)
        m_active->setToolTip(QStringLiteral("مدير النظام محمي ولا يمكن تعطيله"));
    m_save = new SeftaBusyButton(isEditMode() ? QStringLiteral("حفظ التعديل") : QStringLiteral("حفظ المستخدم"), form);
    m_save->setObjectName(QStringLiteral("save"));
    m_save->setProperty("seftaVariant", QStringLiteral("filled"));
    m_save->setBusyText(QStringLiteral("جاري الحفظ..."));
    m_save->setWork(this, [this]() -> QCoro::Task<> { co_await saveUser(); }, QStringLiteral("حدث خطأ أثناء حفظ المستخدم: "));
    column->addWidget(m_save);
    column->addStretch(1);
    m_state->setContent(form);
    m_state->showContent();
}

QJsonObject AddUserPage::formValues() const
{
    const QString fullName = m_name->text().trimmed();
    return QJsonObject{{QStringLiteral("fullName"), fullName}, {QStringLiteral("name"), fullName},
                       {QStringLiteral("username"), m_username->text().trimmed().toLower()},
                       {QStringLiteral("role"), m_selectedRole}, {QStringLiteral("isActive"), m_active->isChecked()}};
}

void AddUserPage::say(const QString &text)
{
    SeftaMessageBar::show(this, text);
}

QCoro::Task<> AddUserPage::saveUser()
{
    QPointer<AddUserPage> self(this);
    const bool allowed = co_await AdminAccountService::currentUserIsSuperAdmin();
    if (!self)
        co_return;
    if (!allowed) {
        say(QStringLiteral("غير مسموح: إضافة المستخدمين متاحة لمدير النظام فقط"));
        co_return;
    }
    const QString fullName = m_name->text().trimmed();
    const QString email = m_email->text().trimmed().toLower();
    const QString username = m_username->text().trimmed().toLower();
    const QString password = m_password->text().trimmed();
    if (fullName.isEmpty())
        co_return say(QStringLiteral("اكتب الاسم الكامل"));
    if (email.isEmpty())
        co_return say(QStringLiteral("اكتب الإيميل"));
    if (!email.contains(QLatin1Char('@')))
        co_return say(QStringLiteral("الإيميل غير صحيح"));
    if (username.isEmpty())
        co_return say(QStringLiteral("اكتب اسم المستخدم"));
    if (username.contains(QLatin1Char(' ')))
        co_return say(QStringLiteral("لا تستخدم مسافات"));
    // The sign-in's own minimum: a new account needs a password; an edit sets one only when typed.
    if ((!isEditMode() || !password.isEmpty()) && password.size() < AdminAccountService::kMinPasswordLength)
        co_return say(QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
    if (isEditMode() && isProtectedAccount() && json::text(m_stored->value(QStringLiteral("role"))) == QLatin1String("superAdmin")
        && m_selectedRole != QLatin1String("superAdmin")) {
        m_selectedRole = QStringLiteral("superAdmin");
        m_role->setCurrentIndex(int(roleValues.indexOf(m_selectedRole)));
        co_return say(QStringLiteral("لا يمكن تغيير دور مدير النظام"));
    }
    if (co_await AdminAccountService::emailTaken(email, m_userId)) {
        if (self)
            say(QStringLiteral("هذا الإيميل مستخدم سابقاً"));
        co_return;
    }
    if (!self)
        co_return;
    if (co_await AdminAccountService::usernameTaken(username, m_userId)) {
        if (self)
            say(QStringLiteral("اسم المستخدم مستخدم سابقاً"));
        co_return;
    }
    if (!self)
        co_return;
    const bool active = m_active->isChecked();
    QString done;
    if (!isEditMode()) {
        AdminNewAccount account;
        account.email = email;
        account.password = password;
        account.profile = QJsonObject{{QStringLiteral("fullName"), fullName}, {QStringLiteral("name"), fullName},
                                      {QStringLiteral("username"), username}, {QStringLiteral("role"), m_selectedRole},
                                      {QStringLiteral("isActive"), active}, {QStringLiteral("schoolIds"), QJsonArray()},
                                      {QStringLiteral("mustChangePassword"), false}};
        co_await AdminAccountService::createAccount(account);
        if (!self)
            co_return;
        done = QStringLiteral("تمت إضافة المستخدم بنجاح");
    } else {
        // Only what the form changed since it showed the account goes, with the values read for it: a change
        // another administrator made since to one of them refuses the save (nothing stored, the form kept), and
        // the fields left alone keep what is stored now (an account switched off meanwhile stays off).
        const QJsonObject values = formValues();
        QJsonObject changed;
        const bool locked = isProtectedAccount();
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.value() != m_shown.value(it.key())
                && !(locked && (it.key() == QLatin1String("username") || it.key() == QLatin1String("isActive"))))
                changed.insert(it.key(), it.value());
        try {
            co_await AdminAccountService::saveUserChanges(m_userId, *m_stored, changed);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            if (!self)
                co_return;
            if (!seftaStaleWrite(error))
                std::rethrow_exception(error);
            m_stale->showText(seftaErrorMessage(error));
            co_return;
        }
        if (!self)
            co_return;
        if (!password.isEmpty()) {
            const QString loginEmail = json::text(m_stored->value(QStringLiteral("email")));
            co_await AdminAccountService::setPassword(loginEmail, password);
            if (!self)
                co_return;
        }
        done = QStringLiteral("تم تعديل المستخدم بنجاح");
    }
    // The page closes; the list it came from shows the message (and the change, through its live stream).
    StudentPageParts::closeWithMessage(this, done);
}

#include "moc_add_user_page.cpp"
