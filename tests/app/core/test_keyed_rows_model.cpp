// The keyed rows of a model without widgets, Qt's model tester watching every change: rows gone are removed, kept
// rows that changed are announced over their whole row, new rows inserted where they stand (each in runs), a row the
// same is not told; another order of the kept rows, an empty key or a repeated one resets the model.

#include "core/keyed_rows_model.h"

#include <QAbstractItemModelTester>
#include <QAbstractListModel>
#include <QAbstractTableModel>
#include <QSignalSpy>
#include <QtTest>

namespace {

struct KeyedRowsCase {
    QString key;
    QString value;
    int kept = 0;   // how often the row object was kept (a kept row that is the same keeps its object)
};

// "a:1" → the row of key a showing 1.
QList<KeyedRowsCase> keyedRowsOf(const QStringList &rows)
{
    QList<KeyedRowsCase> out;
    for (const QString &r : rows)
        out.append({r.section(QLatin1Char(':'), 0, 0), r.section(QLatin1Char(':'), 1)});
    return out;
}

// A table of two columns (key, value) over the rows.
class KeyedRowsTable : public SeftaKeyedRowsModel<QAbstractTableModel>
{
public:
    QList<KeyedRowsCase> rows;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
            return {};
        return index.column() == 0 ? rows.at(index.row()).key : rows.at(index.row()).value;
    }
    void set(const QStringList &next)
    {
        for (KeyedRowsCase &r : rows)
            ++r.kept;
        updateRows(rows, keyedRowsOf(next), [](const KeyedRowsCase &r) { return r.key; },
                   [](const KeyedRowsCase &a, const KeyedRowsCase &b) { return a.value == b.value; });
    }
    QStringList shown() const
    {
        QStringList out;
        for (const KeyedRowsCase &r : rows)
            out << r.key + QLatin1Char(':') + r.value;
        return out;
    }
};

// The same rows as a list (one column).
class KeyedRowsList : public SeftaKeyedRowsModel<QAbstractListModel>
{
public:
    QList<KeyedRowsCase> rows;
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(rows.size()); }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::DisplayRole)
            return {};
        return rows.at(index.row()).value;
    }
    void set(const QStringList &next)
    {
        updateRows(rows, keyedRowsOf(next), [](const KeyedRowsCase &r) { return r.key; },
                   [](const KeyedRowsCase &a, const KeyedRowsCase &b) { return a.value == b.value; });
    }
};

// What one update told: the signals in order and the rows (and columns of a change) they named.
struct KeyedRowsTold {
    QStringList said;
    explicit KeyedRowsTold(QAbstractItemModel *m)
    {
        QObject::connect(m, &QAbstractItemModel::modelReset, m, [this] { said << QStringLiteral("reset"); });
        QObject::connect(m, &QAbstractItemModel::rowsInserted, m,
                         [this](const QModelIndex &, int first, int last) { said << QStringLiteral("insert %1-%2").arg(first).arg(last); });
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, m,
                         [this](const QModelIndex &, int first, int last) { said << QStringLiteral("remove %1-%2").arg(first).arg(last); });
        QObject::connect(m, &QAbstractItemModel::dataChanged, m, [this](const QModelIndex &from, const QModelIndex &to) {
            said << (from.row() == to.row() ? QStringLiteral("change %1 (%2-%3)").arg(from.row()).arg(from.column()).arg(to.column())
                                            : QStringLiteral("change %1-%2").arg(from.row()).arg(to.row()));
        });
    }
    QString text() const { return said.join(QStringLiteral(", ")); }
};

} // namespace

