#pragma once

// A small class held in memory for the marks pages' layout checks and screenshots: five students of one class,
// stored exam marks, papers and quizzes, served through the sheets' store seam.

#include "services/marks/mark_calculator.h"
#include "services/marks/marks_sheet_store.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace marks_screens {

inline MarksSheetArgs args()
{
    return {QStringLiteral("school-noor"), QStringLiteral("الأول المتوسط"), QStringLiteral("أ"), QStringLiteral("class-a"),
            QStringLiteral("subj-a"), QStringLiteral("الرياضيات")};
}

struct MemoryStore
{
    QHash<QString, QHash<QString, QJsonObject>> docs;

    MemoryStore()
    {
        const QStringList names{QStringLiteral("أحمد علي حسن"), QStringLiteral("زينب محمد جاسم"), QStringLiteral("علي كريم عبد الله"),
                                QStringLiteral("مريم سعد"), QStringLiteral("يوسف عادل عبد الرحمن الموسوي")};
        for (int i = 0; i < names.size(); ++i) {
            const QString id = QStringLiteral("st-%1").arg(i + 1);
            docs[QStringLiteral("students")][id] = QJsonObject{{"fullName", names.at(i)}, {"schoolId", "school-noor"},
                                                               {"sectionId", "class-a"}, {"gradeName", "الأول المتوسط"}};
            QJsonObject marks{{"f1Month1", 70 + i * 5}, {"f1Month2", 65 + i * 6}};
            SeftaMarks::recalculate(marks);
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

    MarksSheetStore store()
    {
        MarksSheetStore s;
        s.get = [this](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            if (!docs.value(collection).contains(id))
                co_return std::nullopt;
            QJsonObject d = docs.value(collection).value(id);
            d.insert("_documentId", id);
            co_return d;
        };
        s.where = [this](QString collection, QJsonObject equals) -> QCoro::Task<QList<QJsonObject>> {
            QList<QJsonObject> out;
            const auto &rows = docs.value(collection);
            for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
                bool ok = true;
                for (auto e = equals.constBegin(); e != equals.constEnd(); ++e)
                    ok = ok && it.value().value(e.key()) == e.value();
                if (ok) {
                    QJsonObject r = it.value();
                    r.insert("_documentId", it.key());
                    out.append(r);
                }
            }
            co_return out;
        };
        s.merge = [this](QString collection, QString id, QJsonObject data) -> QCoro::Task<> {
            QJsonObject &d = docs[collection][id];
            for (auto it = data.constBegin(); it != data.constEnd(); ++it)
                d.insert(it.key(), it.value());
            co_return;
        };
        return s;
    }
};

} // namespace marks_screens
