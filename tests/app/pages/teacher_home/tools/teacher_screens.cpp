// Screens of the teacher's workspace, drawn offscreen from data made here: the teacher's home and the lesson sheet
// (with a roster, and with its day's load failed) at 1280x720, 480x400 and 1920x1080.

#include "lesson_sheet_fake_store.h"
#include "page_layout_check.h"
#include "pages/lesson_sheets/section_attendance_page.h"
#include "pages/teacher_home/teacher_home_page.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTextStream>

namespace {

void wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

bool save(QWidget *window, const QString &folder, const QString &name)
{
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const bool ok = window->grab().save(path);
    QTextStream(stderr) << (ok ? "wrote " : "FAILED ") << path << '\n';
    return ok;
}

const QList<QPair<QSize, QString>> kSizes{{QSize(1280, 720), QStringLiteral("1280x720")},
                                          {QSize(480, 400), QStringLiteral("480x400")},
                                          {QSize(1920, 1080), QStringLiteral("1920x1080")}};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: sefta_teacher_screens <output folder>\n";
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    SeftaLayoutCheck::useProgramTheme();
    bool ok = true;
    for (const auto &[size, suffix] : kSizes) {
        {
            TeacherHomePage::Sources sources;
            sources.sessionUserId = [] { return QString(); };
            sources.readUser = [](QString) -> QCoro::Task<std::optional<QJsonObject>> { co_return std::nullopt; };
            auto *page = new TeacherHomePage(SeftaHomeContext{QJsonObject{{"fullName", "أستاذ سامر عبد الكريم"}}, {}}, sources);
            SeftaLayoutHost host(page, size);
            wait(700);
            ok &= save(host.window(), folder, QStringLiteral("teacher-home-") + suffix);
        }
        for (const bool failed : {false, true}) {
            FakeSheetStore fake;
            fake.failDayRead = failed;
            fake.put("attendance", "x", {{"subjectSectionId", "sec-1"}, {"subjectName", "رياضيات"}, {"studentId", "2"},
                                         {"date", QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                                         {"status", "غائب"}, {"attendanceType", "lesson"}});
            auto core = std::make_shared<LiveStreamCore<QList<SeftaDoc>>>();
            auto *page = new SectionAttendancePage({"sec-1", "r-1", "الأول المتوسط - أ - رياضيات", {}, {}}, fake.store(),
                                                   [core](QString) { return LiveStream<QList<SeftaDoc>>(core); });
            SeftaLayoutHost host(page, size);
            wait(300);
            QList<SeftaDoc> roster;
            const QStringList names{"أحمد علي حسين", "زينب كريم", "محمد جاسم", "سارة حيدر", "يوسف سعد", "مريم عباس"};
            for (int i = 0; i < names.size(); ++i)
                roster << SeftaDoc{QString::number(i + 1), {{"fullName", names.at(i)}, {"studentNumber", i + 1}}};
            core->add(roster);
            if (!failed)
                page->setPrepared(QStringLiteral("1"), true);
            wait(500);
            ok &= save(host.window(), folder, QStringLiteral("lesson-sheet-") + (failed ? QStringLiteral("load-failed-") : QString()) + suffix);
        }
    }
    return ok ? 0 : 1;
}
