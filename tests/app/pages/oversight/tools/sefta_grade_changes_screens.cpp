// Renders the supervisors' mark change log offscreen to PNG files at 1280x720, 480x400 and 1920x1080 (a list of
// changes, and none): sefta_grade_changes_screens <folder>. Run through scripts/screenshots. The page reads fixed
// records with no viewer, so no backend is needed.
#include "pages/oversight/grade_changes_page.h"
#include "screen_frame.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>
#include <functional>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

// Three rows, newest first, for the three shapes a change takes here: both marks (55 to 72), an
// old mark without a new one (90, deleted) and a new mark without an old one (64).
QList<QJsonObject> sampleChanges()
{
    const auto change = [](const char *student, const char *subject, const QJsonValue &oldValue, const QJsonValue &newValue,
                           const char *operation, const char *at) {
        QJsonObject o{{"schoolId", "s1"}, {"schoolName", "مدرسة النور الأهلية"}, {"studentName", student}, {"gradeName", "الثاني المتوسط"},
                      {"sectionName", "ب"}, {"subjectName", subject}, {"teacherName", "سعاد كاظم"}, {"markLabel", "امتحان نصف السنة"},
                      {"operation", operation}, {"changedAt", at}};
        // An undefined mark leaves its key out of the record, so the page meets a missing oldValue
        // or newValue and not a null one.
        if (!oldValue.isUndefined())
            o.insert("oldValue", oldValue);
        if (!newValue.isUndefined())
            o.insert("newValue", newValue);
        return o;
    };
    return {change("علي حسين عبد الله الموسوي", "الرياضيات", 55, 72, "تعديل", "2026-12-15T09:20:00Z"),
            change("زينب كاظم", "اللغة العربية", 90, QJsonValue::Undefined, "حذف", "2026-12-14T11:05:00Z"),
            change("مصطفى جاسم", "العلوم", QJsonValue::Undefined, 64, "تعديل", "2026-12-10T07:45:00Z")};
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication is made, which picks its platform plugin at that moment; set
    // later it would have no effect.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    // A non-zero result ends the program with that exit code before any page is built. The folder
    // starts empty here and is where save writes later.
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    app.setLayoutDirection(Qt::RightToLeft);
    const QList<QPair<QString, QSize>> sizes{{"1280x720", {1280, 720}}, {"480x400", {480, 400}}, {"1920x1080", {1920, 1080}}};
    // Builds one page on a stream core of its own. The page's loader holds a shared copy of the
    // core, so the core outlives this call, and the rows are added once the page exists.
    const auto page = [](QList<QJsonObject> rows) {
        auto core = std::make_shared<LiveStreamCore<QList<QJsonObject>>>();
        auto *p = new MonitorGradeChangesPage({"s1"}, QString(), false, [core](QStringList, int) { return LiveStream<QList<QJsonObject>>(core); });
        core->add(rows);
        return p;
    };
    bool ok = true;
    using Make = std::function<QWidget *()>;
    const QList<QPair<QString, Make>> screens{
        {"grade_changes", [&] { return page(sampleChanges()); }},
        {"grade_changes_empty", [&] { return page({}); }},
    };
    // Three sizes by two screens give six pictures, named like grade_changes_480x400. The factory
    // is called in each round, so no page is used at two sizes.
    for (const auto &size : sizes)
        for (const auto &screen : screens) {
            // The frame and its page last for one round; the short wait lets the event loop lay
            // out and paint before the picture is taken.
            Frame frame(size.second, screen.second(), Frame::Place::Pushed);
            wait(50);
            // save stands left of the &&, so a failed picture doesn't stop the later ones from
            // being written; it still turns the exit code to 1.
            ok = save(frame.root, folder, screen.first + QLatin1Char('_') + size.first) && ok;
        }
    return ok ? 0 : 1;
}
