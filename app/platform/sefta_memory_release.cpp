#include "platform/sefta_memory_release.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

std::atomic<int> g_releases{0};

QTimer *quietTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        t->setInterval(SeftaMemoryRelease::kQuietMs);
        QObject::connect(t, &QTimer::timeout, [] { QThreadPool::globalInstance()->start([] { SeftaMemoryRelease::releaseNow(); }); });
        return t;
    }();
    return timer;
}

} // namespace

void SeftaMemoryRelease::afterPageClosed()
{
    if (!QCoreApplication::instance())
        return;
    quietTimer()->start();
}

bool SeftaMemoryRelease::releaseNow()
{
#if defined(__GLIBC__)
    malloc_trim(0);
    ++g_releases;
    return true;
#else
    return false;
#endif
}

int SeftaMemoryRelease::releases()
{
    return g_releases.load();
}
