/*
 * Turns a student's marks documents into entries ready to display. examEntries and entryGroups
 * each skip documents with nothing to show, settle the subject and teacher names through
 * firstText, and finish with orderBySubject so that the requested subject leads. examEntries is a
 * coroutine because a name may have to come from the section document, which it fetches through
 * the reader it is given. The entry functions at the end word the title, date and status of a
 * single paper or quiz entry.
 */
#include "services/marks/student_marks.h"

#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"
#include "services/marks/mark_calculator.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace StudentMarks {

namespace {

QJsonValue of(const QJsonObject &o, const char *key) { return o.value(QLatin1String(key)); }

// Entries of initialSubject (trimmed, when given) first, then by subject in character-code order.
void orderBySubject(QList<QJsonObject> &list, const QString &initialSubject, const char *key)
{
    const QString first = initialSubject.trimmed();
    std::stable_sort(list.begin(), list.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        const QString sa = json::text(of(a, key)).trimmed(), sb = json::text(of(b, key)).trimmed();
        if (!first.isEmpty()) {
            // Only a pair in which exactly one side is the requested subject is decided here.
            // Otherwise the texts are compared, and entries of the same subject keep their
            // incoming order through the stable sort.
            const bool fa = sa == first, fb = sb == first;
            if (fa != fb)
                return fa;
        }
        return sa < sb;
    });
}

// A value that is not an object becomes an empty map, which entryGroups then drops.
QJsonObject mapOf(const QJsonValue &v)
{
    if (!v.isObject())
        return {};
    return v.toObject();   // keys of a JSON object are texts already
}

} // namespace

int clampTab(int tab) { return std::clamp(tab, 0, 2); }

