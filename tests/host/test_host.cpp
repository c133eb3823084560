// The desktop host on the offscreen platform: the identity it gives the program before it starts, the window's title,
// place and size (in device pixels too, under a scale factor), code 0 when the window is closed; and code 1 with a
// message when there is no display to open.
#include "program_checks.h"
#include "host_main.h"

#include "shell/sefta_admin_app.h"
#include "shell/sefta_main_window.h"

#include <QApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

struct Seen
{
    bool ran = false;
    QString title;
    QPoint origin;
    QSize size;
    QSize devicePixels;
    QString organization;
    QString application;
    QString version;
};

Seen g_seen;

void inspect()
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *window = qobject_cast<SeftaMainWindow *>(w);
        if (!window || !window->isVisible())
            continue;
        g_seen.ran = true;
        g_seen.title = window->windowTitle();
        g_seen.origin = window->pos();   // the outer frame's place, as the host sets it
        g_seen.size = window->size();
        const qreal ratio = window->windowHandle() ? window->windowHandle()->devicePixelRatio() : 1.0;
        g_seen.devicePixels = (QSizeF(window->size()) * ratio).toSize();
        window->close();
    }
    g_seen.organization = QCoreApplication::organizationName();
    g_seen.application = QCoreApplication::applicationName();
    g_seen.version = QCoreApplication::applicationVersion();
}

void scheduleInspection()
{
    QTimer::singleShot(1500, qApp, &inspect);
}
Q_COREAPP_STARTUP_FUNCTION(scheduleInspection)

} // namespace

int main(int argc, char **argv)
{
    // Without a display the real program ends with code 1 and says why (before any application object exists).
    {
        QProcess sefta;
        QProcessEnvironment bare;
        bare.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        sefta.setProcessEnvironment(bare);
        sefta.start(QStringLiteral(SEFTA_HOST_EXE), {});
        sefta.waitForFinished(20000);
        expect(sefta.exitStatus() == QProcess::NormalExit && sefta.exitCode() == 1, "no display: exit code 1");
        expect(QString::fromLocal8Bit(sefta.readAllStandardError()).contains(QStringLiteral("no display to open")),
               "no display: the reason is written");
    }

    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
    qunsetenv("SEFTA_CONFIG_FILE");
    qunsetenv("SEFTA_ENDPOINT");
    qunsetenv("SEFTA_ANON_KEY");
    const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qgetenv("QT_SCALE_FACTOR").toDouble() : 1.0;

    const int code = seftaHostMain(argc, argv);

    expect(code == 0, "closing the window ends the program with code 0");
    expect(g_seen.ran, "the window was shown");
    expect(g_seen.title == QStringLiteral("Sefta"), "window title Sefta");
    expect(g_seen.origin == QPoint(10, 10), qPrintable(QStringLiteral("the window opens at (10, 10), not (%1, %2)").arg(g_seen.origin.x()).arg(g_seen.origin.y())));
    expect(g_seen.size == QSize(1280, 720), "1280 x 720 logical pixels");
    expect(g_seen.devicePixels == (QSizeF(1280, 720) * scale).toSize(), "the size in device pixels follows the scale factor");
    expect(g_seen.organization == QStringLiteral(SEFTA_COMPANY_NAME), "the company name from the build");
    expect(g_seen.application == QStringLiteral("Sefta"), "the product name");
    expect(g_seen.version == QStringLiteral(SEFTA_PRODUCT_VERSION), "the version with its build number");
    if (failedChecks() == 0)
        std::fprintf(stderr, "PASS: the host at scale %.2f\n", scale);
    return failedChecks() == 0 ? 0 : 1;
}
