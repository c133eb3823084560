#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoro/QCoroTask>

class QVBoxLayout;
class SeftaStateView;

// The figures of the statistics page: every school and the number of students of each, and of the whole system.
struct SEFTA_APP_EXPORT StudentsStatistics
{
    static inline const QString totalKey = QStringLiteral("__total__");

    QList<QJsonObject> schools;      // in the order the document layer reads them
    QHash<QString, qint64> counts;   // school id → students whose schoolId is it; totalKey → every student

    qint64 total() const { return counts.value(totalKey, 0); }
    qint64 countOf(const QString &schoolId) const { return counts.value(schoolId, 0); }

    // Reads the schools, then asks the server for exact counts (the total first, then every school's at once); only
    // numbers travel. Any failure fails the whole load.
    static QCoro::Task<StudentsStatistics> load();
    static QCoro::Task<QHash<QString, qint64>> loadStats(QList<QJsonObject> schools);
};

// How many students the whole system holds and how many belong to each school.
class SEFTA_APP_EXPORT StudentsStatisticsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الإحصائيات");

    explicit StudentsStatisticsPage(QWidget *parent = nullptr);

    const StudentsStatistics &statistics() const { return m_stats; }
    SeftaStateView *stateView() const { return m_state; }

private:
    QCoro::Task<> loadStatistics();
    void renderContent();

    StudentsStatistics m_stats;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QList<QWidget *> m_parts;
};
