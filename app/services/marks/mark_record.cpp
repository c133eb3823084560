/*
 * Turns a stored marks document into a read-only record and its quiz and paper lists into entries.
 * MarkRecord::fromJson() resolves aliases and the place of the exam marks once, and builds each
 * entry through MarkEntry::fromJson(), so the accessors just return prepared fields. Both types
 * keep the source object for toJson().
 */
#include "services/marks/mark_record.h"

#include "core/json_values.h"
#include "services/marks/student_marks.h"

#include <QJsonArray>

#include <algorithm>

namespace {

QJsonValue markValue(const QJsonObject &o, const char *key)
{
    return o.value(QLatin1String(key));
}

QList<MarkEntry> markEntries(const QJsonValue &list)
{
    QList<MarkEntry> out;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject() && !v.toObject().isEmpty())
            out.append(MarkEntry::fromJson(v.toObject()));
    return out;
}

} // namespace

MarkEntry MarkEntry::fromJson(const QJsonObject &entry)
{
    MarkEntry e;
    e.m_data = entry;
    e.m_numberText = json::text(markValue(entry, "quizNumber"));
    e.m_number = StudentMarks::entryNumber(entry);
    e.m_title = json::text(markValue(entry, "title")).trimmed();
    e.m_dateText = json::text(markValue(entry, "dateText"));
    e.m_status = json::text(markValue(entry, "status"));
    return e;
}

MarkRecord MarkRecord::fromJson(const QJsonObject &document)
{
    MarkRecord r;
    r.m_data = document;
    r.m_id = json::text(markValue(document, "_documentId"));
    r.m_studentId = json::text(markValue(document, "studentId"));
    r.m_subject = StudentMarks::firstText({markValue(document, "subjectName"), markValue(document, "subject"),
                                           markValue(document, "materialName")},
                                          noSubject);
    r.m_teacher = StudentMarks::firstText({markValue(document, "teacherName"), markValue(document, "teacherFullName"),
                                           markValue(document, "createdByName"), markValue(document, "enteredByName")},
                                          noTeacher);
    const QJsonValue nested = markValue(document, "marks");
    // Without a nested map the whole document is copied, so examMarks() then also contains keys
    // that are not marks.
    r.m_exam = nested.isObject() ? nested.toObject() : document;
    r.m_quizzes = markEntries(markValue(document, "quizzes"));
    r.m_papers = markEntries(markValue(document, "paperMarks"));
    return r;
}

QList<MarkEntry> MarkRecord::entriesByNumber(bool paper) const
{
    QList<MarkEntry> out = entries(paper);
    // The sort works on a copy and leaves the stored order alone. Entries without a readable
    // number have 0 and come before those numbered from 1.
    std::stable_sort(out.begin(), out.end(), [](const MarkEntry &a, const MarkEntry &b) { return a.number() < b.number(); });
    return out;
}

bool MarkRecord::hasExamMark() const
{
    return StudentMarks::hasExamMark(m_exam);
}
