/*
 * Turns one school's student and fee documents into the rows, labels, lists and sums of the
 * file-fees page, keeping no state between calls. rows() comes first: it stamps the row keys that
 * studentIdOf() and isPreviousRecord() read later. From there the lists narrow step by step
 * through grades(), gradeRows(), sections(), sectionRows() and visibleRows(). The labels from
 * gradeOf() and sectionOf() are both shown and compared, so a filter value has to be one of those
 * labels.
 */
#include "services/side_ledgers/sefta_file_fees_model.h"

#include "services/side_ledgers/sefta_file_fee_ledger.h"
#include "services/students/academic_grade_order.h"

#include <QSet>

#include <algorithm>

// Student ids are compared as this text, so the number 12 and the string "12" give the same key.
// Null, missing values, arrays and objects give an empty text.
QString SeftaFileFeesModel::textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double v = value.toDouble();
        if (v == static_cast<double>(static_cast<qint64>(v)))
            return QString::number(static_cast<qint64>(v));
        // 17 significant digits tell any two doubles apart, so different fractions keep different
        // texts.
        return QString::number(v, 'g', 17);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

namespace {

// The first of the keys whose value is present and not null.
QJsonValue firstOf(const QJsonObject &o, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const QJsonValue v = o.value(QLatin1String(key));
        // An empty string counts as present: {"gradeName": "", "grade": "5"} gives "" and the
        // later key is not read.
        if (!v.isUndefined() && !v.isNull())
            return v;
    }
    return {};
}

QString fullNameOf(const QJsonObject &row) { return SeftaFileFeesModel::textOf(row.value(QLatin1String("fullName"))); }

} // namespace

QList<QJsonObject> SeftaFileFeesModel::rows(const QList<QJsonObject> &students, const QList<QJsonObject> &fees)
{
    QList<QJsonObject> out;
    QSet<QString> present;
    // Taken by value, so the added key stays out of the caller's documents.
    for (QJsonObject s : students) {
        const QString id = textOf(s.value(QLatin1String("_documentId")));
        s.insert(studentIdKey, id);
        present.insert(id);
        out << s;
    }
    QSet<QString> added;
    for (const QJsonObject &fee : fees) {
        const QString id = textOf(fee.value(QLatin1String("studentId")));
        // Several fees of the same absent student give one row, whose name, grade and section come
        // from the first of them.
        if (present.contains(id) || added.contains(id))
            continue;
        added.insert(id);
        out << QJsonObject{{studentIdKey, id},
                           {QStringLiteral("fullName"), fee.value(QLatin1String("studentName"))},
                           {QStringLiteral("gradeName"), fee.value(QLatin1String("gradeName"))},
                           {QStringLiteral("sectionName"), fee.value(QLatin1String("sectionName"))},
                           {receiptOnlyKey, true}};
    }
    // Stable, so rows with equal names keep the order built above, students before previous
    // records.
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) { return fullNameOf(a) < fullNameOf(b); });
    return out;
}

bool SeftaFileFeesModel::isPreviousRecord(const QJsonObject &row)
{
    // Just a JSON true matches; a missing key, 1 or the text "true" does not.
    return row.value(receiptOnlyKey) == QJsonValue(true);
}

bool SeftaFileFeesModel::isDeletedStudent(const QJsonObject &row)
{
    return row.value(QLatin1String("isDeleted")) == QJsonValue(true);
}

// The order of the tests matters: a previous record also carries a gradeName, and a deleted
// student may still have one, yet both belong to their own group rather than to that grade.
QString SeftaFileFeesModel::gradeOf(const QJsonObject &row)
{
    if (isPreviousRecord(row))
        return previousGrade;
    if (isDeletedStudent(row))
        return deletedGrade;
    const QString grade = textOf(firstOf(row, {"gradeName", "grade"})).trimmed();
    return grade.isEmpty() ? noGrade : grade;
}

QString SeftaFileFeesModel::sectionOf(const QJsonObject &row)
{
    QJsonValue value;
    if (isDeletedStudent(row))
        value = firstOf(row, {"deletedPreviousSectionName"});
    // A default QJsonValue is null, so rows of students not marked deleted go straight to the
    // ordinary keys, and deleted ones get there when no previous section was kept.
    if (value.isUndefined() || value.isNull())
        value = firstOf(row, {"sectionName", "section"});
    const QString section = textOf(value).trimmed();
    return section.isEmpty() ? noSection : section;
}

