#include "pages/admin_accounts/investors_admin_page.h"

#include "style/sefta_look.h"
#include "style/sefta_tones.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "widgets/admin/admin_form_dialog.h"
#include "pages/admin_accounts/admin_list_header.h"
#include "services/admin/admin_account_service.h"
#include "services/admin/investor_account_service.h"
#include "services/backend/stale_write.h"
#include "services/documents/sefta_document_store.h"
#include "services/schools/school_record.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/admin/admin_cards.h"
#include "widgets/admin/admin_elided_lines.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_live_follow.h"
#include "widgets/common/sefta_message_bar.h"
#include "widgets/common/sefta_page_frame.h"
#include "widgets/common/sefta_page_task.h"
#include "widgets/common/sefta_stale_notice.h"
#include "widgets/common/sefta_text_field.h"

#include <QCheckBox>
#include <QDebug>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

const QString kOwner = QStringLiteral("المستثمر");

QString ownerName(const QJsonObject &investor)
{
    return InvestorRules::displayName(investor, kOwner).trimmed();
}

QString investorId(const QJsonObject &investor)
{
    return json::text(investor.value(QStringLiteral("_documentId")));
}

QLabel *mutedLine(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    SeftaLook::set(label, SeftaBox().ink(SeftaTone::slate36));
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    SeftaLook::set(line, SeftaBox().ink(SeftaTone::blue92));
    return line;
}

QPushButton *cardButton(const QString &name, const QString &text, SeftaIcon icon, const QColor &color, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setProperty("seftaVariant", QStringLiteral("outlined"));
    b->setIcon(QIcon(SeftaIcons::pixmap(icon, 18, color)));
    return b;
}

// The schools of the owner dialog in name order (the text of name, missing as empty).
void sortByName(QList<QJsonObject> &schools)
{
    std::stable_sort(schools.begin(), schools.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::text(a.value(QStringLiteral("name"))) < json::text(b.value(QStringLiteral("name")));
    });
}

QString schoolLabel(const QJsonObject &school)
{
    const QString name = json::text(school.value(QStringLiteral("name")));
    return name.trimmed().isEmpty() ? QStringLiteral("مدرسة") : name;
}

QString passwordRefusal(const QString &password, bool required)
{
    const QString p = password.trimmed();
    if (p.isEmpty() && !required)
        return {};
    if (p.size() < InvestorAccountService::kMinPasswordLength)
        return QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف");
    return {};
}

QString nameRefusal(const QVariantMap &v, const QString &what)
{
    if (v.value(QStringLiteral("name")).toString().trimmed().isEmpty() || v.value(QStringLiteral("username")).toString().trimmed().isEmpty())
        return QStringLiteral("اكتب ") + what + QStringLiteral(" واسم المستخدم");
    if (v.value(QStringLiteral("username")).toString().trimmed().contains(QLatin1Char(' ')))
        return QStringLiteral("اكتب اسم المستخدم بلا مسافات");
    return {};
}

} // namespace

InvestorsAdminPage::InvestorsAdminPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("InvestorsAdminPage"));
    setLayoutDirection(Qt::RightToLeft);
    const SeftaPageFrame frame = SeftaPageFrame::build(this, title);
    m_add = adminAddButtonRow(this, frame.column, QStringLiteral("إضافة مستثمر"), QStringLiteral("addInvestor"), SeftaIcon::PersonAdd,
                              [this] { openInvestorDialog(); });
    // Room below the last card, so the end of the list is never under the page's controls.
    m_state = new SeftaCardList(this, QMargins(16, 12, 16, 88));
    frame.column->addWidget(m_state, 1);
    m_stream = seftaFollowLive(
        m_state, this, [] { return AdminAccountService::usersOfRole(QStringLiteral("investor")); },
        [this](const QList<QJsonObject> &rows) { showInvestors(rows); }, QStringLiteral("تعذر تحميل المستثمرين: "));
}

QWidget *InvestorsAdminPage::cardOf(const QString &id) const
{
    for (QWidget *card : m_state->cards())
        if (card->property("documentId").toString() == id)
            return card;
    return nullptr;
}

std::optional<QJsonObject> InvestorsAdminPage::cardMonitor(const QString &id) const
{
    const auto it = m_monitors.constFind(id);
    if (it == m_monitors.constEnd())
        return std::nullopt;
    return *it;
}

