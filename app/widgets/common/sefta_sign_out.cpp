#include "widgets/common/sefta_sign_out.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QWidget>

QCoro::Task<bool> SeftaSignOut::confirmAndRun(QWidget *context, std::function<QCoro::Task<>()> signOut)
{
    return run(context, std::move(signOut), question());
}

SeftaConfirmDialogSpec SeftaSignOut::question(const QString &message, const QString &confirm, const QString &objectName)
{
    return {confirmTitle, message, cancelText, confirm, true, objectName, SeftaIcon::Logout};
}

QCoro::Task<bool> SeftaSignOut::run(QWidget *context, std::function<QCoro::Task<>()> signOut,
                                    std::optional<SeftaConfirmDialogSpec> question)
{
    static const char *const busy = "seftaSigningOut";
    if (!context || !signOut || context->property(busy).toBool())
        co_return false;
    QPointer<QWidget> guard(context);
    context->setProperty(busy, true);
    bool ran = false;
    bool yes = true;
    if (question)
        yes = co_await SeftaConfirmDialog::ask(context, *question);
    if (yes) {
        if (guard) {
            // A sign-out that waits (the keyring asking in a window of its own) says why instead of seeming stuck.
            auto *notice = new QTimer(guard);
            notice->setSingleShot(true);
            QObject::connect(notice, &QTimer::timeout, guard, [guard] {
                if (guard)
                    SeftaMessageBar::show(guard, waitingText);
            });
            notice->start(waitNoticeMs);
            const QPointer<QTimer> noticeGuard(notice);
            try {
                co_await signOut();
                ran = true;
            } catch (...) {
                const QString message = seftaErrorMessage(std::current_exception());
                qDebug().noquote() << "Sign-out error: " + message;
                if (guard)
                    SeftaMessageBar::show(guard, failedText + message);
            }
            if (noticeGuard) {
                noticeGuard->stop();
                noticeGuard->deleteLater();
            }
        }
    }
    if (guard)
        guard->setProperty(busy, false);
    co_return ran;
}
