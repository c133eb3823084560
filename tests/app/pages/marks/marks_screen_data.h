/*
 * Builds the data in memory when a store is constructed, so pages can be filled without a backend.
 * The arguments and the store's documents are tied by shared literal ids: school, class and
 * subject have to match on both sides. Scores are derived from the student's index, which makes
 * every run give the same screen.
 */
#pragma once

// A small class held in memory for the marks pages' layout checks and screenshots: five students of one class,
// stored exam marks, papers and quizzes, served through the sheets' store seam.

#include "memory_marks_store.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/marks_sheet_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace marks_screens {

inline MarksSheetArgs args()
{
    // "class-a" equals the students' sectionId, and "subj-a" with the subject name goes into the
    // marks document ids below. Change them together.
    return {QStringLiteral("school-noor"), QStringLiteral("الأول المتوسط"), QStringLiteral("أ"), QStringLiteral("class-a"),
            QStringLiteral("subj-a"), QStringLiteral("الرياضيات")};
}

struct MemoryStore : MemoryMarksStore
{
    MemoryStore()
    {
        const QStringList names{QStringLiteral("أحمد علي حسن"), QStringLiteral("زينب محمد جاسم"), QStringLiteral("علي كريم عبد الله"),
                                QStringLiteral("مريم سعد"), QStringLiteral("يوسف عادل عبد الرحمن الموسوي")};
        for (int i = 0; i < names.size(); ++i) {
            const QString id = QStringLiteral("st-%1").arg(i + 1);
            docs[QStringLiteral("students")][id] = QJsonObject{{"fullName", names.at(i)}, {"schoolId", "school-noor"},
                                                               {"sectionId", "class-a"}, {"gradeName", "الأول المتوسط"}};
            // Marks rise with the index: the first student gets 70 and 65, the fifth (i = 4) gets
            // 90 and 89.
            QJsonObject marks{{"f1Month1", 70 + i * 5}, {"f1Month2", 65 + i * 6}};
            // Works on the object in place, so it has to run before the marks are copied into the
            // document.
            SeftaMarks::recalculate(marks);
            // The first paper's scores run from 6 to 10, so a sixth student would exceed its
            // maxScore of 10. The third student (i = 2) is absent from the second paper, with a
            // null score instead of 4.
            const QJsonArray papers{QJsonObject{{"quizNumber", 1}, {"title", "ورقة الشهر الأول"}, {"dateText", "2025/03/10"},
                                                {"score", 6 + i}, {"status", "graded"}, {"maxScore", 10}},
                                    QJsonObject{{"quizNumber", 2}, {"title", "ورقة الفصل"}, {"dateText", "2025/04/02"},
                                                {"score", i == 2 ? QJsonValue() : QJsonValue(4)},
                                                {"status", i == 2 ? "absent" : "graded"}, {"maxScore", 5}}};
            const QJsonArray quizzes{QJsonObject{{"quizNumber", 1}, {"dateText", "2025/03/05"}, {"score", 3}, {"status", "graded"},
                                                 {"maxScore", 5}}};
            docs[QStringLiteral("marks")][SeftaMarks::documentId("subj-a", QStringLiteral("الرياضيات"), id)] =
                QJsonObject{{"studentId", id}, {"marks", marks}, {"paperMarks", papers}, {"quizzes", quizzes}};
        }
    }
};

} // namespace marks_screens