void InvestorsAdminPage::setBusy(bool busy)
{
    m_busy = busy;
    m_add->setEnabled(!busy);
    for (QWidget *card : m_state->cards())
        for (QPushButton *b : card->findChildren<QPushButton *>())
            b->setEnabled(!busy);
}

void InvestorsAdminPage::showInvestors(const QList<QJsonObject> &users)
{
    m_investors = InvestorRules::mainAccounts(users);
    m_state->showCards(
        m_investors.size(), [this](qsizetype i) { return investorCard(m_investors.at(i)); }, emptyText);
    setBusy(m_busy);
}

QWidget *InvestorsAdminPage::investorCard(const QJsonObject &investor)
{
    const QString id = investorId(investor);
    QWidget *card = AdminCards::whiteCard(m_state->cardParent(), QStringLiteral("investorCard"));
    card->setProperty("documentId", id);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *icon = new QLabel(card);
    icon->setPixmap(SeftaIcons::pixmap(SeftaIcon::Briefcase, 28, QColor::fromRgba(SeftaTone::blue39v2)));
    head->addWidget(icon, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    // The name and the lines below it end in an ellipsis where they do not fit (a name of one long word, a long
    // username), the whole text on hover: no owner's card widens the page past a narrow window.
    auto *name = new AdminElidedLines(InvestorRules::displayName(investor, QStringLiteral("مستثمر")), 1, card);
    name->setObjectName(QStringLiteral("investorName"));
    name->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    QPalette namePalette = name->palette();
    namePalette.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::slate16v2));
    name->setPalette(namePalette);
    text->addWidget(name);
    auto *subtitle = new AdminElidedLines(QString(), 3, card);
    subtitle->setObjectName(QStringLiteral("investorSubtitle"));
    subtitle->setFont(SeftaTheme::font(SeftaTextSize::body, QFont::Normal));
    QPalette palette = subtitle->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(SeftaTone::slate27));
    subtitle->setPalette(palette);
    text->addWidget(subtitle);
    head->addLayout(text, 1);
    column->addLayout(head);

    auto *actions = new QGridLayout;
    actions->setSpacing(8);
    QPushButton *administrations = cardButton(QStringLiteral("administrations"), QStringLiteral("إدارات المستثمر"), SeftaIcon::Apartment,
                                              QColor::fromRgba(SeftaTone::slate27), card);
    QPushButton *monitor = cardButton(QStringLiteral("monitor"), QString(), SeftaIcon::Visibility, QColor::fromRgba(SeftaTone::slate27), card);
    QPushButton *edit = cardButton(QStringLiteral("edit"), QStringLiteral("تعديل"), SeftaIcon::Edit, QColor::fromRgba(SeftaTone::slate27), card);
    QPushButton *remove = cardButton(QStringLiteral("delete"), QStringLiteral("حذف المستثمر"), SeftaIcon::Delete, SeftaTheme::danger(), card);
    SeftaLook::set(remove, SeftaBox().ink(SeftaTheme::danger()));
    actions->addWidget(administrations, 0, 0);
    actions->addWidget(monitor, 0, 1);
    actions->addWidget(edit, 1, 0);
    actions->addWidget(remove, 1, 1);
    column->addLayout(actions);
    connect(administrations, &QPushButton::clicked, this, [this, investor] { openInvestorAdministrations(investor); });
    connect(monitor, &QPushButton::clicked, this, [this, investor] { monitorAction(investor); });
    connect(edit, &QPushButton::clicked, this, [this, investor] { openInvestorDialog(investor); });
    connect(remove, &QPushButton::clicked, this, [this, investor] { deleteInvestor(investor); });

    // The card follows the owner's monitor by itself; the subscription ends with the card.
    try {
        SeftaStreamFilters filters;
        filters.equals = QJsonObject{{QStringLiteral("monitorInvestorId"), id}};
        SeftaDocumentStore::streamCollection(QStringLiteral("users"), filters)
            .listen(card,
                    [this, id](const QList<QJsonObject> &rows) {
                        if (const std::optional<QJsonObject> m = InvestorRules::firstMonitor(rows))
                            m_monitors.insert(id, *m);
                        else
                            m_monitors.remove(id);
                        refreshCard(id);
                    },
                    [](const std::exception_ptr &e) { qWarning().noquote() << "Investor monitor query error:" << seftaErrorMessage(e); });
    } catch (...) {
        qWarning().noquote() << "Investor monitor query error:" << seftaErrorMessage(std::current_exception());
    }
    // Until the card's query answers, what the page knew of the monitor stands.
    subtitle->setText(InvestorRules::cardSubtitle(investor, m_monitors.contains(id)));
    monitor->setText(m_monitors.contains(id) ? QStringLiteral("حساب المتابعة فعال") : QStringLiteral("إضافة حساب متابعة"));
    return card;
}

