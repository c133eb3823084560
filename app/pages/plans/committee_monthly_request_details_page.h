#pragma once

#include "core/sefta_export.h"
#include "widgets/plans/plan_page_parts.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <optional>

class QVBoxLayout;
class SeftaModal;
class SeftaStateView;


// What the follow-up of one request loads: the addressed teachers, the request's plans, the latest documented
// preparation of each plan, its edit requests and the timetable lessons of each teacher assignment in the period.
struct SEFTA_APP_EXPORT MonthlyRequestFollowUp
{
    QList<QJsonObject> teachers;
    QList<QJsonObject> plans;
    QHash<QString, std::optional<QJsonObject>> latest;  // plan id → newest preparation
    QStringList schoolIds;
    QList<QJsonObject> edits;
    QHash<QString, int> lessonCounts;                   // teacher id + "|" + assignment key → lessons

    // The status of a teacher and how many of its assignments have a plan.
    PlanTeacherStatus statusOf(const QJsonObject &teacher, int *delivered = nullptr, int *total = nullptr) const;
    // The plan of one of a teacher's assignments (the first that delivers it), if any.
    std::optional<QJsonObject> planFor(const QJsonObject &teacher, const QJsonObject &assignment) const;
    // The pending edit request of a plan, if any.
    std::optional<QJsonObject> pendingEditOf(const QString &planId) const;
    static QString teacherId(const QJsonObject &teacher);
    static QString statusText(PlanTeacherStatus status, int delivered, int total);
};

// The committee's follow-up of one monthly plan request: its teachers with their status and filter, each
// assignment's plan with its progress word against the teacher's latest preparation and the timetable lessons of the
// period; a late plan can be skipped or extended with compensation lessons, and a pending edit request answered.
class SEFTA_APP_EXPORT CommitteeMonthlyRequestDetailsPage : public QWidget
{
    Q_OBJECT
public:
    enum class Filter { All, Complete, Incomplete, Missing };

    explicit CommitteeMonthlyRequestDetailsPage(QJsonObject request, QWidget *parent = nullptr);

    static QString titleOf(const QJsonObject &request);
    // The progress word of a plan and whether the plan is open for a skip or an extension.
    static QString progressWord(const QJsonObject &plan, const std::optional<QJsonObject> &latest);
    static bool openForAction(const QJsonObject &plan, const std::optional<QJsonObject> &latest);
    // The colour a progress word is shown in: late red, ahead blue, on time green, anything else amber.
    static QColor progressColour(const QString &word);
    static QCoro::Task<MonthlyRequestFollowUp> load(QJsonObject request);

    QCoro::Task<> reload();
    void setFilter(Filter filter);

private:
    void draw();
    QWidget *teacherCard(const QJsonObject &teacher);
    QCoro::Task<> showAnalysis(QJsonObject plan, std::optional<QJsonObject> latest);
    SeftaModal *openAnalysisSheet(const QJsonObject &plan, const std::optional<QJsonObject> &latest);
    QCoro::Task<> skip(QString planId);
    QCoro::Task<> extend(QString planId, QJsonObject plan);
    QCoro::Task<> review(QJsonObject editRequest);

    QJsonObject m_request;
    Filter m_filter = Filter::All;
    std::optional<MonthlyRequestFollowUp> m_data;
    int m_loads = 0;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
