#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <utility>

// A list or table model whose rows are known by a key (a record's id), brought up to date by comparing the rows it
// shows with the rows it should show: rows whose key is gone are removed, kept rows whose content changed are
// announced (dataChanged over the whole row), new rows are inserted where they stand, each in runs of neighbouring
// rows; a row that stays the same is not told. When the kept rows come in another order, or a key is empty or
// repeated (rows that cannot be told apart), the model is reset. `Model` is QAbstractListModel or
// QAbstractTableModel; the derived class keeps the rows and asks for the update with `updateRows`.
template <class Model>
class SeftaKeyedRowsModel : public Model
{
public:
    using Model::Model;

protected:
    // Makes `rows` (the rows the model shows) become `next`. `keyOf(row)` gives a row's key, `same(a, b)` whether two
    // rows of one key show the same; a kept row that is the same keeps its object (and what it holds besides).
    template <class Row, class KeyOf, class Same>
    void updateRows(QList<Row> &rows, QList<Row> next, KeyOf keyOf, Same same)
    {
        QHash<QString, qsizetype> position;   // key → row in `next`
        position.reserve(next.size());
        bool keyed = true;
        for (qsizetype i = 0; i < next.size() && keyed; ++i) {
            const QString key = keyOf(next.at(i));
            keyed = !key.isEmpty() && !position.contains(key);
            position.insert(key, i);
        }
        QHash<QString, bool> shown;   // the keys shown now
        shown.reserve(rows.size());
        qsizetype last = -1;
        for (qsizetype i = 0; i < rows.size() && keyed; ++i) {
            const QString key = keyOf(rows.at(i));
            keyed = !key.isEmpty() && !shown.contains(key);
            shown.insert(key, true);
            // The rows that stay must keep their order.
            const auto at = position.constFind(key);
            if (at != position.cend()) {
                keyed = keyed && *at > last;
                last = *at;
            }
        }
        if (!keyed) {
            this->beginResetModel();
            rows = std::move(next);
            this->endResetModel();
            return;
        }
        // The rows gone, in runs from the end.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (position.contains(keyOf(rows.at(i))))
                continue;
            qsizetype first = i;
            while (first > 0 && !position.contains(keyOf(rows.at(first - 1))))
                --first;
            this->beginRemoveRows({}, int(first), int(i));
            for (qsizetype k = first; k <= i; ++k)
                shown.remove(keyOf(rows.at(k)));
            rows.remove(first, i - first + 1);
            this->endRemoveRows();
            i = first;
        }
        // The kept rows that changed, and the new rows in runs.
        const QAbstractItemModel *model = this;
        const int lastColumn = std::max(0, model->columnCount() - 1);
        for (qsizetype i = 0; i < next.size(); ++i) {
            if (shown.contains(keyOf(next.at(i)))) {
                if (!same(rows.at(i), next.at(i))) {
                    rows[i] = std::move(next[i]);
                    emit this->dataChanged(model->index(int(i), 0), model->index(int(i), lastColumn));
                }
                continue;
            }
            qsizetype end = i;
            while (end + 1 < next.size() && !shown.contains(keyOf(next.at(end + 1))))
                ++end;
            this->beginInsertRows({}, int(i), int(end));
            for (qsizetype k = i; k <= end; ++k)
                rows.insert(k, std::move(next[k]));
            this->endInsertRows();
            i = end;
        }
    }
};
