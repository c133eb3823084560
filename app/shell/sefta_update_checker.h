#pragma once

#include "core/sefta_export.h"

#include "services/updates/sefta_release.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_update_dialog.h"

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>



// The wrapper through which every page passes on its way to the screen. Once per start of the program, right after
// its first frame (whoever is signed in, on the sign-in screen too), it asks whether a newer release is published and
// offers it in the update dialog over the current page. Nothing of the check reaches the user when it fails: a debug
// line, and no retry until the next start. A program that started with an error never checks.
class SEFTA_APP_EXPORT SeftaUpdateChecker : public QWidget
{
    Q_OBJECT
public:
    using Source = std::function<QCoro::Task<std::optional<SeftaRelease>>()>;

    // Takes ownership of the child. source: where the newer release comes from (the update service's availableUpdate
    // when empty); install: what the dialog's install button runs (the update service's install when empty).
    SeftaUpdateChecker(QWidget *child, bool checkEnabled, QWidget *parent = nullptr);
    SeftaUpdateChecker(QWidget *child, bool checkEnabled, Source source, SeftaUpdateDialog::Install install,
                       QWidget *parent = nullptr);

    bool isCheckEnabled() const { return m_checkEnabled; }
    bool isScheduled() const { return m_scheduled; }
    QWidget *child() const { return m_child; }
    // The dialog's modal while it is open.
    SeftaModal *openDialog() const { return m_dialog; }

    // Schedules the check once (nothing when it already is, or when the check is off); it runs right after the
    // frame being drawn now.
    void scheduleCheck();

signals:
    // The check has ended: with the dialog open, or with nothing to offer, or after an error.
    void checkEnded();

private:
    QCoro::Task<> runCheck();

    QWidget *m_child = nullptr;
    bool m_checkEnabled = false;
    bool m_scheduled = false;
    Source m_source;
    SeftaUpdateDialog::Install m_install;
    QPointer<SeftaModal> m_dialog;
};