void InvestorsAdminPage::refreshCard(const QString &id)
{
    QWidget *card = cardOf(id);
    if (!card)
        return;
    QJsonObject investor;
    for (const QJsonObject &i : m_investors)
        if (investorId(i) == id)
            investor = i;
    const bool has = m_monitors.contains(id);
    if (auto *subtitle = card->findChild<AdminElidedLines *>(QStringLiteral("investorSubtitle")))
        subtitle->setText(InvestorRules::cardSubtitle(investor, has));
    if (auto *monitor = card->findChild<QPushButton *>(QStringLiteral("monitor"))) {
        monitor->setText(has ? QStringLiteral("حساب المتابعة فعال") : QStringLiteral("إضافة حساب متابعة"));
        monitor->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::Visibility, 18, has ? QColor::fromRgba(SeftaTone::green59) : QColor::fromRgba(SeftaTone::slate27))));
    }
}

// ----- adding and changing an owner -----

SeftaModal *InvestorsAdminPage::openInvestorForm(QWidget *context, const std::optional<QJsonObject> &investor,
                                                 const QList<QJsonObject> &schools, FormSave save)
{
    const bool editing = investor.has_value();
    auto *card = new SeftaDialogCard(editing ? QStringLiteral("تعديل المستثمر") : QStringLiteral("إضافة مستثمر"));
    card->setObjectName(QStringLiteral("InvestorDialog"));
    // A save refused because the owner changed since the dialog read it: the band says so and reads it again.
    auto *stale = new SeftaStaleNotice(card);
    card->body()->addWidget(stale);
    auto *name = new SeftaTextField(QStringLiteral("اسم المستثمر"));
    name->setObjectName(QStringLiteral("name"));
    auto *username = new SeftaTextField(QStringLiteral("اسم المستخدم"));
    username->setObjectName(QStringLiteral("username"));
    username->input()->setLayoutDirection(Qt::LeftToRight);
    auto *password = new SeftaTextField(QStringLiteral("كلمة المرور"), SeftaTextField::Kind::Password);
    password->setObjectName(QStringLiteral("password"));
    auto selection = std::make_shared<QStringList>();
    // The owner's record as the dialog holds it: what the edit is judged against (read again by the band's reload).
    auto read = std::make_shared<QJsonObject>(investor.value_or(QJsonObject()));
    const auto readIds = [read] {
        QStringList ids = InvestorRules::textList(read->value(QStringLiteral("schoolIds")));
        ids.removeDuplicates();
        return ids;
    };
    if (editing) {
        name->setText(InvestorRules::displayName(*investor, QString()));
        username->setText(json::text(investor->value(QStringLiteral("username"))));
        username->setEnabled(false);
        *selection = readIds();
    }
    card->body()->addWidget(name);
    card->body()->addWidget(username);
    card->body()->addWidget(password);
    if (editing)
        card->body()->addWidget(mutedLine(QStringLiteral("اترك كلمة المرور فارغة لإبقاء كلمة المرور الحالية."), card));
    auto *heading = new QLabel(QStringLiteral("مدارس المستثمر"), card);
    heading->setFont(SeftaTheme::font(SeftaTextSize::field, QFont::Bold));
    card->body()->addWidget(heading);
    QList<QWidget *> controls{name, username, password};
    QList<QCheckBox *> boxes;
    for (const QJsonObject &s : schools) {
        const QString id = SchoolRecord::id(s);
        auto *box = new QCheckBox(schoolLabel(s), card);
        box->setObjectName(QStringLiteral("school_") + id);
        box->setProperty("schoolId", id);
        box->setChecked(selection->contains(id));
        QObject::connect(box, &QCheckBox::toggled, box, [selection, id](bool on) {
            if (on && !selection->contains(id))
                selection->append(id);
            else if (!on)
                selection->removeAll(id);
        });
        card->body()->addWidget(box);
        controls << box;
        boxes << box;
    }
    auto *error = new QLabel(card);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    SeftaLook::set(error, SeftaBox().ink(SeftaTheme::danger()));
    error->hide();
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    controls << cancel << confirm;
    const bool usernameEditable = !editing;
    const auto setEnabled = [controls, username, usernameEditable](bool on) {
        for (QWidget *w : controls)
            w->setEnabled(on && (w != username || usernameEditable));
    };
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    const QPointer<SeftaModal> open(modal);
    QObject::connect(stale, &SeftaStaleNotice::reloadRequested, modal, [=] {
        const QString id = investorId(*read);
        SeftaPageTask::run(modal, stale->reloadButton(), [=]() -> QCoro::Task<> {
            std::optional<QJsonObject> fresh = co_await SeftaDocumentStore::get(QStringLiteral("users"), id);
            if (!open)
                co_return;
            if (!fresh) {
                stale->showText(QStringLiteral("حُذف حساب المستثمر منذ فتحه، أعد التحميل"));
                co_return;
            }
            fresh->insert(QStringLiteral("_documentId"), id);
            // A name left as it was shown takes the stored one; the schools ticked and unticked here stay so on the
            // stored list.
            if (name->text().trimmed() == InvestorRules::displayName(*read, QString()).trimmed())
                name->setText(InvestorRules::displayName(*fresh, QString()));
            const SeftaListChanges own = SeftaListChanges::between(readIds(), *selection);
            *read = *fresh;
            const QStringList kept = own.appliedTo(readIds());
            for (QCheckBox *box : boxes)
                box->setChecked(kept.contains(box->property("schoolId").toString()));
            *selection = kept;
            stale->dismiss();
            error->hide();
        });
    });
    QObject::connect(confirm, &QPushButton::clicked, modal, [=] {
        const QVariantMap values{{QStringLiteral("name"), name->text().trimmed()},
                                 {QStringLiteral("username"), username->text().trimmed()},
                                 {QStringLiteral("password"), password->text()},
                                 {QStringLiteral("schoolIds"), *selection},
                                 {QStringLiteral("read"), *read}};
        QString refusal = nameRefusal(values, QStringLiteral("اسم المستثمر"));
        if (refusal.isEmpty())
            refusal = passwordRefusal(password->text(), !editing);
        if (refusal.isEmpty() && selection->isEmpty())
            refusal = QStringLiteral("اختر مدرسة واحدة على الأقل للمستثمر");
        if (!refusal.isEmpty()) {
            error->setText(refusal);
            error->show();
            return;
        }
        setEnabled(false);
        if (!save) {
            modal->done(values);
            return;
        }
        error->hide();
        SeftaPageTask::run(modal, nullptr, [=]() -> QCoro::Task<> {
            std::exception_ptr failure;
            try {
                co_await save(values);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!open)
                co_return;
            if (!failure) {
                open->done(values);
                co_return;
            }
            setEnabled(true);
            const QString why = seftaErrorMessage(failure);
            if (seftaStaleWrite(failure)) {
                stale->showText(why);
                co_return;
            }
            error->setText(saveFailed + why);
            error->show();
        });
    });
    SeftaModal::open(context, modal);
    name->input()->setFocus();
    return modal;
}

