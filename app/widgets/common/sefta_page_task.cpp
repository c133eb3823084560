#include "widgets/common/sefta_page_task.h"

#include "core/sefta_error.h"
#include "widgets/common/sefta_message_bar.h"

#include <QDebug>
#include <QPointer>
#include <QWidget>

QCoro::Task<bool> SeftaPageTask::runAndWait(QWidget *page, QWidget *busy, Work work, QString errorPrefix)
{
    QPointer<QWidget> pageGuard(page);
    QPointer<QWidget> busyGuard(busy);
    const bool wasEnabled = busy && busy->isEnabled();
    if (busy)
        busy->setEnabled(false);
    std::exception_ptr failure;
    try {
        co_await work();
    } catch (...) {
        failure = std::current_exception();
    }
    if (busyGuard && wasEnabled)
        busyGuard->setEnabled(true);
    if (!failure)
        co_return true;
    const QString message = seftaErrorMessage(failure);
    qDebug().noquote() << "PAGE_TASK_FAILED: " + message;
    if (pageGuard)
        SeftaMessageBar::show(pageGuard, errorPrefix + message);
    co_return false;
}

void SeftaPageTask::run(QWidget *page, QWidget *busy, Work work, QString errorPrefix)
{
    // The task owns its arguments (they are copied into its frame), so the work outlives this call.
    [](QWidget *page, QWidget *busy, Work work, QString errorPrefix) -> QCoro::Task<> {
        co_await runAndWait(page, busy, std::move(work), std::move(errorPrefix));
    }(page, busy, std::move(work), std::move(errorPrefix));
}
