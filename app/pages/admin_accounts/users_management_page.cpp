#include "pages/admin_accounts/users_management_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/documents/sefta_document_store.h"
#include "shell/routes/admin_routes.h"
#include "shell/routes/teachers_routes.h"
#include "shell/sefta_app_navigator.h"
#include "style/sefta_theme.h"
#include "style/sefta_icons.h"
#include "style/sefta_text_sizes.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/common/sefta_app_bar.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_state_view.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTimer>

namespace {

QColor roleColor(const QString &role)
{
    if (role == QLatin1String("superAdmin"))
        return QColor::fromRgba(SeftaTone::red56);
    if (role == QLatin1String("manager"))
        return QColor::fromRgba(SeftaTone::violet37);
    if (role == QLatin1String("teacher"))
        return QColor::fromRgba(SeftaTone::blue60);
    if (role == QLatin1String("monitor"))
        return QColor::fromRgba(SeftaTone::teal56);
    return QColor::fromRgba(SeftaTone::grey65);
}

SeftaIcon roleIcon(const QString &role)
{
    if (role == QLatin1String("superAdmin"))
        return SeftaIcon::AdminSettings;
    if (role == QLatin1String("manager"))
        return SeftaIcon::ManageAccounts;
    if (role == QLatin1String("teacher"))
        return SeftaIcon::Person;
    if (role == QLatin1String("monitor"))
        return SeftaIcon::Visibility;
    return SeftaIcon::Person;
}

QLabel *badge(const QString &text, const QColor &color, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QStringLiteral("badge"));
    l->setFont(SeftaTheme::font(SeftaTextSize::small, QFont::Bold));
    QColor tint = color;
    tint.setAlphaF(0.10);
    SeftaLook::set(l, SeftaSheet()
        .rule(QStringLiteral("QLabel"), SeftaBox().ink(color).ground(tint).border(color).radius(SeftaRadius::round(18))
            .padding(3, 10)));
    return l;
}

QPushButton *cardButton(const QString &text, SeftaIcon icon, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("seftaVariant", QStringLiteral("outlined"));
    b->setIcon(QIcon(SeftaIcons::pixmap(icon, 18, QColor::fromRgba(SeftaTone::slate27))));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

UsersManagementPage::UsersManagementPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UsersManagementPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_state = new SeftaStateView(nullptr, this);
    frame.column->addWidget(m_state, 1);
    m_list = new QWidget;
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(16, 16, 16, 24);
    m_listColumn->setSpacing(12);
    m_state->setContent(m_list);
    m_state->showLoading();
    QPointer<UsersManagementPage> self(this);
    SeftaPageTask::run(this, nullptr, [self]() -> QCoro::Task<> {
        if (self)
            co_await self->checkAccess();
    });
}

QCoro::Task<> UsersManagementPage::checkAccess()
{
    QPointer<UsersManagementPage> self(this);
    const bool allowed = co_await AdminAccountService::currentUserIsSuperAdmin();
    if (!self)
        co_return;
    if (!allowed) {
        showNotAllowed();
        co_return;
    }
    m_gate = Gate::Allowed;
    // The protected identities come from the server; without them the role test alone marks the administrators
    // (the server refuses their deletion whatever this page shows).
    try {
        const AdminProtectedIdentities ids = co_await AdminAccountService::protectedIdentities();
        if (!self)
            co_return;
        m_identities = ids;
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        qDebug().noquote() << "Protected identities error: " + message;
        if (!self)
            co_return;
        SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل الحسابات المحمية: ") + message);
    }
    startList();
}

void UsersManagementPage::showNotAllowed()
{
    m_gate = Gate::NotAllowed;
    if (auto *bar = findChild<SeftaAppBar *>())
        bar->setTitle(notAllowedTitle);
    auto *box = AdminCards::whiteCard(nullptr, QStringLiteral("notAllowedCard"));
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto *lock = new QLabel(box);
    lock->setPixmap(SeftaIcons::pixmap(SeftaIcon::Lock, 48, SeftaTheme::danger()));
    lock->setAlignment(Qt::AlignCenter);
    column->addWidget(lock);
    auto *text = AdminCards::text(notAllowedText, SeftaTextSize::heading, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), box);
    text->setObjectName(QStringLiteral("notAllowedText"));
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    auto *back = new QPushButton(QStringLiteral("رجوع"), box);
    back->setObjectName(QStringLiteral("back"));
    back->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = SeftaAppNavigator::of(this); nav && nav->canPop())
            nav->pop();
    });
    column->addWidget(back, 0, Qt::AlignHCenter);
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    box->setParent(m_list);
    box->setMaximumWidth(520);
    m_listColumn->addSpacing(24);
    m_listColumn->addWidget(box, 0, Qt::AlignHCenter | Qt::AlignTop);
    m_listColumn->addStretch(1);
    m_state->showContent();
}

