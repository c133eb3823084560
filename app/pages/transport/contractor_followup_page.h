#pragma once

#include "core/sefta_export.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;
class SeftaStateView;

// What the contractor's drivers recorded for each rider on one day: all rows (by driver and school), as the absence
// register (absences only), or for one driver.
class SEFTA_APP_EXPORT ContractorFollowupPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noRows = QStringLiteral("لا توجد سجلات مطابقة للبحث أو التاريخ");
    static inline const QString loadFailed = QStringLiteral("تعذر تحميل المتابعة، أعد المحاولة");

    ContractorFollowupPage(QString contractorId, bool absenceRegister, QString driverId = {}, QWidget *parent = nullptr);

    // The rows of the driver (when one is given) and, in the absence register, the absences only.
    static TransportRows baseRows(const TransportRows &rows, const QString &driverId, bool absenceRegister);
    // The base rows whose outbound status is the filter ("all": every one).
    static TransportRows shownRows(const TransportRows &base, const QString &filter);
    // The rows grouped by (driver, school) in the order each pair first occurs.
    static QList<TransportRows> groups(const TransportRows &rows);

    QCoro::Task<> reload();
    void setDay(const QDate &day);
    void setFilter(const QString &key);
    QDate day() const { return m_day; }
    QStringList groupTitles() const { return m_groupTitles; }
    QStringList summaryTexts() const { return m_summaryTexts; }
    QString stateText() const;

private:
    void rebuild();
    QCoro::Task<> chooseDate();

    QString m_contractorId;
    bool m_absence;
    QString m_driverId;
    QDate m_day = ContractorFollowupService::tripToday();
    QString m_filter = QStringLiteral("all");
    TransportRows m_rows;
    bool m_loaded = false;
    bool m_failed = false;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QStringList m_groupTitles, m_summaryTexts;
    QPointer<SeftaStateView> m_state;  // the list's, made again with the page's content
};
