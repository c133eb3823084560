/*
 * Builds the figures and texts of a student's home screen. load takes the student and school ids
 * from the profile, runs both Sources callbacks side by side and hands their answers to summaryOf,
 * which reduces them to a Summary. The profile texts go through present, so they share one rule
 * for missing keys and for numbers. eventsOf stands apart and shapes the latest events as notices.
 */
#include "services/student_home/student_dashboard.h"

#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/student_home/student_notices.h"

#include <QJsonArray>

#include <cmath>
#include <exception>

namespace StudentDashboard {

namespace {

// The value as text when the key is present and not null.
std::optional<QString> present(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        // Whole numbers go through qint64 because QString::number on a double keeps six
        // significant digits: an id of 12345678 would otherwise become "1.23457e+07".
        return d == double(qint64(d)) ? QString::number(qint64(d)) : QString::number(d);
    }
    return v.toVariant().toString();
}

QString textOr(const QJsonObject &o, const char *key, const QString &fallback)
{
    return present(o, key).value_or(fallback);
}

} // namespace

Sources Sources::documents()
{
    Sources s;
    // The server counts the caller's own records; the id only says there is a student record to count for.
    s.counts = [](QString) -> QCoro::Task<QJsonValue> {
        const QJsonObject none;
        const QJsonValue answer = co_await SeftaBackend::client().rpc(figuresProcedure, none);
        co_return answer;
    };
    s.school = [](QString id) -> QCoro::Task<std::optional<QJsonObject>> {
        // Without a school id the store is not asked; summaryOf then leaves transportEnabled
        // false.
        if (id.isEmpty())
            co_return std::nullopt;
        std::optional<QJsonObject> doc = co_await SeftaDocumentStore::get(QStringLiteral("schools"), id);
        co_return doc;
    };
    return s;
}

QString studentDocId(const QJsonObject &profile)
{
    return present(profile, "studentId").value_or(QString()).trimmed();
}

QString sectionOf(const QString &type)
{
    if (type == QLatin1String("marks") || type == QLatin1String("quizMark") || type == QLatin1String("paperMark"))
        return QStringLiteral("marks");
    if (type == QLatin1String("lessonPlan") || type == QLatin1String("examNotice") || type == QLatin1String("quizNotice"))
        return QStringLiteral("plans");
    if (type == QLatin1String("lessonMedia"))
        return QStringLiteral("media");
    if (type == QLatin1String("transport"))
        return QStringLiteral("bus");
    return QStringLiteral("other");
}

namespace {

int countOf(const QJsonObject &counts, const char *key)
{
    const QJsonValue v = counts.value(QLatin1String(key));
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // The negated comparison also rejects NaN, and the upper bound keeps the cast to int defined.
    // So -1, 3.5 and 2147483648 all count as 0.
    if (!(d >= 0) || d != std::floor(d) || d > 2147483647.0)
        return 0;
    return int(d);
}

} // namespace

Summary summaryOf(const QJsonValue &counts, const std::optional<QJsonObject> &school)
{
    Summary s;
    // An answer that is not a map becomes an empty object, which leaves all three counts at 0.
    const QJsonObject c = counts.toObject();
    s.presentDays = countOf(c, "presentDays");
    s.absentDays = countOf(c, "absentDays");
    s.unreadCount = countOf(c, "unreadCount");
    // Sections are filled only beside a positive count, so an unusable unreadCount leaves no
    // section marked. Types sharing a section merge in the set: marks and quizMark give one
    // "marks". A type that is not a string lands in "other".
    if (s.unreadCount > 0)
        for (const QJsonValue &type : c.value(QLatin1String("unreadTypes")).toArray())
            s.unreadSections.insert(sectionOf(type.isString() ? type.toString().trimmed() : QString()));
    if (school) {
        const QJsonValue t = school->value(QLatin1String("transportEnabled"));
        s.transportEnabled = t.isBool() && t.toBool();
    }
    return s;
}

