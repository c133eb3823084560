#pragma once

#include "core/sefta_export.h"
#include "widgets/transport/transport_kit.h"
#include "services/transport/transport_services.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>
#include <QWidget>

class QVBoxLayout;

// The students of one of the contractor's drivers over all the contractor's schools, each of which the contractor
// can take off that driver (the server refuses when the student's driver changed meanwhile).
class SEFTA_APP_EXPORT ContractorDriverStudentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noMatch = QStringLiteral("لا يوجد طلاب مطابقون للبحث");
    static inline const QString removed = QStringLiteral("تمت إزالة الطالب من السائق");
    static inline const QString removeFailed = QStringLiteral("تعذر تأكيد التحديث أو تغيّر ربط الطالب. أعد تحميل القائمة.");

    ContractorDriverStudentsPage(QString contractorId, QString driverId, QString driverName, QWidget *parent = nullptr);

    // The rows whose "studentName schoolName" contains the trimmed search.
    static TransportRows matching(const TransportRows &rows, const QString &search);
    QCoro::Task<> reload();
    void setSearch(const QString &text);
    // Takes the student off this driver; confirmed: without asking.
    QCoro::Task<> remove(QJsonObject row, bool confirmed = false);
    QStringList titles() const { return m_titles; }
    QStringList summaryTexts() const { return m_summary; }
    QString stateText() const { return m_state; }

private:
    void rebuild();

    QString m_contractorId, m_driverId, m_driverName;
    QString m_search;
    TransportRowsLoad m_load;
    QSet<QString> m_removing;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_content = nullptr;
    QStringList m_titles, m_summary;
    QString m_state;
};
