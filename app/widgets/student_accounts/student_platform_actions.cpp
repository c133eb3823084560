/*
 * Runs the account actions of a student as coroutines that check the record, call the account
 * service where needed and report in a dialog or the message bar. The page, and this object with
 * it, may go away during a co_await, so the actions hold a QPointer to themselves and test it
 * before reading a member again. The dialog builders return the modal at once, and its result
 * tells the awaiting action which button was pressed.
 */
#include "widgets/student_accounts/student_platform_actions.h"

#include "shell/routes/student_routes.h"
#include "services/student_accounts/student_account_service.h"
#include "shell/sefta_modal.h"
#include "core/json_values.h"
#include "widgets/brand/sefta_dialog_card.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps characters such as < and & in a name or password from being read as markup. The
// text can be selected so that login data can be copied.
QLabel *selectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

QString textOf(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QString::fromLatin1(key)));
}

} // namespace

StudentPlatformActions::StudentPlatformActions(QWidget *page) : QObject(page), m_page(page) {}

// The signal goes out even when the page is gone; only the bar needs the page.
void StudentPlatformActions::say(const QString &text)
{
    emit message(text);
    if (m_page)
        SeftaMessageBar::show(m_page, text);
}

SeftaModal *StudentPlatformActions::openCreatedDialog(QWidget *context, const QString &text)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تمت الإضافة إلى المنصة"));
    card->body()->addWidget(selectable(text, card));
    QPushButton *ok = card->addButton(QStringLiteral("تم"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    QObject::connect(ok, &QPushButton::clicked, modal, [modal] { modal->done(); });
    return SeftaModal::open(context, modal);
}

// The result is "open" for the button that leads to the student's page, and carries no such text
// when the dialog is closed; showStudentLogin tells the two apart by this word.
SeftaModal *StudentPlatformActions::openLoginDialog(QWidget *context, const QString &name, const QString &text)
{
    auto *card = new SeftaDialogCard(QStringLiteral("بيانات دخول ") + name);
    card->body()->addWidget(selectable(text, card));
    QPushButton *close = card->addButton(QStringLiteral("إغلاق"), QStringLiteral("text"));
    QPushButton *open = card->addButton(QStringLiteral("فتح ملف الطالب"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    QObject::connect(close, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(open, &QPushButton::clicked, modal, [modal] { modal->done(QStringLiteral("open")); });
    return SeftaModal::open(context, modal);
}

SeftaModal *StudentPlatformActions::openRenameDialog(QWidget *context, const QString &name, const QString &current)
{
    auto *card = new SeftaDialogCard(QStringLiteral("تغيير اسم مستخدم ") + name);
    auto *field = new QLineEdit(current, card);
    field->setObjectName(QStringLiteral("username"));
    field->setPlaceholderText(QStringLiteral("اسم المستخدم الجديد"));
    // The name is typed from left to right even inside a right-to-left dialog.
    field->setLayoutDirection(Qt::LeftToRight);
    card->body()->addWidget(new QLabel(QStringLiteral("@ اسم المستخدم الجديد"), card));
    card->body()->addWidget(field);
    auto *note = new QLabel(QStringLiteral("يتغير اسم الدخول فقط، وتبقى كلمة المرور نفسها."), card);
    note->setWordWrap(true);
    card->body()->addWidget(note);
    QPushButton *cancel = card->addButton(QStringLiteral("إلغاء"), QStringLiteral("text"));
    QPushButton *save = card->addButton(QStringLiteral("حفظ"), QStringLiteral("filled"));
    auto *modal = new SeftaModal(card);
    modal->setMaximumContentWidth(420);
    // Shared by the save button and Enter. " Ali.K " is handed on as "ali.k". An emptied field
    // still gives a valid, empty string, which differs from a cancelled dialog and goes on to the
    // check in changeStudentUsername.
    const auto accept = [modal, field] { modal->done(field->text().trimmed().toLower()); };
    QObject::connect(cancel, &QPushButton::clicked, modal, [modal] { modal->done(); });
    QObject::connect(save, &QPushButton::clicked, modal, accept);
    QObject::connect(field, &QLineEdit::returnPressed, modal, accept);
    SeftaModal *shown = SeftaModal::open(context, modal);
    // Focus is set once the dialog is open, so the name can be typed at once.
    field->setFocus();
    return shown;
}

// The id and the record come by value so that they live in the coroutine through its suspensions.
QCoro::Task<> StudentPlatformActions::addStudentToPlatform(QString studentId, QJsonObject student)
{
    // A second request for a student whose creation is still running ends without a message.
    if (m_inProgress.contains(studentId))
        co_return;
    if (StudentAccountService::hasAccount(student)) {
        say(QStringLiteral("الطالب مضاف إلى المنصة سابقاً"));
        co_return;
    }
    QPointer<StudentPlatformActions> self(this);
    // The mark is set before the first co_await, so no other call on this thread can slip in
    // between the check above and this line.
    m_inProgress.insert(studentId);
    emit inProgressChanged(studentId, true);
    std::optional<StudentAccountService::Result> result;
    QString failure;
    try {
        result = co_await StudentAccountService::addStudentToPlatform(studentId, student);
    } catch (const StudentAccountRefusal &e) {
        // A refusal's message is shown as it stands; another SeftaError gets a lead-in saying that
        // the adding failed. Both are kept in a string and shown after the checks below.
        failure = e.message();
    } catch (const SeftaError &e) {
        failure = QStringLiteral("تعذر إضافة الطالب للمنصة: ") + e.message();
    }
    // m_inProgress belongs to this object, so self has to be tested before the mark is removed.
    // The page is tested separately, since the mark and its signal do not depend on it.
    if (!self)
        co_return;
    m_inProgress.remove(studentId);
    emit inProgressChanged(studentId, false);
    if (!m_page)
        co_return;
    if (!failure.isEmpty())
        say(failure);
    else if (result->outcome == StudentAccountService::Outcome::AlreadyAdded)
        say(QStringLiteral("الطالب مضاف إلى المنصة سابقاً"));
    else
        co_await openCreatedDialog(m_page, StudentAccountService::createdDialogText(result->account))->waitForResult();
}

// Reads the issued password only for a student with an account, then shows the login data and, if
// asked, opens the student's details. Without an account the dialog opens straight away with an
// empty password.
QCoro::Task<> StudentPlatformActions::showStudentLogin(QString studentId, QJsonObject student, QString name)
{
    QPointer<StudentPlatformActions> self(this);
    const bool account = StudentAccountService::hasAccount(student);
    const QString username = textOf(student, "username").trimmed();
    QString password;
    if (account) {
        // The issued password is kept on the server; only the school's managers read it.
        try {
            // A named list stays alive in the coroutine until the awaited call has ended.
            const QStringList ids{studentId};
            const QHash<QString, QString> known = co_await StudentAccountService::issuedPasswords(ids);
            password = known.value(studentId).trimmed();
        } catch (const SeftaError &e) {
            // A failed read does not stop the dialog: the password stays empty and loginDataText
            // makes its text from what is known.
            qDebug() << "Student login data read failed: " << e.message();
        }
        if (!self || !m_page)
            co_return;
    }
    const QVariant choice =
        co_await openLoginDialog(m_page, name, StudentAccountService::loginDataText(account, username, password))->waitForResult();
    // Any answer but "open" ends here. The page is tested again because the dialog may have been
    // closed by the page going away.
    if (!self || !m_page || choice.toString() != QStringLiteral("open"))
        co_return;
    SeftaRoutes::open(m_page, SeftaStudentRoutes::managerStudentDetails, {studentId, name});
}

QCoro::Task<> StudentPlatformActions::changeStudentUsername(QString studentId, QJsonObject student)
{
    QPointer<StudentPlatformActions> self(this);
    const QJsonValue fullName = student.value(QStringLiteral("fullName"));
    // A missing or null name is replaced by a general word, while an empty string is used as it
    // is.
    const QString name = fullName.isUndefined() || fullName.isNull() ? QStringLiteral("الطالب") : json::text(fullName);
    // Lowercased and trimmed like the dialog's answer, so that renameProblem compares two names in
    // the same form.
    const QString current = textOf(student, "username").trimmed().toLower();
    const QString uid = textOf(student, "userUid").trimmed();
    // Without a user id there is no login to rename, so the dialog is not opened.
    if (uid.isEmpty()) {
        say(QStringLiteral("هذا الطالب لا يملك حساب دخول بعد"));
        co_return;
    }
    const QVariant answer = co_await openRenameDialog(m_page, name, current)->waitForResult();
    // An invalid answer means that the dialog was closed without saving.
    if (!self || !m_page || !answer.isValid())
        co_return;
    const QString newName = answer.toString();
    // A problem found here is told to the user and the service is not called.
    if (const auto problem = StudentAccountService::renameProblem(newName, current)) {
        say(*problem);
        co_return;
    }
    QString failure;
    try {
        co_await StudentAccountService::changeStudentUsername(studentId, uid, newName);
    } catch (const StudentAccountRefusal &e) {
        failure = e.message();
    } catch (const SeftaError &e) {
        failure = QStringLiteral("تعذر تغيير اسم المستخدم: ") + e.message();
    }
    if (!self || !m_page)
        co_return;
    say(failure.isEmpty() ? QStringLiteral("تم تغيير اسم المستخدم إلى ") + newName + QStringLiteral("، وكلمة المرور بقيت نفسها")
                          : failure);
}

#include "moc_student_platform_actions.cpp"
