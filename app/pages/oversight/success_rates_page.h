#pragma once

#include "core/sefta_export.h"
#include "services/oversight/oversight_stats.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class SeftaExpandableCard;
class SeftaStateView;

// The success rates of the given schools: one closed card per teacher and subject, opening on the share of passing
// marks in each of the six exam periods. Read once each time the page is built.
class SEFTA_APP_EXPORT InvestorSuccessRatesPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("نسبة النجاح");
    static inline const QString emptyText = QStringLiteral("لا توجد بيانات مدرسين");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل نسب النجاح: ");
    using Rows = QList<QJsonObject>;
    using RowsOf = std::function<QCoro::Task<Rows>(QStringList ids)>;
    // Where the page reads: the schools' teachers (their assignments of those schools only), grade records and
    // school records of the schools, and the marks records of the sections the rows teach.
    struct Sources {
        RowsOf teachers;
        RowsOf grades;
        RowsOf schools;
        RowsOf marksOfSections;
    };
    static Sources backendSources();

    explicit InvestorSuccessRatesPage(QStringList schoolIds, Sources sources = backendSources(), QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    const QList<OversightStats::TeacherSubject> &rows() const { return m_rows; }
    QList<SeftaExpandableCard *> cards() const;

private:
    QCoro::Task<> load();
    void show(const QList<OversightStats::TeacherSubject> &rows, const Rows &marks);

    QStringList m_schoolIds;
    Sources m_sources;
    QList<OversightStats::TeacherSubject> m_rows;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
