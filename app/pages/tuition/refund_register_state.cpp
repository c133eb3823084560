/*
 * Feeds a live table of refunds for a set of schools and one period. A source opens a stream for a
 * time window: the server narrows it by coarse day bounds and a predicate by the exact
 * millisecond. The constructor and setPeriod choose the period and start a new read when it
 * reaches outside the window already read. Every path, whether rows, failure or a new period, ends
 * in apply, which rebuilds the totals, updates the table rows and emits registerChanged. Reads are
 * numbered so that late answers of an abandoned read are dropped, and cell texts are formatted
 * lazily.
 */
#include "pages/tuition/refund_register_state.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/documents/narrowed_stream.h"
#include "services/documents/sefta_document_store.h"
#include "services/tuition/refund_record.h"
#include "services/tuition/sefta_tuition_utils.h"
#include "style/sefta_text_sizes.h"

#include <QDebug>
#include <QFont>
#include <QHash>
#include <QJsonArray>
#include <QSet>

namespace {

using Range = TuitionCorrectionService::Range;

QString registerMoney(double amount)
{
    return SeftaTuitionUtils::money(amount) + QStringLiteral(" د.ع");
}

QString stamp(const QDateTime &t)
{
    return t.toString(QStringLiteral("yyyy/MM/dd - HH:mm"));
}

// Equal edges count as inside. An outer window with an invalid end contains nothing, so setPeriod
// then starts a new read.
bool within(const Range &inner, const Range &outer)
{
    return outer.start.isValid() && outer.end.isValid() && inner.start >= outer.start && inner.end <= outer.end;
}

// A refund's time as the register reads it, within a window.
bool inWindow(const QJsonObject &row, const Range &window)
{
    // Both ends of the window are inclusive, compared in milliseconds.
    const qint64 t = TuitionCorrectionService::refundMsecs(row);
    return t >= window.start.toMSecsSinceEpoch() && t <= window.end.toMSecsSinceEpoch();
}

} // namespace

// An empty result means no bound by time at all; the exact predicate passed beside these filters
// then does all the narrowing.
QStringList RefundRegisterState::serverFilters(const Range &window)
{
    // A refund without a readable time counts as 1 January 1970: a window that reaches back to then reads every
    // refund of the schools.
    if (!window.start.isValid() || !window.end.isValid() || window.start.toUTC().date() <= QDate(1970, 1, 2))
        return {};
    // Times are stored as ISO-8601 text (UTC, or with the writer's offset): their first ten characters are a day
    // that lies within a day of the UTC day, so a text bound one day before the first day and two days after the
    // last (exclusive) lets through every refund of the window whatever its offset. The register then keeps the
    // window's own rows by the exact time.
    const QString from = window.start.toUTC().date().addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    // For 10 March 2025, 00:00 to 23:59 at UTC+3, the UTC days are 9 and 10 March, so the bounds
    // are 2025-03-08 and 2025-03-12, the latter excluded.
    const QString until = window.end.toUTC().date().addDays(2).toString(QStringLiteral("yyyy-MM-dd"));
    // The two groups are alternatives: a refund that has refundedAt is matched on it, and
    // createdAt counts only where refundedAt is null.
    return {QStringLiteral("and(data->>refundedAt.gte.%1,data->>refundedAt.lt.%2),"
                           "and(data->>refundedAt.is.null,data->>createdAt.gte.%1,data->>createdAt.lt.%2)")
                .arg(from, until)};
}

RefundPeriodSource defaultRefundPeriodSource()
{
    return [](QStringList schoolIds, Range window) {
        SeftaStreamFilters filters;
        QJsonArray ids;
        for (const QString &id : schoolIds)
            ids.append(id);
        filters.anyIn = {{QStringLiteral("schoolId"), ids}};
        // The text carries both ends in UTC with milliseconds, so two different windows give two
        // different texts. The predicate holds its own copy of the window, since it is used after
        // this call has returned.
        const SeftaStreamNarrowing period{QStringLiteral("refundPeriod ") + window.start.toUTC().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
                                              + window.end.toUTC().toString(Qt::ISODateWithMs),
                                          RefundRegisterState::serverFilters(window),
                                          [window](const QJsonObject &row) { return inWindow(row, window); }};
        return SeftaNarrowedStream::collection(QStringLiteral("tuition_payment_refunds"), filters, period);
    };
}

RefundRegisterState::RefundRegisterState(QStringList schoolIds, bool canClearBenefit, RefundPeriodSource source, QObject *parent)
    : SeftaKeyedRowsModel(parent), m_schoolIds(std::move(schoolIds)), m_canClear(canClearBenefit), m_source(std::move(source))
{
    // An empty std::function, which is the default argument, tests false and is replaced by the
    // live source.
    if (!m_source)
        m_source = defaultRefundPeriodSource();
    // The range must agree with m_period, which starts as Today.
    m_range = TuitionCorrectionService::todayRange(QDateTime::currentDateTime());
    m_window = m_range;
    // This first read already emits registerChanged, before an owner can connect to it, so the
    // owner has to draw itself once after connecting.
    subscribe();
}

void RefundRegisterState::setPeriod(TuitionCorrectionService::Period period, const Range &range)
{
    m_period = period;
    m_range = range;
    // Once a year has been read, going to a day inside it only filters the rows in memory. Going
    // from a day to the year reads again. The window stays as wide as the last read made it.
    if (!within(range, m_window)) {
        m_window = range;
        subscribe();
        return;
    }
    // While a read is still running this shows an empty register; the answer is later filtered by
    // the m_range in force when it arrives.
    apply();
}

