#include "services/auth/user_account_provisioning_service.h"

#include "services/auth/firebase_auth.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_errors.h"
#include "core/sefta_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <exception>

namespace {

FirebaseAuthException weakPassword()
{
    return FirebaseAuthException(QStringLiteral("weak-password"), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
}

struct FunctionRefusal {
    int status = 0;
    QString error;
    QString message;
};

FunctionRefusal refusalOf(const FunctionError &e)
{
    const QJsonObject o = QJsonDocument::fromJson(e.body()).object();
    FunctionRefusal r{e.httpStatus(), o.value(QStringLiteral("error")).toString(), o.value(QStringLiteral("message")).toString()};
    if (r.message.isEmpty())
        r.message = e.message();
    return r;
}

// The error a caller sees for a refusal of an account function: weak passwords and the auth
// service's own texts keep their codes; a refusal of the caller's right is a plain Arabic error.
[[noreturn]] void raise(const FunctionRefusal &r)
{
    if (r.error == QLatin1String("weak_password"))
        throw weakPassword();
    if (r.status == 401 || r.status == 403)
        throw SeftaError::state(r.message);
    if (r.error == QLatin1String("user_not_found"))
        throw FirebaseAuthException(QStringLiteral("user-not-found"), r.message);
    throw FirebaseAuthException(FirebaseAuth::codeForMessage(r.message), r.message);
}

// Opens an existing account on the isolated client with its password and gives its id; the
// isolated client is signed out on every way out.
QCoro::Task<QString> idOfExistingAccount(QString email, QString password)
{
    const FirebaseAuth isolated(true);
    std::exception_ptr failure;
    QString uid;
    try {
        const UserCredential c = co_await isolated.signInWithEmailAndPassword(email, password);
        uid = c.user ? c.user->uid() : QString();
    } catch (...) {
        failure = std::current_exception();
    }
    co_await isolated.signOut();
    if (failure)
        std::rethrow_exception(failure);
    co_return uid;
}

} // namespace

QCoro::Task<QString> UserAccountProvisioningService::createAccount(QString email, QString password, AccountProvisioningScope scope)
{
    const QString e = email.trimmed().toLower();
    const QString p = password.trimmed();
    if (p.size() < kMinPasswordLength)
        throw weakPassword();

    QJsonObject body;
    body.insert(QStringLiteral("email"), e);
    body.insert(QStringLiteral("password"), p);
    if (!scope.role.trimmed().isEmpty())
        body.insert(QStringLiteral("role"), scope.role.trimmed());
    if (!scope.schoolId.trimmed().isEmpty())
        body.insert(QStringLiteral("schoolId"), scope.schoolId.trimmed());
    if (!scope.schoolIds.isEmpty())
        body.insert(QStringLiteral("schoolIds"), QJsonArray::fromStringList(scope.schoolIds));
    if (!scope.fullName.trimmed().isEmpty())
        body.insert(QStringLiteral("user_metadata"), QJsonObject{{QStringLiteral("full_name"), scope.fullName.trimmed()}});

    QString uid;
    bool exists = false;
    try {
        const FunctionResponse r = co_await SeftaBackend::client().invokeFunction(QStringLiteral("create-account"), body);
        const QJsonObject o = r.data.toObject();
        uid = o.value(QStringLiteral("id")).toString();
        if (uid.isEmpty())
            uid = o.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    } catch (const FunctionError &ex) {
        if (ex.isNetworkError())
            throw;
        const FunctionRefusal r = refusalOf(ex);
        if (r.error != QLatin1String("user_already_exists"))
            raise(r);
        exists = true;
    }
    if (exists)
        uid = co_await idOfExistingAccount(e, p);
    if (uid.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر إنشاء معرّف الحساب"));
    co_return uid;
}

QCoro::Task<> UserAccountProvisioningService::changePasswordWithKnownPassword(QString email, QString currentPassword,
                                                                             QString newPassword)
{
    const QString e = email.trimmed().toLower();
    const QString current = currentPassword.trimmed();
    const QString next = newPassword.trimmed();
    if (e.isEmpty())
        throw SeftaError::argument(QStringLiteral("البريد الداخلي للحساب غير موجود"));
    if (next.size() < kMinPasswordLength)
        throw weakPassword();

    QJsonObject body;
    body.insert(QStringLiteral("email"), e);
    body.insert(QStringLiteral("newPassword"), next);
    if (!current.isEmpty())
        body.insert(QStringLiteral("currentPassword"), current);
    try {
        co_await SeftaBackend::client().invokeFunction(QStringLiteral("change-account-password"), body);
    } catch (const FunctionError &ex) {
        if (ex.isNetworkError())
            throw;
        raise(refusalOf(ex));
    }
}
