#include "shell/sefta_update_checker.h"

#include "core/sefta_error.h"
#include "services/updates/sefta_update_service.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"

#include <QDebug>
#include <QTimer>
#include <QVBoxLayout>

SeftaUpdateChecker::SeftaUpdateChecker(QWidget *child, bool checkEnabled, QWidget *parent)
    : SeftaUpdateChecker(child, checkEnabled, Source(), SeftaUpdateDialog::Install(), parent)
{
}

SeftaUpdateChecker::SeftaUpdateChecker(QWidget *child, bool checkEnabled, Source source, SeftaUpdateDialog::Install install,
                                       QWidget *parent)
    : QWidget(parent), m_child(child), m_checkEnabled(checkEnabled), m_source(std::move(source)), m_install(std::move(install))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    if (!m_source)
        m_source = []() -> QCoro::Task<std::optional<SeftaRelease>> {
            QCoro::Task<std::optional<SeftaRelease>> read = SeftaUpdateService::availableUpdate();
            std::optional<SeftaRelease> release = co_await std::move(read);
            co_return release;
        };
}

void SeftaUpdateChecker::scheduleCheck()
{
    if (m_scheduled || !m_checkEnabled)
        return;
    m_scheduled = true;
    QTimer::singleShot(0, this, [this] {
        [](QPointer<SeftaUpdateChecker> self) -> QCoro::Task<> {
            if (self)
                co_await self->runCheck();
        }(QPointer<SeftaUpdateChecker>(this));
    });
}

QCoro::Task<> SeftaUpdateChecker::runCheck()
{
    QPointer<SeftaUpdateChecker> self(this);
    std::optional<SeftaRelease> release;
    try {
        Source source = m_source;
        QCoro::Task<std::optional<SeftaRelease>> read = source();
        release = co_await std::move(read);
    } catch (...) {
        qDebug().noquote() << "[updates] the update check failed:" << seftaErrorMessage(std::current_exception());
        release.reset();
    }
    if (!self)
        co_return;
    if (!release) {
        emit checkEnded();
        co_return;
    }
    // Over the current page, through the program's navigator.
    SeftaAppNavigator *navigator = SeftaAppNavigator::of(this);
    if (!navigator) {
        qDebug() << "[updates] no navigator to show the update dialog on";
        emit checkEnded();
        co_return;
    }
    m_dialog = SeftaUpdateDialog::open(navigator, *release, m_install);
    emit checkEnded();
}

#include "moc_sefta_update_checker.cpp"
