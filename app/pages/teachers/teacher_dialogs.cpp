#include "pages/teachers/teacher_dialogs.h"

#include "services/teachers/teacher_accounts_service.h"
#include "shell/sefta_modal.h"
#include "style/sefta_icons.h"
#include "style/sefta_theme.h"
#include "style/sefta_text_sizes.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_text_field.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *errorLabel(QWidget *parent)
{
    auto *error = new QLabel(parent);
    error->setObjectName(QStringLiteral("error"));
    error->setWordWrap(true);
    error->setTextFormat(Qt::PlainText);
    QPalette pal = error->palette();
    pal.setColor(QPalette::WindowText, SeftaTheme::danger());
    error->setPalette(pal);
    error->hide();
    return error;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

} // namespace

SeftaModal *TeacherDialogs::openAddTeacher(QWidget *context, const QString &schoolName, const NewTeacherForm &typed,
                                           const QString &failure)
{
    auto *card = new SeftaDialogCard(QStringLiteral("إضافة مدرس"));
    card->setObjectName(QStringLiteral("addTeacherDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    card->addText(QStringLiteral("سيتم ربط المدرس تلقائياً بمدرسة ") + schoolName);
    auto *name = new SeftaTextField(QStringLiteral("اسم المدرس"), SeftaTextField::Kind::Text, card);
    name->setObjectName(QStringLiteral("name"));
    name->input()->setMaxLength(200);
    auto *email = new SeftaTextField(QStringLiteral("البريد الإلكتروني"), SeftaTextField::Kind::Text, card);
    email->setObjectName(QStringLiteral("email"));
    email->input()->setMaxLength(SeftaTextField::maxTextLength);
    email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    auto *password = new SeftaTextField(QStringLiteral("كلمة المرور"), SeftaTextField::Kind::Password, card);
    password->setObjectName(QStringLiteral("password"));
    password->input()->setMaxLength(SeftaTextField::maxPasswordLength);
    password->setTextHidden(true);
    for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(email), static_cast<QWidget *>(password)})
        card->body()->addWidget(w);
    QLabel *error = errorLabel(card);
    card->body()->addWidget(error);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("إنشاء الحساب"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setIcon(SeftaIcons::icon(SeftaIcon::PersonAdd, SeftaTheme::colorScheme().onPrimary));

    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    modal->setDismissOnOutsideTap(false);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(); });
    auto submit = [modal, card, name, email, password, error]() {
        if (const auto problem = TeacherAccountsService::formProblem(name->text(), email->text(), password->text())) {
            card->showError(error, *problem);
            return;
        }
        modal->done(QVariantMap{{QStringLiteral("fullName"), name->text().trimmed()},
                                {QStringLiteral("email"), email->text().trimmed()},
                                {QStringLiteral("password"), password->text()}});
    };
    QObject::connect(confirm, &QPushButton::clicked, modal, submit);
    QObject::connect(name->input(), &QLineEdit::returnPressed, email->input(), [email] { email->input()->setFocus(); });
    QObject::connect(email->input(), &QLineEdit::returnPressed, password->input(), [password] { password->input()->setFocus(); });
    QObject::connect(password->input(), &QLineEdit::returnPressed, modal, submit);
    for (SeftaTextField *f : {name, email, password})
        QObject::connect(f->input(), &QLineEdit::textEdited, error, [error]() { error->hide(); });
    name->setText(typed.fullName);
    email->setText(typed.email);
    password->setText(typed.password);
    SeftaModal::open(context, modal);
    name->input()->setFocus();
    if (!failure.isEmpty())
        card->showError(error, failure);
    return modal;
}

QCoro::Task<std::optional<NewTeacherForm>> TeacherDialogs::askNewTeacher(QWidget *context, QString schoolName, NewTeacherForm typed,
                                                                        QString failure)
{
    SeftaModal *modal = openAddTeacher(context, schoolName, typed, failure);
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    const QVariantMap m = result.toMap();
    co_return NewTeacherForm{m.value(QStringLiteral("fullName")).toString(), m.value(QStringLiteral("email")).toString(),
                             m.value(QStringLiteral("password")).toString()};
}

