// Renders the exam committee's pages offscreen to PNG files at 1280x720, 480x400 and 1920x1080:
// sefta_committee_screens <folder>. Run through scripts/screenshots. Everything is held in memory (no backend): the
// committee's home (with schools, waiting unlock requests and unseen grade changes; and without a school), the
// administrator's committee accounts page (several accounts, and none), the add dialog and the schools dialog.
#include "screen_sizes.h"
#include "screen_frame.h"

#include "pages/committee/exam_committee_admin_page.h"
#include "pages/committee/exam_committee_home_page.h"
#include "sefta_app_routes.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>

namespace {

using Rows = QList<QJsonObject>;

// s1 to s3 form one linked group, each naming all three, while s4 and s5 have no link fields, so
// the dialogs are drawn with a group and with single schools.
QList<QJsonObject> schools()
{
    const QJsonArray group{"s1", "s2", "s3"};
    const QJsonArray names{"ثانوية الرواد للبنين", "متوسطة الرواد", "إعدادية الرواد"};
    return {{{"_documentId", "s1"}, {"name", "ثانوية الرواد للبنين"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}},
            {{"_documentId", "s2"}, {"name", "متوسطة الرواد"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}},
            {{"_documentId", "s3"}, {"name", "إعدادية الرواد"}, {"linkedSchoolIds", group}, {"linkedSchoolNames", names}},
            {{"_documentId", "s4"}, {"name", "مدرسة النور الأهلية"}},
            {{"_documentId", "s5"}, {"name", "متوسطة الأمل للبنات"}}};
}

// The three accounts differ on purpose: c1 has a whole group of schools, c2 a single school and
// its teacher portal off, and c3 only name instead of fullName, no schools, and is inactive.
Rows accounts()
{
    return {{{"_documentId", "c1"}, {"fullName", "لجنة الرصافة الأولى"}, {"username", "rusafa1"},
             {"schoolIds", QJsonArray{"s1", "s2", "s3"}}, {"schoolNames", QJsonArray{"ثانوية الرواد للبنين", "متوسطة الرواد", "إعدادية الرواد"}}},
            {{"_documentId", "c2"}, {"fullName", "لجنة الكرخ"}, {"username", "karkh"}, {"teacherPortalEnabled", false},
             {"schoolIds", QJsonArray{"s4"}}, {"schoolNames", QJsonArray{"مدرسة النور الأهلية"}}},
            {{"_documentId", "c3"}, {"name", "لجنة موقوفة"}, {"username", "stopped"}, {"isActive", false}}};
}

// The lambda holds its own share of core, so the stream lives as long as the page's sources need
// it, while the caller pushes rows through its own pointer. The page is returned without a parent;
// callers put it into a Frame.
ExamCommitteeAdminPage *adminPage(std::shared_ptr<LiveStreamCore<Rows>> core)
{
    ExamCommitteeAdminPage::Sources sources;
    sources.accounts = [core] { return LiveStream<Rows>(core); };
    sources.schools = []() -> QCoro::Task<QList<QJsonObject>> { co_return schools(); };
    return new ExamCommitteeAdminPage(sources);
}

} // namespace

// Ends with the code from screens::begin if that is not zero, otherwise with 0 when every image
// was saved and 1 when at least one was not.
int main(int argc, char **argv)
{
    // Has to come before QApplication, which chooses its platform plugin while it is being
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    // Results are gathered with &=, which does not short-circuit: after a failed save the
    // remaining images are still rendered, and the failure shows in the exit code.
    bool ok = true;
    const QJsonObject profile{{"fullName", "لجنة الرصافة الأولى"}, {"schoolIds", QJsonArray{"s1", "s2", "s3"}},
                              {"schoolNames", QJsonArray{"ثانوية الرواد للبنين", "متوسطة الرواد", "إعدادية الرواد"}}};
    // Each size gives up to eight images: two home pages, each with a second image scrolled to the
    // bottom, and four of the accounts page. Everything is built anew for each size, so no state
    // carries over from one to the next.
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        for (const bool withSchools : {true, false}) {
            // A new core for each page, so the 3 pushed for the committee with schools cannot
            // appear on the page without one.
            auto unlocks = std::make_shared<LiveStreamCore<int>>();
            ExamCommitteeHomePage::Sources sources;
            sources.signedInUid = QStringLiteral("committee-1");
            sources.pendingUnlocks = [unlocks](QString) { return LiveStream<int>(unlocks); };
            sources.schoolOptions = [](QJsonObject) -> QCoro::Task<QList<CommitteeSchoolOption>> {
                co_return QList<CommitteeSchoolOption>{{"s1", "ثانوية الرواد للبنين"}, {"s2", "متوسطة الرواد"}, {"s3", "إعدادية الرواد"}};
            };
            auto *page = new ExamCommitteeHomePage(SeftaHomeContext{withSchools ? profile : QJsonObject{{"fullName", "لجنة جديدة"}}, {}}, sources);
            screens::Frame frame(size, page);
            if (withSchools) {
                unlocks->add(3);
                page->showUnseenGradeChanges(120);
            }
            const QString name = withSchools ? QStringLiteral("committee-home-") : QStringLiteral("committee-home-noschool-");
            ok &= screens::save(frame.root, folder, name + tag, 900);
            // The bottom image is taken only if the page contains a scroll area. Setting the bar
            // to its maximum shows the part that the first image cuts off at small sizes.
            if (auto *scroll = page->findChild<QScrollArea *>()) {
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                ok &= screens::save(frame.root, folder, name + QStringLiteral("bottom-") + tag, 200);
            }
        }
        {
            // The block ends the frame's life before the next accounts page is built.
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            ExamCommitteeAdminPage *page = adminPage(core);
            screens::Frame frame(size, page);
            core->add(accounts());
            ok &= screens::save(frame.root, folder, QStringLiteral("committee-admin-") + tag, 500);
            // Opened over the filled page in the same frame, so it must come after the image of
            // the list alone.
            ExamCommitteeAdminPage::openAddDialog(page, schools(), []() -> QCoro::Task<QList<QJsonObject>> { co_return schools(); });
            ok &= screens::save(frame.root, folder, QStringLiteral("committee-admin-add-") + tag, 500);
        }
        {
            auto core = std::make_shared<LiveStreamCore<Rows>>();
            ExamCommitteeAdminPage *page = adminPage(core);
            screens::Frame frame(size, page);
            // An empty list is still a delivered value: the page is told that there are no
            // accounts, which differs from a stream that has not spoken yet.
            core->add(Rows{});
            ok &= screens::save(frame.root, folder, QStringLiteral("committee-admin-empty-") + tag, 400);
            // All three ids of the linked group are passed, so the dialog is drawn for a complete
            // group.
            ExamCommitteeAdminPage::openScopeDialog(page, schools(), {"s1", "s2", "s3"},
                                                    []() -> QCoro::Task<QList<QJsonObject>> { co_return schools(); });
            ok &= screens::save(frame.root, folder, QStringLiteral("committee-admin-scope-") + tag, 500);
        }
    }
    return ok ? 0 : 1;
}
