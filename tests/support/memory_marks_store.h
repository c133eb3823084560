#pragma once

// The marks sheets' store seam over documents held in memory: reads by id and by equal fields (in the order of the
// ids), and the save as the server's procedure does it (each document built on the held one: the exam field set or
// cleared with the edit counts and derived fields, or the entry of a number replaced or removed; an exam save with
// a locked student refused whole; a save written whole or not at all). A test can make saves fail from a given
// document on, or change something between the load and the first save, as another user would.

#include "core/sefta_error.h"
#include "services/marks/exam_marks_sheet.h"
#include "services/marks/mark_calculator.h"
#include "services/marks/marks_sheet_store.h"
#include "services/marks/paper_quiz_sheet.h"
#include "services/marks/quiz_score_input.h"

#include <QDateTime>
#include <QJsonArray>

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct MemoryMarksStore
{
    QHash<QString, QHash<QString, QJsonObject>> docs;   // collection → id → data
    int merges = 0;                                     // the documents written by saves
    int failMergeFrom = -1;                             // ≥ 0: a save that would write that document fails whole
    std::function<void()> beforeFirstMerge;             // a change made elsewhere between the load and the save

    MarksSheetStore store()
    {
        MarksSheetStore s;
        s.get = [this](QString collection, QString id) -> QCoro::Task<std::optional<QJsonObject>> {
            if (!docs.value(collection).contains(id))
                co_return std::nullopt;
            QJsonObject d = docs.value(collection).value(id);
            d.insert(QStringLiteral("_documentId"), id);
            co_return d;
        };
        s.where = [this](QString collection, QJsonObject equals) -> QCoro::Task<QList<QJsonObject>> {
            QList<QJsonObject> out;
            const auto &rows = docs.value(collection);
            QStringList ids = rows.keys();
            ids.sort();
            for (const QString &id : ids) {
                const QJsonObject d = rows.value(id);
                bool ok = true;
                for (auto it = equals.constBegin(); it != equals.constEnd(); ++it)
                    ok = ok && d.value(it.key()) == it.value();
                if (ok) {
                    QJsonObject r = d;
                    r.insert(QStringLiteral("_documentId"), id);
                    out.append(r);
                }
            }
            co_return out;
        };
        s.save = [this](MarksSave save) -> QCoro::Task<QList<QJsonObject>> {
            if (merges == 0 && beforeFirstMerge)
                beforeFirstMerge();
            QHash<QString, QJsonObject> &marks = docs["marks"];
            const bool exam = save.list == QLatin1String("marks");
            const auto idOf = [&save](const QString &student) {
                return SeftaMarks::documentId(save.subjectSectionId, save.subjectName, student);
            };
            if (exam) {
                QStringList blocked;
                for (const MarksSave::Change &c : save.changes) {
                    const QJsonObject m = marks.value(idOf(c.studentId)).value("marks").toObject();
                    const QJsonValue old = m.value(save.key);
                    if (!old.isUndefined() && !old.isNull() && SeftaMarks::wholeMark(old) != SeftaMarks::wholeMark(c.value)
                        && SeftaMarks::editCount(m, save.key) >= 2)
                        blocked << c.studentName;
                }
                if (!blocked.isEmpty())
                    throw SeftaError::state(ExamMarksSheet::blockedPrefix + blocked.join(QStringLiteral("، "))
                                            + ExamMarksSheet::blockedSuffix);
            }
            QHash<QString, QJsonObject> written;
            QStringList order;
            for (const MarksSave::Change &c : save.changes) {
                const QString id = idOf(c.studentId);
                QJsonObject d = marks.value(id);
                QJsonObject fields{{"studentId", c.studentId}, {"studentName", c.studentName}, {"sectionId", save.subjectSectionId},
                                   {"subjectSectionId", save.subjectSectionId}, {"subjectName", save.subjectName.trimmed()}};
                if (exam) {
                    const std::optional<int> v = SeftaMarks::wholeMark(c.value);
                    fields.insert("marks", ExamMarksSheet::applyChange(d.value("marks").toObject(), save.key, v,
                                                                        QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)));
                } else {
                    const std::optional<QJsonObject> old = QuizEntries::find(d.value(save.list), save.number);
                    if (c.value.isNull() && !old)
                        continue;
                    std::optional<QJsonObject> entry;
                    if (c.value.isObject()) {
                        entry = c.value.toObject();
                        const QJsonValue created = old ? old->value("createdAt") : QJsonValue();
                        entry->insert("createdAt", created.isUndefined() || created.isNull() ? entry->value("updatedAt") : created);
                    }
                    fields.insert(save.list, PaperQuizSheet::replaced(d.value(save.list), save.number, entry));
                }
                for (auto it = fields.constBegin(); it != fields.constEnd(); ++it)
                    d.insert(it.key(), it.value());
                if (failMergeFrom >= 0 && merges + order.size() >= failMergeFrom)
                    throw SeftaError(SeftaError::Kind::Backend, QStringLiteral("انقطع الاتصال"));
                written.insert(id, d);
                order << id;
            }
            QList<QJsonObject> out;
            for (const QString &id : order) {
                marks.insert(id, written.value(id));
                QJsonObject r = written.value(id);
                r.insert(QStringLiteral("_documentId"), id);
                out.append(r);
            }
            merges += int(order.size());
            co_return out;
        };
        return s;
    }
};
