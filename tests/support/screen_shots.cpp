/*
 * Goes through the screens one by one, and through the window sizes within each. The sign-in
 * happens once per screen, while page and frame are new at every size, so no step done on a page
 * carries over to the next picture.
 */
#include "screen_shots.h"

#include "screen_sizes.h"
#include "screen_backend.h"

#include "shell/sefta_root_frame.h"

#include <QSize>
#include <QWidget>

bool screens::saveShots(const QString &folder, const QString &prefix, const QList<Shot> &shots, const ShotTiming &timing)
{
    bool ok = true;
    for (const Shot &shot : shots) {
        if (shot.who)
            signIn(*shot.who);
        for (const QSize size : screens::sizes()) {
            QWidget *page = shot.make();
            Frame frame(size, page, timing.place);
            if (timing.beforeStepMs > 0)
                wait(timing.beforeStepMs);
            if (shot.after)
                shot.after(page);
            // The &= still calls save() after a failure, so one lost picture does not stop the
            // rest. A shot named "home" at 480x400 adds "home-480x400" to the prefix.
            ok &= save(frame.root, folder,
                       prefix + QStringLiteral("%1-%2x%3").arg(QString::fromLatin1(shot.name)).arg(size.width()).arg(size.height()),
                       timing.settleMs);
        }
        if (timing.betweenScreensMs > 0)
            wait(timing.betweenScreensMs);
    }
    return ok;
}
