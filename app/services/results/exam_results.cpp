#include "services/results/exam_results.h"

#include "core/digits.h"
#include "core/json_values.h"
#include "services/students/academic_grade_order.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

const QString kMarks = QStringLiteral("marks");

bool failing(const std::optional<int> &value)
{
    return value.has_value() && *value < ExamResults::passMark;
}

QString trimmedText(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return {};
    return json::text(value).trimmed();
}

} // namespace

// ---------------------------------------------------------------------------------------------------------------
// The card's derived values

bool ExamResultCardData::hasDecision() const
{
    return std::any_of(subjects.begin(), subjects.end(), [](const ExamResultSubjectRow &r) { return r.decisionApplied; });
}

QStringList ExamResultCardData::failedSubjects() const
{
    QStringList out;
    for (const ExamResultSubjectRow &row : subjects)
        if (failing(row.finalAverage))
            out << row.subjectName;
    return out;
}

QStringList ExamResultCardData::originalFailedSubjects() const
{
    QStringList out;
    for (const ExamResultSubjectRow &row : subjects)
        if (failing(row.beforeDecision()))
            out << row.subjectName;
    return out;
}

QStringList ExamResultCardData::decisionSummary() const
{
    QStringList out;
    for (const ExamResultSubjectRow &row : subjects)
        if (row.decisionApplied && row.decisionPointsApplied >= 1)
            out << row.subjectName + QStringLiteral(" +") + QString::number(row.decisionPointsApplied);
    return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Results

namespace ExamResults {

QString academicYearOf(const QDate &date)
{
    const int y = date.month() >= 8 ? date.year() : date.year() - 1;
    return QString::number(y) + QLatin1Char('-') + QString::number(y + 1);
}

QStringList academicYearChoices(const QDate &date)
{
    const int y = date.month() >= 8 ? date.year() : date.year() - 1;
    QStringList out;
    for (int first = y - 1; first <= y + 1; ++first)
        out << QString::number(first) + QLatin1Char('-') + QString::number(first + 1);
    return out;
}

std::optional<int> num(const QJsonValue &value)
{
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    double d = 0;
    if (value.isDouble()) {
        d = value.toDouble();
    } else {
        if (value.isArray() || value.isObject() || value.isBool())
            return std::nullopt;
        static const QRegularExpression decimal(QStringLiteral("^[+-]?(\\d+(\\.\\d*)?|\\.\\d+)$"));
        const QString text = digits::toAscii(json::text(value).trimmed());
        if (text.isEmpty() || !decimal.match(text).hasMatch())
            return std::nullopt;
        bool ok = false;
        d = text.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    if (!std::isfinite(d) || std::abs(d) > 1e9)
        return std::nullopt;
    return int(std::round(d));  // halves away from zero
}

QJsonObject marksMap(const QJsonObject &record)
{
    const QJsonValue nested = record.value(kMarks);
    return nested.isObject() ? nested.toObject() : record;
}

QString subjectName(const QJsonObject &record)
{
    const QJsonObject m = marksMap(record);
    for (const QJsonValue &v : {record.value(QStringLiteral("subjectName")), record.value(QStringLiteral("subject")),
                                m.value(QStringLiteral("subjectName")), m.value(QStringLiteral("subject"))}) {
        if (!v.isUndefined() && !v.isNull())
            return trimmedText(v);
    }
    return QStringLiteral("مادة غير محددة");
}

bool decisionApplied(const QJsonObject &record)
{
    const QString key = QStringLiteral("decisionApplied");
    return marksMap(record).value(key) == QJsonValue(true) || record.value(key) == QJsonValue(true);
}

std::optional<int> decisionNumber(const QJsonObject &record, const QString &key)
{
    if (const std::optional<int> inMarks = num(marksMap(record).value(key)))
        return inMarks;
    return num(record.value(key));
}

std::optional<int> finalBeforeDecision(const QJsonObject &record)
{
    const QJsonObject m = marksMap(record);
    if (const std::optional<int> before = num(m.value(QStringLiteral("decisionOriginalFinalAverage"))))
        return before;
    return num(m.value(QStringLiteral("finalAverage")));
}

QList<QJsonObject> sortedBySubject(QList<QJsonObject> records)
{
    std::stable_sort(records.begin(), records.end(),
                     [](const QJsonObject &a, const QJsonObject &b) { return subjectName(a) < subjectName(b); });
    return records;
}

QString studentName(const QJsonObject &student, const QString &fallback)
{
    const QString full = trimmedText(student.value(QStringLiteral("fullName")));
    if (!full.isEmpty())
        return full;
    const QString name = trimmedText(student.value(QStringLiteral("name")));
    return name.isEmpty() ? fallback : name;
}

QString resultOf(const QList<ExamResultSubjectRow> &rows, int maxSubjects)
{
    if (std::none_of(rows.cbegin(), rows.cend(), [](const ExamResultSubjectRow &r) { return r.finalAverage || r.beforeDecision(); }))
        return noFinalMarks;
    int failedNow = 0, failedBefore = 0;
    bool decided = false;
    for (const ExamResultSubjectRow &row : rows) {
        failedNow += failing(row.finalAverage) ? 1 : 0;
        failedBefore += failing(row.beforeDecision()) ? 1 : 0;
        decided = decided || row.decisionApplied;
    }
    if (failedBefore > maxSubjects)
        return failed;
    if (failedNow == 0)
        return decided ? passedByDecision : passed;
    return supplementary;
}

QString resultBeforeDecisionOf(const QList<ExamResultSubjectRow> &rows, int maxSubjects)
{
    if (std::none_of(rows.cbegin(), rows.cend(), [](const ExamResultSubjectRow &r) { return r.beforeDecision().has_value(); }))
        return noFinalMarks;
    int failedBefore = 0;
    for (const ExamResultSubjectRow &row : rows)
        failedBefore += failing(row.beforeDecision()) ? 1 : 0;
    if (failedBefore > maxSubjects)
        return failed;
    return failedBefore == 0 ? passed : supplementary;
}

std::optional<ExamResultSubjectRow> subjectRow(const QJsonObject &record)
{
    const QJsonObject m = marksMap(record);
    const std::optional<int> final = num(m.value(QStringLiteral("finalAverage")));
    const bool applied = decisionApplied(record);
    const std::optional<int> decidedBefore = decisionNumber(record, QStringLiteral("decisionOriginalFinalAverage"));
    const std::optional<int> decidedFinal = decisionNumber(record, QStringLiteral("decisionFinalAverage"));
    const int points = decisionNumber(record, QStringLiteral("decisionPointsApplied")).value_or(0);
    const std::optional<int> shownFinal = applied && decidedFinal ? decidedFinal : final;

    bool any = shownFinal.has_value();
    for (const char *key : {"f1Month1", "f1Month2", "firstSemesterAverage", "midYear", "f2Month1", "f2Month2",
                            "secondSemesterAverage", "annualPursuit", "finalExam"}) {
        const QJsonValue v = m.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !json::text(v).trimmed().isEmpty())
            any = true;
    }
    if (!any)
        return std::nullopt;
    ExamResultSubjectRow row;
    row.subjectName = subjectName(record);
    row.firstSemesterAverage = num(m.value(QStringLiteral("firstSemesterAverage")));
    row.midYear = num(m.value(QStringLiteral("midYear")));
    row.secondSemesterAverage = num(m.value(QStringLiteral("secondSemesterAverage")));
    row.annualPursuit = num(m.value(QStringLiteral("annualPursuit")));
    row.finalExam = num(m.value(QStringLiteral("finalExam")));
    row.originalFinalAverage = decidedBefore ? decidedBefore : final;
    row.finalAverage = shownFinal;
    row.decisionApplied = applied;
    row.decisionPointsApplied = points;
    return row;
}

ExamResultCardData buildCard(const QJsonObject &student, const QList<QJsonObject> &marksRecords, const CardContext &context)
{
    ExamResultCardData card;
    for (const QJsonObject &record : marksRecords)
        if (const std::optional<ExamResultSubjectRow> row = subjectRow(record))
            card.subjects << *row;
    card.studentId = trimmedText(student.value(QStringLiteral("id")));
    if (card.studentId.isEmpty())
        card.studentId = trimmedText(student.value(QStringLiteral("_documentId")));
    card.studentName = studentName(student);
    card.schoolName = context.schoolName;
    const QString grade = trimmedText(student.value(QStringLiteral("gradeName")));
    card.gradeName = grade.isEmpty() ? context.gradeName : grade;
    const QString section = trimmedText(student.value(QStringLiteral("sectionName")));
    card.sectionName = section.isEmpty() ? context.sectionName : section;
    card.academicYear = context.academicYear;
    card.result = resultOf(card.subjects, context.maxSubjects);
    card.resultBeforeDecision = resultBeforeDecisionOf(card.subjects, context.maxSubjects);
    return card;
}

QStringList gradeNames(const QList<QJsonObject> &grades)
{
    QStringList out;
    QSet<QString> seen;
    for (const QJsonObject &g : grades) {
        QJsonValue v = g.value(QStringLiteral("name"));
        if (v.isUndefined() || v.isNull())
            v = g.value(QStringLiteral("gradeName"));
        const QString name = trimmedText(v);
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        out << name;
    }
    std::stable_sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return compareAcademicGrades(a, b) < 0; });
    return out;
}

