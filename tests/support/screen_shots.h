#pragma once

// The loop most screen tools run: each screen signed in as its user, its page made afresh in the program's frame at
// 1280x720, 480x400 and 1920x1080, a step done on it, and what the frame shows saved as
// <folder>/<prefix><name>-<width>x<height>.png.

#include "screen_frame.h"

#include <QList>
#include <QString>

#include <functional>

class QWidget;

namespace sefta::test {
struct HarnessUser;
}

namespace screens {

struct Shot
{
    const char *name;
    const sefta::test::HarnessUser *who;          // signed in before the screen's pages are made; none: as it is
    std::function<QWidget *()> make;               // a new page for each size
    std::function<void(QWidget *)> after = {};     // done on the page once it is in its frame
};

struct ShotTiming
{
    int beforeStepMs = 0;                  // between the frame and the step
    int settleMs = 1500;                   // between the step and the picture
    Frame::Place place = Frame::Place::Root;
    int betweenScreensMs = 0;              // after a screen's three sizes
};

// True when every picture was written (each is said on standard output as it goes).
bool saveShots(const QString &folder, const QString &prefix, const QList<Shot> &shots, const ShotTiming &timing = {});

} // namespace screens
