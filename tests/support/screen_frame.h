#pragma once

// What the screen tools share: the program's frame (backdrop, content width, connection banner, navigator)
// around one page at a given window size, and saving what it shows to a PNG file. The tools run through
// scripts/screenshots on the offscreen platform.

#include <QSize>
#include <QString>

class QApplication;
class QWidget;
class SeftaAppNavigator;
class SeftaBackendReachability;
class SeftaConnectionBanner;
class SeftaRootFrame;

namespace screens {

// The start of every screen tool: the output folder, its only argument (made when missing), the bundled fonts and the
// program's theme. Returns 0 and sets `folder`, or the exit code after saying what is wrong (2: no folder given,
// 1: the fonts did not load).
int begin(QApplication &app, int argc, char **argv, QString &folder);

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