QHash<QString, QJsonObject> SeftaFileFeesModel::feeByStudent(const QList<QJsonObject> &fees)
{
    QHash<QString, QJsonObject> out;
    // The key passes through textOf() just as the row's id does in rows(), so both sides meet in
    // sectionTotal() whatever type the id was stored as.
    for (const QJsonObject &fee : fees)
        out.insert(textOf(fee.value(QLatin1String("studentId"))), fee);
    return out;
}

QStringList SeftaFileFeesModel::grades(const QList<QJsonObject> &rows)
{
    QStringList out;
    QSet<QString> seen;
    for (const QJsonObject &row : rows) {
        const QString grade = gradeOf(row);
        if (!seen.contains(grade)) {
            seen.insert(grade);
            out << grade;
        }
    }
    // Different labels that the shared order ranks as equal stay in order of first appearance.
    std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return out;
}

QList<QJsonObject> SeftaFileFeesModel::gradeRows(const QList<QJsonObject> &rows, const QString &grade)
{
    QList<QJsonObject> out;
    for (const QJsonObject &row : rows)
        if (gradeOf(row) == grade)
            out << row;
    return out;
}

QStringList SeftaFileFeesModel::sections(const QList<QJsonObject> &gradeRows)
{
    QStringList out;
    QSet<QString> seen;
    for (const QJsonObject &row : gradeRows) {
        const QString section = sectionOf(row);
        if (!seen.contains(section)) {
            seen.insert(section);
            out << section;
        }
    }
    // Compares texts, not numbers: "10" comes before "2".
    std::sort(out.begin(), out.end());
    return out;
}

QList<QJsonObject> SeftaFileFeesModel::sectionRows(const QList<QJsonObject> &gradeRows, const QString &section)
{
    QList<QJsonObject> out;
    for (const QJsonObject &row : gradeRows)
        if (sectionOf(row) == section)
            out << row;
    return out;
}

QList<QJsonObject> SeftaFileFeesModel::visibleRows(const QList<QJsonObject> &sectionRows, const QString &query)
{
    // The query is not trimmed, so a single blank keeps just the names that contain a blank.
    if (query.isEmpty())
        return sectionRows;
    QList<QJsonObject> out;
    for (const QJsonObject &row : sectionRows)
        if (fullNameOf(row).contains(query, Qt::CaseSensitive))
            out << row;
    return out;
}

int SeftaFileFeesModel::countIn(const QList<QJsonObject> &rows, const QString &grade, const QString &section)
{
    int n = 0;
    for (const QJsonObject &row : rows)
        if (gradeOf(row) == grade && (section.isNull() || sectionOf(row) == section))
            ++n;
    return n;
}

qint64 SeftaFileFeesModel::schoolTotal(const QList<QJsonObject> &fees)
{
    qint64 total = 0;
    // Adds up documents, not students, so two fees of one student both count here, whereas
    // sectionTotal() finds one fee per row.
    for (const QJsonObject &fee : fees)
        total += SeftaFileFeeLedger::amountOf(fee);
    return total;
}

qint64 SeftaFileFeesModel::sectionTotal(const QList<QJsonObject> &sectionRows, const QHash<QString, QJsonObject> &feeByStudent)
{
    qint64 total = 0;
    for (const QJsonObject &row : sectionRows) {
        const auto it = feeByStudent.constFind(studentIdOf(row));
        if (it != feeByStudent.constEnd())
            total += SeftaFileFeeLedger::amountOf(*it);
    }
    return total;
}

QString SeftaFileFeesModel::feeText(qint64 amount)
{
    // Zero and negative amounts both read as unpaid.
    if (amount < 1)
        return QStringLiteral("فتح فايل: لم يدفع");
    return QStringLiteral("فتح فايل: ") + SeftaFileFeeLedger::money(amount);
}

QString SeftaFileFeesModel::cardSubtitle(const QJsonObject &row, qint64 amount)
{
    QStringList parts{gradeOf(row), sectionOf(row), feeText(amount)};
    if (isPreviousRecord(row))
        parts << previousNote;
    return parts.join(QStringLiteral(" • "));
}
