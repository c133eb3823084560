// Screens of the grade registers and the student's marks, drawn offscreen from real data: the tool starts a throw-away
// local backend, writes one school's section with its marks, and saves the manager's register page, the teacher's
// file page and the student's three tabs (and the locked page) at 1280x720, 480x400 and 1920x1080, and the first page
// of the register and of the teacher's file as pictures. Usage: sefta_register_screens <output folder>

#include "register_world.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_shots.h"

#include "pages/marks/manager_grade_register_page.h"
#include "pages/marks/student_marks_page.h"
#include "pages/marks/teacher_all_marks_pdf_page.h"
#include "platform/sefta_pdf_platform.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QPdfDocument>

#include <cstdio>
#include <functional>

using namespace sefta::test;
using namespace register_test;

namespace {

// Keeps the documents the pages would preview.
class KeepingPreview : public SeftaPdfNavigator
{
public:
    QList<QByteArray> documents;
    bool isMounted() const override { return true; }
    QCoro::Task<> showPreview(QByteArray bytes, QString, QString) override
    {
        documents << bytes;
        co_return;
    }
};

bool savePdfPage(const QByteArray &pdf, const QString &path)
{
    QBuffer buffer;
    buffer.setData(pdf);
    buffer.open(QIODevice::ReadOnly);
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() < 1)
        return false;
    const QSizeF points = doc.pagePointSize(0);
    const QImage image = doc.render(0, (points * 1.6).toSize());
    const bool saved = image.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    QApplication::setLayoutDirection(Qt::RightToLeft);
    screens::LocalBackend backend;
    if (!backend.started())
        return 1;
    const World w = makeWorld("shot");
    KeepingPreview preview;
    SeftaPdfPlatform::setNavigator(&preview);
    const auto profile = [](const HarnessUser &u) { return AccessHarness::dataOf("users/" + u.uid); };

    const QList<screens::Shot> shots{
        {"register", &w.manager, [&] { return new ManagerGradeRegisterPage(w.school, kSchoolName); }},
        {"teacher-file", &w.teacherMaths, [&] { return new TeacherAllMarksPdfPage(profile(w.teacherMaths)); }},
        {"student-exams", &w.student1, [&] { return new StudentMarksPage(profile(w.student1), QString(), 0); }},
        {"student-quizzes", &w.student1, [&] { return new StudentMarksPage(profile(w.student1), kScience, 1); }},
        {"student-papers", &w.student1, [&] { return new StudentMarksPage(profile(w.student1), QString(), 2); }},
        {"student-locked", &w.lockedStudent, [&] { return new StudentMarksPage(profile(w.lockedStudent), QString(), 0); }},
    };
    bool ok = screens::saveShots(folder, QStringLiteral("register-"), shots, {2500, 60});
    // The documents themselves: the register of the section and the teacher's file.
    screens::signIn(w.manager);
    {
        auto *page = new ManagerGradeRegisterPage(w.school, kSchoolName);
        screens::Frame frame(QSize(1280, 720), page);
        screens::wait(1500);
        preview.documents.clear();
        page->previewPdf();
        screens::wait(4000);
        ok &= !preview.documents.isEmpty() && savePdfPage(preview.documents.first(), QDir(folder).filePath("register-pdf-register.png"));
    }
    screens::signIn(w.teacherMaths);
    {
        preview.documents.clear();
        auto *page = new TeacherAllMarksPdfPage(profile(w.teacherMaths));
        screens::Frame frame(QSize(1280, 720), page);
        screens::wait(4000);
        ok &= !preview.documents.isEmpty() && savePdfPage(preview.documents.last(), QDir(folder).filePath("register-pdf-teacher.png"));
    }
    SeftaPdfPlatform::setNavigator(nullptr);
    return ok ? 0 : 1;
}
