#pragma once

#include "core/sefta_export.h"
#include "services/student_home/student_notices.h"
#include "style/sefta_icons.h"

// The icon of a student notice's category, as the student's home, notice list and notice details draw it.
SEFTA_APP_EXPORT SeftaIcon studentNoticeIcon(StudentNotices::Category category);
