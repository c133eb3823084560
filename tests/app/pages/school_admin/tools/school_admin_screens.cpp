// The manager's administration page (a paused school with waiting requests, and an open one) and the monitor's
// teacher performance menu at 1280x720, 480x400 and 1920x1080, their inputs fed in memory.
#include "screen_sizes.h"
#include "screen_frame.h"

#include "pages/school_admin/manager_administration_page.h"
#include "pages/teachers/monitor_teacher_performance_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonObject>

// Draws two pages offscreen at each size and saves every picture into the output folder. The
// administration page gets its rows from in-memory streams, once as a paused school and once as an
// open one, while the menu needs only school ids. A failed save does not stop the run; it is
// remembered in ok and becomes exit code 1.
int main(int argc, char **argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so setting this later would
    // have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    bool ok = true;
    using Rows = QList<QJsonObject>;
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        for (const bool paused : {true, false}) {
            auto school = std::make_shared<LiveStreamCore<Rows>>();
            auto pending = std::make_shared<LiveStreamCore<Rows>>();
            // Both functions ignore the school id and return streams over the shared cores, so
            // rows added below reach the page.
            TeacherSubmissionControlCard::Sources sources{[school](QString) { return LiveStream<Rows>(school); },
                                                          [pending](QString) { return LiveStream<Rows>(pending); }};
            auto *page = new ManagerAdministrationPage("s1", "مدرسة النور الأهلية", sources);
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            school->add(Rows{QJsonObject{{"teacherLessonSubmissionEnabled", !paused}}});
            // Paused gives three empty rows, open gives none; the rows carry no fields.
            pending->add(Rows(paused ? 3 : 0, QJsonObject{}));
            ok &= screens::save(frame.root, folder, QStringLiteral("manager-administration-") + (paused ? "paused-" : "open-") + tag, 400);
        }
        auto *menu = new MonitorTeacherPerformancePage({"s1", "s2"});
        screens::Frame frame(size, menu, screens::Frame::Place::Pushed);
        ok &= screens::save(frame.root, folder, QStringLiteral("monitor-teacher-performance-") + tag, 300);
    }
    return ok ? 0 : 1;
}
