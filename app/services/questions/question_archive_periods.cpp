#include "services/questions/question_archive_periods.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/committee/exam_committee_service.h"
#include "services/questions/exam_question_archive_service.h"

#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace {

QString text(const QJsonObject &o, const char *key)
{
    return json::text(o.value(QLatin1String(key)));
}

QString trimmed(const QJsonObject &o, const char *key)
{
    return text(o, key).trimmed();
}

QuestionArchiveCourse courseOf(const QJsonObject &a)
{
    QuestionArchiveCourse c;
    c.schoolId = trimmed(a, "schoolId");
    c.schoolName = a.contains(QStringLiteral("schoolName")) ? trimmed(a, "schoolName") : c.schoolId;
    c.subjectName = trimmed(a, "subject");
    if (c.subjectName.isEmpty())
        c.subjectName = trimmed(a, "subjectName");
    if (c.subjectName.isEmpty())
        c.subjectName = QStringLiteral("مادة");
    c.subjectId = trimmed(a, "subjectId");
    c.gradeName = trimmed(a, "gradeName");
    c.gradeId = trimmed(a, "gradeId");
    c.key = c.schoolId + QLatin1Char('|') + (c.subjectId.isEmpty() ? c.subjectName : c.subjectId) + QLatin1Char('|')
          + (c.gradeId.isEmpty() ? c.gradeName : c.gradeId);
    return c;
}

qint64 recordTime(const QJsonObject &r)
{
    for (const char *key : {"createdAt", "updatedAt"}) {
        const QString value = text(r, key).trimmed();
        if (value.isEmpty())
            continue;
        const QDateTime at = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (at.isValid())
            return at.toMSecsSinceEpoch();
        break;
    }
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

QString yearOf(const QJsonObject &r)
{
    return r.contains(QStringLiteral("academicYear")) && !r.value(QStringLiteral("academicYear")).isNull() ? text(r, "academicYear")
                                                                                                          : QStringLiteral("بدون سنة");
}

QString identity(const QJsonObject &r)
{
    return QuestionArchivePeriods::normalizeArabic(QuestionArchivePeriods::periodLabel(r));
}

} // namespace

QJsonObject QuestionArchiveCourse::toMap() const
{
    return {{QStringLiteral("schoolId"), schoolId},   {QStringLiteral("schoolName"), schoolName}, {QStringLiteral("subjectId"), subjectId},
            {QStringLiteral("subjectName"), subjectName}, {QStringLiteral("gradeId"), gradeId},   {QStringLiteral("gradeName"), gradeName}};
}

QuestionArchiveCourse QuestionArchiveCourse::fromMap(const QJsonObject &map)
{
    QJsonObject assignment = map;
    assignment.insert(QStringLiteral("subject"), map.value(QStringLiteral("subjectName")));
    return courseOf(assignment);
}

QString QuestionArchiveCourse::label() const
{
    QStringList parts;
    for (const QString &p : {subjectName, gradeName, schoolName})
        if (!p.trimmed().isEmpty())
            parts << p.trimmed();
    return parts.join(QStringLiteral(" • "));
}

QString QuestionArchivePeriods::teacherUid(const QJsonObject &teacher)
{
    const QString uid = text(teacher, "uid");
    return uid.isEmpty() ? text(teacher, "_documentId") : uid;
}

QList<QuestionArchiveCourse> QuestionArchivePeriods::coursesFor(const QJsonObject &teacher, const QStringList &schoolIds, bool byLabel)
{
    QList<QuestionArchiveCourse> out;
    QSet<QString> seen;
    for (const QJsonObject &a : ExamCommitteeService::assignmentsForTeacher(teacher, schoolIds)) {
        const QuestionArchiveCourse c = courseOf(a);
        if (seen.contains(c.key))
            continue;
        seen.insert(c.key);
        out << c;
    }
    std::stable_sort(out.begin(), out.end(), [byLabel](const QuestionArchiveCourse &a, const QuestionArchiveCourse &b) {
        if (byLabel)
            return a.label() < b.label();
        if (a.schoolName != b.schoolName)
            return a.schoolName < b.schoolName;
        if (a.gradeName != b.gradeName)
            return a.gradeName < b.gradeName;
        return a.subjectName < b.subjectName;
    });
    return out;
}

