#include "widgets/common/sefta_motion.h"

#include <QApplication>
#include <QGuiApplication>

namespace {

std::optional<bool> &forced()
{
    static std::optional<bool> value;
    return value;
}

std::optional<bool> &reducedForTests()
{
    static std::optional<bool> value;
    return value;
}

} // namespace

bool SeftaMotion::reducedMotionRequested()
{
    if (reducedForTests())
        return *reducedForTests();
    if (qEnvironmentVariable("SEFTA_REDUCE_MOTION") == QLatin1String("1"))
        return true;
#ifdef Q_OS_WIN
    // Qt fills the UI effects from Windows' "show animations" choice; switched off there, the user asked for calm.
    return !QApplication::isEffectEnabled(Qt::UI_General);
#else
    // Elsewhere Qt's generic theme reports no effects at all, which says nothing about the user: only the setting counts.
    return false;
#endif
}

bool SeftaMotion::allowed()
{
    if (forced())
        return *forced() && !reducedMotionRequested();
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
        return false;
    return !reducedMotionRequested();
}

void SeftaMotion::setForced(std::optional<bool> allowed) { forced() = allowed; }

void SeftaMotion::setReducedMotionForTests(std::optional<bool> reduced) { reducedForTests() = reduced; }
