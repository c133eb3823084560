/*
 * Ties five route keys to factories, each of which builds a new, parentless page and passes on
 * what it needs from the route's typed arguments.
 */
#include "pages/shell/shell_routes.h"

#include "pages/shell/about_page.h"
#include "pages/shell/backend_error_page.h"
#include "pages/shell/legal_pages.h"
#include "pages/shell/student_account_locked_screen.h"
#include "shell/routes/shell_routes.h"

void seftaRegisterShellRoutes()
{
    using namespace SeftaShellRoutes;
    SeftaRoutes::add(startError, [](const StartErrorArgs &a) -> QWidget * { return new BackendErrorPage(a.error); });
    SeftaRoutes::add(about, [](const SeftaNoArgs &) -> QWidget * { return new AboutPage; });
    SeftaRoutes::add(privacy, [](const SeftaNoArgs &) -> QWidget * { return new PrivacyPolicyPage; });
    SeftaRoutes::add(terms, [](const SeftaNoArgs &) -> QWidget * { return new TermsPage; });
    // The sign-out and retry actions travel inside the route arguments. No chat endpoint is
    // passed, so the screen takes the one from the current settings.
    SeftaRoutes::add(studentLocked, [](const StudentLockedArgs &a) -> QWidget * {
        return new StudentAccountLockedScreen(a.phone, a.signOut, a.retry);
    });
}
