/*
 * Feeds a list view with one student's attendance records from a live query. follow() opens the
 * stream; an answer goes to setStored(), which parses the documents, lets the pick choose and
 * order them, and then resets the model or updates the rows by record id. A failure goes to
 * setError(), which leaves the rows alone. The loaded flag and the error text decide which of the
 * two ways the next answer takes.
 */
#include "pages/attendance/attendance_records_model.h"

#include "core/sefta_error.h"
#include "services/attendance/attendance_records.h"
#include "services/documents/sefta_document_store.h"

#include <algorithm>

AttendanceRecordsModel::AttendanceRecordsModel(Pick pick, QObject *parent) : SeftaKeyedRowsModel(parent), m_pick(std::move(pick))
{
}

int AttendanceRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AttendanceRecordsModel::data(const QModelIndex &index, int role) const
{
    // checkIndex() also rejects a row past the end, so the at() below stays within m_rows.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const AttendanceRecord &r = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.shownStatus();
    case IdRole:
        return r.id();
    case StatusRole:
        return r.status();
    case DateRole:
        return r.date();
    case RecordRole:
        return QVariant::fromValue(r.toJson());
    default:
        return {};
    }
}

QHash<int, QByteArray> AttendanceRecordsModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(IdRole, "recordId");
    names.insert(StatusRole, "status");
    names.insert(DateRole, "date");
    names.insert(RecordRole, "record");
    return names;
}

void AttendanceRecordsModel::follow(const QString &studentId)
{
    SeftaStreamFilters filters;
    filters.equals = {{QStringLiteral("studentId"), studentId}};
    m_sub = SeftaDocumentStore::streamCollection(AttendanceWords::collection, filters)
                .listen(
                    this, [this](const QList<QJsonObject> &rows) { setStored(rows); },
                    [this](const std::exception_ptr &e) { setError(seftaErrorMessage(e)); });
}

void AttendanceRecordsModel::setStored(const QList<QJsonObject> &documents)
{
    QList<AttendanceRecord> all;
    all.reserve(documents.size());
    for (const QJsonObject &d : documents)
        all.append(AttendanceRecord::fromJson(d));
    // Judged before m_loaded and m_error are touched: read after the reset below, it would be
    // false and stateChanged would not go out.
    const bool stateMoves = !m_loaded || !m_error.isEmpty();
    // Four totals by status and the row total, compared as lists. One absent record turned late
    // moves them from 0, 1, 0, 0, 1 to 0, 0, 0, 1, 1; a changed date alone leaves them equal, and
    // countsChanged stays silent.
    const QList<int> before{count({AttendanceWords::present}), count({AttendanceWords::absent}),
                            count({AttendanceWords::excused, AttendanceWords::withExcuse}), count({AttendanceWords::late}),
                            int(m_rows.size())};
    if (stateMoves) {
        // The first answer, or the first after a failure: the list is drawn whole.
        beginResetModel();
        m_rows = m_pick(all);
        m_loaded = true;
        m_error.clear();
        endResetModel();
    } else {
        updateRows(m_rows, m_pick(all), [](const AttendanceRecord &r) { return r.id(); },
                   [](const AttendanceRecord &a, const AttendanceRecord &b) { return a.toJson() == b.toJson(); });
    }
    const QList<int> after{count({AttendanceWords::present}), count({AttendanceWords::absent}),
                           count({AttendanceWords::excused, AttendanceWords::withExcuse}), count({AttendanceWords::late}),
                           int(m_rows.size())};
    // Both signals go out after the rows are in place, so a slot can read records() and count() at
    // once.
    if (stateMoves)
        emit stateChanged();
    if (after != before)
        emit countsChanged();
}

void AttendanceRecordsModel::setError(const QString &message)
{
    // m_loaded is left as it is: a failure before the first answer still reads as not loaded.
    m_error = message;
    emit stateChanged();
}

int AttendanceRecordsModel::count(const QStringList &statuses) const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [&](const AttendanceRecord &r) { return statuses.contains(r.status()); }));
}
