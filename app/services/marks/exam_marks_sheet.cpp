#include "services/marks/exam_marks_sheet.h"

#include "core/digits.h"
#include "core/sefta_error.h"
#include "services/marks/mark_calculator.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QJsonObject marksMap(const QJsonObject &document)
{
    return document.value(QStringLiteral("marks")).toObject();
}

} // namespace

ExamMarksSheet::ExamMarksSheet(MarksSheetArgs args, MarksSheetStore store) : m_args(std::move(args)), m_store(std::move(store))
{
}

QCoro::Task<> ExamMarksSheet::load()
{
    try {
        const QList<QJsonObject> students = co_await SeftaMarksSheets::roster(m_store, m_args, true);
        m_students = students;
        m_documents.clear();
        m_entries.clear();
        m_loaded_values.clear();
        for (const QJsonObject &s : m_students) {
            const QString id = SeftaMarksSheets::studentId(s);
            if (id.isEmpty())
                continue;
            const std::optional<QJsonObject> doc = co_await m_store.get(
                QStringLiteral("marks"), SeftaMarks::documentId(m_args.subjectSectionId, m_args.subjectName, id));
            m_documents.insert(id, doc.value_or(QJsonObject()));
            m_entries.insert(id, QString());
        }
        fill();
        m_loaded = true;
    } catch (const SeftaError &e) {
        throw SeftaError::state(loadFailedPrefix + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(loadFailedPrefix + QString::fromUtf8(e.what()));
    }
}

void ExamMarksSheet::setCurrentKey(const QString &key)
{
    if (!SeftaMarks::examKeys().contains(key))
        return;
    m_key = key;
    fill();
}

void ExamMarksSheet::fill()
{
    for (auto it = m_documents.cbegin(); it != m_documents.cend(); ++it) {
        const std::optional<int> v = SeftaMarks::wholeMark(marksMap(it.value()).value(m_key));
        m_loaded_values.insert(it.key(), v);
        m_entries.insert(it.key(), v ? QString::number(*v) : QString());
    }
}

QList<ExamMarksSheet::Change> ExamMarksSheet::changes() const
{
    static const QRegularExpression whole(QStringLiteral("^[0-9]{1,3}$"));
    QList<Change> out;
    for (const QJsonObject &s : m_students) {
        const QString id = SeftaMarksSheets::studentId(s);
        if (id.isEmpty() || !m_entries.contains(id))
            continue;
        const QString text = digits::toAscii(m_entries.value(id).trimmed());
        std::optional<int> value;
        if (!text.isEmpty()) {
            if (!whole.match(text).hasMatch() || text.toInt() > 100)
                throw SeftaError::argument(QStringLiteral("درجة ") + SeftaMarksSheets::studentName(s)
                                           + QStringLiteral(" يجب أن تكون عدداً صحيحاً بين 0 و 100."));
            value = text.toInt();
        }
        if (value != m_loaded_values.value(id))
            out.append({id, SeftaMarksSheets::studentName(s), value});
    }
    return out;
}

QStringList ExamMarksSheet::blocked(const QList<Change> &changes, const QHash<QString, QJsonObject> &documents) const
{
    QStringList names;
    for (const Change &c : changes) {
        const QJsonObject marks = marksMap(documents.value(c.studentId));
        const QJsonValue stored = marks.value(m_key);
        if (stored.isUndefined() || stored.isNull())
            continue;
        if (SeftaMarks::editCount(marks, m_key) >= 2)
            names << c.studentName;
    }
    return names;
}

QJsonObject ExamMarksSheet::applyChange(QJsonObject marks, const QString &key, std::optional<int> value, const QString &now)
{
    const QJsonValue old = marks.value(key);
    const bool had = !old.isUndefined() && !old.isNull();
    QJsonObject counts = marks.value(QStringLiteral("teacherEditCounts")).toObject();
    if (had && SeftaMarks::wholeMark(old) != value)
        counts.insert(key, SeftaMarks::wholeMark(counts.value(key)).value_or(0) + 1);
    if (value)
        marks.insert(key, *value);
    else
        marks.remove(key);
    if (!counts.isEmpty())
        marks.insert(QStringLiteral("teacherEditCounts"), counts);
    SeftaMarks::recalculate(marks);
    marks.insert(QStringLiteral("updatedAt"), now);
    return marks;
}

QCoro::Task<QString> ExamMarksSheet::save()
{
    const QList<Change> list = changes();
    if (list.isEmpty())
        throw SeftaError::state(nothingToSave);
    const QStringList names = blocked(list, m_documents);
    if (!names.isEmpty())
        throw SeftaError::state(blockedPrefix + names.join(QStringLiteral("، ")) + blockedSuffix);

    // One request: the server judges the limit again on the documents as stored (a change made after loading, by
    // a committee or another window, is seen, never overwritten) and writes every student or nobody.
    MarksSave request;
    request.subjectSectionId = m_args.subjectSectionId;
    request.subjectName = m_args.subjectName.trimmed();
    request.list = QStringLiteral("marks");
    request.key = m_key;
    for (const Change &c : list)
        request.changes.append({c.studentId, c.studentName, c.value ? QJsonValue(*c.value) : QJsonValue()});
    try {
        const QList<QJsonObject> stored = co_await m_store.save(request);
        // What the server stored (its counts and derived fields) is what the sheet holds from now on.
        QHash<QString, QJsonObject> byId;
        for (const QJsonObject &doc : stored)
            byId.insert(doc.value(QStringLiteral("_documentId")).toString(), doc);
        for (const Change &c : list) {
            const QString docId = SeftaMarks::documentId(m_args.subjectSectionId, m_args.subjectName, c.studentId);
            if (byId.contains(docId))
                m_documents.insert(c.studentId, byId.value(docId));
            m_loaded_values.insert(c.studentId, c.value);
        }
    } catch (const SeftaError &e) {
        if (e.message().startsWith(blockedPrefix))
            throw;
        throw SeftaError::state(saveFailedPrefix + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(saveFailedPrefix + QString::fromUtf8(e.what()));
    }
    co_return QStringLiteral("تم حفظ ") + SeftaMarks::examLabel(m_key) + QStringLiteral(" لـ ") + QString::number(list.size())
        + QStringLiteral(" طالب.");
}
