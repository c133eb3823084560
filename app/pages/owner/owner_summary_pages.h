#pragma once

#include "core/sefta_export.h"
#include "services/oversight/financial_oversight.h"
#include "services/owner/owner_summary.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QWidget>

#include <functional>

class QVBoxLayout;
class SeftaStateView;

// The accounts department's financial summary: the fees, the amounts received and still open, the students paid in
// full and those waiting, over all its schools and per school; each school opens its students read-only. It reads
// once when it opens (and on retry), writes nothing and does not follow later changes.
class SEFTA_APP_EXPORT InvestorFinancialSummaryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("الملخص المالي");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل الملخص: ");
    static inline const QString paymentsNotePrefix = QStringLiteral("تعذر قراءة سجل الدفعات، فالمبالغ المستلمة هي المسجلة على الطلاب فقط: ");
    using Source = std::function<QCoro::Task<OwnerSummary::Loaded>(QList<QJsonObject> schools)>;

    explicit InvestorFinancialSummaryPage(QList<QJsonObject> schools, Source source = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    const FinancialOversight::Summary &summary() const { return m_summary; }
    // The texts on screen, in order.
    QStringList shownTexts() const;
    void openSchool(int index);

private:
    void load();
    void show(const OwnerSummary::Loaded &loaded);

    QList<QJsonObject> m_schools;
    Source m_source;
    FinancialOversight::Summary m_summary;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};

// The number of students of each of the owner's schools and in total ("طلابي").
class SEFTA_APP_EXPORT InvestorStudentsStatsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("طلابي");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل الإحصائيات: ");
    using Source = std::function<QCoro::Task<QHash<QString, int>>(QList<QJsonObject> schools)>;

    explicit InvestorStudentsStatsPage(QList<QJsonObject> schoolDocuments, Source source = {}, QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QStringList shownTexts() const;

private:
    void load();
    void show(const QHash<QString, int> &counts);

    QList<QJsonObject> m_schools;
    Source m_source;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
};
