#pragma once

#include "core/keyed_rows_model.h"
#include "core/sefta_export.h"
#include "services/attendance/attendance_record.h"
#include "services/documents/live_stream.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// One student's attendance records as a list page shows them, live: the records a pick keeps of the student's
// stored records, in the pick's order. Each answer of the server is compared with the rows shown, by record id: a
// record whose fields changed says so (dataChanged of its row), records that came or went are inserted or removed
// where they stand, and only a change of order resets the model. The first answer and the first after a failure
// reset the model; they and a failure change the state (`stateChanged`); the totals say when they change
// (`countsChanged`).
class SEFTA_APP_EXPORT AttendanceRecordsModel : public SeftaKeyedRowsModel<QAbstractListModel>
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        StatusRole,   // as stored
        DateRole,
        RecordRole,   // the AttendanceRecord
    };

    // Which of the student's records are shown, in what order.
    using Pick = std::function<QList<AttendanceRecord>(const QList<AttendanceRecord> &)>;

    explicit AttendanceRecordsModel(Pick pick, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Follows the student's stored records on the server (the rows of the collection with this `studentId`).
    void follow(const QString &studentId);
    // One answer: every stored record of the student (the pick chooses the rows shown).
    void setStored(const QList<QJsonObject> &documents);
    // A failed read: the rows stay, the state shows the error until the next answer.
    void setError(const QString &message);

    bool isLoaded() const { return m_loaded; }
    QString error() const { return m_error; }
    const QList<AttendanceRecord> &records() const { return m_rows; }
    const AttendanceRecord &recordAt(int row) const { return m_rows.at(row); }
    // How many rows have one of the statuses.
    int count(const QStringList &statuses) const;

signals:
    void stateChanged();
    void countsChanged();

private:
    Pick m_pick;
    QList<AttendanceRecord> m_rows;
    bool m_loaded = false;
    QString m_error;
    StreamSubscription m_sub;
};
