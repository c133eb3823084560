// Renders the student's home offscreen to PNG files at 1280x720, 480x400 and 1920x1080: sefta_student_home_screens
// <folder>. Run through scripts/screenshots. The figures and notices are held in memory (no backend).
#include "screen_sizes.h"
#include "screen_frame.h"
#include "student_home_fakes.h"

#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

// Draws the page twice at each size, once with data and once empty, and saves the top and then the
// bottom of each. The exit code is 0 only when every save succeeded.
int main(int argc, char **argv)
{
    // Set before QApplication is constructed, because that is when Qt picks its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    bool ok = true;
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        for (const bool empty : {false, true}) {
            // New fakes for each picture, so nothing carries over from the filled page to the
            // empty one. Declared before the frame, they are destroyed after it.
            StudentHomeFakes fakes;
            if (!empty) {
                // Of the 41 records, those at 0, 9, 18, 27 and 36 are absences: 5 absent and 36
                // present.
                for (int i = 0; i < 41; ++i)
                    fakes.records.append({{"status", i % 9 == 0 ? "غائب" : "حاضر"}, {"attendanceType", "dailyGeneral"}, {"source", "manager"}});
                fakes.notices = StudentHomeFakes::week();
                fakes.school = QJsonObject{{"transportEnabled", true}};
            }
            auto *page = new StudentHomePage(SeftaHomeContext{empty ? QJsonObject{{"role", "student"}} : StudentHomeFakes::profile(), {}},
                                             fakes.sources());
            screens::Frame frame(size, page);
            if (!empty)
                fakes.stream->add(StudentHomeFakes::week());
            // The &= still runs the save after an earlier failure, so one bad picture does not
            // stop the rest.
            ok &= screens::save(frame.root, folder, (empty ? QStringLiteral("student-home-empty-") : QStringLiteral("student-home-")) + tag,
                                1800);
            // The bottom of the page: the services and the latest events.
            if (auto *scroll = page->findChild<QScrollArea *>()) {
                // Scrolled only after the first save, which has to show the top.
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                ok &= screens::save(frame.root, folder,
                                    (empty ? QStringLiteral("student-home-empty-bottom-") : QStringLiteral("student-home-bottom-")) + tag, 200);
            }
        }
    }
    return ok ? 0 : 1;
}
