// Renders the marks pages offscreen to PNG files at 1280x720, 480x400 and 1920x1080: sefta_marks_screens <folder>.
// Run through scripts/screenshots. The class is held in memory (no backend): the kind of marks, the exam sheet, the
// paper sheet (new, and a stored paper opened for correction) and the quiz sheet.
#include "screen_sizes.h"
#include "marks_screen_data.h"
#include "screen_frame.h"

#include "pages/marks/exam_marks_page.h"
#include "pages/marks/paper_quiz_marks_page.h"
#include "pages/marks/teacher_marks_flow_page.h"
#include "sefta_app_routes.h"
#include "style/sefta_fonts.h"
#include "shell/sefta_root_frame.h"
#include "style/sefta_theme.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString folder;
    if (const int failed = screens::begin(app, argc, argv, folder))
        return failed;
    seftaRegisterAllRoutes();
    bool ok = true;
    for (const QSize size : screens::sizes()) {
        const QString tag = screens::sizeTag(size);
        {
            screens::Frame frame(size, new TeacherMarksFlowPage(QJsonObject{}), screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("marks-kind-") + tag, 400);
        }
        {
            marks_screens::MemoryStore memory;
            screens::Frame frame(size, new TeacherExamBulkMarksPage(marks_screens::args(), memory.store()),
                                 screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("marks-exam-") + tag, 600);
        }
        {
            marks_screens::MemoryStore memory;
            auto *page = new PaperQuizMarksPage(PaperQuizSheet::Kind::Paper, marks_screens::args(), memory.store());
            screens::Frame frame(size, page, screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("marks-paper-new-") + tag, 600);
            // A stored paper opened for correction from its history card.
            if (!page->sheet().sessions().isEmpty()) {
                page->openStored(page->sheet().sessions().last());
                ok &= screens::save(frame.root, folder, QStringLiteral("marks-paper-stored-") + tag, 400);
            }
        }
        {
            marks_screens::MemoryStore memory;
            screens::Frame frame(size, new PaperQuizMarksPage(PaperQuizSheet::Kind::Quiz, marks_screens::args(), memory.store()),
                                 screens::Frame::Place::Pushed);
            ok &= screens::save(frame.root, folder, QStringLiteral("marks-quiz-") + tag, 600);
        }
    }
    return ok ? 0 : 1;
}
