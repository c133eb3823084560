#pragma once

#include "shell/sefta_routes.h"

#include <QString>
#include <QStringList>

#include <functional>

// The audit of mark changes for the oversight accounts: pages and the unseen-changes badge of the marks area of a later
// version. (The managers' students page opens the same log through SeftaStudentRoutes::gradeChanges.)
namespace SeftaMarksRoutes {

// The log of the given schools' mark changes as a supervisor reads it: the viewer (the signed-in user's id, empty
// when none) is the one whose reading is recorded; `canEditMarks` false shows the log only.
struct GradeChangesArgs
{
    QStringList schoolIds;
    QString viewerId;
    bool canEditMarks = false;
};

// What a home hands the badge: the schools, the viewer, and where to report the number of changes the viewer has not
// seen yet (called again whenever it changes).
struct GradeChangesBadgeArgs
{
    QStringList schoolIds;
    QString viewerId;
    std::function<void(int)> onUnseenCount;
};

inline const SeftaPageRoute<GradeChangesArgs> supervisorGradeChanges{"marks.supervisorGradeChanges",
                                                                     SeftaRouteStatus::ComingLater};
// Not a page: an invisible element that follows the unseen changes; a home embeds it only once it is registered.
inline const SeftaPageRoute<GradeChangesBadgeArgs> gradeChangesBadge{"marks.gradeChangesBadge",
                                                                     SeftaRouteStatus::ComingLater};

} // namespace SeftaMarksRoutes