void RefundRegisterState::subscribe()
{
    m_subscription.cancel();
    // The handlers below keep the number of their own read. If read 1 is pending when the period
    // changes, m_reads becomes 2 and an answer or error tagged 1 is ignored, so old rows can't
    // replace the new window's.
    ++m_reads;
    const int read = m_reads;
    m_status = Status::Loading;
    m_error.clear();
    m_read.clear();
    // With the status at Loading this empties the table and tells listeners before the source is
    // asked.
    apply();
    try {
        m_subscription = m_source(m_schoolIds, m_window)
                             .listen(
                                 this,
                                 [this, read](const QList<QJsonObject> &rows) {
                                     if (read != m_reads)
                                         return;
                                     m_read = rows;
                                     m_status = Status::Loaded;
                                     m_error.clear();
                                     apply();
                                 },
                                 [this, read](const std::exception_ptr &e) {
                                     if (read != m_reads)
                                         return;
                                     // m_read is left as it was, but apply shows rows only when
                                     // Loaded. Rows arriving later on the same read bring the
                                     // register back to Loaded.
                                     m_status = Status::Failed;
                                     m_error = seftaErrorMessage(e);
                                     qDebug().noquote() << "Refund register stream error: " + m_error;
                                     apply();
                                 });
    } catch (...) {
        // Starting the stream can throw at once instead of reporting through the error handler;
        // both end in the same Failed state.
        m_status = Status::Failed;
        m_error = seftaErrorMessage(std::current_exception());
        apply();
    }
}

// The cells stay empty here, which cellsOf takes as "not formatted yet".
RefundRegisterState::Row RefundRegisterState::rowOf(const QJsonObject &record) const
{
    return {RefundRecord::fromJson(record).id(), record, {}};
}

const QStringList &RefundRegisterState::cellsOf(int row) const
{
    // Written when a view first asks for the row: a long register's rows out of sight are never formatted.
    QStringList &cells = m_rows[row].cells;
    // A formatted row has seven entries even when their texts are blank, so an empty list can only
    // mean the row was never asked for. Their order must follow Column from DateColumn to
    // RefundedByColumn. The reference returned points into m_rows and must not be kept across
    // apply.
    if (cells.isEmpty()) {
        const RefundRecord r = RefundRecord::fromJson(m_rows.at(row).record);
        cells = {stamp(TuitionCorrectionService::refundTime(r.toJson())), r.studentName(), r.schoolName(), r.receiptNumber(),
                 registerMoney(r.amount()), registerMoney(r.benefitAmount()), r.refundedByName()};
    }
    return cells;
}

void RefundRegisterState::apply()
{
    // The totals and rows come from the same filtered register, so they can't disagree; any status
    // but Loaded gives an empty one.
    m_register = m_status == Status::Loaded ? TuitionCorrectionService::registerOf(m_read, m_schoolIds, m_range)
                                            : TuitionCorrectionService::Register{};
    QList<Row> next;
    next.reserve(m_register.rows.size());
    for (const QJsonObject &r : std::as_const(m_register.rows))
        next.append(rowOf(r));
    // A refund whose time moved it among the rows that stay shows the register afresh.
    updateRows(m_rows, std::move(next), [](const Row &r) { return r.id; }, [](const Row &a, const Row &b) { return a.record == b.record; });
    // Sent on every apply, even if no row differs, and after the rows are updated, so listeners
    // find the table and totals in step.
    emit registerChanged();
}

QJsonObject RefundRegisterState::record(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).record : QJsonObject();
}

QStringList RefundRegisterState::rowActions(int row) const
{
    // These three are offered whatever the row number. Removing the benefit needs both the page's
    // permission and a record that allows it.
    QStringList out{QStringLiteral("preview"), QStringLiteral("download"), QStringLiteral("print")};
    if (row >= 0 && row < m_rows.size() && m_canClear && TuitionCorrectionService::canClearBenefit(m_rows.at(row).record))
        out << QStringLiteral("deleteBenefit");
    return out;
}

int RefundRegisterState::rowCount(const QModelIndex &parent) const
{
    // A table's cells have no children, so a valid parent reports zero rows and, below, zero
    // columns.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RefundRegisterState::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RefundRegisterState::data(const QModelIndex &index, int role) const
{
    // Stops invalid indexes, those of another model and rows past the end before at() is reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        // The actions column is answered without cellsOf, so it has no entry there and doesn't
        // cause the row to be formatted.
        return index.column() == ActionsColumn ? QStringLiteral("⋮") : cellsOf(index.row()).value(index.column());
    case Qt::ToolTipRole:
        return index.column() == ActionsColumn ? QVariant(QStringLiteral("إجراءات العملية")) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == ActionsColumn ? QVariant(Qt::AlignCenter) : QVariant();
    case Qt::FontRole:
        if (index.column() == ActionsColumn) {
            QFont f;
            f.setPixelSize(SeftaTextSize::emphasis);
            return f;
        }
        return {};
    case RecordRole:
        return row.record;
    case ActionsRole:
        return rowActions(index.row());
    default:
        return {};
    }
}

QVariant RefundRegisterState::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The titles must stay in the order of Column, ActionsColumn included.
    static const QStringList titles{QStringLiteral("التاريخ"),       QStringLiteral("الطالب"), QStringLiteral("المدرسة"),
                                    QStringLiteral("رقم الوصل"),     QStringLiteral("المبلغ"), QStringLiteral("المستفاد"),
                                    QStringLiteral("المسترجع بواسطة"), QStringLiteral("الإجراءات")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= titles.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    return titles.at(section);
}

#include "moc_refund_register_state.cpp"
