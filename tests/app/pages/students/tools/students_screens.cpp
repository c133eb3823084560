// Screens of the manager's all-students register, drawn offscreen from real data: the tool starts a throw-away local
// backend (as the tests do), writes one school's grades, two sections of students and an intake request into it,
// signs in as its manager and saves the register with a grade and both its sections open, at its top and scrolled
// to its last cards, at 1280x720, 480x400 and 1920x1080. The pictures are what the window shows (its backing store),
// so a part the page failed to draw again shows as it is on screen. Usage: sefta_students_screens <output folder>

#include "access_harness.h"
#include "app_test_support.h"
#include "page_test_support.h"
#include "screen_backend.h"
#include "screen_frame.h"
#include "screen_sizes.h"

#include "pages/students/manager_all_students_page.h"
#include "shell/sefta_root_frame.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <cstdio>

using namespace sefta::test;

namespace {

struct World
{
    QString school, grade;
    QStringList sections;
    HarnessUser manager;
};

World seed()
{
    World w;
    const QString s = uniqueSuffix();
    w.school = "shot-school-" + s;
    w.grade = QStringLiteral("الأول المتوسط");
    const QString schoolName = QStringLiteral("ثانوية الرافدين للبنين");
    AccessHarness::seed("schools", w.school, {{"name", schoolName}});
    for (const QString &grade : {w.grade, QStringLiteral("الثاني المتوسط"), QStringLiteral("الثالث المتوسط")})
        AccessHarness::seed("grades", "shot-g-" + grade + "-" + s, {{"name", grade}, {"schoolId", w.school}, {"isGradeHeader", true}});
    const QStringList names{"أحمد علي حسين", "زينب محمد جاسم", "علي حسن عبد الله", "مريم كريم سعيد", "حسين فاضل عباس",
                            "نور الهدى سامي", "يوسف ماجد حميد", "سارة عادل نعمة", "عمر خالد رشيد", "فاطمة جبار ناصر"};
    for (const QString &section : {QStringLiteral("أ"), QStringLiteral("ب")}) {
        const QString id = "shot-sec-" + section + "-" + s;
        AccessHarness::seed("sections", id, {{"name", section}, {"gradeName", w.grade}, {"schoolId", w.school}, {"schoolName", schoolName}});
        w.sections << id;
        for (int i = 0; i < 24; ++i) {
            QJsonObject extra{{"studentNumber", i + 1}};
            if (i % 3 != 0)
                extra.insert("guardianPhone", QStringLiteral("0770%1").arg(1000000 + i));
            if (i % 4 == 1)
                extra.insert("address", QStringLiteral("البصرة - الجزائر - قرب الجامع"));
            if (i % 2 == 0)
                extra.insert("username", QStringLiteral("st%1%2").arg(section == QStringLiteral("أ") ? 1 : 2).arg(i));
            seedSectionStudent("shot-st-", w.school, w.grade, id, names.at(i % names.size()) + QLatin1Char(' ') + QString::number(i + 1), extra);
        }
    }
    seedSectionStudent("shot-pending-", w.school, QStringLiteral("الثاني المتوسط"), QString(), QStringLiteral("مصطفى كاظم جواد"),
                       {{"registrationStatus", "pending_manager"}, {"pendingManagerAssignment", true}, {"guardianPhone", "07711111111"}});
    w.manager = AccessHarness::makeUser({{"role", "manager"}, {"fullName", "مدير المدرسة"}, {"schoolIds", QJsonArray{w.school}}});
    return w;
}

// What the window shows now: its backing store, not a fresh drawing of its widgets.
bool saveShown(QWidget *root, const QString &folder, const QString &name)
{
    screens::wait(200);
    QWindow *window = root->window()->windowHandle();
    const QPixmap shown = window && window->screen() ? window->screen()->grabWindow(window->winId()) : QPixmap();
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool saved = !shown.isNull() && shown.save(path);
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
    const World w = seed();
    screens::signIn(w.manager);

    bool ok = true;
    for (const QSize size : screens::sizes()) {
        auto *page = new ManagerAllStudentsPage({w.school});
        screens::Frame frame(size, page, screens::Frame::Place::Pushed);
        apptest::waitUntil([&] { return page->gradesLoaded() && page->gradeCard(w.grade); }, 15000);
        page->setGradeOpen(w.grade, true);
        for (const QJsonObject &section : page->sectionsOf(w.grade))
            page->setSectionOpen(ManagerAllStudentsPage::sectionKey(section, w.grade), w.grade, true);
        apptest::waitUntil([&] { return page->lastSeenLoaded(w.grade) && page->studentCardCount() >= 48 && !page->buildingCards(); }, 15000);
        const QString tag = screens::sizeTag(size);
        ok &= saveShown(frame.root, folder, QStringLiteral("all-students-open-") + tag);
        if (auto *scroll = page->findChild<QScrollArea *>()) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
            ok &= saveShown(frame.root, folder, QStringLiteral("all-students-middle-") + tag);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            ok &= saveShown(frame.root, folder, QStringLiteral("all-students-end-") + tag);
        }
    }
    return ok ? 0 : 1;
}
