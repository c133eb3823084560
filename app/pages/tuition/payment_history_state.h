#pragma once

#include "core/keyed_rows_model.h"
#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "services/tuition/tuition_correction_service.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One student's payment history as its page shows it, live: the merged entries of the student's payments, deletion
// records and refunds (TuitionCorrectionService::mergeHistory), newest first. Each answer of one of the three
// streams merges the history again and compares it with the rows shown, by entry key (SeftaKeyedRowsModel): an
// entry whose record, refund or date changed says so (dataChanged of its row), entries that came or went are
// inserted or removed where they stand, and only a change of order (or a key twice) resets the model. What the page
// shows besides the rows (loading, a failed read, the empty history) is the phase, told by `phaseChanged`; a failed
// read keeps the rows.
class SEFTA_APP_EXPORT PaymentHistoryState : public SeftaKeyedRowsModel<QAbstractListModel>
{
    Q_OBJECT
public:
    enum Role {
        KeyRole = Qt::UserRole + 1,  // "p:<payment id>" or "d:<deletion id>"
        DeletedRole,
    };
    enum class Phase { Loading, Failed, Empty, Shown };
    // The three streams, in the order that decides what shows while one is waiting or failed.
    enum Collection { Payments = 0, Deletions = 1, Refunds = 2 };

    using Source = std::function<LiveStream<QList<QJsonObject>>(QString collection, QString studentId)>;

    static inline const QString emptyText = QStringLiteral("لا توجد دفعات مسجلة بعد");
    static QString collectionName(Collection c);

    explicit PaymentHistoryState(QString studentId, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Follows the three collections of the student through source (each answer and failure as below).
    void follow(const Source &source);
    // One answer of a collection: every stored row of the student in it.
    void setRows(Collection collection, const QList<QJsonObject> &rows);
    // A failed read of a collection: the rows stay, the phase says the failure until its next answer.
    void setError(Collection collection, const QString &message);

    Phase phase() const { return m_phase; }
    // The failure with what failed to load, or the empty text; empty while loading or shown.
    QString message() const { return m_message; }
    const QList<TuitionCorrectionService::HistoryEntry> &entries() const { return m_rows; }
    const TuitionCorrectionService::HistoryEntry &entryAt(int row) const { return m_rows.at(row); }
    static QString keyOf(const TuitionCorrectionService::HistoryEntry &entry);

signals:
    void phaseChanged();

private:
    void update();

    QString m_studentId;
    std::optional<QList<QJsonObject>> m_lists[3];
    std::optional<QString> m_errors[3];
    StreamSubscription m_subscriptions[3];
    QList<TuitionCorrectionService::HistoryEntry> m_rows;
    Phase m_phase = Phase::Loading;
    QString m_message;
};
