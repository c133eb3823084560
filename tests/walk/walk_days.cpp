// Each role's first day on what the set-up made.
#include "walk_stages.h"

QCoro::Task<> walkDays(Walk &walk, WalkWorld &world)
{
    Q_UNUSED(walk);
    Q_UNUSED(world);
    co_return;
}