SeftaModal *TeacherDialogs::openLogin(QWidget *context, const TeacherCard &teacher)
{
    auto *card = new SeftaDialogCard(QStringLiteral("بيانات دخول المدرس"));
    card->setObjectName(QStringLiteral("teacherLoginDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    auto *name = caption(teacher.name, card);
    name->setFont(SeftaTheme::font(SeftaTextSize::title, QFont::Bold));
    name->setObjectName(QStringLiteral("loginName"));
    card->body()->addWidget(name);
    auto *login = caption(QStringLiteral("اسم المستخدم: ") + teacher.loginName(), card);
    login->setObjectName(QStringLiteral("loginUser"));
    login->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->body()->addWidget(login);
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("filled"));
    close->setObjectName(QStringLiteral("confirm"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    QObject::connect(close, &QPushButton::clicked, modal, [modal]() { modal->done(true); });
    SeftaModal::open(context, modal);
    return modal;
}

SeftaModal *TeacherDialogs::openTransfer(QWidget *context, const TeacherCard &teacher, const QList<QJsonObject> &entries,
                                         const QList<TeacherCard> &candidates)
{
    auto *card = new SeftaDialogCard(QStringLiteral("استبدال ") + teacher.name);
    card->setObjectName(QStringLiteral("transferDialog"));
    card->setLayoutDirection(Qt::RightToLeft);
    card->addText(QStringLiteral("اختر المادة ثم المدرس الجديد. تنتقل الصلاحية والسجلات السابقة معاً، ولا يمكن ترك المادة دون مدرس."));
    card->body()->addWidget(caption(QStringLiteral("المادة والشعبة"), card));
    auto *entry = new QComboBox(card);
    entry->setObjectName(QStringLiteral("entry"));
    entry->addItem(QString());
    for (const QJsonObject &e : entries)
        entry->addItem(TeacherCards::entryLabel(e));
    card->body()->addWidget(entry);
    card->body()->addWidget(caption(QStringLiteral("الإجراء / المدرس الجديد"), card));
    auto *candidate = new QComboBox(card);
    candidate->setObjectName(QStringLiteral("candidate"));
    candidate->addItem(QString());
    for (const TeacherCard &c : candidates)
        candidate->addItem(c.name, c.documentId);
    card->body()->addWidget(candidate);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    cancel->setObjectName(QStringLiteral("cancel"));
    QPushButton *confirm = card->addButton(QStringLiteral("تنفيذ"), QStringLiteral("filled"));
    confirm->setObjectName(QStringLiteral("confirm"));
    confirm->setEnabled(false);
    auto refresh = [entry, candidate, confirm] { confirm->setEnabled(entry->currentIndex() > 0 && candidate->currentIndex() > 0); };
    QObject::connect(entry, &QComboBox::currentIndexChanged, confirm, refresh);
    QObject::connect(candidate, &QComboBox::currentIndexChanged, confirm, refresh);
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(460);
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal]() { modal->done(); });
    QObject::connect(confirm, &QPushButton::clicked, modal, [modal, entry, candidate]() {
        modal->done(QVariantList{entry->currentIndex() - 1, candidate->currentData()});
    });
    SeftaModal::open(context, modal);
    return modal;
}

QCoro::Task<std::optional<TeacherTransferChoice>> TeacherDialogs::askTransfer(QWidget *context, TeacherCard card,
                                                                             QList<QJsonObject> entries, QList<TeacherCard> candidates)
{
    SeftaModal *modal = openTransfer(context, card, entries, candidates);
    const QVariant result = co_await modal->waitForResult();
    if (!result.isValid())
        co_return std::nullopt;
    const QVariantList l = result.toList();
    const int index = l.value(0).toInt();
    if (index < 0 || index >= entries.size() || l.value(1).toString().isEmpty())
        co_return std::nullopt;
    co_return TeacherTransferChoice{entries.at(index), l.value(1).toString()};
}
