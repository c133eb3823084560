// Renders the update screens offscreen to PNG files: sefta_update_screens <folder>. Run through scripts/screenshots.
// No backend: the release publishing page (three sizes), the update dialog (a mandatory release while it downloads,
// an optional one after a failure) and the mobile update notice page with a stored class notice (three sizes).
#include "pages/updates/sefta_mobile_update_page.h"
#include "pages/updates/system_update_management_page.h"
#include "screen_frame.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_modal.h"
#include "shell/sefta_root_frame.h"
#include "shell/sefta_update_dialog.h"
#include "core/sefta_error.h"

#include <QApplication>
#include <QPushButton>

#include <QCoro/QCoroTimer>

namespace {

using screens::Frame;
using screens::save;
using screens::wait;

// The tag becomes the end of each picture's file name. The order counts: the mandatory dialog loop
// takes only entries 0 and 1, so 1920x1080 has to stay last to be left out there.
const QList<QPair<QSize, QString>> sizes{{QSize(1280, 720), "1280x720"}, {QSize(480, 400), "480x400"}, {QSize(1920, 1080), "1920x1080"}};

// Answers the page from fixed data. Each coroutine returns without suspending, so nothing here
// adds a delay.
SeftaMobileUpdatePage::Services mobileServices()
{
    SeftaMobileUpdatePage::Services s;
    s.loadSchools = []() -> QCoro::Task<QList<QJsonObject>> {
        co_return QList<QJsonObject>{{{"_documentId", "s1"}, {"name", "مدرسة النور الأهلية"}}, {{"_documentId", "s2"}, {"name", "ثانوية المستقبل"}}};
    };
    s.call = [](QJsonObject params) -> QCoro::Task<QJsonValue> {
        // Only the "read" action finds a stored notice, one for school s1, section a, with a null
        // student. Any other action gets a null value.
        if (params.value(QStringLiteral("p_action")) == QLatin1String("read"))
            co_return QJsonObject{{"school_id", "s1"}, {"grade_name", "الأول المتوسط"}, {"section_id", "a"}, {"student_id", QJsonValue::Null}, {"active", true}};
        co_return QJsonValue();
    };
    // The school id is ignored, so s1 and s2 show the same classes. Sections a and c share one
    // name in different grades, so only the id tells them apart.
    s.loadRoster = [](QString) -> QCoro::Task<QList<QJsonObject>> {
        co_return QList<QJsonObject>{{{"gradeName", "الأول المتوسط"}, {"sectionId", "a"}, {"sectionName", "أ"}},
                                     {{"gradeName", "الأول المتوسط"}, {"sectionId", "b"}, {"sectionName", "ب"}},
                                     {{"gradeName", "الثاني المتوسط"}, {"sectionId", "c"}, {"sectionName", "أ"}}};
    };
    return s;
}

// The version is one step above the 1.0.36 that the publishing page gets. Only the mandatory
// release carries notes; the optional one has an empty text.
SeftaRelease sampleRelease(bool mandatory)
{
    SeftaRelease r;
    r.version = QStringLiteral("1.0.37");
    r.downloadUrl = QStringLiteral("https://example.invalid/Sefta_Setup_1.0.37.run");
    r.notes = mandatory ? QStringLiteral("إصلاح حفظ الدرجات وتحسين سرعة فتح قوائم الطلاب.") : QString();
    r.mandatory = mandatory;
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before QApplication, which picks its platform plugin while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int code = screens::begin(app, argc, argv, folder))
        return code;
    bool ok = true;

    for (const auto &[size, tag] : sizes) {
        SystemUpdateManagementPage::Services services;
        services.currentVersion = [] { return QStringLiteral("1.0.36"); };
        Frame frame(size, new SystemUpdateManagementPage(services), Frame::Place::Pushed);
        // save() stands before && ok, so a picture that fails does not stop the later ones from
        // being written.
        ok = save(frame.root, folder, QStringLiteral("release_publishing_") + tag) && ok;
    }

    for (const auto &[size, tag] : sizes) {
        Frame frame(size, new SeftaMobileUpdatePage(mobileServices()), Frame::Place::Pushed);
        wait(200);
        ok = save(frame.root, folder, QStringLiteral("mobile_update_notice_") + tag) && ok;
    }

    // A mandatory release while it downloads (the install never ends here).
    for (const auto &[size, tag] : {sizes.at(0), sizes.at(1)}) {
        Frame frame(size, new QWidget);
        std::function<void(double)> report;
        SeftaUpdateDialog::Install hold = [&report](SeftaRelease, std::function<void(double)> progress) -> QCoro::Task<> {
            // The 0.42 is reported before the first suspension, so the dialog has its progress by
            // the time the picture is taken.
            report = progress;
            report(0.42);
            // Keeps the install unfinished far beyond the wait of 100 below; returning here would
            // end the download state that the picture is meant to show.
            co_await QCoro::sleepFor(std::chrono::hours(1));
        };
        SeftaModal *modal = SeftaUpdateDialog::open(frame.navigator->currentPage(), sampleRelease(true), hold);
        auto *dialog = qobject_cast<SeftaUpdateDialog *>(modal->content());
        dialog->installButton()->click();
        wait(100);
        ok = save(frame.root, folder, QStringLiteral("update_dialog_mandatory_") + tag) && ok;
    }
    {
        Frame frame(QSize(1280, 720), new QWidget);
        SeftaUpdateDialog::Install failing = [](SeftaRelease, std::function<void(double)>) -> QCoro::Task<> {
            // The co_return after the throw is never reached, but it makes the lambda a coroutine.
            // Without it the error would leave the call itself instead of being kept in the task
            // for whoever awaits it.
            throw SeftaError::state(QStringLiteral("فشل تنزيل التحديث (404)"));
            co_return;
        };
        SeftaModal *modal = SeftaUpdateDialog::open(frame.navigator->currentPage(), sampleRelease(false), failing);
        qobject_cast<SeftaUpdateDialog *>(modal->content())->installButton()->click();
        wait(100);
        ok = save(frame.root, folder, QStringLiteral("update_dialog_failed_1280x720")) && ok;
    }
    // One failed save anywhere above turns the exit code to 1.
    return ok ? 0 : 1;
}
