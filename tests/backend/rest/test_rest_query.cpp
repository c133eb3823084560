// The query-string reader on its own: request text must reach PostgreSQL only as bound parameters,
// whatever it contains, and the grammar's edges (quoting, lists, nesting) read as intended.

#include "rest/rest_query.h"

#include <QtTest>

using namespace sefta::rest;

namespace {

struct Built {
    QByteArray sql;
    QList<QByteArray> params;
};

Built build(const QStringList &pairs)
{
    QList<QPair<QString, QString>> query;
    for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
        query.append({pairs[i], pairs[i + 1]});
    const TableQuery q = parseTableQuery(query);
    SqlParams params;
    Built b;
    const SelectSql sel = selectSql(q.select, params, "_d");
    b.sql = sel.innerList + whereSql(q.filters, params, "_d") + orderSql(q.order, params, "_d");
    for (const auto &p : params.values())
        b.params.append(p.value_or("<null>"));
    return b;
}

} // namespace

class RestQueryTest : public QObject {
    Q_OBJECT
private slots:
    void requestTextOnlyInParameters_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QString>("hostile");
        const QString evil = QStringLiteral("x'); DROP TABLE t; --\"");
        QTest::newRow("value") << QStringList{"document_id", "eq." + evil} << evil;
        QTest::newRow("like value") << QStringList{"document_id", "like." + evil} << evil;
        QTest::newRow("json key in filter") << QStringList{"data->>\"" + QString(evil).replace("\"", "\\\"") + "\"", "eq.1"} << evil;
        QTest::newRow("json key in order") << QStringList{"order", "data->\"" + QString(evil).replace("\"", "\\\"") + "\".desc"} << evil;
        QTest::newRow("alias") << QStringList{"select", "\"" + QString(evil).replace("\"", "\\\"") + "\":data->>a"} << evil;
        QTest::newRow("json key in select") << QStringList{"select", "data->>\"" + QString(evil).replace("\"", "\\\"") + "\""} << evil;
        QTest::newRow("tree value") << QStringList{"or", "(path.eq.\"" + QString(evil).replace("\"", "\\\"") + "\",path.eq.b)"} << evil;
        QTest::newRow("list value") << QStringList{"path", "in.(\"" + QString(evil).replace("\"", "\\\"") + "\")"} << QStringLiteral("x'); DROP TABLE t; --\\\"");
        QTest::newRow("containment") << QStringList{"data", "cs.{\"" + QString(evil).replace("\"", "\\\"") + "\":1}"} << QStringLiteral("DROP TABLE t");
        QTest::newRow("unicode key") << QStringList{"data->>اسم", "eq.علي"} << QStringLiteral("علي");
    }

    void requestTextOnlyInParameters()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QString, hostile);
        const Built b = build(pairs);
        for (const char *bad : {"'", "\"", ";", "--", "DROP"})
            QVERIFY2(!b.sql.contains(bad), b.sql.constData());
        bool inParams = false;
        for (const QByteArray &p : b.params)
            inParams = inParams || p.contains(hostile.toUtf8());
        QVERIFY2(inParams, qPrintable(QString::fromUtf8(b.params.join(" | "))));
    }

    void readsValues_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("values");   // the condition's value, or its list
        QTest::newRow("top-level keeps quotes and commas") << "path" << "eq.\"a,b\"" << QStringList{"\"a,b\""};
        QTest::newRow("list quoted and plain") << "path" << "in.(\"a,b\",c,\"d\\\"e\")" << QStringList{"a,b", "c", "d\"e"};
        QTest::newRow("list quote not closing an element") << "path" << "in.(\"a\"b,c)" << QStringList{"\"a\"b", "c"};
        QTest::newRow("list empty") << "path" << "in.()" << QStringList{};
        QTest::newRow("list empty text") << "path" << "in.(\"\")" << QStringList{""};
        QTest::newRow("list parens in quotes") << "path" << "in.(\")(\",\"(\")" << QStringList{")(", "("};
    }

    void readsValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QStringList, values);
        const TableQuery q = parseTableQuery({{key, value}});
        QCOMPARE(q.filters.size(), 1);
        const Condition &c = q.filters.first().condition;
        QCOMPARE(c.op == Op::In ? c.list : QStringList{c.value}, values);
    }

    void readsTrees()
    {
        const LogicNode n = parseLogicValue(u"not.or", u"(and(path.eq.\"a),b\",not.or(document_id.is.null)),data->x->>y.cs.{\"k\":[1,{\"z\":\")\"}]})");
        QVERIFY(n.negate);
        QCOMPARE(n.kind, LogicNode::Or);
        QCOMPARE(n.children.size(), 2);
        const LogicNode &a = n.children[0];
        QCOMPARE(a.kind, LogicNode::And);
        QCOMPARE(a.children[0].condition.value, QStringLiteral("a),b"));
        QVERIFY(a.children[1].negate);
        QCOMPARE(a.children[1].children[0].condition.isValue, IsValue::Null);
        const Condition &cs = n.children[1].condition;
        QCOMPARE(cs.op, Op::Cs);
        QCOMPARE(cs.value, QStringLiteral("{\"k\":[1,{\"z\":\")\"}]}"));
        QCOMPARE(cs.field.path.size(), 2);
        QVERIFY(cs.field.path[1].asText);
        QCOMPARE(cs.field.path[1].key, QStringLiteral("y"));
    }

    void readsFields_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("steps");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("lastIsIndex");
        QTest::newRow("column") << "created_at" << 0 << "created_at" << false;
        QTest::newRow("dash in key") << "data->first-name" << 1 << "first-name" << false;
        QTest::newRow("index") << "data->tags->0" << 2 << "0" << true;
        QTest::newRow("negative index") << "data->tags->-1" << 2 << "-1" << true;
        QTest::newRow("quoted digits are a key") << "data->\"0\"" << 1 << "0" << false;
        QTest::newRow("quoted key with arrow") << "data->>\"a->b\"" << 1 << "a->b" << false;
    }

    void readsFields()
    {
        QFETCH(QString, text);
        QFETCH(int, steps);
        QFETCH(QString, name);
        QFETCH(bool, lastIsIndex);
        const Field f = parseField(text);
        QCOMPARE(f.path.size(), steps);
        QCOMPARE(f.defaultName(), name);
        if (steps)
            QCOMPARE(f.path.last().isIndex, lastIsIndex);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown column") << "bogus" << "eq.1" << "42703";
        QTest::newRow("column of another table") << "users.id" << "eq.1" << "42703";
        QTest::newRow("trailing text after key") << "path;x" << "eq.1" << "PGRST100";
        QTest::newRow("operator quantifier") << "path" << "eq(any).{a,b}" << "PGRST100";
        QTest::newRow("fts") << "path" << "fts.word" << "PGRST100";
        QTest::newRow("trailing after list") << "path" << "in.(a)b" << "PGRST100";
        QTest::newRow("or without parens") << "or" << "path.eq.1" << "PGRST100";
        QTest::newRow("empty tree") << "and" << "()" << "PGRST100";
        QTest::newRow("json path too long") << "data" << QString() << "PGRST100";
        // Patterns cost the database time per row: long ones and many wildcards are refused.
        QTest::newRow("long like pattern") << "path" << "like." + QString(257, QLatin1Char('a')) << "PGRST100";
        QTest::newRow("long ilike in a tree") << "or" << "(path.ilike." + QString(300, QLatin1Char('a')) + ",path.eq.x)" << "PGRST100";
        QTest::newRow("many wildcards") << "path" << "like." + QString(QStringLiteral("*a")).repeated(17) << "PGRST100";
        QTest::newRow("long regex") << "path" << "match." + QString(257, QLatin1Char('a')) << "PGRST100";
        QTest::newRow("long value") << "path" << "eq." + QString(4097, QLatin1Char('v')) << "PGRST100";
        QTest::newRow("long list value") << "path" << "in.(a," + QString(4097, QLatin1Char('v')) + ")" << "PGRST100";
    }

    void refusals()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, code);
        if (value.isEmpty()) {
            for (int i = 0; i < 40; ++i)
                key += QStringLiteral("->k");
            value = QStringLiteral("eq.1");
        }
        try {
            parseTableQuery({{key, value}});
            QFAIL("accepted");
        } catch (const RestError &e) {
            QCOMPARE(e.code, code);
            QCOMPARE(e.status, 400);
        }
    }

    void arrayLiteralQuotesEverything()
    {
        QCOMPARE(arrayLiteral({QStringLiteral("a"), QStringLiteral("b\"c"), QStringLiteral("d\\e"), QStringLiteral("NULL"), QString()}),
                 QByteArray("{\"a\",\"b\\\"c\",\"d\\\\e\",\"NULL\",\"\"}"));
    }
};

QTEST_GUILESS_MAIN(RestQueryTest)
#include "test_rest_query.moc"
