/*
 * Binds the school administration routes to the pages that show them. Each registration pairs a
 * route key with a lambda that captures nothing and builds a new page from that route's own
 * argument struct, so a page depends only on what the opener passed. The pages are created without
 * a parent, which leaves placing and owning them to whoever calls the lambda.
 */
#include "pages/school_admin/school_admin_routes.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/school_admin/manager_distinguished_students_page.h"
#include "pages/school_admin/manager_subjects_activity_page.h"
#include "pages/school_admin/school_activity_panels.h"
#include "pages/school_admin/school_feature_links.h"
#include "pages/school_admin/school_settings_panel.h"
#include "shell/routes/pdf_routes.h"
#include "shell/routes/school_routes.h"
#include "shell/routes/statistics_routes.h"

void seftaRegisterSchoolAdminRoutes()
{
    SeftaRoutes::add(SeftaSchoolRoutes::administration, [](const SeftaSchoolArgs &a) -> QWidget * {
        return new ManagerAdministrationPage(a.schoolId, a.schoolName);
    });
    SeftaRoutes::add(SeftaStatisticsRoutes::subjectsActivity,
                     [](const SeftaSchoolsArgs &a) -> QWidget * { return new ManagerSubjectsActivityPage(a.schoolIds); });
    SeftaRoutes::add(SeftaSchoolRoutes::featureLinks, [](const SeftaSchoolRoutes::FeatureLinksArgs &a) -> QWidget * {
        return new SchoolFeatureLinks(a.schoolIds, a.role);
    });
    // SchoolFeatureLinks::openLink fills these arguments by position as ids, title and feature, so
    // the struct's field order has to stay in step with that call.
    SeftaRoutes::add(SeftaSchoolRoutes::featurePage, [](const SeftaSchoolRoutes::FeaturePageArgs &a) -> QWidget * {
        return new SchoolFeaturePage(a.schoolIds, a.title, a.feature);
    });
    SeftaRoutes::add(SeftaSchoolRoutes::absentTeachers, [](const SeftaSchoolArgs &a) -> QWidget * { return new AbsentTeachersPage(a.schoolId); });
    // An empty subject or gradeName leaves the history unnarrowed in that respect.
    SeftaRoutes::add(SeftaSchoolRoutes::preparationHistory, [](const SeftaSchoolRoutes::PreparationHistoryArgs &a) -> QWidget * {
        return new TeacherPreparationHistoryPage(a.schoolId, a.teacherId, a.subject, a.gradeName);
    });
    SeftaRoutes::add(SeftaSchoolRoutes::distinguishedStudents,
                     [](const SeftaSchoolArgs &a) -> QWidget * { return new ManagerDistinguishedStudentsPage(a.schoolId); });
    SeftaRoutes::add(SeftaPdfRoutes::resultTemplate, [](const SeftaPdfRoutes::SchoolArgs &a) -> QWidget * {
        return new SchoolResultTemplatePage(a.schoolId, a.schoolName);
    });
}