void UsersManagementPage::preview(const QList<QJsonObject> &users, const AdminProtectedIdentities &identities)
{
    m_stream = {};
    m_gate = Gate::Allowed;
    if (auto *bar = findChild<SeftaAppBar *>())
        bar->setTitle(title);
    m_identities = identities;
    showUsers(users);
}

void UsersManagementPage::startList()
{
    // The add button under the list's header; the list follows the whole users collection live.
    try {
        m_stream = SeftaDocumentStore::streamCollection(QStringLiteral("users"))
                       .listen(this, [this](const QList<QJsonObject> &rows) { showUsersSoon(rows); },
                               [this](const std::exception_ptr &e) { showStreamError(seftaErrorMessage(e)); });
    } catch (...) {
        showStreamError(seftaErrorMessage(std::current_exception()));
    }
}

void UsersManagementPage::showStreamError(const QString &message)
{
    qDebug().noquote() << "Users list error: " + message;
    m_state->showError(QStringLiteral("حدث خطأ:\n") + message);
}

// The live list can change many times in a moment (a burst of changes to the collection, each with the whole list):
// the page is drawn once for the last of them, after the events of the previous drawing are handled. Drawing every
// one at once left each new card's pending events in the queue, and deleting a thousand cards while their events
// were still queued cost time in proportion to the queue for every card.
void UsersManagementPage::showUsersSoon(const QList<QJsonObject> &users)
{
    const bool queued = m_pendingUsers.has_value();
    m_pendingUsers = users;
    if (queued)
        return;
    QTimer::singleShot(0, this, [this] {
        if (!m_pendingUsers)
            return;
        const QList<QJsonObject> rows = std::move(*m_pendingUsers);
        m_pendingUsers.reset();
        showUsers(rows);
    });
}

void UsersManagementPage::showUsers(const QList<QJsonObject> &users)
{
    m_pendingUsers.reset();
    m_users = AdminUserRules::sortedByRole(users);
    m_cards.clear();
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The header card with the count and the add button.
    auto *header = AdminCards::whiteCard(m_list, QStringLiteral("usersHeader"));
    auto *hc = new QVBoxLayout(header);
    hc->setContentsMargins(18, 16, 18, 16);
    hc->setSpacing(6);
    hc->addWidget(AdminCards::text(title, SeftaTextSize::notice, QFont::Black, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), header));
    hc->addWidget(AdminCards::text(QStringLiteral("عرض حسابات المدرسين والمدراء ومدير النظام"), SeftaTextSize::text, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::blue48)), header));
    auto *row = new QHBoxLayout;
    m_countChip = badge(QStringLiteral("عدد المستخدمين: ") + QString::number(m_users.size()), QColor(SeftaTheme::seed), header);
    m_countChip->setObjectName(QStringLiteral("usersCount"));
    row->addWidget(m_countChip);
    row->addStretch(1);
    auto *add = cardButton(QStringLiteral("إضافة مستخدم"), SeftaIcon::PersonAdd, QStringLiteral("addUser"), header);
    add->setProperty("seftaVariant", QStringLiteral("filled"));
    connect(add, &QPushButton::clicked, this, [this] { SeftaRoutes::open(this, SeftaAdminRoutes::userForm, {QString()}); });
    row->addWidget(add);
    hc->addLayout(row);
    m_listColumn->addWidget(header);
    if (m_users.isEmpty()) {
        auto *empty = AdminCards::text(QStringLiteral("لا يوجد مستخدمون حالياً"), SeftaTextSize::title, QFont::DemiBold, SeftaTheme::css(QColor::fromRgba(SeftaTone::blue48)), m_list);
        empty->setObjectName(QStringLiteral("usersEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        m_listColumn->addWidget(empty);
    } else {
        m_listColumn->addWidget(AdminCards::text(QStringLiteral("المستخدمون"), SeftaTextSize::heading, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), m_list));
        for (const QJsonObject &u : m_users) {
            QWidget *card = userCard(u);
            m_cards << card;
            m_listColumn->addWidget(card);
        }
    }
    m_listColumn->addStretch(1);
    m_state->showContent();
}