class TestKeyedRowsModel : public QObject
{
    Q_OBJECT

private slots:
    void updates_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("keptAlike");   // rows of `before` still shown as the same object
        const QStringList abc{"a:1", "b:2", "c:3"};
        QTest::newRow("the same rows again") << abc << abc << QString() << 3;
        QTest::newRow("a row updated: all its columns") << abc << QStringList{"a:1", "b:9", "c:3"} << QStringLiteral("change 1 (0-1)") << 2;
        QTest::newRow("two rows updated") << abc << QStringList{"a:7", "b:2", "c:8"} << QStringLiteral("change 0 (0-1), change 2 (0-1)") << 1;
        QTest::newRow("a row removed") << abc << QStringList{"a:1", "c:3"} << QStringLiteral("remove 1-1") << 2;
        QTest::newRow("rows apart removed, from the end") << QStringList{"a:1", "b:2", "c:3", "d:4"} << QStringList{"b:2", "d:4"}
                                                          << QStringLiteral("remove 2-2, remove 0-0") << 2;
        QTest::newRow("a run removed at once") << QStringList{"a:1", "b:2", "c:3", "d:4"} << QStringList{"a:1", "d:4"}
                                               << QStringLiteral("remove 1-2") << 2;
        QTest::newRow("a row inserted where it stands") << abc << QStringList{"a:1", "n:5", "b:2", "c:3"} << QStringLiteral("insert 1-1") << 3;
        QTest::newRow("a run inserted at once, another at the end")
            << abc << QStringList{"m:5", "n:6", "a:1", "b:2", "c:3", "z:0"} << QStringLiteral("insert 0-1, insert 5-5") << 3;
        QTest::newRow("removed, inserted and updated in one")
            << abc << QStringList{"n:5", "a:1", "c:4"} << QStringLiteral("remove 1-1, insert 0-0, change 2 (0-1)") << 1;
        QTest::newRow("a row taking a gone row's place") << abc << QStringList{"a:1", "x:2", "c:3"}
                                                         << QStringLiteral("remove 1-1, insert 1-1") << 2;
        QTest::newRow("another order resets") << abc << QStringList{"b:2", "c:3", "a:1"} << QStringLiteral("reset") << 0;
        QTest::newRow("another order and a removal: only the reset")
            << abc << QStringList{"c:3", "a:1"} << QStringLiteral("reset") << 0;
        QTest::newRow("empty to full") << QStringList{} << abc << QStringLiteral("insert 0-2") << 0;
        QTest::newRow("full to empty") << abc << QStringList{} << QStringLiteral("remove 0-2") << 0;
        QTest::newRow("empty to empty") << QStringList{} << QStringList{} << QString() << 0;
        QTest::newRow("a repeated key resets") << abc << QStringList{"a:1", "b:2", "b:3"} << QStringLiteral("reset") << 0;
        QTest::newRow("an empty key resets") << abc << QStringList{"a:1", ":2", "c:3"} << QStringLiteral("reset") << 0;
        QTest::newRow("from rows that repeat a key: a reset") << QStringList{"a:1", "a:2"} << QStringList{"a:1"} << QStringLiteral("reset") << 0;
    }

    void updates()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(QString, told);
        QFETCH(int, keptAlike);
        KeyedRowsTable table;
        QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::QtTest);
        table.set(before);
        KeyedRowsTold spy(&table);
        table.set(after);
        QCOMPARE(spy.text(), told);
        QCOMPARE(table.shown(), after);
        for (int r = 0; r < table.rowCount(); ++r)
            QCOMPARE(table.index(r, 1).data().toString(), after.at(r).section(QLatin1Char(':'), 1));
        int kept = 0;
        for (const KeyedRowsCase &r : std::as_const(table.rows))
            kept += r.kept == 1 ? 1 : 0;   // counted when the second update began: an object of the first
        QCOMPARE(kept, keptAlike);
    }

    void aListModelNamesItsOneColumn()
    {
        KeyedRowsList list;
        QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
        list.set({"a:1", "b:2"});
        QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
        list.set({"a:1", "b:5"});
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex(), list.index(1));
        QCOMPARE(changed.at(0).at(1).toModelIndex(), list.index(1));
        QCOMPARE(reset.size(), 0);
        QCOMPARE(list.index(1).data().toString(), QStringLiteral("5"));
    }
};

QTEST_MAIN(TestKeyedRowsModel)
#include "test_keyed_rows_model.moc"