QCoro::Task<> InvestorsAdminPage::openInvestorDialog(std::optional<QJsonObject> investor)
{
    if (m_busy)
        co_return;
    QPointer<InvestorsAdminPage> self(this);
    std::optional<QList<QJsonObject>> read = co_await adminSchoolsToChoose(this);
    if (!self || !read)
        co_return;
    QList<QJsonObject> schools = std::move(*read);
    if (schools.isEmpty()) {
        SeftaMessageBar::show(this, noSchools);
        co_return;
    }
    sortByName(schools);
    // The edit saves from the dialog, so a refusal stays there with what was typed.
    FormSave save;
    if (investor) {
        const QString id = investorId(*investor);
        save = [id](QVariantMap v) -> QCoro::Task<> {
            InvestorAccountInput input;
            input.name = v.value(QStringLiteral("name")).toString();
            input.password = v.value(QStringLiteral("password")).toString();
            input.schoolIds = v.value(QStringLiteral("schoolIds")).toStringList();
            const QJsonObject read = v.value(QStringLiteral("read")).toJsonObject();
            co_await InvestorAccountService::saveInvestor(id, read, input);
        };
    }
    SeftaModal *dialog = openInvestorForm(this, investor, schools, save);
    const QVariant answer = co_await dialog->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    if (investor) {
        SeftaMessageBar::show(this, saved);
        co_return;
    }
    const QVariantMap v = answer.toMap();
    InvestorAccountInput input;
    input.name = v.value(QStringLiteral("name")).toString();
    input.username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
    input.password = v.value(QStringLiteral("password")).toString();
    input.schoolIds = v.value(QStringLiteral("schoolIds")).toStringList();
    setBusy(true);
    QString message = saved;
    try {
        const bool taken = co_await InvestorAccountService::usernameTaken(input.username);
        if (taken)
            throw SeftaError::state(ownerUsernameTaken);
        const QString uid = co_await InvestorAccountService::createInvestor(input);
        Q_UNUSED(uid);
    } catch (...) {
        const QString why = seftaErrorMessage(std::current_exception());
        message = why == ownerUsernameTaken ? why : saveFailed + why;
    }
    if (!self)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, message);
}

