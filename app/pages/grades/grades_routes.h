#pragma once

#include "core/sefta_export.h"

// Registers the pages of the grades area: grade levels, subjects, sections and the teacher's way to their sections.
SEFTA_APP_EXPORT void seftaRegisterGradesRoutes();
