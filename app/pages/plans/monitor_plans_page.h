#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// The monitor's plans of its schools, read-only: daily plans sent by teachers and the stored monthly and annual
// plans.
class SEFTA_APP_EXPORT MonitorPlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitorPlansPage(QStringList schoolIds, QWidget *parent = nullptr);

private:
    QStringList m_schoolIds;
};

// The daily plans of the monitor's schools (all, or one chosen school), newest first, with a printable PDF.
class SEFTA_APP_EXPORT MonitorDailyPlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit MonitorDailyPlansPage(QStringList schoolIds, QWidget *parent = nullptr);

    // The PDF of the shown plans: A4 portrait, a title and one framed box per plan.
    static QByteArray dailyPlansPdf(const QList<QJsonObject> &plans);
    QCoro::Task<> reload();
    QCoro::Task<> chooseSchool(QString schoolId);
    const QList<QJsonObject> &plans() const { return m_plans; }

private:
    QCoro::Task<> loadSchools();
    void draw();

    QStringList m_schoolIds;
    QString m_chosen;
    int m_generation = 0;
    QList<QJsonObject> m_plans;
    SeftaStateView *m_state = nullptr;
    QComboBox *m_school = nullptr;
    QToolButton *m_print = nullptr;
    QVBoxLayout *m_list = nullptr;
};

// The stored monthly (or annual) plans of the monitor's schools, newest first.
class SEFTA_APP_EXPORT MonitorStoredPlansPage : public QWidget
{
    Q_OBJECT
public:
    MonitorStoredPlansPage(QStringList schoolIds, bool monthly, QWidget *parent = nullptr);

    static QList<QJsonObject> storedPlansOf(const QList<QJsonObject> &plans, const QStringList &schoolIds);
    QCoro::Task<> reload();

private:
    void draw(const QList<QJsonObject> &plans);

    QStringList m_schoolIds;
    bool m_monthly = true;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
