#include "services/marks/exam_marks_sheet.h"

#include "core/digits.h"
#include "core/sefta_error.h"
#include "services/marks/mark_calculator.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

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
    QStringList names = blocked(list, m_documents);
    if (!names.isEmpty())
        throw SeftaError::state(blockedPrefix + names.join(QStringLiteral("، ")) + blockedSuffix);

    int saved = 0;
    try {
        // The documents as stored now: the limit is judged again on them and each map is built from them.
        QHash<QString, QJsonObject> fresh;
        for (const Change &c : list) {
            const std::optional<QJsonObject> doc = co_await m_store.get(
                QStringLiteral("marks"), SeftaMarks::documentId(m_args.subjectSectionId, m_args.subjectName, c.studentId));
            fresh.insert(c.studentId, doc.value_or(QJsonObject()));
        }
        names = blocked(list, fresh);
        if (!names.isEmpty()) {
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it)
                m_documents.insert(it.key(), it.value());
            throw SeftaError::state(blockedPrefix + names.join(QStringLiteral("، ")) + blockedSuffix);
        }
        for (const Change &c : list) {
            const QJsonObject marks = applyChange(marksMap(fresh.value(c.studentId)), m_key, c.value, nowIso());
            const QJsonObject data{{QStringLiteral("studentId"), c.studentId},
                                   {QStringLiteral("studentName"), c.studentName},
                                   {QStringLiteral("sectionId"), m_args.subjectSectionId},
                                   {QStringLiteral("subjectSectionId"), m_args.subjectSectionId},
                                   {QStringLiteral("subjectName"), m_args.subjectName.trimmed()},
                                   {QStringLiteral("marks"), marks}};
            const QString docId = SeftaMarks::documentId(m_args.subjectSectionId, m_args.subjectName, c.studentId);
            co_await m_store.merge(QStringLiteral("marks"), docId, data);
            // What the server stored (its counts and derived fields) is what the sheet holds from now on.
            const std::optional<QJsonObject> stored = co_await m_store.get(QStringLiteral("marks"), docId);
            QJsonObject held = SeftaMarks::withoutReadKeys(fresh.value(c.studentId));
            for (auto it = data.begin(); it != data.end(); ++it)
                held.insert(it.key(), it.value());
            m_documents.insert(c.studentId, stored.value_or(held));
            m_loaded_values.insert(c.studentId, c.value);
            ++saved;
        }
    } catch (const SeftaError &e) {
        if (e.message().startsWith(blockedPrefix))
            throw;
        throw SeftaError::state(saveFailedPrefix + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(saveFailedPrefix + QString::fromUtf8(e.what()));
    }
    co_return QStringLiteral("تم حفظ ") + SeftaMarks::examLabel(m_key) + QStringLiteral(" لـ ") + QString::number(saved)
        + QStringLiteral(" طالب.");
}
