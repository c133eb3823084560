#include "pages/auth/sefta_sign_out.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_confirm_dialog.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

QCoro::Task<bool> SeftaSignOut::confirmAndRun(QWidget *context, std::function<QCoro::Task<>()> signOut)
{
    QPointer<QWidget> guard(context);
    const bool yes = co_await SeftaConfirmDialog::ask(
        context, {confirmTitle, confirmMessage, cancelText, confirmText, true, QStringLiteral("SignOutConfirm"), SeftaIcon::Logout});
    if (!yes || !guard || !signOut)
        co_return false;
    try {
        co_await signOut();
    } catch (...) {
        const QString message = seftaErrorMessage(std::current_exception());
        qDebug().noquote() << "Sign-out error: " + message;
        if (guard)
            SeftaMessageBar::show(guard, failedText + message);
        co_return false;
    }
    co_return true;
}
