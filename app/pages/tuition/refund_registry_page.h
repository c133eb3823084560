#pragma once

#include "core/sefta_export.h"
#include "pages/tuition/refund_register_state.h"
#include "pages/tuition/refund_schools_model.h"
#include "services/documents/live_stream.h"
#include "services/tuition/tuition_correction_service.h"
#include "widgets/tuition/refund_count_badge.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class TuitionSwitch;

// The register of tuition refunds of a set of schools within a period (today, this year or a chosen range): the
// period's totals, one line per refund with its receipt, PDF and print actions, and, where the page allows it, the
// clearing of a refund's kept amount. It follows the period's refunds live (RefundRegisterState): the lines are a
// table view over the register, whose actions open from the row's "⋮" cell or its context menu.
class SEFTA_APP_EXPORT RefundRegistryPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString emptyText = QStringLiteral("لا توجد مبالغ مسترجعة ضمن المدة المحددة");

    RefundRegistryPage(QStringList schoolIds, QString title, bool canClearBenefit, RefundPeriodSource source = {}, QWidget *parent = nullptr);

    TuitionCorrectionService::Period period() const { return m_state->period(); }
    TuitionCorrectionService::Range range() const { return m_state->range(); }
    void setToday();
    void setYear();
    // The custom period; false (with the message shown) when the end lies before the start.
    bool setCustom(const QDate &from, const QTime &startTime, const QDate &to, const QTime &endTime);
    const TuitionCorrectionService::Register &shown() const { return m_state->shown(); }
    RefundRegisterState *state() const { return m_state; }
    // The summary lines as shown; the table's cells are the state's.
    QStringList summaryLines() const;
    QTableView *table() const { return m_table; }
    QString stateText() const;
    // The actions a row's menu offers (by value: preview, download, print, deleteBenefit).
    QStringList rowActions(int row) const { return m_state->rowActions(row); }
    // The menu of a row's actions (made when asked, owned by the page until it closes).
    QMenu *rowMenu(int row);
    QCoro::Task<> clearBenefit(QJsonObject row);
    QList<QPushButton *> registerButtons() const { return m_registerButtons; }

private:
    void redraw();
    void openRowMenu(int row, const QPoint &globalPos);
    QCoro::Task<> pickCustom();
    void runRowAction(const QString &action, const QJsonObject &row);
    void runRegisterAction(const QString &action);

    QStringList m_schoolIds;
    bool m_canClear = false;
    RefundRegisterState *m_state = nullptr;
    QList<QPushButton *> m_chips;
    QList<QPushButton *> m_registerButtons;
    QList<QLabel *> m_summary;
    TuitionSwitch *m_switch = nullptr;
    QLabel *m_message = nullptr;
    QTableView *m_table = nullptr;
};

// One card per school with the number and the sum of its refunds; a card opens the school's refund register, shown
// without the clearing of kept amounts. The cards are a view of a RefundSchoolsModel: new totals build again only the
// cards of the schools whose totals they change.
class SEFTA_APP_EXPORT MonitorRefundSchoolsPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString noSchoolsText = QStringLiteral("لا توجد مدارس مرتبطة بحساب المتابعة");
    using SchoolsSource = std::function<QCoro::Task<QList<QJsonObject>>(QStringList ids)>;

    explicit MonitorRefundSchoolsPage(QStringList schoolIds, RefundTotalsSource refunds = {}, SchoolsSource schools = {}, QWidget *parent = nullptr);

    QString stateText() const;
    // The cards shown: title and subtitle.
    QList<QPair<QString, QString>> cardTexts() const;
    void openSchool(int index);

    RefundSchoolsModel *model() const { return m_model; }
    QList<QWidget *> cards() const { return m_cards; }

private:
    QCoro::Task<> load();
    void buildCards();
    QWidget *cardAt(int row);
    void replaceCard(int row);

    QStringList m_ids;
    RefundTotalsSource m_refunds;
    SchoolsSource m_schools;
    RefundSchoolsModel *m_model = nullptr;
    StreamSubscription m_subscription;
    TuitionSwitch *m_switch = nullptr;
    QLabel *m_message = nullptr;
    QWidget *m_list = nullptr;
    QList<QWidget *> m_cards;
};
