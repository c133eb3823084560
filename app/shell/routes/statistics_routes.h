#pragma once

#include "shell/routes/school_args.h"
#include "shell/sefta_routes.h"

// The oversight statistics: pages of the statistics area of a later version.
namespace SeftaStatisticsRoutes {

// Preparations, quizzes and exams per teacher and subject of the given schools.
inline const SeftaPageRoute<SeftaSchoolsArgs> subjectsActivity{"statistics.subjectsActivity"};

} // namespace SeftaStatisticsRoutes
