#include "screen_frame.h"

#include "shell/sefta_app_navigator.h"
#include "shell/sefta_connection_banner.h"
#include "shell/sefta_root_frame.h"

#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <cstdio>

void screens::wait(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

screens::Frame::Frame(QSize size, QWidget *page, Place place, SeftaBackendReachability *source)
{
    navigator = new SeftaAppNavigator;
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
    const bool ok = widget->grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}
