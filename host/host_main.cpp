// The desktop host: sets the program's identity from the build (organisation and product name, which also name the
// per-user data folder, and the version the update check compares against) and starts the application with the
// window it should have.
#include "host_main.h"

#include "sefta_app.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

int seftaHostMain(int argc, char **argv)
{
    // A program that cannot open a display ends with code 1 and a message, instead of Qt aborting in its constructor.
    const bool hasDisplay = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
    bool platformArgument = false;
    for (int i = 1; i < argc; ++i)
        platformArgument = platformArgument || std::string_view(argv[i]) == "-platform";
    if (!hasDisplay && !platformArgument) {
        std::fprintf(stderr, "Sefta: no display to open (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)\n");
        return 1;
    }

    QCoreApplication::setOrganizationName(QStringLiteral(SEFTA_COMPANY_NAME));
    QCoreApplication::setApplicationName(QStringLiteral(SEFTA_PRODUCT_NAME));
    QCoreApplication::setApplicationVersion(QStringLiteral(SEFTA_PRODUCT_VERSION));

    SeftaHostWindowOptions window;
    window.title = QStringLiteral("Sefta");
    window.origin = QPoint(10, 10);
    window.size = QSize(1280, 720);
    window.minimumSize = QSize(480, 400);
    // The application could not start: code 1 with its reason, never an abort without one.
    try {
        return seftaRunApplication(argc, argv, window);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "Sefta: the program could not start: %s\n", error.what());
    } catch (...) {
        std::fprintf(stderr, "Sefta: the program could not start\n");
    }
    return 1;
}
