#include "services/auth/user_account_provisioning_service.h"

#include "services/auth/firebase_auth.h"
#include "utils/sefta_error.h"

#include <exception>

namespace {

FirebaseAuthException weakPassword()
{
    return FirebaseAuthException(QStringLiteral("weak-password"), QStringLiteral("كلمة المرور يجب ألا تقل عن 6 أحرف"));
}

} // namespace

QCoro::Task<QString> UserAccountProvisioningService::createAccount(QString email, QString password)
{
    const QString e = email.trimmed().toLower();
    const QString p = password.trimmed();
    if (p.size() < kMinPasswordLength)
        throw weakPassword();

    const FirebaseAuth auth(true);
    UserCredential credential;
    bool exists = false;
    try {
        credential = co_await auth.createUserWithEmailAndPassword(e, p);
    } catch (const FirebaseAuthException &ex) {
        if (ex.code() != QLatin1String("email-already-in-use"))
            throw;
        exists = true;
    }
    if (exists)
        credential = co_await auth.signInWithEmailAndPassword(e, p);

    const QString uid = credential.user ? credential.user->uid() : QString();
    // Signed out on every way out from here: the isolated client keeps no session after this call.
    co_await auth.signOut();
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
    if (current.size() < kMinPasswordLength)
        throw SeftaError::argument(
            QStringLiteral("كلمة المرور القديمة غير محفوظة لهذا الحساب، لذلك لا يمكن تغييرها من التطبيق حالياً."));
    if (next.size() < kMinPasswordLength)
        throw weakPassword();

    const FirebaseAuth auth(true);
    std::exception_ptr failure;
    try {
        const UserCredential credential = co_await auth.signInWithEmailAndPassword(e, current);
        if (!credential.user)
            throw SeftaError::state(QStringLiteral("تعذر فتح الحساب لتغيير كلمة المرور"));
        co_await credential.user->updatePassword(next);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await auth.signOut();
    if (failure)
        std::rethrow_exception(failure);
}
