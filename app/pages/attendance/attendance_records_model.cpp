#include "pages/attendance/attendance_records_model.h"

#include "core/sefta_error.h"
#include "services/attendance/attendance_records.h"
#include "services/documents/sefta_document_store.h"

#include <QHash>
#include <QSet>

#include <algorithm>

AttendanceRecordsModel::AttendanceRecordsModel(Pick pick, QObject *parent) : QAbstractListModel(parent), m_pick(std::move(pick))
{
}

int AttendanceRecordsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant AttendanceRecordsModel::data(const QModelIndex &index, int role) const
{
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
    const bool stateMoves = !m_loaded || !m_error.isEmpty();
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
        apply(m_pick(all));
    }
    const QList<int> after{count({AttendanceWords::present}), count({AttendanceWords::absent}),
                           count({AttendanceWords::excused, AttendanceWords::withExcuse}), count({AttendanceWords::late}),
                           int(m_rows.size())};
    if (stateMoves)
        emit stateChanged();
    if (after != before)
        emit countsChanged();
}

void AttendanceRecordsModel::setError(const QString &message)
{
    m_error = message;
    emit stateChanged();
}

int AttendanceRecordsModel::count(const QStringList &statuses) const
{
    return int(std::count_if(m_rows.begin(), m_rows.end(), [&](const AttendanceRecord &r) { return statuses.contains(r.status()); }));
}

// The rows become `next`: the rows whose ids are gone are removed, the kept ones updated where their fields
// changed, the new ones inserted where they stand; when the kept rows come in another order, the model is reset.
void AttendanceRecordsModel::apply(const QList<AttendanceRecord> &next)
{
    QStringList nextIds;
    for (const AttendanceRecord &r : next)
        nextIds.append(r.id());
    QStringList nowIds;
    for (const AttendanceRecord &r : m_rows)
        nowIds.append(r.id());
    const QSet<QString> nextSet(nextIds.begin(), nextIds.end());
    const QSet<QString> nowSet(nowIds.begin(), nowIds.end());
    QStringList keptNow, keptNext;
    for (const QString &id : nowIds)
        if (nextSet.contains(id))
            keptNow.append(id);
    for (const QString &id : nextIds)
        if (nowSet.contains(id))
            keptNext.append(id);
    const bool unique = nextSet.size() == nextIds.size() && nowSet.size() == nowIds.size();
    if (!unique || keptNow != keptNext) {
        beginResetModel();
        m_rows = next;
        endResetModel();
        return;
    }
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (!nextSet.contains(m_rows.at(i).id())) {
            beginRemoveRows({}, i, i);
            m_rows.removeAt(i);
            endRemoveRows();
        }
    }
    for (int i = 0; i < next.size(); ++i) {
        const AttendanceRecord &r = next.at(i);
        if (i < m_rows.size() && m_rows.at(i).id() == r.id()) {
            if (m_rows.at(i).toJson() != r.toJson()) {
                m_rows[i] = r;
                emit dataChanged(index(i), index(i));
            }
            continue;
        }
        beginInsertRows({}, i, i);
        m_rows.insert(i, r);
        endInsertRows();
    }
}
