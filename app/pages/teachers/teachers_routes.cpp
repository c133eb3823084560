#include "pages/teachers/teachers_routes.h"

#include "pages/teachers/manager_teachers_page.h"
#include "shell/routes/teachers_routes.h"

void seftaRegisterTeachersRoutes()
{
    SeftaRoutes::add(SeftaTeacherRoutes::managerTeachers, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerTeachersPage(a.schoolId, a.schoolName.isEmpty() ? QStringLiteral("مدرسة") : a.schoolName);
    });
}
