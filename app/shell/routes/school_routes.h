#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The school's administration and its settings: pages of the school administration area of a later version.
namespace SeftaSchoolRoutes {

// The row of links to the school's outside features, for the given schools as a role sees them.
struct FeatureLinksArgs
{
    QStringList schoolIds;
    QString role;
};

// The manager's administration of one school (school data, distinguished students, services).
inline const SeftaPageRoute<SeftaSchoolArgs> administration{"school.administration"};
// The school's board of distinguished students (photos, averages, years).
inline const SeftaPageRoute<SeftaSchoolArgs> distinguishedStudents{"school.distinguishedStudents"};
// Not a page: a strip a home embeds above its header once it is registered.
inline const SeftaPageRoute<FeatureLinksArgs> featureLinks{"school.featureLinks"};

// One school tool of the feature links, for one of the given schools (a drop-down when there are several). The feature
// is one of "sending", "daily", "subjects", "absence", "pages", "instagram", "plans", "quizSchedule", "examSchedule".
struct FeaturePageArgs
{
    QStringList schoolIds;
    QString title;
    QString feature;
};
inline const SeftaPageRoute<FeaturePageArgs> featurePage{"school.featurePage"};

// "متابعة المدرسين الغائبين": the school's day of teachers (lessons, preparations, attendance notes).
inline const SeftaPageRoute<SeftaSchoolArgs> absentTeachers{"school.absentTeachers"};

// The preparations one teacher sent in one school, newest first, narrowed to a subject and grade when given.
struct PreparationHistoryArgs
{
    QString schoolId;
    QString teacherId;
    QString subject;
    QString gradeName;
};
inline const SeftaPageRoute<PreparationHistoryArgs> preparationHistory{"school.preparationHistory"};

} // namespace SeftaSchoolRoutes
