#pragma once

// What model tests read of the rows a model announced it inserted or removed.

#include <QList>
#include <QSignalSpy>
#include <QVariant>

namespace sefta::test {

// The rows that the rowsInserted (or rowsRemoved) signals caught by `spy` span, in the order they were told, each
// signal from its first row to its last: neighbouring rows told in one run count as the rows they are.
inline QList<int> spannedRows(const QSignalSpy &spy)
{
    QList<int> rows;
    for (const QList<QVariant> &args : spy)
        for (int row = args.at(1).toInt(); row <= args.at(2).toInt(); ++row)
            rows << row;
    return rows;
}

} // namespace sefta::test
