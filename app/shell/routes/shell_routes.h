#pragma once

#include "shell/sefta_routes.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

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

// What a signed-in student sees while the school has locked the student app: the accounts phone (may be empty), and
// the sign-in gate's sign-out and check-again actions.
struct StudentLockedArgs
{
    QString phone;
    std::function<QCoro::Task<>()> signOut;
    std::function<void()> retry;
};

inline const SeftaPageRoute<StudentLockedArgs> studentLocked{"shell.studentLocked"};

} // namespace SeftaShellRoutes
