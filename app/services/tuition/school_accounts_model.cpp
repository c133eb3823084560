#include "services/tuition/school_accounts_model.h"

#include "services/students/academic_grade_order.h"
#include "services/tuition/sefta_tuition_utils.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>

namespace {

QString textOf(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

QString trimmedText(const QJsonObject &o, const char *key)
{
    return textOf(o.value(QLatin1String(key))).trimmed();
}

// The first present value of two keys (a present key wins even when it holds an empty text).
QJsonValue eitherOf(const QJsonObject &o, const char *first, const char *second)
{
    const QJsonValue v = o.value(QLatin1String(first));
    return v.isUndefined() || v.isNull() ? o.value(QLatin1String(second)) : v;
}

} // namespace

bool SchoolAccountsModel::isReturnedStudent(const QJsonObject &student)
{
    return trimmedText(student, "registrationStatus") == QLatin1String("returned_to_accounts");
}

bool SchoolAccountsModel::looksLikeUnassignedPendingStudent(const QJsonObject &student)
{
    if (student.value(QLatin1String("isDeleted")) == QJsonValue(true))
        return false;
    return trimmedText(student, "registrationStatus") != QLatin1String("active")
        && trimmedText(student, "managerApprovalStatus") != QLatin1String("approved")
        && trimmedText(student, "sectionId").isEmpty() && trimmedText(student, "userUid").isEmpty();
}

bool SchoolAccountsModel::isPendingStudent(const QJsonObject &student)
{
    const QString status = trimmedText(student, "registrationStatus");
    if (status == QLatin1String("pending_manager") || status == QLatin1String("returned_to_accounts")
        || student.value(QLatin1String("pendingManagerAssignment")) == QJsonValue(true))
        return true;
    return looksLikeUnassignedPendingStudent(student);
}

QString SchoolAccountsModel::canonicalSchoolName(const QString &name)
{
    QString text = SeftaTuitionUtils::normalize(name);
    static const QStringList words = [] {
        QStringList out;
        for (const char *w : {"مدرسة", "ثانوية", "متوسطة", "الاعدادية", "اعدادية", "الاهلية", "اهلية", "للبنين", "للبنات",
                              "بنين", "بنات", "بنون"})
            out << SeftaTuitionUtils::normalize(QString::fromUtf8(w));
        return out;
    }();
    for (const QString &w : words)
        text.replace(w, QStringLiteral(" "));
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    return text.replace(spaces, QStringLiteral(" ")).trimmed();
}

bool SchoolAccountsModel::sameSchoolName(const QString &a, const QString &b)
{
    const QString x = canonicalSchoolName(a);
    const QString y = canonicalSchoolName(b);
    if (x.isEmpty() || y.isEmpty())
        return false;
    if (x == y)
        return true;
    return (x.size() >= 3 && y.contains(x)) || (y.size() >= 3 && x.contains(y));
}

bool SchoolAccountsModel::belongsToFolder(const QJsonObject &student, const QString &schoolId, const QString &schoolName)
{
    for (const char *key : {"schoolId", "school_id", "currentSchoolId"})
        if (schoolId == trimmedText(student, key))
            return true;
    for (const char *key : {"schoolIds", "school_ids"}) {
        const QJsonValue list = student.value(QLatin1String(key));
        if (!list.isArray())
            continue;
        for (const QJsonValue &item : list.toArray())
            if (textOf(item).trimmed() == schoolId)
                return true;
        break;  // schoolIds, then school_ids only when the first is not a list
    }
    const QJsonValue school = student.value(QLatin1String("school"));
    if (school.isObject()) {
        const QJsonObject s = school.toObject();
        if (textOf(eitherOf(s, "id", "schoolId")).trimmed() == schoolId)
            return true;
        if (sameSchoolName(textOf(eitherOf(s, "name", "schoolName")), schoolName))
            return true;
    }
    for (const char *key : {"schoolName", "school_name", "currentSchoolName"})
        if (sameSchoolName(schoolName, textOf(student.value(QLatin1String(key)))))
            return true;
    return false;
}

namespace {

// The grade group of a folder student who does not wait for the manager.
QString gradeGroup(const QJsonObject &row)
{
    if (row.value(QLatin1String("isDeleted")) == QJsonValue(true))
        return SchoolAccountsModel::deletedGrade;
    const QString grade = textOf(eitherOf(row, "gradeName", "grade")).trimmed();
    return grade.isEmpty() ? SchoolAccountsModel::unknownGrade : grade;
}

void sumTotals(SchoolAccountsModel::Folder &f)
{
    f.totals = {};
    for (const QJsonObject &row : std::as_const(f.students)) {
        f.totals.fees += SeftaTuitionUtils::grossFee(row);
        f.totals.paid += SeftaTuitionUtils::paid(row);
    }
    // The number of students leaves out the deleted ones (listed apart under their own group); their fees and
    // payments stay in the sums, the money having been asked and paid.
    f.totals.count = int(std::count_if(f.students.cbegin(), f.students.cend(), [](const QJsonObject &row) {
        return row.value(QLatin1String("isDeleted")) != QJsonValue(true);
    }));
    f.totals.remaining = std::max(0.0, f.totals.fees - f.totals.paid);
}

// Puts `now` in the place of the record of the same id in the list.
bool replaceById(QList<QJsonObject> &list, const QString &id, const QJsonObject &now)
{
    for (QJsonObject &row : list) {
        if (row.value(QLatin1String("_documentId")).toString() == id) {
            row = now;
            return true;
        }
    }
    return false;
}

} // namespace

bool SchoolAccountsModel::update(Folder &folder, const QList<QJsonObject> &before, const QList<QJsonObject> &now,
                                 const QString &schoolId, const QString &schoolName, QHash<QString, QJsonObject> *changedRows)
{
    if (before.size() != now.size())
        return false;
    const QLatin1String idKey("_documentId");
    QList<qsizetype> changed;
    for (qsizetype i = 0; i < now.size(); ++i) {
        if (before.at(i) == now.at(i))
            continue;
        if (before.at(i).value(idKey) != now.at(i).value(idKey))
            return false;
        changed << i;
    }
    // Every changed student first checked to keep its place, then moved in: a refusal leaves the folder untouched.
    for (const qsizetype i : std::as_const(changed)) {
        const QJsonObject &was = before.at(i);
        const QJsonObject &is = now.at(i);
        const bool inFolder = belongsToFolder(is, schoolId, schoolName);
        if (inFolder != belongsToFolder(was, schoolId, schoolName))
            return false;
        if (!inFolder)
            continue;
        if (was.value(QLatin1String("fullName")) != is.value(QLatin1String("fullName")))
            return false;
        const bool pending = isPendingStudent(is);
        if (pending != isPendingStudent(was) || (!pending && gradeGroup(is) != gradeGroup(was)))
            return false;
    }
    Folder next = folder;
    QHash<QString, QJsonObject> moved;
    for (const qsizetype i : std::as_const(changed)) {
        const QJsonObject &is = now.at(i);
        if (!belongsToFolder(is, schoolId, schoolName))
            continue;
        const QString id = is.value(idKey).toString();
        const bool placed = replaceById(next.students, id, is)
                            && (isPendingStudent(is) ? replaceById(next.pending, id, is) : replaceById(next.grades[gradeGroup(is)], id, is));
        if (!placed)
            return false;
        moved.insert(id, is);
    }
    sumTotals(next);
    folder = std::move(next);
    if (changedRows)
        *changedRows = std::move(moved);
    return true;
}

SchoolAccountsModel::Folder SchoolAccountsModel::build(const QList<QJsonObject> &rows, const QString &schoolId,
                                                       const QString &schoolName, const QStringList &definedGrades)
{
    Folder f;
    QList<QPair<QString, QJsonObject>> keyed;
    for (const QJsonObject &row : rows)
        if (belongsToFolder(row, schoolId, schoolName))
            keyed.append({SeftaTuitionUtils::normalize(textOf(row.value(QLatin1String("fullName")))), row});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    f.students.reserve(keyed.size());
    for (const auto &[key, row] : keyed) {
        Q_UNUSED(key)
        f.students << row;
        if (isPendingStudent(row))
            f.pending << row;
        else
            f.grades[gradeGroup(row)] << row;
    }
    sumTotals(f);
    for (const QString &g : definedGrades) {
        const QString name = g.trimmed();
        if (!name.isEmpty() && !f.grades.contains(name))
            f.grades.insert(name, {});
    }
    f.gradeKeys = f.grades.keys();
    std::stable_sort(f.gradeKeys.begin(), f.gradeKeys.end(), [](const QString &a, const QString &b) {
        if ((a == deletedGrade) != (b == deletedGrade))
            return b == deletedGrade;
        return compareAcademicGrades(a, b) < 0;
    });
    return f;
}

QString SchoolAccountsModel::sectionName(const QJsonObject &student, const QString &grade)
{
    QJsonValue v = grade == deletedGrade ? eitherOf(student, "deletedPreviousSectionName", "sectionName")
                                         : student.value(QLatin1String("sectionName"));
    if (v.isUndefined() || v.isNull())
        v = student.value(QLatin1String("section"));
    const QString name = textOf(v).trimmed();
    return name.isEmpty() ? noSection : name;
}

QStringList SchoolAccountsModel::sectionKeys(const QList<QJsonObject> &students, const QString &grade)
{
    QStringList keys;
    for (const QJsonObject &s : students) {
        const QString key = sectionName(s, grade);
        if (!keys.contains(key))
            keys << key;
    }
    std::stable_sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) {
        if ((a == noSection) != (b == noSection))
            return b == noSection;
        return a < b;
    });
    return keys;
}

QList<QJsonObject> SchoolAccountsModel::sectionStudents(const QList<QJsonObject> &students, const QString &grade, const QString &section)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : students)
        if (sectionName(s, grade) == section)
            out << s;
    return out;
}

int SchoolAccountsModel::browserColumns(int width)
{
    return width >= 1120 ? 3 : width >= 720 ? 2 : 1;
}

QList<QJsonObject> SchoolAccountsModel::searchByName(const QList<QJsonObject> &students, const QString &typed)
{
    const QString key = SeftaTuitionUtils::normalize(typed);
    QList<QJsonObject> out;
    if (key.trimmed().isEmpty())
        return out;
    for (const QJsonObject &s : students)
        if (SeftaTuitionUtils::normalize(textOf(s.value(QLatin1String("fullName")))).contains(key))
            out << s;
    return out;
}