QWidget *UsersManagementPage::userCard(const QJsonObject &user)
{
    const QString role = json::text(user.value(QStringLiteral("role")));
    const QColor color = roleColor(role);
    const bool isProtected = AdminUserRules::isProtected(user, m_identities);
    auto *card = AdminCards::whiteCard(m_list, QStringLiteral("userCard"));
    card->setProperty("documentId", json::text(user.value(QStringLiteral("_documentId"))));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel(card);
    QPixmap pm(QSize(44, 44) * 2);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    {
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QColor tint = color;
        tint.setAlphaF(0.12);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawEllipse(QRectF(0, 0, 44, 44));
        SeftaIcons::paint(p, QRectF(10, 10, 24, 24), roleIcon(role), color);
    }
    icon->setPixmap(pm);
    icon->setFixedSize(44, 44);
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto *name = AdminCards::text(AdminUserRules::displayName(user, QStringLiteral("بدون اسم")), SeftaTextSize::title, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("userName"));
    texts->addWidget(name);
    const QString email = json::text(user.value(QStringLiteral("email")));
    auto *emailLine = AdminCards::text(email.isEmpty() ? QStringLiteral("لا يوجد إيميل") : email, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::blue48)), card);
    emailLine->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    texts->addWidget(emailLine);
    const QString username = json::text(user.value(QStringLiteral("username")));
    if (!username.isEmpty())
        texts->addWidget(AdminCards::text(QStringLiteral("اسم المستخدم: ") + username, SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    const QStringList schools = AdminUserRules::readStringList(user.value(QStringLiteral("schoolNames")));
    if (!schools.isEmpty())
        texts->addWidget(AdminCards::text(QStringLiteral("المدارس: ") + schools.join(QStringLiteral("، ")), SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    const QStringList subjects = AdminUserRules::readStringList(user.value(QStringLiteral("subjects")));
    if (!subjects.isEmpty())
        texts->addWidget(AdminCards::text(QStringLiteral("المواد: ") + subjects.join(QStringLiteral("، ")), SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    if (role == QLatin1String("teacher") && user.value(QStringLiteral("assignments")).isArray()
        && !user.value(QStringLiteral("assignments")).toArray().isEmpty())
        texts->addWidget(AdminCards::text(QStringLiteral("عدد الربط: ") + QString::number(user.value(QStringLiteral("assignments")).toArray().size()), SeftaTextSize::body,
                               QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card));
    top->addLayout(texts, 1);
    column->addLayout(top);
    auto *badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(badge(AdminUserRules::roleText(role), color, card));
    const bool active = AdminUserRules::isActive(user);
    badges->addWidget(badge(active ? QStringLiteral("نشط") : QStringLiteral("معطل"), active ? QColor::fromRgba(SeftaTone::green59) : SeftaTheme::danger(), card));
    if (isProtected)
        badges->addWidget(badge(QStringLiteral("محمي"), QColor::fromRgba(SeftaTone::orange57), card));
    badges->addStretch(1);
    column->addLayout(badges);
    auto *buttons = new QHBoxLayout;
    auto *edit = cardButton(QStringLiteral("تعديل"), SeftaIcon::Edit, QStringLiteral("editUser"), card);
    const QString id = json::text(user.value(QStringLiteral("_documentId")));
    connect(edit, &QPushButton::clicked, this, [this, id] { SeftaRoutes::open(this, SeftaAdminRoutes::userForm, {id}); });
    buttons->addWidget(edit, 1);
    auto *remove = cardButton(QStringLiteral("حذف"), SeftaIcon::Delete, QStringLiteral("deleteUser"), card);
    remove->setEnabled(!isProtected);
    connect(remove, &QPushButton::clicked, this, [this, user] { deleteUser(user); });
    buttons->addWidget(remove, 1);
    column->addLayout(buttons);
    if (role == QLatin1String("manager")) {
        auto *link = cardButton(QStringLiteral("ربط بمدرسة"), SeftaIcon::School, QStringLiteral("linkManager"), card);
        connect(link, &QPushButton::clicked, this, [this, id] { SeftaRoutes::open(this, SeftaAdminRoutes::linkManagerSchool, {id}); });
        column->addWidget(link);
    } else if (role == QLatin1String("teacher")) {
        auto *link = cardButton(QStringLiteral("ربط بمدرسة / مادة"), SeftaIcon::Link, QStringLiteral("linkTeacher"), card);
        connect(link, &QPushButton::clicked, this, [this, id] {
            SeftaRoutes::open(this, SeftaTeacherRoutes::linkTeacherAssignment, {id});
        });
        column->addWidget(link);
    }
    return card;
}

QCoro::Task<> UsersManagementPage::deleteUser(QJsonObject user)
{
    QPointer<UsersManagementPage> self(this);
    if (AdminUserRules::isProtected(user, m_identities)) {
        SeftaMessageBar::show(this, protectedRefusal);
        co_return;
    }
    const QString name = AdminUserRules::displayName(user, QStringLiteral("هذا المستخدم"));
    // The question is built before it is awaited (a braced argument inside co_await is destroyed twice by g++ 12).
    SeftaConfirmDialogSpec question{QStringLiteral("حذف المستخدم"),
                                                             QStringLiteral("هل تريد حذف المستخدم:\n") + name + QStringLiteral(" ؟"),
                                                             QStringLiteral("إلغاء"), QStringLiteral("حذف"), true,
                                                             QStringLiteral("DeleteUserConfirm"), std::nullopt, true};
    const bool yes = co_await SeftaConfirmDialog::ask(this, question);
    if (!yes || !self)
        co_return;
    const QString documentId = json::text(user.value(QStringLiteral("_documentId")));
    const QString uid = AdminUserRules::signInAccountId(user);
    QString failure;
    try {
        if (uid.isEmpty())
            throw SeftaError::state(QStringLiteral("تعذر تحديد معرّف حساب المستخدم في Authentication"));
        // A manager goes with its schools' links to it, in one server call (as on the managers page).
        if (json::text(user.value(QStringLiteral("role"))).trimmed() == QLatin1String("manager"))
            co_await AdminAccountService::deleteManager(documentId, uid);
        else
            co_await AdminAccountService::deleteUserAccount(documentId, uid);
    } catch (...) {
        failure = seftaErrorMessage(std::current_exception());
    }
    if (!failure.isEmpty()) {
        if (self)
            SeftaMessageBar::show(self, deleteFailed + failure);
        co_return;
    }
    // Only a deletion that happened is written into the teachers' transfer history.
    if (json::text(user.value(QStringLiteral("role"))).trimmed() == QLatin1String("teacher")) {
        try {
            co_await markTransferHistory(documentId, json::text(user.value(QStringLiteral("uid"))).trimmed());
        } catch (...) {
            qDebug().noquote() << "Transfer history mark error: " + seftaErrorMessage(std::current_exception());
        }
    }
    if (self)
        SeftaMessageBar::show(self, deleted);
}

QCoro::Task<> UsersManagementPage::markTransferHistory(QString documentId, QString uid)
{
    QStringList identity{documentId};
    if (!uid.isEmpty())
        identity << uid;
    const QList<QJsonObject> entries = co_await SeftaDocumentStore::all(QStringLiteral("teacher_transfer_history"));
    const QString now = iso::nowUtc();
    const QString by = SeftaDocumentStore::currentUserId();
    for (const QJsonObject &e : entries) {
        const bool oldSide = identity.contains(json::text(e.value(QStringLiteral("oldTeacherId"))).trimmed())
            || [&] {
                   for (const QString &i : AdminUserRules::trimmedStringList(e.value(QStringLiteral("teacherIdentityIds"))))
                       if (identity.contains(i))
                           return true;
                   return false;
               }();
        const bool newSide = identity.contains(json::text(e.value(QStringLiteral("newTeacherId"))).trimmed());
        if (!oldSide && !newSide)
            continue;
        QJsonObject data{{QStringLiteral("accountDeletionRecordedAt"), now}, {QStringLiteral("accountDeletionRecordedBy"), by}};
        if (oldSide)
            data.insert(QStringLiteral("oldTeacherAccountDeleted"), true);
        if (newSide)
            data.insert(QStringLiteral("newTeacherAccountDeleted"), true);
        // A merge per entry: the entries' other fields stay as they are.
        co_await SeftaDocumentStore::set(QStringLiteral("teacher_transfer_history"), json::text(e.value(QStringLiteral("_documentId"))),
                                         data, true);
    }
}

#include "moc_users_management_page.cpp"
