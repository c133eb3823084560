// Loaded into the program (LD_PRELOAD, by scripts/walk): once the application object exists, the walk starts on the
// program's own event loop and ends the program with its outcome (0 when every step was done, 1 at the first fault).
#include "walk_driver.h"
#include "walk_stages.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <optional>

namespace {

QCoro::Task<> runWalk()
{
    Walk walk(qEnvironmentVariable("SEFTA_WALK_OUT"));
    int code = 0;
    try {
        WalkWorld world = WalkWorld::fromEnvironment();
        co_await walkStages(walk, world);
        walk.step(QStringLiteral("done: %1 screens, each at three sizes").arg(walk.screenshotCount()));
        if (!walk.nameFaults().isEmpty()) {
            walk.report(QStringLiteral("controls without a name:\n") + walk.nameFaults().join(QLatin1Char('\n')));
            code = 1;
        }
        if (!walk.tabOrderFaults().isEmpty()) {
            walk.report(QStringLiteral("the Tab key leaves the reading order:\n") + walk.tabOrderFaults().join(QLatin1Char('\n')));
            code = 1;
        }
    } catch (const WalkFault &fault) {
        walk.report(QString::fromStdString(fault.what()));
        code = 1;
    } catch (const std::exception &error) {
        walk.report(QStringLiteral("the program failed: ") + QString::fromUtf8(error.what()));
        code = 1;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "[walk] program CPU: %.1f s user, %.1f s system\n",
                 usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    QCoreApplication::exit(code);
}

void startWalk()
{
    if (qEnvironmentVariable("SEFTA_WALK_OUT").isEmpty())
        return;
    // After the window is shown and the event loop runs.
    QTimer::singleShot(0, qApp, []() {
        static std::optional<QCoro::Task<>> walk;
        walk.emplace(runWalk());
    });
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startWalk)