// ----- deleting an owner -----

QCoro::Task<> InvestorsAdminPage::deleteInvestor(QJsonObject investor)
{
    if (m_busy)
        co_return;
    QPointer<InvestorsAdminPage> self(this);
    SeftaConfirmDialogSpec spec;
    spec.title = QStringLiteral("حذف المستثمر");
    spec.message = QStringLiteral("هل تريد حذف حساب ") + InvestorRules::displayName(investor, kOwner)
                   + QStringLiteral("؟\nسيتم فصل المستثمر عن مدارسه دون حذف المدارس أو بياناتها.");
    spec.cancelText = QStringLiteral("إلغاء");
    spec.confirmText = QStringLiteral("حذف");
    spec.destructive = true;
    spec.objectName = QStringLiteral("DeleteInvestorDialog");
    const bool yes = co_await SeftaConfirmDialog::ask(this, spec);
    if (!self || !yes)
        co_return;
    setBusy(true);
    QString message = deleted;
    try {
        const int detached = co_await InvestorAccountService::deleteInvestor(investorId(investor));
        Q_UNUSED(detached);
    } catch (...) {
        message = QStringLiteral("تعذر حذف المستثمر: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, message);
}

// ----- administrations -----

namespace {

void fillAdministrations(QVBoxLayout *list, QWidget *parent, const QList<QJsonObject> &administrations)
{
    while (QLayoutItem *item = list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    if (administrations.isEmpty()) {
        auto *empty = mutedLine(QStringLiteral("لا توجد حسابات مستثمرين فرعيين بعد.\nاضغط زر الإضافة لإنشاء يوزر وباسورد مستقل لكل إدارة."), parent);
        empty->setObjectName(QStringLiteral("administrationsEmpty"));
        list->addWidget(empty);
        return;
    }
    for (qsizetype i = 0; i < administrations.size(); ++i) {
        const QJsonObject &a = administrations.at(i);
        if (i > 0)
            list->addWidget(divider(parent));
        auto *row = new QWidget(parent);
        row->setObjectName(QStringLiteral("administrationRow"));
        row->setProperty("documentId", json::text(a.value(QStringLiteral("_documentId"))));
        auto *column = new QVBoxLayout(row);
        column->setContentsMargins(0, 4, 0, 4);
        column->setSpacing(2);
        const QString school = json::text(a.value(QStringLiteral("schoolName")));
        auto *title = AdminCards::text(school.isEmpty() ? QStringLiteral("مدرسة") : school, SeftaTextSize::text, QFont::Bold, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), row);
        title->setObjectName(QStringLiteral("administrationSchool"));
        column->addWidget(title);
        auto *who = AdminCards::text(InvestorRules::displayName(a, QStringLiteral("إدارة مستثمر")) + QStringLiteral(" • اسم المستخدم: ")
                                         + json::text(a.value(QStringLiteral("username"))),
                                     SeftaTextSize::body, QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate36)), row);
        who->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(who);
        list->addWidget(row);
    }
}

} // namespace