QList<QJsonObject> QuestionArchivePeriods::recordsOfCourse(const QList<QJsonObject> &records, const QString &teacherUid,
                                                           const QuestionArchiveCourse &course)
{
    QList<QJsonObject> out;
    for (const QJsonObject &r : records)
        if (text(r, "teacherUid") == teacherUid && text(r, "schoolId") == course.schoolId && text(r, "subjectName") == course.subjectName
            && text(r, "gradeName") == course.gradeName)
            out << r;
    return out;
}

QString QuestionArchivePeriods::normalizeArabic(const QString &input)
{
    static const QRegularExpression separators(QStringLiteral("[_/\u2022\u2013\u2014]+"));
    static const QRegularExpression hyphen(QStringLiteral("\\s*-\\s*"));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString t = input;
    for (QChar &c : t) {
        if (c == QChar(0x0623) || c == QChar(0x0625) || c == QChar(0x0622))
            c = QChar(0x0627);
        else if (c == QChar(0x0649))
            c = QChar(0x064A);
        else if (c == QChar(0x0629))
            c = QChar(0x0647);
    }
    t.replace(separators, QStringLiteral(" "));
    t.replace(hyphen, QStringLiteral(" "));
    t.replace(spaces, QStringLiteral(" "));
    return t.trimmed().toLower();
}

QString QuestionArchivePeriods::prettyOrdinal(const QString &input)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("الاول"), QStringLiteral("الأول")},     {QStringLiteral("1"), QStringLiteral("الأول")},
        {QStringLiteral("الثاني"), QStringLiteral("الثاني")},   {QStringLiteral("2"), QStringLiteral("الثاني")},
        {QStringLiteral("الثالث"), QStringLiteral("الثالث")},   {QStringLiteral("3"), QStringLiteral("الثالث")},
        {QStringLiteral("الرابع"), QStringLiteral("الرابع")},   {QStringLiteral("4"), QStringLiteral("الرابع")},
        {QStringLiteral("الخامس"), QStringLiteral("الخامس")},   {QStringLiteral("5"), QStringLiteral("الخامس")},
        {QStringLiteral("السادس"), QStringLiteral("السادس")},   {QStringLiteral("6"), QStringLiteral("السادس")}};
    return table.value(normalizeArabic(input), input.trimmed());
}

QString QuestionArchivePeriods::canonicalPeriodText(const QString &input)
{
    static const QString ordinals = QStringLiteral("(الاول|الثاني|الثالث|الرابع|الخامس|السادس|[1-6](?![0-9]))");
    static const QRegularExpression semester(QStringLiteral("الفصل\\s+") + ordinals);
    static const QRegularExpression month(QStringLiteral("الشهر\\s+") + ordinals);
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString t = input.trimmed();
    if (t.isEmpty())
        t = QStringLiteral("امتحان");
    const QString n = normalizeArabic(t);
    const QRegularExpressionMatch s = semester.match(n), m = month.match(n);
    if (n.contains(QStringLiteral("نصف السنه")))
        return QStringLiteral("نصف السنة");
    if (n.contains(QStringLiteral("نهايه السنه")) || n.contains(QStringLiteral("النهائي")))
        return QStringLiteral("نهاية السنة");
    if (s.hasMatch() && m.hasMatch())
        return QStringLiteral("الفصل ") + prettyOrdinal(s.captured(1)) + QStringLiteral(" - الشهر ") + prettyOrdinal(m.captured(1));
    if (s.hasMatch())
        return QStringLiteral("الفصل ") + prettyOrdinal(s.captured(1));
    if (m.hasMatch())
        return QStringLiteral("الشهر ") + prettyOrdinal(m.captured(1));
    return t.replace(spaces, QStringLiteral(" "));
}

QString QuestionArchivePeriods::periodLabel(const QJsonObject &record)
{
    const QJsonValue label = record.value(QStringLiteral("examLabel"));
    return canonicalPeriodText(label.isUndefined() || label.isNull() ? QStringLiteral("امتحان") : json::text(label));
}

QString QuestionArchivePeriods::periodKey(const QJsonObject &record)
{
    return yearOf(record).trimmed() + QStringLiteral("||") + identity(record);
}

