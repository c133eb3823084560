// Screens of the teachers pages, drawn offscreen from real data: the tool starts a throw-away local backend (as the
// tests do), writes one school's grades, sections, teachers and history into it, signs in as its manager and saves the
// teachers page, its add, login and transfer dialogs and the linking page at 1280x720, 480x400 and 1920x1080.
// Usage: sefta_teachers_screens <output folder>

#include "screen_sizes.h"
#include "screen_frame.h"
#include "teachers_world.h"

#include "pages/teachers/link_teacher_assignment_page.h"
#include "pages/teachers/manager_teachers_page.h"
#include "pages/teachers/teacher_dialogs.h"
#include "sefta_app_routes.h"
#include "shell/sefta_app_navigator.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_fonts.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using namespace teachers_test;

namespace {

using screens::Frame;
using screens::wait;

bool runBackend(const QString &command, const QString &state)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(SEFTA_TEACHERS_SOURCE_DIR "/scripts/test-backend"), {command, state, QStringLiteral(SEFTA_TEACHERS_BACKEND_EXE)});
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    SeftaFonts::registerBundled();
    SeftaTheme::apply(app);
    QApplication::setLayoutDirection(Qt::RightToLeft);

    QTemporaryDir state;
    if (!state.isValid() || !runBackend(QStringLiteral("start"), state.path())) {
        std::fprintf(stderr, "the local backend did not start\n");
        return 1;
    }
    qputenv("SEFTA_TEST_BACKEND", QDir(state.path()).filePath(QStringLiteral("ready.json")).toLocal8Bit());
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
    const World w = makeWorld("shot");
    signIn(w.manager);

    struct Screen
    {
        const char *name;
        std::function<QWidget *()> make;
        std::function<void(QWidget *)> after;
    };
    const QList<Screen> list{
        {"page", [&] { return new ManagerTeachersPage(w.school, kSchoolName); }, {}},
        {"add", [&] { return new ManagerTeachersPage(w.school, kSchoolName); },
         [&](QWidget *page) {
             wait(1200);
             TeacherDialogs::openAddTeacher(page, kSchoolName);
         }},
        {"login", [&] { return new ManagerTeachersPage(w.school, kSchoolName); },
         [&](QWidget *page) {
             wait(1200);
             auto *p = static_cast<ManagerTeachersPage *>(page);
             if (!p->allCards().isEmpty())
                 p->showTeacherLogin(p->allCards().at(0));
         }},
        {"transfer", [&] { return new ManagerTeachersPage(w.school, kSchoolName); },
         [&](QWidget *page) {
             wait(1200);
             auto *p = static_cast<ManagerTeachersPage *>(page);
             if (p->allCards().size() >= 2)
                 TeacherDialogs::openTransfer(page, p->allCards().at(0), p->allCards().at(0).schoolEntries(w.school), {p->allCards().at(1)});
         }},
        {"link", [&] { return new LinkTeacherAssignmentPage(w.teacherT.uid, AccessHarness::dataOf("users/" + w.teacherT.uid), w.school, kSchoolName); },
         [](QWidget *page) {
             wait(1200);
             auto *p = static_cast<LinkTeacherAssignmentPage *>(page);
             if (p->gradeBox()->count() > 1)
                 p->gradeBox()->setCurrentIndex(1);
             if (p->subjectBox()->count() > 1)
                 p->subjectBox()->setCurrentIndex(1);
         }},
        // Without a school, as the administrator's users list opens it: the school is chosen first.
        {"link-any-school", [&] { return new LinkTeacherAssignmentPage(w.teacherT.uid); },
         [&](QWidget *page) {
             wait(1200);
             auto *p = static_cast<LinkTeacherAssignmentPage *>(page);
             const int at = p->schoolBox()->findData(w.school);
             if (at > 0)
                 p->schoolBox()->setCurrentIndex(at);
             wait(800);
             if (p->gradeBox()->count() > 1)
                 p->gradeBox()->setCurrentIndex(1);
         }},
    };
    bool ok = true;
    for (const Screen &screen : list) {
        for (const QSize size : screens::sizes()) {
            QWidget *page = screen.make();
            Frame frame(size, page, Frame::Place::Pushed);
            if (screen.after)
                screen.after(page);
            wait(1500);
            const QString path = QDir(folder).filePath(
                QStringLiteral("teachers-%1-%2x%3.png").arg(QString::fromLatin1(screen.name)).arg(size.width()).arg(size.height()));
            const bool saved = frame.root->grab().save(path);
            std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
            ok &= saved;
        }
    }
    apptest::signOutLocally();
    runBackend(QStringLiteral("stop"), state.path());
    return ok ? 0 : 1;
}
