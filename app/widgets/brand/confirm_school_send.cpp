#include "widgets/brand/confirm_school_send.h"

#include "shell/sefta_modal.h"
#include "widgets/common/sefta_confirm_dialog.h"

SeftaModal *ConfirmSchoolSend::open(QWidget *context, const QString &message)
{
    return SeftaConfirmDialog::open(context, {title, message, cancelText, sendText, true, QStringLiteral("ConfirmSchoolSend")});
}

QCoro::Task<bool> ConfirmSchoolSend::show(QWidget *context, const QString &message)
{
    SeftaModal *modal = open(context, message);
    const QVariant result = co_await modal->waitForResult();
    co_return result.isValid() && result.toBool();
}