QList<QJsonObject> sectionsOfGrade(const QList<QJsonObject> &sections, const QString &gradeName)
{
    QList<QJsonObject> out;
    for (const QJsonObject &s : sections) {
        if (s.value(QStringLiteral("isNoSection")) == QJsonValue(true))
            continue;
        const QString grade = trimmedText(s.value(QStringLiteral("gradeName")));
        const QString name = trimmedText(s.value(QStringLiteral("name")));
        if (grade.isEmpty() || name.isEmpty() || grade != gradeName)
            continue;
        out << s;
    }
    std::stable_sort(out.begin(), out.end(), [](const QJsonObject &a, const QJsonObject &b) {
        return json::text(a.value(QStringLiteral("name"))) < json::text(b.value(QStringLiteral("name")));
    });
    return out;
}

} // namespace ExamResults

// ---------------------------------------------------------------------------------------------------------------
// The decision

namespace ExamDecision {

namespace {

QString documentIdOf(const QJsonObject &record)
{
    return json::text(record.value(QStringLiteral("_documentId")));
}

void sortByNeed(QList<Subject> &subjects)
{
    std::stable_sort(subjects.begin(), subjects.end(), [](const Subject &a, const Subject &b) { return a.need < b.need; });
}

} // namespace

StudentPlan planForStudent(const QList<QJsonObject> &records, int points, int maxSubjects)
{
    StudentPlan plan;
    QList<Subject> candidates;
    for (const QJsonObject &record : records) {
        const QJsonObject m = ExamResults::marksMap(record);
        const std::optional<int> value = ExamResults::num(m.value(QStringLiteral("finalAverage")));
        if (!value || *value >= ExamResults::passMark)
            continue;
        if (m.value(QStringLiteral("decisionApplied")) == QJsonValue(true)) {
            const int decided = ExamResults::num(m.value(QStringLiteral("decisionFinalAverage"))).value_or(*value);
            if (decided < ExamResults::passMark)
                plan.left << ExamResults::subjectName(record);
            continue;
        }
        candidates << Subject{documentIdOf(record), ExamResults::subjectName(record), *value,
                              ExamResults::passMark - *value, false};
    }
    if (candidates.size() + plan.left.size() > maxSubjects) {
        plan.overLimit = true;
        plan.left.clear();
        return plan;
    }
    sortByNeed(candidates);
    int budget = points;
    for (const Subject &s : candidates) {
        if (s.need > budget) {
            plan.left << s.subjectName;
            continue;
        }
        plan.raise << s;
        budget -= s.need;
    }
    return plan;
}

PreviewCounts preview(const QList<QList<QJsonObject>> &recordsByStudent, int points, int maxSubjects)
{
    PreviewCounts counts;
    for (const QList<QJsonObject> &records : recordsByStudent) {
        QList<Subject> failed;
        for (const QJsonObject &record : records) {
            const std::optional<int> before = ExamResults::finalBeforeDecision(record);
            if (before && *before < ExamResults::passMark)
                failed << Subject{documentIdOf(record), ExamResults::subjectName(record), *before,
                                  ExamResults::passMark - *before, false};
        }
        if (failed.size() > maxSubjects) {
            ++counts.failedBySubjectCount;
            continue;
        }
        sortByNeed(failed);
        int budget = points;
        int raised = 0;
        for (const Subject &s : failed) {
            if (s.need <= budget) {
                budget -= s.need;
                ++raised;
            }
        }
        if (raised > 0) {
            ++counts.beneficiaries;
            counts.raisedSubjects += raised;
        }
        if (!failed.isEmpty() && raised == failed.size())
            ++counts.passByDecision;
        else if (raised < failed.size())
            ++counts.remainSupplementary;
    }
    return counts;
}

QList<Subject> distributionEntries(const QList<QJsonObject> &records)
{
    QList<Subject> out;
    for (const QJsonObject &record : records) {
        const std::optional<int> before = ExamResults::finalBeforeDecision(record);
        if (!before || *before >= ExamResults::passMark)
            continue;
        out << Subject{documentIdOf(record), ExamResults::subjectName(record), *before, ExamResults::passMark - *before,
                       ExamResults::decisionApplied(record)};
    }
    return out;
}

QHash<QString, int> grants(const QList<Subject> &entries, const QStringList &chosen, int points)
{
    QHash<QString, int> out;
    int budget = points;
    for (const QString &id : chosen) {
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const Subject &s) { return s.documentId == id; });
        if (it == entries.end())
            continue;
        if (it->need <= budget) {
            out.insert(id, it->need);
            budget -= it->need;
        } else {
            out.insert(id, 0);
        }
    }
    return out;
}

int remaining(const QHash<QString, int> &grants, int points)
{
    int used = 0;
    for (const int g : grants)
        used += g;
    return points - used;
}

QString settingsId(const QString &schoolId, const QString &academicYear)
{
    QString year = academicYear;
    for (QChar &c : year) {
        const char16_t u = c.unicode();
        const bool keep = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'_' || u == u'-';
        if (!keep)
            c = QLatin1Char('_');
    }
    return QStringLiteral("decision_settings_") + schoolId + QLatin1Char('_') + year;
}

std::optional<std::pair<int, int>> readSettings(const QString &points, const QString &maxSubjects)
{
    static const QRegularExpression whole(QStringLiteral("^\\d{1,4}$"));
    const QString p = digits::toAscii(points.trimmed());
    const QString m = digits::toAscii(maxSubjects.trimmed());
    if (!whole.match(p).hasMatch() || !whole.match(m).hasMatch())
        return std::nullopt;
    const int pv = p.toInt();
    const int mv = m.toInt();
    if (pv < 1 || pv > 100 || mv < 1 || mv > 20)
        return std::nullopt;
    return std::make_pair(pv, mv);
}

} // namespace ExamDecision
