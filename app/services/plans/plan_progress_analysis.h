#pragma once

#include "core/sefta_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcorotask.h>

#include <optional>

// One analysed monthly plan: the plan, the last page its teacher documented for the plan's class and subject, the
// plan's target page and the timetable lessons in its period.
struct SEFTA_APP_EXPORT PlanAnalysisRow
{
    QJsonObject plan;
    std::optional<int> reachedPage;
    int targetPage = 0;
    int lessonCount = 0;
};

// The committee's read-only overview of the monthly plans of its schools: each teacher's latest plan per
// assignment set against the teacher's documented preparations.
class SEFTA_APP_EXPORT PlanProgressAnalysis
{
public:
    static inline const QString noPreparation = QStringLiteral("لا يوجد تحضير");
    static inline const QString advanced = QStringLiteral("متقدم");
    static inline const QString normal = QStringLiteral("طبيعي");
    static inline const QString late = QStringLiteral("متأخر");

    // The plans of the schools (none: none), one per teacher and assignment key (a plan without either is left out):
    // the one with the strictly latest periodEnd, else updatedAt, else 1970; keys in the order first met.
    static QList<QJsonObject> latestPlans(const QList<QJsonObject> &plans, const QStringList &schoolIds);
    // The whole number a preparation's toPage reads as; none when missing or not a whole number.
    static std::optional<int> pageOf(const QJsonValue &value);
    // The progress percent (0..100, not rounded) of a row.
    static double progressPercent(const PlanAnalysisRow &row);
    // Rounded to the nearest whole number, halves away from zero.
    static int rounded(double percent);
    static QString status(const PlanAnalysisRow &row);
    // "الفرق عن الخطة" text for a documented page; none without one.
    static std::optional<QString> differenceText(const PlanAnalysisRow &row);
    // "المعالجة" text of an extended or skipped plan; none otherwise.
    static std::optional<QString> resolutionText(const QJsonObject &plan);
    // The mean of the rows' percents, rounded; 0 without rows.
    static int overallPercent(const QList<PlanAnalysisRow> &rows);
    // By teacherName, then schoolName, then subjectName (stable).
    static void sortRows(QList<PlanAnalysisRow> &rows);

    // Reads the monthly plans the caller may see, keeps the latest per teacher and assignment of the schools, and
    // looks up each one's newest preparation and lesson count, one after another.
    static QCoro::Task<QList<PlanAnalysisRow>> load(QStringList schoolIds);
};