QList<QJsonObject> QuestionArchivePeriods::mergedPeriods(const QList<QJsonObject> &records)
{
    QStringList order;
    QHash<QString, QList<QJsonObject>> groups;
    for (const QJsonObject &r : records) {
        const QString key = periodKey(r);
        if (!groups.contains(key))
            order << key;
        groups[key] << r;
    }
    QList<QJsonObject> periods;
    for (const QString &key : order) {
        QList<QJsonObject> group = groups.value(key);
        std::stable_sort(group.begin(), group.end(), [](const QJsonObject &a, const QJsonObject &b) { return recordTime(a) > recordTime(b); });
        QJsonObject period = group.first();
        QJsonArray images;
        QJsonArray sources;
        QSet<QString> urls;
        for (const QJsonObject &r : group) {
            const QString id = trimmed(r, "_documentId");
            if (!id.isEmpty())
                sources.append(id);
            for (QJsonObject image : ExamQuestionArchiveService::imagesOf(r)) {
                const QString url = trimmed(image, "url");
                if (urls.contains(url))
                    continue;
                urls.insert(url);
                image.insert(QStringLiteral("_sourceDocumentId"), id);
                images.append(image);
            }
        }
        period.insert(QStringLiteral("examLabel"), periodLabel(group.first()));
        period.insert(QStringLiteral("images"), images);
        period.insert(QStringLiteral("imageCount"), images.size());
        period.insert(QStringLiteral("_comparisonKey"), key);
        period.insert(QStringLiteral("_archiveRecordCount"), group.size());
        period.insert(QStringLiteral("_sourceDocumentIds"), sources);
        periods << period;
    }
    std::stable_sort(periods.begin(), periods.end(), [](const QJsonObject &a, const QJsonObject &b) {
        const QString ya = text(a, "academicYear"), yb = text(b, "academicYear");
        if (ya != yb)
            return ya > yb;
        return periodLabel(a) < periodLabel(b);
    });
    return periods;
}

QString QuestionArchivePeriods::yearLabel(const QJsonObject &period)
{
    const QJsonValue year = period.value(QStringLiteral("academicYear"));
    return year.isUndefined() || year.isNull() ? QStringLiteral("بدون سنة") : json::text(year);
}

bool QuestionArchivePeriods::newerYearFirst(const QJsonObject &a, const QJsonObject &b)
{
    return yearLabel(a) > yearLabel(b);
}

QList<QJsonObject> QuestionArchivePeriods::sourceRecordsForPeriod(const QList<QJsonObject> &records, const QJsonObject &period)
{
    const QString year = text(period, "academicYear").trimmed();
    const QString id = identity(period);
    QList<QJsonObject> out;
    for (const QJsonObject &r : records)
        if (text(r, "academicYear").trimmed() == year && identity(r) == id)
            out << r;
    return out;
}

QString QuestionArchivePeriods::printFileName(const QString &teacher, const QString &subject, const QString &year, const QString &exam)
{
    return QStringLiteral("اسئلة_") + teacher + QLatin1Char('_') + subject + QLatin1Char('_') + year + QLatin1Char('_') + exam
         + QStringLiteral(".pdf");
}

QByteArray QuestionArchivePeriods::pagesPdf(const QList<QByteArray> &images, const QString &title)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(72);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("Sefta"));
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
    QPainter painter;
    if (!painter.begin(&writer))
        throw SeftaError::state(QStringLiteral("تعذر إنشاء ملف PDF"));
    const QRectF page(0, 0, 595.28, 841.89);
    const QRectF inner = page.adjusted(18, 18, -18, -18);
    for (qsizetype i = 0; i < images.size(); ++i) {
        QImage image;
        if (!image.loadFromData(images.at(i))) {
            painter.end();
            throw SeftaError::state(QStringLiteral("تعذر قراءة إحدى الصور"));
        }
        if (i > 0)
            writer.newPage();
        QSizeF size = image.size();
        size.scale(inner.size(), Qt::KeepAspectRatio);
        const QRectF target(inner.center().x() - size.width() / 2, inner.center().y() - size.height() / 2, size.width(), size.height());
        painter.drawImage(target, image);
    }
    painter.end();
    return out;
}
