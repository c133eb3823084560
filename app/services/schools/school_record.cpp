/*
 * Reads values out of stored school documents so that callers need no checks of their own: a
 * missing or mistyped field becomes a fallback label, the epoch, a switch's default or an empty
 * result. The sort functions build on createdAt and label and reorder the list they are given.
 * allSchools loads the collection from the document store and returns it already sorted.
 */
#include "services/schools/school_record.h"

#include "core/iso_time.h"
#include "core/json_values.h"
#include "services/documents/sefta_document_store.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

QString SchoolRecord::defaultLabel()
{
    return QStringLiteral("مدرسة بدون اسم");
}

QString SchoolRecord::id(const QJsonObject &school)
{
    return school.value(QLatin1StringView("_documentId")).toString();
}

QString SchoolRecord::label(const QJsonObject &school, const QString &fallback)
{
    const QJsonValue name = school.value(SchoolField::name);
    const QJsonValue chosen = (name.isUndefined() || name.isNull()) ? school.value(SchoolField::schoolName) : name;
    const QString text = json::text(chosen).trimmed();
    return text.isEmpty() ? fallback : text;
}

QString SchoolRecord::text(const QJsonObject &school, QStringView field)
{
    return json::text(school.value(field)).trimmed();
}

QString SchoolRecord::text(const QJsonObject &school, QLatin1StringView field)
{
    return json::text(school.value(field)).trimmed();
}

QDateTime SchoolRecord::createdAt(const QJsonObject &school)
{
    const std::optional<QDateTime> at = iso::dateTimeOfValue(school.value(SchoolField::createdAt));
    if (at && at->isValid())
        return at->toUTC();
    // The epoch puts schools without a readable time behind those dated after 1970, and gives them
    // all the same key, so that the label decides among them.
    return QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
}

// Two schools with equal time and label compare false both ways, as std::stable_sort requires, and
// keep their incoming order.
bool SchoolRecord::newerFirst(const QJsonObject &a, const QJsonObject &b)
{
    const QDateTime ta = createdAt(a);
    const QDateTime tb = createdAt(b);
    if (ta != tb)
        return ta > tb;
    return label(a) < label(b);
}

void SchoolRecord::sortNewestFirst(QList<QJsonObject> &schools)
{
    std::stable_sort(schools.begin(), schools.end(), &SchoolRecord::newerFirst);
}

void SchoolRecord::sortByLabel(QList<QJsonObject> &schools)
{
    std::stable_sort(schools.begin(), schools.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return label(a) < label(b); });
}

bool SchoolRecord::transportEnabled(const QJsonObject &school)
{
    const QJsonValue v = school.value(SchoolField::transportEnabled);
    return v.isBool() && v.toBool();
}

bool SchoolRecord::lessonSubmissionPaused(const QJsonObject &school)
{
    // A value that is not a boolean, even the text "false", leaves submission open.
    const QJsonValue v = school.value(SchoolField::teacherLessonSubmissionEnabled);
    return v.isBool() && !v.toBool();
}

QByteArray SchoolRecord::logoBytes(const QJsonObject &school)
{
    const QJsonValue v = school.value(SchoolField::logoBase64);
    if (!v.isString())
        return {};
    const QByteArray text = v.toString().trimmed().toLatin1();
    if (text.isEmpty())
        return {};
    // Without the abort flag Qt skips characters outside the alphabet and would return damaged
    // bytes. Only the outer blanks were trimmed, so a line break inside the text is refused too.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return decoded.decoded;
}

QStringList SchoolRecord::otherLinkedSchoolIds(const QJsonObject &school)
{
    const QString own = id(school);
    QStringList out;
    // The set finds repeats while the list keeps the stored order: for school "A", the members
    // "A", " B ", "B" and "" give just "B".
    QSet<QString> seen;
    const QJsonValue list = school.value(SchoolField::linkedSchoolIds);
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray()) {
        const QString member = json::text(v).trimmed();
        if (member.isEmpty() || member == own || seen.contains(member))
            continue;
        seen.insert(member);
        out << member;
    }
    return out;
}

QCoro::Task<QList<QJsonObject>> SchoolRecord::allSchools()
{
    QList<QJsonObject> schools = co_await SeftaDocumentStore::all(QString(SchoolField::collection));
    sortNewestFirst(schools);
    co_return schools;
}
