#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/oversight/financial_oversight.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;
class SeftaStateView;

// The founder's financial summary: the tuition fees, the amounts received and still due, the students paid in full
// and those waiting, over the founder's schools and per school; each school opens its accounts folder read-only.
// Built from one read of the schools' students; it writes nothing and does not follow later changes.
class SEFTA_APP_EXPORT FounderFinancialSummaryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الملخص المالي");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل الملخص: ");
    // The students of the given schools (the server keeps to those the caller may read).
    using StudentsSource = std::function<QCoro::Task<QList<QJsonObject>>(QStringList schoolIds)>;

    FounderFinancialSummaryPage(QList<QJsonObject> schools, QString founderKey, StudentsSource students = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    const FinancialOversight::Summary &summary() const { return m_summary; }
    // The texts on screen: the headline's three amounts, the two counts, then each school card's lines.
    QStringList shownTexts() const;
    void openSchool(int index);

private:
    void load();
    void show(const FinancialOversight::Summary &summary);

    QList<QJsonObject> m_schools;
    QString m_founderKey;
    StudentsSource m_source;
    FinancialOversight::Summary m_summary;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The log of deleted student payments of the given schools, followed live, newest first; read-only. It reads the
// newest `kPageRecords` records and, while there may be older ones, offers the next as many under the list.
class SEFTA_APP_EXPORT MonitorDeletedPaymentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("سجل حذف دفعات الطلاب");
    static inline const QString emptyText = QStringLiteral("لا توجد عمليات حذف دفعات مسجلة ضمن مدارس المتابعة");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل السجل: ");
    static constexpr int kPageRecords = 100;
    // The newest `limit` deletion records of the given schools, live.
    using RecordsSource = std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds, int limit)>;

    explicit MonitorDeletedPaymentsPage(QStringList schoolIds, RecordsSource records = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    const QList<FinancialOversight::DeletedPayment> &rows() const { return m_rows; }
    // How many records the page reads, and the button that reads more (null while the list holds them all).
    int limit() const { return m_limit; }
    QPushButton *moreButton() const { return m_more; }
    void showMore();

private:
    void show(const QList<QJsonObject> &records);

    QStringList m_schoolIds;
    RecordsSource m_records;
    int m_limit = kPageRecords;
    QList<FinancialOversight::DeletedPayment> m_rows;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QPushButton *m_more = nullptr;
    StreamSubscription m_subscription;
};
