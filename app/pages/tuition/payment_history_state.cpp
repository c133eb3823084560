/*
 * Merges three live collections of one student into the rows of a list model and a phase. Each
 * answer or failure arrives in setRows or setError, which store it under its collection and call
 * update. The history is merged only when all three collections have answered and none is in
 * error; until then the rows stay as they are. keyOf and sameEntry tell the base class which rows
 * are the same entry and which of those changed.
 */
#include "pages/tuition/payment_history_state.h"

#include "core/json_values.h"
#include "core/sefta_error.h"
#include "services/tuition/payment_record.h"

#include <QDebug>

namespace {

// Indexed by Collection, so the order has to follow that enum.
const QString kHistoryErrorPrefixes[3] = {QStringLiteral("تعذر تحميل سجل الدفعات: "), QStringLiteral("تعذر تحميل سجل الدفعات المحذوفة: "),
                                          QStringLiteral("تعذر تحميل سجل المبالغ المسترجعة: ")};

// The refunded sum and the date are kept beside the record: a new refund can change the entry
// while the record stays equal, so comparing records alone would miss it.
bool sameEntry(const TuitionCorrectionService::HistoryEntry &a, const TuitionCorrectionService::HistoryEntry &b)
{
    return a.deleted == b.deleted && a.refunded == b.refunded && a.sortDate == b.sortDate && a.record == b.record;
}

} // namespace

QString PaymentHistoryState::collectionName(Collection c)
{
    switch (c) {
    case Payments:
        return QStringLiteral("tuition_payments");
    case Deletions:
        return QStringLiteral("tuition_payment_deletions");
    case Refunds:
        break;
    }
    return QStringLiteral("tuition_payment_refunds");
}

PaymentHistoryState::PaymentHistoryState(QString studentId, QObject *parent) : SeftaKeyedRowsModel(parent), m_studentId(std::move(studentId)) {}

int PaymentHistoryState::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PaymentHistoryState::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_rows.size())
        return {};
    const TuitionCorrectionService::HistoryEntry &e = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case KeyRole:
        return keyOf(e);
    case DeletedRole:
        return e.deleted;
    default:
        return {};
    }
}

QHash<int, QByteArray> PaymentHistoryState::roleNames() const
{
    return {{Qt::DisplayRole, "display"}, {KeyRole, "key"}, {DeletedRole, "deleted"}};
}

// The prefix keeps a payment and a deletion record with the same id apart. Payment 7 gives "p:7";
// a deletion record without an id that names payment 7 gives "d:payment 7".
QString PaymentHistoryState::keyOf(const TuitionCorrectionService::HistoryEntry &entry)
{
    if (!entry.deleted)
        return QStringLiteral("p:") + PaymentRecord::fromJson(entry.record).id();
    // A deletion record by its own id, else by the payment it names.
    const QString id = json::text(entry.record.value(QLatin1String("_documentId"))).trimmed();
    return QStringLiteral("d:") + (id.isEmpty() ? QStringLiteral("payment ") + json::text(entry.record.value(QLatin1String("paymentId"))).trimmed() : id);
}

void PaymentHistoryState::follow(const Source &source)
{
    for (int i = 0; i < 3; ++i) {
        const auto c = Collection(i);
        // A source that throws at once counts as a failed read of this collection, and the loop
        // goes on to the others.
        try {
            m_subscriptions[i] = source(collectionName(c), m_studentId)
                                     .listen(this, [this, c](const QList<QJsonObject> &rows) { setRows(c, rows); },
                                             [this, c](const std::exception_ptr &e) {
                                                 const QString message = seftaErrorMessage(e);
                                                 qDebug().noquote() << "Payment history stream error: " + message;
                                                 setError(c, message);
                                             });
        } catch (...) {
            setError(c, seftaErrorMessage(std::current_exception()));
        }
    }
}

void PaymentHistoryState::setRows(Collection collection, const QList<QJsonObject> &rows)
{
    m_lists[collection] = rows;
    m_errors[collection].reset();
    update();
}

void PaymentHistoryState::setError(Collection collection, const QString &message)
{
    m_errors[collection] = message;
    update();
}

// With payments answered, deletions failed and refunds waiting, the phase is Failed with the
// deletions text; with payments still waiting, it is Loading even if refunds failed.
void PaymentHistoryState::update()
{
    Phase phase = Phase::Shown;
    QString message;
    // The streams in their order: the first one still waiting or failed decides what shows.
    for (int i = 0; i < 3 && phase == Phase::Shown; ++i) {
        if (m_errors[i]) {
            phase = Phase::Failed;
            message = kHistoryErrorPrefixes[i] + *m_errors[i];
        } else if (!m_lists[i]) {
            phase = Phase::Loading;
        }
    }
    if (phase == Phase::Shown) {
        updateRows(m_rows, TuitionCorrectionService::mergeHistory(m_studentId, *m_lists[Payments], *m_lists[Deletions], *m_lists[Refunds]),
                   keyOf, sameEntry);
        if (m_rows.isEmpty()) {
            phase = Phase::Empty;
            message = emptyText;
        }
    }
    // Told only on a real change, and after the rows, so a listener finds the new rows in place.
    if (phase != m_phase || message != m_message) {
        m_phase = phase;
        m_message = message;
        emit phaseChanged();
    }
}
