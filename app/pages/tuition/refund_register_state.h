#pragma once

#include "core/keyed_rows_model.h"
#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/tuition/tuition_correction_service.h"

#include <QAbstractTableModel>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The live refunds of a set of schools whose time may fall within a window, asked from the server by school and by
// time (a school's refunds of other years are never read). The stream may hold rows outside the window; the register
// keeps only the window's own.
using RefundPeriodSource = std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds, TuitionCorrectionService::Range window)>;
SEFTA_APP_EXPORT RefundPeriodSource defaultRefundPeriodSource();

// The refund register of a set of schools for one period, without widgets: it follows the period's refunds live
// (reading again only when a new period reaches outside what was read), keeps the totals, and is the table's model:
// one row per refund, newest first. A change of the refunds moves, adds, removes or updates only the rows it
// concerns; a row that stays the same is not told.
class SEFTA_APP_EXPORT RefundRegisterState : public SeftaKeyedRowsModel<QAbstractTableModel>
{
    Q_OBJECT
public:
    enum Column { DateColumn, StudentColumn, SchoolColumn, ReceiptColumn, AmountColumn, BenefitColumn, RefundedByColumn, ActionsColumn,
                  ColumnCount };
    enum Role { RecordRole = Qt::UserRole + 1, ActionsRole };
    enum class Status { Loading, Failed, Loaded };

    RefundRegisterState(QStringList schoolIds, bool canClearBenefit, RefundPeriodSource source = {}, QObject *parent = nullptr);

    // The period shown; a period outside the window read so far reads its own (Loading until it answers).
    void setPeriod(TuitionCorrectionService::Period period, const TuitionCorrectionService::Range &range);
    TuitionCorrectionService::Period period() const { return m_period; }
    TuitionCorrectionService::Range range() const { return m_range; }
    // The window the live read covers.
    TuitionCorrectionService::Range window() const { return m_window; }
    // How many reads the register has started (one per window).
    int reads() const { return m_reads; }

    Status status() const { return m_status; }
    QString error() const { return m_error; }
    const TuitionCorrectionService::Register &shown() const { return m_register; }
    QJsonObject record(int row) const;
    // The actions a row offers (by value: preview, download, print, deleteBenefit).
    QStringList rowActions(int row) const;

    // The server's part of the period read: groups of alternatives in the REST filter syntax that let through every
    // refund whose time (refundedAt, else createdAt) falls within the window, and some of the days either side.
    static QStringList serverFilters(const TuitionCorrectionService::Range &window);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // The status, the period or the totals changed.
    void registerChanged();

private:
    struct Row {
        QString id;
        QJsonObject record;
        QStringList cells;   // the texts shown, once asked for
    };
    void subscribe();
    void apply();
    Row rowOf(const QJsonObject &record) const;
    const QStringList &cellsOf(int row) const;

    QStringList m_schoolIds;
    bool m_canClear = false;
    RefundPeriodSource m_source;
    TuitionCorrectionService::Period m_period = TuitionCorrectionService::Period::Today;
    TuitionCorrectionService::Range m_range;
    TuitionCorrectionService::Range m_window;
    int m_reads = 0;
    StreamSubscription m_subscription;
    Status m_status = Status::Loading;
    QString m_error;
    QList<QJsonObject> m_read;
    TuitionCorrectionService::Register m_register;
    mutable QList<Row> m_rows;
};