// The order of the candidates is their priority. Blank texts and the word "null" in any letter
// case count as missing, and the winner is returned trimmed.
QString firstText(const QList<QJsonValue> &candidates, const QString &fallback)
{
    for (const QJsonValue &v : candidates) {
        const QString t = json::text(v).trimmed();
        if (!t.isEmpty() && t.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return t;
    }
    return fallback;
}

// One exam key with a non-blank value is enough; keys that are present but null or blank do not
// count.
bool hasExamMark(const QJsonObject &map)
{
    for (const QString &key : SeftaMarks::examKeys()) {
        const QJsonValue v = map.value(key);
        if (!v.isUndefined() && !v.isNull() && !json::text(v).trimmed().isEmpty())
            return true;
    }
    return false;
}

SectionReader storeSections()
{
    return [](QString id) { return SeftaDocumentStore::get(QStringLiteral("sections"), id); };
}

// The parameters are copies because the coroutine can be suspended in readSection while it still
// walks the documents.
QCoro::Task<QList<QJsonObject>> examEntries(QList<QJsonObject> documents, QString initialSubject, SectionReader readSection)
{
    QHash<QString, QJsonObject> sections;
    QList<QJsonObject> entries;
    for (const QJsonObject &doc : documents) {
        const QJsonValue nested = of(doc, "marks");
        // The marks may sit in a nested "marks" object or directly on the document; base is
        // whichever holds them.
        QJsonObject base = nested.isObject() ? nested.toObject() : doc;
        if (!hasExamMark(base))
            continue;
        const QString sectionId = firstText({of(doc, "subjectSectionId"), of(doc, "sectionId"), of(base, "subjectSectionId"),
                                             of(base, "sectionId")},
                                            QString());
        QJsonObject section;
        if (!sectionId.isEmpty()) {
            // A section that was not found is remembered as an empty object, so several documents
            // of one section cost a single read either way.
            if (!sections.contains(sectionId)) {
                const std::optional<QJsonObject> read = co_await readSection(sectionId);
                sections.insert(sectionId, read.value_or(QJsonObject()));
            }
            section = sections.value(sectionId);
        }
        // The document's own names win over those in base, and the section is asked last.
        const QString subject = firstText({of(doc, "subjectName"), of(doc, "subject"), of(base, "subjectName"), of(base, "subject"),
                                           of(section, "subject")},
                                          QStringLiteral("مادة غير محددة"));
        const QString teacher =
            firstText({of(doc, "teacherName"), of(base, "teacherName"), of(section, "teacherName")}, QStringLiteral("مدرس المادة"));
        // The entry starts from the marks and the document's fields are laid over them, so on a
        // shared key the document wins. The resolved names go in after both, or the raw ones would
        // replace them.
        QJsonObject entry = base;
        for (auto it = doc.constBegin(); it != doc.constEnd(); ++it)
            entry.insert(it.key(), it.value());
        entry.insert(QStringLiteral("subject"), subject);
        entry.insert(QStringLiteral("subjectName"), subject);
        entry.insert(QStringLiteral("teacherName"), teacher);
        entries.append(entry);
    }
    orderBySubject(entries, initialSubject, "subject");
    co_return entries;
}

// The number is read through its text, so 3 and "3" are treated alike. A text that wholeMark
// cannot read counts as 0.
int entryNumber(const QJsonObject &entry)
{
    const std::optional<int> n = SeftaMarks::wholeMark(QJsonValue(json::text(of(entry, "quizNumber")).trimmed()));
    return n.value_or(0);
}

QList<QJsonObject> entryGroups(const QList<QJsonObject> &documents, const QString &initialSubject, bool paper)
{
    QList<QJsonObject> groups;
    for (const QJsonObject &doc : documents) {
        const QJsonValue list = doc.value(paper ? QStringLiteral("paperMarks") : QStringLiteral("quizzes"));
        if (!list.isArray())
            continue;
        QList<QJsonObject> entries;
        for (const QJsonValue &v : list.toArray()) {
            const QJsonObject e = mapOf(v);
            if (!e.isEmpty())
                entries.append(e);
        }
        if (entries.isEmpty())
            continue;
        // Entries with the same number stay in their stored order.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const QJsonObject &a, const QJsonObject &b) { return entryNumber(a) < entryNumber(b); });
        // The group is a copy of the whole document, so the original list stays in it, unsorted
        // and unfiltered, under its own key. The sorted maps are under "entries".
        QJsonObject group = doc;
        group.insert(QStringLiteral("subjectName"),
                     firstText({of(doc, "subjectName"), of(doc, "subject"), of(doc, "materialName")}, QStringLiteral("مادة غير محددة")));
        group.insert(QStringLiteral("teacherName"), firstText({of(doc, "teacherName"), of(doc, "teacherFullName"), of(doc, "createdByName"),
                                                               of(doc, "enteredByName")},
                                                              QStringLiteral("مدرس المادة")));
        QJsonArray sorted;
        for (const QJsonObject &e : entries)
            sorted.append(e);
        group.insert(QStringLiteral("entries"), sorted);
        groups.append(group);
    }
    orderBySubject(groups, initialSubject, "subjectName");
    return groups;
}

// Only papers use a stored title; a quiz is named by its number even when it carries one. Number 3
// gives "ورقة رقم 3" for an untitled paper and "كوز رقم 3" for a quiz.
QString entryTitle(const QJsonObject &entry, bool paper)
{
    if (paper) {
        const QString title = json::text(of(entry, "title")).trimmed();
        if (!title.isEmpty())
            return title;
    }
    return (paper ? QStringLiteral("ورقة") : QStringLiteral("كوز")) + QStringLiteral(" رقم ") + json::text(of(entry, "quizNumber"));
}

QString entryDate(const QJsonObject &entry)
{
    const QString date = json::text(of(entry, "dateText"));
    // Trimming only decides whether the date is blank; a date that is present is shown exactly as
    // stored.
    return QStringLiteral("التاريخ: ") + (date.trimmed().isEmpty() ? QStringLiteral("غير محدد") : date);
}

// An empty result means that there is no special word to show: the status is graded, missing or
// any other text. The match is exact, including letter case.
QString entryStatusWord(const QJsonObject &entry)
{
    const QString status = json::text(of(entry, "status"));
    if (status == QLatin1String("absent"))
        return QStringLiteral("غائب");
    if (status == QLatin1String("excused"))
        return QStringLiteral("مجاز");
    return {};
}

} // namespace StudentMarks
