// The entry point as the host runs it: window title and sizes, the program's identity, and the first page: the
// start-error page without backend settings, the first page under the splash with them (and the backend reachable).
#include "program_checks.h"
#include "sefta_app.h"

#include "pages/shell/backend_error_page.h"
#include "pages/auth/auth_gate.h"
#include "shell/sefta_admin_app.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_main_window.h"
#include "shell/sefta_startup_shell.h"
#ifdef SEFTA_ENTRY_WITH_BACKEND
#include "test_backend.h"
#endif

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

// Everything read from the running program is copied here, because the window is gone by the time
// main() checks it.
struct Seen
{
    bool ran = false;
    QString title;
    QSize size;
    QSize minimumSize;
    QString organization;
    QString application;
    QString version;
    bool errorPage = false;
    QString errorText;
    bool firstPage = false;
    bool rightToLeft = false;
    // Starts at the failing value, so the backend check cannot pass if the inspection never
    // reached a window.
    bool noticeShown = true;
    QString fontFamily;
};

Seen g_seen;

// The program's debug lines: the push start-up on a machine without a notification area is one of them.
QStringList g_lines;
// Filled by qInstallMessageHandler(), which returns the handler it replaces; null would mean there
// is nothing to pass lines on to.
QtMessageHandler g_previousHandler = nullptr;
// Keeps a copy of each line and still hands it on, so the output of the run stays as it was.
void recordLine(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    g_lines.append(message);
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

void inspect()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<SeftaMainWindow *>(w);
        if (!window)
            continue;
        g_seen.ran = true;
        g_seen.title = window->windowTitle();
        g_seen.size = window->size();
        g_seen.minimumSize = window->minimumSize();
        SeftaAdminApp *root = window->root();
        // The lower layer holds the page under the splash, so its type can be read whether or not
        // the splash is still up.
        QWidget *lower = root->startupShell()->lowerLayer();
        if (auto *error = qobject_cast<BackendErrorPage *>(lower)) {
            g_seen.errorPage = true;
            g_seen.errorText = error->error();
        }
        g_seen.firstPage = qobject_cast<AuthGate *>(lower) != nullptr;
        g_seen.rightToLeft = QApplication::layoutDirection() == Qt::RightToLeft && root->layoutDirection() == Qt::RightToLeft;
        // A running countdown counts as well: a lost backend may not have led to the visible
        // notice yet when the inspection happens.
        g_seen.noticeShown = root->banner()->isNoticeShown() || root->banner()->isCountdownRunning();
        g_seen.fontFamily = QApplication::font().families().value(0);
        // Closing is what ends the event loop and lets seftaRunApplication() return, so it comes
        // after all values have been read from the window.
        window->close();
    }
    // Outside the loop, so the identity is recorded even when no main window was found.
    g_seen.organization = QCoreApplication::organizationName();
    g_seen.application = QCoreApplication::applicationName();
    g_seen.version = QCoreApplication::applicationVersion();
}

// Runs inside the program once its application object exists: look after the window has had time to start.
void scheduleInspection()
{
    g_previousHandler = qInstallMessageHandler(recordLine);
    // The timer fires only once the program's event loop runs. The 1500 ms count from the creation
    // of the application object, not from the window's appearance.
    QTimer::singleShot(1500, qApp, &inspect);
}
// Qt calls this from the QCoreApplication constructor. seftaRunApplication() creates that object
// and blocks until the end, so main() has no later moment to schedule anything.
Q_COREAPP_STARTUP_FUNCTION(scheduleInspection)

} // namespace

int main(int argc, char **argv)
{
    // Data and settings go to a directory that is removed at the end of main(), so a run neither
    // reads nor changes the user's own. The variables must be set before the application starts.
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    // Cleared so that settings from the developer's shell cannot supply a backend; without this
    // the start-error branch would depend on the machine.
    qunsetenv("SEFTA_CONFIG_FILE");
    qunsetenv("SEFTA_ENDPOINT");
    qunsetenv("SEFTA_ANON_KEY");
#ifdef SEFTA_ENTRY_WITH_BACKEND
    const sefta::test::Backend &backend = sefta::test::Backend::shared();
    qputenv("SEFTA_ENDPOINT", backend.endpoint.toUtf8());
    qputenv("SEFTA_ANON_KEY", backend.anonKey);
#endif
    // Static setters that work before the application object exists, which is how a host passes
    // its identity in.
    QCoreApplication::setOrganizationName(QStringLiteral("SeftaTest"));
    QCoreApplication::setApplicationName(QStringLiteral("Sefta"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.36+61"));

    SeftaHostWindowOptions window;
    window.size = QSize(1280, 720);
    window.minimumSize = QSize(480, 400);
    // Blocks until inspect() closes the window; g_seen and g_lines are complete only after it
    // returns.
    const int code = seftaRunApplication(argc, argv, window);

    expect(code == 0, "closing the window ends the program with code 0");
    expect(g_seen.ran, "the main window was shown");
    expect(g_seen.title == QStringLiteral("Sefta"), "window title Sefta");
    expect(g_seen.size == QSize(1280, 720), "initial size 1280 x 720");
    expect(g_seen.minimumSize == QSize(480, 400), "minimum size");
    expect(g_seen.organization == QStringLiteral("SeftaTest"), "the host's organisation is kept");
    expect(g_seen.application == QStringLiteral("Sefta"), "product name");
    expect(g_seen.version == QStringLiteral("1.0.36+61"), "version from the host");
    expect(g_seen.rightToLeft, "right to left everywhere");
    expect(g_seen.fontFamily == QStringLiteral("Noto Naskh Arabic"), "the bundled font");
#ifdef SEFTA_ENTRY_WITH_BACKEND
    expect(!g_seen.errorPage, "no start error with backend settings");
    expect(g_seen.firstPage, "the first page under the splash");
    expect(!g_seen.noticeShown, "the backend is reachable: no offline countdown");
#else
    expect(g_seen.errorPage, "the start-error page without backend settings");
    expect(g_seen.errorText == QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج."), "the start error is the settings' reason");
#endif
    // Offscreen there is no notification area: the push start-up ends in exactly one line, with or without a backend.
    int pushLines = 0;
    // Counts by prefix because the reason after it can vary; zero lines and two lines both fail.
    for (const QString &line : std::as_const(g_lines))
        pushLines += line.startsWith(QStringLiteral("OneSignal startup skipped: ")) ? 1 : 0;
    expect(pushLines == 1, "one push start-up line");
    std::fprintf(stderr, "%s\n", failedChecks() == 0 ? "PASS: entry point" : "entry point failed");
    // The exit code carries the verdict: 0 only when no check failed.
    return failedChecks() == 0 ? 0 : 1;
}
