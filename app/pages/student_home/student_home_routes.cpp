/*
 * Maps the student home route to a factory that creates a StudentHomePage from the context.
 */
#include "pages/student_home/student_home_routes.h"

#include "pages/student_home/student_home_page.h"
#include "shell/routes/home_routes.h"

void seftaRegisterStudentHomeRoutes()
{
    SeftaRoutes::add(SeftaHomeRoutes::student, [](const SeftaHomeContext &c) -> QWidget * { return new StudentHomePage(c); });
}
