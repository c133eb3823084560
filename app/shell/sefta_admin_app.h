#pragma once

#include "core/sefta_export.h"

#include "shell/sefta_startup_shell.h"

#include <QWidget>

#include <functional>

class SeftaAppNavigator;
class SeftaBackendReachability;
class SeftaConnectionBanner;
class SeftaRootFrame;
class SeftaUpdateChecker;

// The root of everything the program shows: the frame (backdrop, 1440 px content, right to left), the update checker
// (enabled exactly when the program started without error), the connection banner and the root navigator (attached to
// SeftaAppNavigator::key) whose first page is the start-up shell.
class SEFTA_APP_EXPORT SeftaAdminApp : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("Sefta");

    // The start error: the text of what went wrong while the backend services were being set up. Set at most once, by
    // the entry point, before the root is created (later calls are ignored).
    static void setStartError(const QString &error);
    static QString startError();

    struct Options
    {
        // Makes the page under the splash when there is no start error (the sign-in gate).
        std::function<QWidget *()> gate;
        // What the connection banner follows; none passes the content through.
        SeftaBackendReachability *reachability = nullptr;
        SeftaStartupShell::Timings timings;
        // Attach the navigator to the global key (off for tests that build several roots).
        bool attachToGlobalKey = true;
    };

    explicit SeftaAdminApp(const Options &options, QWidget *parent = nullptr);
    ~SeftaAdminApp() override;

    QString startErrorCopy() const { return m_startError; }
    SeftaRootFrame *frame() const { return m_frame; }
    SeftaUpdateChecker *updateChecker() const { return m_updateChecker; }
    SeftaConnectionBanner *banner() const { return m_banner; }
    SeftaAppNavigator *navigator() const { return m_navigator; }
    SeftaStartupShell *startupShell() const { return m_shell; }

signals:
    // Once, right after the first frame of the window has been drawn.
    void firstFrameDrawn();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QString m_startError;
    SeftaRootFrame *m_frame = nullptr;
    SeftaUpdateChecker *m_updateChecker = nullptr;
    SeftaConnectionBanner *m_banner = nullptr;
    SeftaAppNavigator *m_navigator = nullptr;
    SeftaStartupShell *m_shell = nullptr;
    bool m_firstFrame = false;
};
