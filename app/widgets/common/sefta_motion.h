#pragma once

#include "core/sefta_export.h"

#include <optional>

// Whether screens animate. Animations are for a real screen of a user who wants them: none on the offscreen platform
// (tests, screen tools), none when Windows has its animations switched off (the system's "reduce motion" choice, as
// Qt reads it into the UI effects) or the setting SEFTA_REDUCE_MOTION is 1. Without motion every animated element
// stands at its final place at once. Tests decide it with setForced.
namespace SeftaMotion {
SEFTA_APP_EXPORT bool allowed();
// Whether the user asked for reduced motion (the desktop's choice or the setting).
SEFTA_APP_EXPORT bool reducedMotionRequested();
// A test's answer in place of the platform's (none: the platform decides again).
SEFTA_APP_EXPORT void setForced(std::optional<bool> allowed);
// Replaces the desktop's reduced-motion answer (tests; none: read the desktop again).
SEFTA_APP_EXPORT void setReducedMotionForTests(std::optional<bool> reduced);
} // namespace SeftaMotion