QList<QJsonObject> eventsOf(const QJsonValue &answer)
{
    QList<QJsonObject> out;
    for (const QJsonValue &row : answer.toArray()) {
        if (!row.isObject())
            continue;
        const QJsonValue id = row.toObject().value(QLatin1String("document_id"));
        // The id must already be a non-empty string; a numeric one is dropped here, not converted
        // as present would do.
        if (!id.isString() || id.toString().isEmpty())
            continue;
        QJsonObject data = row.toObject().value(QLatin1String("data")).toObject();
        data.insert(QStringLiteral("_documentId"), id.toString());
        data.insert(QStringLiteral("_collectionPath"), StudentNotices::collection);
        out.append(data);
    }
    return out;
}

QCoro::Task<Summary> load(QJsonObject profile, Sources sources)
{
    const QString student = studentDocId(profile);
    if (student.isEmpty())
        co_return Summary{};
    const QString school = present(profile, "schoolId").value_or(QString()).trimmed();
    // The two reads run side by side; each is awaited to its end, then the first failure fails the load.
    auto counts = sources.counts(student);
    // A QCoro task starts running when it is called, so both reads are under way before the first
    // await. The sources parameter is held by value in this coroutine, which keeps the callbacks
    // alive until both have ended.
    auto schoolDoc = sources.school(school);
    std::exception_ptr failure;
    QJsonValue countsAnswer;
    std::optional<QJsonObject> schoolRow;
    try {
        countsAnswer = co_await std::move(counts);
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        schoolRow = co_await std::move(schoolDoc);
    } catch (...) {
        // First means first awaited, not first in time: if both reads fail, the error of the
        // counts is the one raised, even when the school read failed earlier.
        if (!failure)
            failure = std::current_exception();
    }
    if (failure)
        std::rethrow_exception(failure);
    co_return summaryOf(countsAnswer, schoolRow);
}

double presentRatio(const Summary &summary)
{
    const int total = summary.presentDays + summary.absentDays;
    // The zero check avoids dividing by zero for a student with no register yet; 18 present and 2
    // absent days give 0.9.
    return total == 0 ? 0.0 : double(summary.presentDays) / double(total);
}

int presentPercent(const Summary &summary)
{
    // Two present days out of three give 66.67, shown as 67.
    return int(std::round(presentRatio(summary) * 100.0));
}

QString badgeText(int count)
{
    return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

QString greeting(int hour)
{
    // The morning greeting starts at midnight, so hour 0 falls here too.
    if (hour < 12)
        return QStringLiteral("صباح الخير");
    if (hour < 17)
        return QStringLiteral("نهارك سعيد");
    return QStringLiteral("مساء الخير");
}

QString studentName(const QJsonObject &profile)
{
    if (auto full = present(profile, "fullName"))
        return *full;
    return textOr(profile, "name", QStringLiteral("طالب"));
}

QString gradeName(const QJsonObject &profile)
{
    return textOr(profile, "gradeName", QStringLiteral("صف غير محدد"));
}

QString schoolName(const QJsonObject &profile)
{
    return textOr(profile, "schoolName", QStringLiteral("مدرسة غير محددة"));
}

QString classText(const QJsonObject &profile)
{
    const QString grade = gradeName(profile);
    const QString section = textOr(profile, "sectionName", QString());
    // A section of spaces only counts as none, which avoids a dangling " - " after the grade.
    // Otherwise the section is joined as stored, without trimming.
    if (section.trimmed().isEmpty())
        return grade;
    return grade + QStringLiteral(" - ") + section;
}

QString avatarId(const QJsonObject &profile)
{
    // The first key that is present wins even if its text is empty: a studentId of "" ends the
    // search and linkedStudentId is not tried.
    for (const char *key : {"studentId", "linkedStudentId", "id"})
        if (auto v = present(profile, key))
            return *v;
    return QString();
}

QString schoolId(const QJsonObject &profile)
{
    // load trims the school id for its own read; callers of this function get it as stored.
    return textOr(profile, "schoolId", QString());
}

} // namespace StudentDashboard
