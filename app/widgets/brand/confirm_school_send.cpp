#include "widgets/brand/confirm_school_send.h"

#include "widgets/common/sefta_confirm_dialog.h"

namespace {

SeftaConfirmDialogSpec spec(const QString &message)
{
    return {ConfirmSchoolSend::title, message, ConfirmSchoolSend::cancelText, ConfirmSchoolSend::sendText, true,
            QStringLiteral("ConfirmSchoolSend")};
}

} // namespace

SeftaModal *ConfirmSchoolSend::open(QWidget *context, const QString &message)
{
    return SeftaConfirmDialog::open(context, spec(message));
}

QCoro::Task<bool> ConfirmSchoolSend::show(QWidget *context, const QString &message)
{
    const bool yes = co_await SeftaConfirmDialog::ask(context, spec(message));
    co_return yes;
}
