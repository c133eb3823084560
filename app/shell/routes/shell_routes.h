#pragma once

#include "shell/sefta_routes.h"

#include <QString>

// Pages of the shell itself: the start error and the program's information pages.
namespace SeftaShellRoutes {

struct StartErrorArgs
{
    QString error;  // what the backend initialisation raised
};

inline const SeftaPageRoute<StartErrorArgs> startError{"shell.startError"};
inline const SeftaPageRoute<> about{"shell.about"};
inline const SeftaPageRoute<> privacy{"shell.privacy"};
inline const SeftaPageRoute<> terms{"shell.terms"};

} // namespace SeftaShellRoutes
