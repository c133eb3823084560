/*
 * Prepares a screen tool, puts a page inside the program's shell and writes its picture. A tool
 * calls begin() first, because save() does not create the folder; then it builds a Frame, and
 * save() lets the event loop run before it grabs the widget.
 */
#include "screen_frame.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int screens::begin(QApplication &app, int argc, char **argv, QString &folder)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argc > 0 ? argv[0] : "screens");
        return 2;
    }
    folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(folder);
    const QString fontError = SeftaFonts::registerBundled();
    if (!fontError.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(fontError));
        return 1;
    }
    SeftaTheme::apply(app);
    return 0;
}

void screens::wait(int ms)
{
    // A nested loop lets timers, queued calls and paints run while the caller stays here.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

screens::Frame::Frame(QSize size, QWidget *page, Place place, SeftaBackendReachability *source)
{
    navigator = new SeftaAppNavigator;
    // Without transitions a picture taken soon after cannot catch a page half way through one.
    navigator->setTransitionsEnabled(false);
    banner = new SeftaConnectionBanner(navigator, source, nullptr, 0);
    root = new SeftaRootFrame(banner);
    root->resize(size);
    if (place == Place::Root) {
        navigator->resetTo(page);
    } else {
        navigator->resetTo(new QWidget);
        navigator->push(page);
    }
    root->show();
}

screens::Frame::~Frame()
{
    delete root;
}

bool screens::save(QWidget *widget, const QString &folder, const QString &name, int settleMs)
{
    wait(settleMs);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    // grab() renders the widget itself, and the format follows from the .png suffix.
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}
