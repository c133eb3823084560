/*
 * Holds the state of one sheet on which a teacher enters the scores of a single paper or quiz for
 * a class. load() must come first: it fills the roster and a cache of each student's marks
 * document, from which sessions(), nextNumber() and openExisting() work without further reads.
 * save() and deleteCurrent() send one request each, then hold() brings the cache in line with the
 * server's answer. The number, date, full mark, statuses and scores describe the session being
 * edited, and m_saved tells an opened or saved session from a new one.
 */
#include "services/marks/paper_quiz_sheet.h"

#include "core/sefta_error.h"
#include "services/marks/mark_calculator.h"

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>

#include <algorithm>

namespace {

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

} // namespace

PaperQuizSheet::Texts PaperQuizSheet::texts(Kind kind)
{
    // The strings fill Texts by position, so both kinds must list them in the same order.
    if (kind == Kind::Paper)
        return {QStringLiteral("paperMarks"), QStringLiteral("الورقة"), QStringLiteral("ورقة رقم "),
                QStringLiteral("حدد الدرجة الكاملة للورقة أولاً، مثلاً 5 أو 10."), QStringLiteral("تم حفظ درجات ورقة رقم "),
                QStringLiteral("حدث خطأ أثناء حفظ درجات الورقة: "), QStringLiteral("تعذر تحميل الأوراق: "),
                QStringLiteral("تعذر حذف الورقة: "), QStringLiteral("تم حذف ورقة رقم "),
                QStringLiteral(". الورقة الجديدة ستأخذ أول رقم متاح تلقائياً."),
                QStringLiteral("لم توجد درجات محفوظة لهذه الورقة.")};
    return {QStringLiteral("quizzes"), QStringLiteral("الكوز"), QStringLiteral("كوز رقم "),
            QStringLiteral("حدد الدرجة الكاملة للكوز أولاً، مثلاً 5 أو 10."), QStringLiteral("تم حفظ درجات كوز رقم "),
            QStringLiteral("حدث خطأ أثناء حفظ درجات الكوز: "), QStringLiteral("تعذر تحميل الكوزات: "),
            QStringLiteral("تعذر حذف الكوز: "), QStringLiteral("تم حذف كوز رقم "),
            QStringLiteral(". الكوز الجديد سيأخذ أول رقم متاح تلقائياً."), QStringLiteral("لم توجد درجات محفوظة لهذا الكوز.")};
}

PaperQuizSheet::PaperQuizSheet(Kind kind, MarksSheetArgs args, MarksSheetStore store)
    : m_kind(kind), m_texts(texts(kind)), m_args(std::move(args)), m_store(std::move(store))
{
}

QString PaperQuizSheet::docId(const QString &studentId) const
{
    return SeftaMarks::documentId(m_args.subjectSectionId, m_args.subjectName, studentId);
}

