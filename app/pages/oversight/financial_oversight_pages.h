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

// The log of deleted student payments of the given schools, followed live, newest first; read-only.
class SEFTA_APP_EXPORT MonitorDeletedPaymentsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("سجل حذف دفعات الطلاب");
    static inline const QString emptyText = QStringLiteral("لا توجد عمليات حذف دفعات مسجلة ضمن مدارس المتابعة");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل السجل: ");
    // The deletion records of the given schools, live.
    using RecordsSource = std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds)>;

    explicit MonitorDeletedPaymentsPage(QStringList schoolIds, RecordsSource records = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    const QList<FinancialOversight::DeletedPayment> &rows() const { return m_rows; }

private:
    void show(const QList<QJsonObject> &records);

    QStringList m_schoolIds;
    QList<FinancialOversight::DeletedPayment> m_rows;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    StreamSubscription m_subscription;
};
