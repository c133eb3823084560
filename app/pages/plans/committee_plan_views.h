#pragma once

#include "core/sefta_export.h"
#include "widgets/plans/plan_page_parts.h"
#include "services/committee/exam_committee_service.h"
#include "services/documents/live_stream.h"
#include "services/plans/plan_progress_analysis.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <optional>

class QComboBox;
class QVBoxLayout;
class SeftaStateView;

// What the committee's annual plans page loads: the teachers of its schools and the plans they delivered.
struct SEFTA_APP_EXPORT AnnualPlansData
{
    QList<QJsonObject> teachers;
    QList<QJsonObject> plans;   // plan receipts, newest first
    QStringList schoolIds;

    // The plan that covers one of a teacher's assignments: the newest of its plans with the assignment's key or
    // matching it; none when there is none.
    std::optional<QJsonObject> planFor(const QJsonObject &teacher, const QJsonObject &assignment) const;
    PlanTeacherStatus statusOf(const QJsonObject &teacher, int *covered = nullptr, int *total = nullptr) const;
};

// The annual plans of the teachers of the committee's schools: each teacher with its delivery status, filtered by
// status, and each assignment with the plan that covers it, which opens.
class SEFTA_APP_EXPORT CommitteeAnnualPlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit CommitteeAnnualPlansPage(QStringList schoolIds, QWidget *parent = nullptr);

    static QCoro::Task<AnnualPlansData> load(QStringList schoolIds);
    // The subtitle of a covered assignment row.
    static QString coveredText(const QJsonObject &plan);
    // The plan as the preview opens it: planText from planText, else details; left out for a plan file.
    static QJsonObject previewCopy(const QJsonObject &plan);
    QCoro::Task<> reload();
    void setFilter(int filter);

private:
    void draw();
    QWidget *teacherCard(const QJsonObject &teacher);

    QStringList m_schoolIds;
    int m_filter = 0;
    std::optional<AnnualPlansData> m_data;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// Daily plans for one of the committee's schools at a time: the switch of each teacher's access and the daily
// plans the school's teachers sent, live.
class SEFTA_APP_EXPORT CommitteeDailyPlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit CommitteeDailyPlansPage(QJsonObject profile, QWidget *parent = nullptr);

    QCoro::Task<> selectSchool(int index);
    QCoro::Task<> setAccess(QJsonObject teacher, bool enabled);

private:
    QCoro::Task<> loadSchools();
    void showTeachers(const QList<QJsonObject> &teachers);
    void showPlans(const QList<QJsonObject> &plans);

    QJsonObject m_profile;
    QList<CommitteeSchoolOption> m_schools;
    QString m_schoolId, m_schoolName;
    int m_generation = 0;
    SeftaStateView *m_state = nullptr;
    QComboBox *m_schoolChoice = nullptr;
    QVBoxLayout *m_teachers = nullptr;
    QVBoxLayout *m_plans = nullptr;
    QList<StreamSubscription> m_accessSubscriptions;
    StreamSubscription m_plansSubscription;
};

// The committee's read-only analysis of the monthly plans of its schools: each teacher's latest plan per assignment
// against its documented preparations, grouped by teacher, with an overall summary.
class SEFTA_APP_EXPORT ExamCommitteeAnalysisPage : public QWidget
{
    Q_OBJECT
public:
    ExamCommitteeAnalysisPage(QStringList schoolIds, QString title, QWidget *parent = nullptr);

    QCoro::Task<> reload();

private:
    void draw(const QList<PlanAnalysisRow> &rows);
    QWidget *planCard(const PlanAnalysisRow &row, QWidget *parent);

    QStringList m_schoolIds;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