QCoro::Task<> PaperQuizSheet::load()
{
    try {
        // The caches are cleared only after the roster has arrived, so a failed roster read leaves
        // the earlier data in place.
        m_students = co_await SeftaMarksSheets::roster(m_store, m_args, false);
        m_cache.clear();
        m_cache_order.clear();
        m_scores.clear();
        for (const QJsonObject &s : m_students) {
            const QString id = SeftaMarksSheets::studentId(s);
            if (id.isEmpty())
                continue;
            // Every student with an id gets a score row, even without a stored document;
            // startNew() later empties the rows but keeps their keys.
            m_scores.insert(id, QString());
            const std::optional<QJsonObject> doc = co_await m_store.get(QStringLiteral("marks"), docId(id));
            if (doc) {
                m_cache.insert(id, *doc);
                // The order list records roster order, which sessions() follows so that the entry
                // it meets first does not depend on the cache's own ordering.
                m_cache_order.append(id);
            }
        }
        // This comes last because the new number is worked out from the cache just filled.
        startNew();
    } catch (const SeftaError &e) {
        throw SeftaError::state(m_texts.loadFailed + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(m_texts.loadFailed + QString::fromUtf8(e.what()));
    }
}

QList<PaperQuizSheet::Summary> PaperQuizSheet::sessions() const
{
    QList<Summary> out;
    // Maps a session number to its index in out. The sort must wait until the loops end, since it
    // would make these indexes wrong.
    QHash<int, int> at;
    for (const QString &id : m_cache_order) {
        for (const QJsonObject &e : QuizEntries::list(m_cache.value(id).value(m_texts.listKey))) {
            const int n = QuizEntries::number(e);
            if (n <= 0)
                continue;
            // The first entry met for a number supplies title, date and full mark; later ones only
            // raise the count. If one student has entries 1 and 2 and another has 2, the result is
            // number 2 with count 2, then number 1 with count 1.
            if (at.contains(n)) {
                ++out[at.value(n)].count;
                continue;
            }
            Summary s;
            s.number = n;
            s.title = m_kind == Kind::Paper ? QuizEntries::numberText(e.value(QStringLiteral("title"))).trimmed() : QString();
            s.dateText = QuizEntries::numberText(e.value(QStringLiteral("dateText"))).trimmed();
            const std::optional<QuizScore> max =
                QuizScoreInput::parse(QuizEntries::numberText(QuizEntries::shown(e, QStringLiteral("maxScore"))).trimmed());
            // An entry whose full mark cannot be parsed is listed with 10.
            s.maxScore = max ? max->json() : QJsonValue(10);
            s.maxScoreText = max ? max->text() : QStringLiteral("10");
            s.count = 1;
            at.insert(n, int(out.size()));
            out.append(s);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const Summary &a, const Summary &b) { return a.number > b.number; });
    return out;
}

int PaperQuizSheet::nextNumber() const
{
    QSet<int> used;
    for (const Summary &s : sessions())
        used.insert(s.number);
    // Takes the lowest free number, not the highest plus one: with 1 and 3 in use the next is 2,
    // so the number of a deleted session is given out again.
    int n = 1;
    while (used.contains(n))
        ++n;
    return n;
}

void PaperQuizSheet::setStatus(const QString &studentId, const QString &status)
{
    m_statuses.insert(studentId, status);
    // A score and a status other than graded exclude each other. Going back to graded does not
    // bring the old score back; it has to be typed again.
    if (status != graded)
        m_scores.insert(studentId, QString());
}

void PaperQuizSheet::startNew()
{
    m_number = nextNumber();
    m_date = QDateTime::currentDateTime();
    m_saved = false;
    m_statuses.clear();
    m_full_mark.clear();
    m_description.clear();
    for (auto it = m_scores.begin(); it != m_scores.end(); ++it)
        it.value().clear();
}

void PaperQuizSheet::openExisting(const Summary &summary)
{
    m_number = summary.number;
    m_saved = true;
    // The text form is preferred because it keeps the full mark as it was typed.
    m_full_mark = summary.maxScoreText.isEmpty() ? QuizEntries::numberText(summary.maxScore) : summary.maxScoreText;
    m_description = summary.title;
    m_statuses.clear();
    std::optional<QDateTime> date;
    for (const QJsonObject &s : m_students) {
        const QString id = SeftaMarksSheets::studentId(s);
        if (id.isEmpty())
            continue;
        // A student without an entry of this number gets an empty score and the graded status,
        // which also overwrites whatever the previous session left in the row.
        const std::optional<QJsonObject> e = QuizEntries::find(m_cache.value(id).value(m_texts.listKey), m_number);
        m_scores.insert(id, e ? QuizEntries::numberText(QuizEntries::shown(*e, QStringLiteral("score"))) : QString());
        m_statuses.insert(id, e ? QuizEntries::status(*e) : graded);
        // The first student in roster order whose entry has a valid date sets the date of the
        // whole session. It is stored in UTC, and without the conversion to local time the day
        // could come out one off.
        if (!date && e) {
            const QDateTime d = QDateTime::fromString(e->value(QStringLiteral("date")).toString(), Qt::ISODateWithMs);
            if (d.isValid())
                date = d.toLocalTime();
        }
    }
    m_date = date.value_or(QDateTime::currentDateTime());
}

QStringList PaperQuizSheet::clearedStudents() const
{
    QStringList names;
    if (!m_saved)
        return names;
    for (const QJsonObject &s : m_students) {
        const QString id = SeftaMarksSheets::studentId(s);
        // Applies the same test as save(), so for a saved session these are the students whose
        // entries save(true) would remove. Absent and excused students are left out, since their
        // blank score is intended.
        if (id.isEmpty() || status(id) != graded || !m_scores.value(id).trimmed().isEmpty())
            continue;
        if (QuizEntries::find(m_cache.value(id).value(m_texts.listKey), m_number))
            names << SeftaMarksSheets::studentName(s, false);
    }
    return names;
}

QString PaperQuizSheet::dateIso(const QDate &day)
{
    // Local midnight is written in UTC, so the stored day can differ from the chosen one: at
    // UTC+3, midnight on the 10th is stored as 21:00 on the 9th. openExisting() converts it back.
    return QDateTime(day, QTime(0, 0)).toUTC().toString(Qt::ISODateWithMs);
}

QString PaperQuizSheet::dateText(const QDate &day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

QJsonArray PaperQuizSheet::replaced(const QJsonValue &stored, int number, const std::optional<QJsonObject> &entry)
{
    QList<QJsonObject> kept;
    for (const QJsonObject &e : QuizEntries::list(stored))
        if (QuizEntries::number(e) != number)
            kept.append(e);
    if (entry)
        kept.append(*entry);
    std::stable_sort(kept.begin(), kept.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return QuizEntries::number(a) < QuizEntries::number(b); });
    QJsonArray out;
    for (const QJsonObject &e : kept)
        out.append(e);
    return out;
}

MarksSave PaperQuizSheet::request() const
{
    // The exam key stays empty, as parameters() sends it only for the "marks" list.
    MarksSave r;
    r.subjectSectionId = m_args.subjectSectionId;
    r.subjectName = m_args.subjectName.trimmed();
    r.list = m_texts.listKey;
    r.number = m_number;
    return r;
}

void PaperQuizSheet::hold(const MarksSave &save, const QList<QJsonObject> &stored)
{
    QSet<QString> written;
    for (const QJsonObject &doc : stored) {
        const QString id = doc.value(QStringLiteral("studentId")).toString().trimmed();
        // A document is cached only if its id is the one this sheet would build for that student,
        // which keeps out rows of another section or subject.
        if (id.isEmpty() || docId(id) != doc.value(QStringLiteral("_documentId")).toString())
            continue;
        written.insert(id);
        if (!m_cache.contains(id))
            m_cache_order.append(id);
        m_cache.insert(id, doc);
    }
    // A removal the server skipped found no such entry stored: the held copy loses it too.
    for (const MarksSave::Change &c : save.changes) {
        // Students whose document came back already have the fresh copy. The last check matters
        // because operator[] below would otherwise create an empty document for a student who has
        // none.
        if (!c.value.isNull() || written.contains(c.studentId) || !m_cache.contains(c.studentId))
            continue;
        QJsonObject &doc = m_cache[c.studentId];
        doc.insert(m_texts.listKey, replaced(doc.value(m_texts.listKey), save.number, std::nullopt));
    }
}

// All input is checked before the request is built, so a single bad score stops the save with
// nothing sent and the cache unchanged. A blank score of a graded student is no error: it is
// skipped, or becomes a removal when removeCleared is set and the cached document holds an entry
// of this number.
QCoro::Task<QString> PaperQuizSheet::save(bool removeCleared)
{
    const QString description = m_description.trimmed();
    if (m_kind == Kind::Paper && description.isEmpty())
        throw SeftaError::argument(descriptionMissing);
    const std::optional<QuizScore> full = QuizScoreInput::parse(m_full_mark.trimmed());
    if (!full || full->value <= 0)
        throw SeftaError::argument(m_texts.fullMarkMissing);

    // What to write: student id → score (none for absent and excused); removals of cleared entries.
    QList<QPair<QJsonObject, std::optional<QuizScore>>> collected;
    QList<QJsonObject> removals;
    for (const QJsonObject &s : m_students) {
        const QString id = SeftaMarksSheets::studentId(s);
        if (id.isEmpty())
            continue;
        const QString st = status(id);
        // Absent and excused students are written without a score, so they count as entered and a
        // sheet with nothing else can still be saved.
        if (st != graded) {
            collected.append({s, std::nullopt});
            continue;
        }
        const QString text = m_scores.value(id).trimmed();
        if (text.isEmpty()) {
            if (removeCleared && QuizEntries::find(m_cache.value(id).value(m_texts.listKey), m_number))
                removals.append(s);
            continue;
        }
        const std::optional<QuizScore> v = QuizScoreInput::parse(text);
        // Both ends are allowed: with a full mark of 10, the scores 0 and 10 pass while -1 and
        // 10.5 are refused.
        if (!v || v->value < 0 || v->value > full->value)
            throw SeftaError::argument(QStringLiteral("درجة ") + SeftaMarksSheets::studentName(s, false)
                                       + QStringLiteral(" يجب أن تكون بين 0 و ") + full->text() + QStringLiteral("."));
        collected.append({s, v});
    }
    if (collected.isEmpty() && removals.isEmpty())
        throw SeftaError::argument(nothingEntered);

    // Taken once, so that all entries of this save carry the same time.
    const QString now = nowIso();
    const QDate day = m_date.date();
    // One request: every student's entry replaced (or removed) in the list as stored when the save runs.
    MarksSave r = request();
    for (const auto &pair : collected) {
        const QJsonObject &s = pair.first;
        const std::optional<QuizScore> &score = pair.second;
        const QString id = SeftaMarksSheets::studentId(s);
        QJsonObject entry{{QStringLiteral("quizNumber"), m_number},
                          {QStringLiteral("date"), dateIso(day)},
                          {QStringLiteral("dateText"), dateText(day)}};
        if (m_kind == Kind::Paper)
            entry.insert(QStringLiteral("title"), description);
        // A missing score is stored as an explicit null, and the status next to it tells why.
        entry.insert(QStringLiteral("score"), score ? score->json() : QJsonValue());
        entry.insert(QStringLiteral("status"), status(id));
        entry.insert(QStringLiteral("maxScore"), full->json());
        // The numbers as typed (10 or 10.0): a JSON number read into a double cannot tell them apart.
        if (score)
            entry.insert(QStringLiteral("scoreText"), score->text());
        entry.insert(QStringLiteral("maxScoreText"), full->text());
        entry.insert(QStringLiteral("updatedAt"), now);
        r.changes.append({id, SeftaMarksSheets::studentName(s, false), entry});
    }
    // A null value marks a removal, both for the procedure and for hold(), which looks for it
    // after the save.
    for (const QJsonObject &s : removals)
        r.changes.append({SeftaMarksSheets::studentId(s), SeftaMarksSheets::studentName(s, false), QJsonValue()});
    // Counts absent and excused students as well as scored ones; removals are reported separately
    // in the message.
    const int count = int(collected.size());
    try {
        const QList<QJsonObject> stored = co_await m_store.save(r);
        // The cache changes only after the server has answered, so a failed save leaves both it
        // and m_saved as they were.
        hold(r, stored);
    } catch (const SeftaError &e) {
        throw SeftaError::state(m_texts.saveFailed + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(m_texts.saveFailed + QString::fromUtf8(e.what()));
    }
    m_saved = true;
    QString message = m_texts.savedPrefix + QString::number(m_number) + QStringLiteral(" لـ ") + QString::number(count)
        + QStringLiteral(" طالب");
    if (!removals.isEmpty())
        message += QStringLiteral("، وحُذفت درجة ") + QString::number(removals.size()) + QStringLiteral(" طالب");
    co_return message;
}

QCoro::Task<QString> PaperQuizSheet::deleteCurrent()
{
    if (!m_saved)
        co_return QString();
    // Kept aside because startNew() changes m_number before the message is put together.
    const int deleted = m_number;
    // One request: the entry of that number removed wherever it is stored (the server skips who holds none).
    MarksSave r = request();
    // Every student with an id is sent, not just those with a cached entry, so an entry stored
    // since load() is removed too.
    for (const QJsonObject &s : m_students) {
        const QString id = SeftaMarksSheets::studentId(s);
        if (!id.isEmpty())
            r.changes.append({id, SeftaMarksSheets::studentName(s, false), QJsonValue()});
    }
    qsizetype count = 0;
    try {
        if (!r.changes.isEmpty()) {
            const QList<QJsonObject> stored = co_await m_store.save(r);
            hold(r, stored);
            // Counts the documents the server returned, not the changes sent; with none, the
            // message says there was nothing to delete.
            count = stored.size();
        }
    } catch (const SeftaError &e) {
        throw SeftaError::state(m_texts.deleteFailed + e.message());
    } catch (const std::exception &e) {
        throw SeftaError::state(m_texts.deleteFailed + QString::fromUtf8(e.what()));
    }
    // Must follow hold(): once the entries have left the cache, their number is free again.
    // Deleting 2 out of 1, 2 and 3 makes the new session number 2.
    startNew();
    co_return count > 0 ? m_texts.deletedPrefix + QString::number(deleted) + m_texts.deletedSuffix : m_texts.nothingToDelete;
}
