/*
 * Narrows a teacher's profile down to one marks sheet, working on JSON objects already loaded. The
 * lists feed each other: assignments gives the entries that schoolIds and ofSchool work on, grades
 * joins one school's entries with the grade documents, and subjects and then sections split the
 * result further. The order matters because subjects reads _subjectName, which grades writes into
 * its copies. The functions share no state and return new lists, so the objects passed in stay as
 * they were.
 */
#include "services/marks/teacher_marks_flow.h"

#include "services/students/academic_grade_order.h"

#include <QHash>
#include <QJsonArray>

#include <algorithm>

namespace TeacherMarksFlow {

namespace {

// Gives a string as it is and a number as digits, so an id stored as 12 and one stored as "12"
// compare equal. Missing, null, boolean, list and object values become empty text, which the
// callers treat as not given.
QString text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString())
        return v.toString();
    // Fifteen significant digits keep whole numbers of up to 15 digits free of an exponent.
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return {};
}

} // namespace

QList<QJsonObject> assignments(const QJsonObject &profile)
{
    QList<QJsonObject> out;
    // A missing or non-list value reads as an empty array, so such a profile gives an empty list.
    for (const QJsonValue &v : profile.value(QStringLiteral("assignments")).toArray())
        if (v.isObject() && !text(v.toObject(), "schoolId").trimmed().isEmpty())
            out.append(v.toObject());
    return out;
}

QSet<QString> schoolIds(const QList<QJsonObject> &list)
{
    QSet<QString> ids;
    for (const QJsonObject &a : list)
        ids.insert(text(a, "schoolId").trimmed());
    return ids;
}

QList<QJsonObject> ofSchool(const QList<QJsonObject> &list, const QString &schoolId)
{
    QList<QJsonObject> out;
    for (const QJsonObject &a : list)
        if (text(a, "schoolId") == schoolId)
            out.append(a);
    return out;
}

QList<GradeGroup> grades(const QList<QJsonObject> &schoolAssignments, const QList<QJsonObject> &gradeDocuments)
{
    QHash<QString, QJsonObject> byId;
    // When two documents have the same id, the later one wins.
    for (const QJsonObject &g : gradeDocuments)
        byId.insert(text(g, "_documentId"), g);
    QList<GradeGroup> groups;
    QHash<QString, int> at;
    for (const QJsonObject &a : schoolAssignments) {
        const QString gradeId = text(a, "gradeId").trimmed();
        if (!byId.contains(gradeId))
            continue;
        const QJsonObject g = byId.value(gradeId);
        // The grade document goes before the assignment for both name and subject; the texts kept
        // in the assignment only fill a blank.
        QString gradeName = text(g, "name").trimmed();
        if (gradeName.isEmpty())
            gradeName = text(a, "gradeName").trimmed();
        QString subject = text(g, "subject").trimmed();
        if (subject.isEmpty())
            subject = text(a, "subject").trimmed();
        if (gradeName.isEmpty() || subject.isEmpty())
            continue;
        QJsonObject w = a;
        w.insert(QStringLiteral("_gradeName"), gradeName);
        w.insert(QStringLiteral("_subjectName"), subject);
        // The map holds each grade name's place in groups. For names A, B, A it holds A=0 and B=1,
        // and the third assignment joins group 0. Different grade ids with the same name therefore
        // share one group. The places hold only until the sort below.
        if (!at.contains(gradeName)) {
            at.insert(gradeName, int(groups.size()));
            groups.append({gradeName, {}});
        }
        groups[at.value(gradeName)].assignments.append(w);
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const GradeGroup &x, const GradeGroup &y) { return compareAcademicGrades(x.gradeName, y.gradeName) < 0; });
    return groups;
}

QList<QPair<QString, QList<QJsonObject>>> subjects(const QList<QJsonObject> &working)
{
    QList<QPair<QString, QList<QJsonObject>>> out;
    QHash<QString, int> at;
    for (const QJsonObject &a : working) {
        const QString s = text(a, "_subjectName").trimmed();
        if (s.isEmpty())
            continue;
        if (!at.contains(s)) {
            at.insert(s, int(out.size()));
            out.append({s, {}});
        }
        out[at.value(s)].second.append(a);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    return out;
}

QList<QJsonObject> sections(const QList<QJsonObject> &working)
{
    QList<QJsonObject> out;
    QSet<QString> seen;
    for (const QJsonObject &a : working) {
        // Two sections with the same name but different ids both stay. Assignments with neither
        // name nor id share the key "|" and so give one entry.
        const QString key = text(a, "sectionName").trimmed() + QLatin1Char('|') + text(a, "sectionId");
        if (seen.contains(key))
            continue;
        seen.insert(key);
        out.append(a);
    }
    return out;
}

QString sectionTitle(const QString &sectionName)
{
    const QString n = sectionName.trimmed();
    return n.isEmpty() ? QStringLiteral("بدون شعبة") : QStringLiteral("الشعبة ") + n;
}

QString schoolsTitle(Mode mode)
{
    switch (mode) {
    case Mode::Exam: return QStringLiteral("درجات الامتحانات");
    case Mode::Quiz: return QStringLiteral("درجات الكوزات");
    case Mode::Paper: return QStringLiteral("درجات الورقة");
    }
    return {};
}

QString schoolsLine(Mode mode)
{
    switch (mode) {
    case Mode::Exam: return QStringLiteral("اضغط لإضافة درجات الامتحانات");
    case Mode::Quiz: return QStringLiteral("اضغط لإضافة درجات الكوزات");
    case Mode::Paper: return QStringLiteral("اضغط لإضافة درجات الورقة");
    }
    return {};
}

QString gradesTitlePrefix(Mode mode)
{
    switch (mode) {
    case Mode::Exam: return QStringLiteral("درجات الطلاب - ");
    case Mode::Quiz: return QStringLiteral("كوزات الطلاب - ");
    case Mode::Paper: return QStringLiteral("درجات ورقة الطلاب - ");
    }
    return {};
}

QString sectionsLine(Mode mode)
{
    switch (mode) {
    case Mode::Exam: return QStringLiteral("اختر نوع الدرجة ثم أدخل درجات الطلاب دفعة واحدة");
    case Mode::Quiz: return QStringLiteral("اضغط لإدخال كوز واحد لكل طلاب الشعبة");
    case Mode::Paper: return QStringLiteral("اضغط لإدخال درجات ورقة لكل طلاب الشعبة");
    }
    return {};
}

QString rosterFromStructure(const QJsonObject &assignment, const QJsonObject &subjectSection)
{
    const QString own = text(assignment, "rosterSectionId").trimmed();
    if (!own.isEmpty())
        return own;
    return text(subjectSection, "rosterSectionId").trimmed();
}

} // namespace TeacherMarksFlow
