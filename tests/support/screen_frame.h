#pragma once

// What the screen tools share: the program's frame (backdrop, content width, connection banner, navigator)
// around one page at a given window size, and saving what it shows to a PNG file. The tools run through
// scripts/screenshots on the offscreen platform.

#include <QSize>
#include <QString>

class QWidget;
class SeftaAppNavigator;
class SeftaBackendReachability;
class SeftaConnectionBanner;
class SeftaRootFrame;

namespace screens {

// Runs the event loop for ms milliseconds (layouts, queued loads and first paints settle).
void wait(int ms);

struct Frame
{
    enum class Place { Root, Pushed };

    SeftaRootFrame *root = nullptr;
    SeftaAppNavigator *navigator = nullptr;
    SeftaConnectionBanner *banner = nullptr;

    // The page as the navigator's root, or pushed over an empty root (so it shows its back button). The banner
    // follows `source` (none: always connected).
    Frame(QSize size, QWidget *page, Place place = Place::Root, SeftaBackendReachability *source = nullptr);
    ~Frame();
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
};

// Waits settleMs, then writes what the widget shows to <folder>/<name>.png and prints "wrote <path>" or
// "FAILED <path>"; true when written.
bool save(QWidget *widget, const QString &folder, const QString &name, int settleMs = 60);

} // namespace screens