QCoro::Task<> InvestorsAdminPage::openInvestorAdministrations(QJsonObject investor)
{
    if (m_busy)
        co_return;
    QPointer<InvestorsAdminPage> self(this);
    const QString id = investorId(investor);
    const QString owner = ownerName(investor);
    QList<QJsonObject> administrations;
    try {
        administrations = co_await InvestorAccountService::loadAdministrations(id);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل إدارات المستثمر: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    auto *card = new SeftaDialogCard(QStringLiteral("إدارات ") + owner);
    card->setObjectName(QStringLiteral("AdministrationsDialog"));
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *add = new QPushButton(QStringLiteral("إضافة إدارة"), card);
    add->setObjectName(QStringLiteral("addAdministration"));
    add->setToolTip(QStringLiteral("إضافة إدارة"));
    add->setProperty("seftaVariant", QStringLiteral("outlined"));
    add->setIcon(QIcon(SeftaIcons::pixmap(SeftaIcon::PersonAdd, 18, QColor::fromRgba(SeftaTone::blue39v2))));
    top->addWidget(add);
    card->body()->addLayout(top);
    auto *listHost = new QWidget(card);
    listHost->setObjectName(QStringLiteral("administrationsList"));
    auto *list = new QVBoxLayout(listHost);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    fillAdministrations(list, listHost, administrations);
    card->body()->addWidget(listHost);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    close->setObjectName(QStringLiteral("close"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(560);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    connect(add, &QPushButton::clicked, modal, [this, investor, modal, listHost] { addAdministration(investor, modal, listHost); });
    SeftaModal::open(this, modal);
}

QCoro::Task<> InvestorsAdminPage::addAdministration(QJsonObject investor, SeftaModal *dialog, QWidget *listHost)
{
    QPointer<InvestorsAdminPage> self(this);
    QPointer<SeftaModal> guard(dialog);
    QPointer<QWidget> host(listHost);
    auto *add = dialog->findChild<QPushButton *>(QStringLiteral("addAdministration"));
    QPointer<QPushButton> addGuard(add);
    if (addGuard)
        addGuard->setEnabled(false);
    const bool made = co_await createInvestorAdministration(investor, dialog);
    if (!self || !guard || guard->isFinished() || !host)
        co_return;
    if (addGuard)
        addGuard->setEnabled(true);
    if (!made)
        co_return;
    try {
        const QString id = investorId(investor);
        const QList<QJsonObject> fresh = co_await InvestorAccountService::loadAdministrations(id);
        if (guard && !guard->isFinished() && host)
            fillAdministrations(static_cast<QVBoxLayout *>(host->layout()), host, fresh);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر تحميل إدارات المستثمر: ") + seftaErrorMessage(std::current_exception()));
    }
}

QCoro::Task<bool> InvestorsAdminPage::createInvestorAdministration(QJsonObject investor, SeftaModal *listDialog)
{
    QPointer<InvestorsAdminPage> self(this);
    QPointer<SeftaModal> dialogGuard(listDialog);
    const QString id = investorId(investor);
    const QString owner = ownerName(investor);
    const QStringList ids = InvestorRules::textList(investor.value(QStringLiteral("schoolIds")));
    QList<QJsonObject> kept;
    try {
        if (!ids.isEmpty()) {
            SeftaDocumentQuery query;
            query.documentIds = ids;
            const QList<QJsonObject> found = co_await SeftaDocumentStore::queryDocuments(QStringLiteral("schools"), query);
            for (const QString &sid : ids)
                for (const QJsonObject &s : found)
                    if (SchoolRecord::id(s) == sid)
                        kept << s;
        }
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إنشاء المستثمر الفرعي: ") + seftaErrorMessage(std::current_exception()));
        co_return false;
    }
    if (!self || !dialogGuard || dialogGuard->isFinished())
        co_return false;
    if (kept.isEmpty()) {
        SeftaMessageBar::show(this, noOwnerSchools);
        co_return false;
    }
    QStringList choices{QStringLiteral("اختر المدرسة")};
    for (const QJsonObject &s : kept)
        choices << schoolLabel(s);
    AdminFormSpec spec;
    spec.title = QStringLiteral("إضافة مستثمر فرعي تحت ") + owner;
    spec.objectName = QStringLiteral("AddAdministrationDialog");
    spec.maxWidth = 520;
    spec.confirmText = QStringLiteral("إنشاء المستثمر الفرعي");
    spec.fields = {AdminFormField{QStringLiteral("school"), QStringLiteral("المدرسة التابعة لهذه الإدارة"), AdminFormField::Kind::Choice, {}, choices, 0},
                   AdminFormField{QStringLiteral("name"), QStringLiteral("اسم إدارة المستثمر")},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم مستخدم المستثمر الفرعي"), AdminFormField::Kind::Text, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true}};
    spec.check = [](const QVariantMap &v) -> QString {
        if (v.value(QStringLiteral("school")).toInt() <= 0)
            return QStringLiteral("اختر المدرسة التابعة لهذه الإدارة");
        QString refusal = nameRefusal(v, QStringLiteral("اسم الإدارة"));
        return refusal.isEmpty() ? passwordRefusal(v.value(QStringLiteral("password")).toString(), true) : refusal;
    };
    const QVariant answer = co_await AdminFormDialog::open(this, spec)->waitForResult();
    if (!self || !answer.isValid())
        co_return false;
    const QVariantMap v = answer.toMap();
    InvestorSubAccountInput input;
    input.investorId = id;
    input.schoolId = SchoolRecord::id(kept.at(v.value(QStringLiteral("school")).toInt() - 1));
    input.name = v.value(QStringLiteral("name")).toString();
    input.username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
    input.password = v.value(QStringLiteral("password")).toString();
    setBusy(true);
    QString message;
    bool made = false;
    try {
        const bool taken = co_await InvestorAccountService::usernameTaken(input.username);
        if (taken) {
            message = usernameTaken;
        } else {
            const QPair<QString, QString> created = co_await InvestorAccountService::createAdministration(input);
            message = QStringLiteral("تم إنشاء مستثمر فرعي مستقل لمدرسة ") + created.second;
            made = true;
        }
    } catch (...) {
        message = QStringLiteral("تعذر إنشاء المستثمر الفرعي: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return false;
    setBusy(false);
    SeftaMessageBar::show(this, message);
    co_return made;
}

// ----- the monitor account -----

QCoro::Task<> InvestorsAdminPage::monitorAction(QJsonObject investor)
{
    if (const std::optional<QJsonObject> m = cardMonitor(investorId(investor))) {
        showMonitorAccount(this, m);
        co_return;
    }
    co_await createMonitorAccount(investor);
}

QCoro::Task<> InvestorsAdminPage::createMonitorAccount(QJsonObject investor)
{
    if (m_busy)
        co_return;
    QPointer<InvestorsAdminPage> self(this);
    if (investor.value(QStringLiteral("isInvestorAdministration")) == QJsonValue(true)) {
        SeftaMessageBar::show(this, monitorFromMainOnly);
        co_return;
    }
    const QString id = investorId(investor);
    std::optional<QJsonObject> existing;
    try {
        existing = co_await InvestorAccountService::findMonitor(id);
    } catch (...) {
        if (self)
            SeftaMessageBar::show(this, QStringLiteral("تعذر إنشاء حساب المتابعة: ") + seftaErrorMessage(std::current_exception()));
        co_return;
    }
    if (!self)
        co_return;
    if (existing) {
        showMonitorAccount(this, existing);
        co_return;
    }
    const QString owner = ownerName(investor);
    if (InvestorRules::textList(investor.value(QStringLiteral("schoolIds"))).isEmpty()) {
        SeftaMessageBar::show(this, noMonitorSchools);
        co_return;
    }
    AdminFormSpec spec;
    spec.title = QStringLiteral("إضافة حساب متابعة لـ ") + owner;
    spec.objectName = QStringLiteral("AddInvestorMonitorDialog");
    spec.maxWidth = 520;
    spec.note = QStringLiteral("الحساب سيكون للعرض والمتابعة فقط، ومجاله نفس مدارس المستثمر المحدد.");
    spec.confirmText = QStringLiteral("إنشاء حساب المتابعة");
    spec.fields = {AdminFormField{QStringLiteral("name"), QStringLiteral("اسم المتابع")},
                   AdminFormField{QStringLiteral("username"), QStringLiteral("اسم المستخدم"), AdminFormField::Kind::Text, {}, {}, 0, true},
                   AdminFormField{QStringLiteral("password"), QStringLiteral("كلمة المرور"), AdminFormField::Kind::Password, {}, {}, 0, true}};
    spec.check = [](const QVariantMap &v) -> QString {
        const QString refusal = nameRefusal(v, QStringLiteral("اسم المتابع"));
        return refusal.isEmpty() ? passwordRefusal(v.value(QStringLiteral("password")).toString(), true) : refusal;
    };
    const QVariant answer = co_await AdminFormDialog::open(this, spec)->waitForResult();
    if (!self || !answer.isValid())
        co_return;
    const QVariantMap v = answer.toMap();
    InvestorSubAccountInput input;
    input.investorId = id;
    input.name = v.value(QStringLiteral("name")).toString();
    input.username = v.value(QStringLiteral("username")).toString().trimmed().toLower();
    input.password = v.value(QStringLiteral("password")).toString();
    setBusy(true);
    QString message;
    try {
        const bool taken = co_await InvestorAccountService::usernameTaken(input.username);
        if (taken) {
            message = usernameTaken;
        } else {
            const QString uid = co_await InvestorAccountService::createMonitor(input);
            Q_UNUSED(uid);
            message = QStringLiteral("تم إنشاء حساب متابعة لـ ") + owner;
        }
    } catch (...) {
        message = QStringLiteral("تعذر إنشاء حساب المتابعة: ") + seftaErrorMessage(std::current_exception());
    }
    if (!self)
        co_return;
    setBusy(false);
    SeftaMessageBar::show(this, message);
}

SeftaModal *InvestorsAdminPage::showMonitorAccount(QWidget *context, const std::optional<QJsonObject> &monitor)
{
    const QJsonObject m = monitor.value_or(QJsonObject());
    auto *card = new SeftaDialogCard(QStringLiteral("حساب المتابعة"));
    card->setObjectName(QStringLiteral("MonitorAccountDialog"));
    auto *row = new QHBoxLayout;
    auto *eye = new QLabel(card);
    eye->setPixmap(SeftaIcons::pixmap(SeftaIcon::Visibility, 24, QColor::fromRgba(SeftaTone::green59)));
    row->addWidget(eye, 0, Qt::AlignTop);
    auto *person = new QLabel(card);
    person->setPixmap(SeftaIcons::pixmap(SeftaIcon::Person, 24, QColor::fromRgba(SeftaTone::slate27)));
    row->addWidget(person, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout;
    auto *name = AdminCards::text(InvestorRules::displayName(m, QStringLiteral("حساب المتابعة")).trimmed(), SeftaTextSize::field, QFont::Bold,
                                  SeftaTheme::css(QColor::fromRgba(SeftaTone::slate16v2)), card);
    name->setObjectName(QStringLiteral("monitorName"));
    text->addWidget(name);
    const bool active = m.value(QStringLiteral("isActive")) != QJsonValue(false);
    auto *state = AdminCards::text(active ? QStringLiteral("الحساب فعال") : QStringLiteral("الحساب غير فعال"), SeftaTextSize::body, QFont::Normal,
                                   active ? SeftaTheme::css(QColor::fromRgba(SeftaTone::green47)) : SeftaTheme::css(QColor::fromRgba(SeftaTone::red40v3)), card);
    state->setObjectName(QStringLiteral("monitorState"));
    text->addWidget(state);
    row->addLayout(text, 1);
    card->body()->addLayout(row);
    card->body()->addWidget(divider(card));
    const QString username = json::text(m.value(QStringLiteral("username"))).trimmed();
    auto *user = AdminCards::text(QStringLiteral("اسم المستخدم: ") + (username.isEmpty() ? QStringLiteral("-") : username), SeftaTextSize::text,
                                  QFont::Normal, SeftaTheme::css(QColor::fromRgba(SeftaTone::slate27)), card);
    user->setObjectName(QStringLiteral("monitorUsername"));
    user->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->body()->addWidget(user);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    close->setObjectName(QStringLiteral("close"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    return SeftaModal::open(context, modal);
}

#include "moc_investors_admin_page.cpp"
