// Reads of the document table through /rest/v1: every filter operator, and/or trees, order, ranges,
// counts, HEAD, single-object answers and the created_at round trip.

#include "core/api_context.h"
#include "rest_test_util.h"

#include <QtTest>

using namespace sefta::test;
using namespace sefta::test::rest;

class RestReadTest : public QObject {
    Q_OBJECT

    QString m_collection;

    // GET on the test collection with extra decoded query pairs, ordered by document id unless the
    // pairs order themselves.
    HttpReply get(QStringList pairs, const Headers &extra = Headers(), const QByteArray &method = "GET") const
    {
        pairs.prepend(QStringLiteral("eq.") + m_collection);
        pairs.prepend(QStringLiteral("collection_path"));
        if (!pairs.contains(QStringLiteral("order")))
            pairs << QStringLiteral("order") << QStringLiteral("document_id");
        return request(method, restUrl(QStringLiteral("sefta_documents"), pairs), serviceCaller().headers(extra));
    }

private slots:
    void initTestCase()
    {
        m_collection = QStringLiteral("rest_read_") + uniqueSuffix();
        const QList<QPair<QString, QByteArray>> docs = {
            {QStringLiteral("d1"), R"({"n":1,"s":"alpha","tags":["a","b"],"obj":{"k":"v"},"grade":5})"},
            {QStringLiteral("d2"), R"({"n":2,"s":"Beta","tags":["b"],"grade":"5"})"},
            {QStringLiteral("d3"), R"({"n":3,"s":"gamma, with comma","_deleted":true})"},
            {QStringLiteral("d4"), "{\"n\":null,\"s\":\"quote\\\"paren)(\",\"_deleted\":false}"},   // (moc misreads \" in raw strings)
            {QStringLiteral("d5"), "{\"s\":\"o'Reilly; DROP TABLE sefta_documents; --\"}"},
            {QStringLiteral("d6"), R"({"n":10,"s":"*star*","nested":{"deep":{"x":1}}})"},
            {QStringLiteral("d7"), "{\"x'); DROP TABLE sefta_documents; --\":\"1\",\"s\":\"$1\"}"},
        };
        // One request per document, so each gets its own creation time in document order.
        for (const auto &[id, data] : docs) {
            const QJsonObject row = docRow(m_collection, id, QJsonDocument::fromJson(data).object());
            QVERIFY2(row.value(QStringLiteral("data")).toObject().size() > 0, data.constData());
            const HttpReply r = request("POST", restUrl(QStringLiteral("sefta_documents")), serviceCaller().headers(), compact(row));
            QVERIFY2(r.status == 201, r.body.constData());
        }
    }

    void filters_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QStringList>("ids");
        auto row = [](const char *name, QStringList pairs, QString ids) {
            QTest::newRow(name) << pairs << (ids.isEmpty() ? QStringList() : ids.split(QLatin1Char(',')));
        };
        row("no filter", {}, "d1,d2,d3,d4,d5,d6,d7");
        row("eq column", {"document_id", "eq.d1"}, "d1");
        row("neq column", {"document_id", "neq.d1"}, "d2,d3,d4,d5,d6,d7");
        row("eq text path", {"data->>s", "eq.alpha"}, "d1");
        row("eq json number", {"data->grade", "eq.5"}, "d1");
        row("eq json string", {"data->grade", "eq.\"5\""}, "d2");
        row("eq text of json", {"data->>grade", "eq.5"}, "d1,d2");
        row("json null is a value", {"data->n", "eq.null"}, "d4");
        row("gt json", {"data->n", "gt.2"}, "d3,d6");
        row("gte json", {"data->n", "gte.3"}, "d3,d6");
        row("lt json", {"data->n", "lt.2"}, "d1,d4");
        row("lte json", {"data->n", "lte.2"}, "d1,d2,d4");
        row("like", {"data->>s", "like.*ta*"}, "d2,d5,d6");
        row("like case-sensitive", {"data->>s", "like.b*"}, "");
        row("ilike", {"data->>s", "ilike.b*"}, "d2");
        row("match", {"data->>s", "match.^g"}, "d3");
        row("imatch", {"data->>s", "imatch.^BETA$"}, "d2");
        row("in", {"document_id", "in.(d1,d3)"}, "d1,d3");
        row("in empty matches nothing", {"document_id", "in.()"}, "");
        row("in quoted comma", {"data->>s", "in.(\"gamma, with comma\",alpha)"}, "d1,d3");
        row("in quoted quote and parens", {"data->>s", "in.(\"quote\\\"paren)(\")"}, "d4");
        row("in json values", {"data->grade", "in.(5,\"\\\"x\\\"\")"}, "d1");
        row("in json string", {"data->grade", "in.(\"\\\"5\\\"\")"}, "d2");
        row("not in", {"document_id", "not.in.(d1,d2,d3,d4)"}, "d5,d6,d7");
        row("is null on json value", {"data->n", "is.null"}, "d5,d7");
        row("is null on text", {"data->>n", "is.null"}, "d4,d5,d7");
        row("is null column", {"updated_at", "is.null"}, "d1,d2,d3,d4,d5,d6,d7");
        row("is not_null", {"data->>_deleted", "is.not_null"}, "d3,d4");
        row("not is null", {"data->>_deleted", "not.is.null"}, "d3,d4");
        row("isdistinct", {"data->>_deleted", "isdistinct.true"}, "d1,d2,d4,d5,d6,d7");
        row("cs object", {"data", "cs.{\"grade\":5}"}, "d1");
        row("cs number is not text", {"data", "cs.{\"grade\":\"5\"}"}, "d2");
        row("cs list", {"data", "cs.{\"tags\":[\"b\"]}"}, "d1,d2");
        row("cs nested object", {"data", "cs.{\"obj\":{}}"}, "d1");
        row("cs null matches stored null only", {"data", "cs.{\"n\":null}"}, "d4");
        row("cs on path", {"data->tags", "cs.[\"a\"]"}, "d1");
        row("cd on path", {"data->tags", "cd.[\"a\",\"b\",\"c\"]"}, "d1,d2");
        row("not cs", {"data", "not.cs.{\"tags\":[\"b\"]}"}, "d3,d4,d5,d6,d7");
        row("nested keys", {"data->nested->deep->>x", "eq.1"}, "d6");
        row("array index json", {"data->tags->0", "eq.\"a\""}, "d1");
        row("array index text", {"data->tags->>0", "eq.b"}, "d2");
        row("quoted key", {"data->>\"s\"", "eq.alpha"}, "d1");
        row("two filters on one column", {"document_id", "gte.d2", "document_id", "lte.d3"}, "d2,d3");
        row("SQL in value is data", {"data->>s", "eq.o'Reilly; DROP TABLE sefta_documents; --"}, "d5");
        row("placeholder text in value", {"data->>s", "eq.$1"}, "d7");
        row("SQL in JSON key is data", {"data->>\"x'); DROP TABLE sefta_documents; --\"", "eq.1"}, "d7");
        row("top-level value keeps quotes", {"data->>s", "eq.\"alpha\""}, "");
        row("or", {"or", "(document_id.eq.d1,data->n.gt.5)"}, "d1,d6");
        row("or with spaces before fields", {"or", "( document_id.eq.d1, document_id.eq.d2)"}, "d1,d2");
        row("values keep their blanks", {"or", "(document_id.eq.d1 ,document_id.eq.d2)"}, "d2");
        row("and", {"and", "(data->>s.like.*a*,data->n.lt.3)"}, "d1,d2,d4");
        row("not.or", {"not.or", "(document_id.eq.d1,document_id.eq.d2)"}, "d3,d4,d5,d6,d7");
        row("not.and", {"not.and", "(data->n.gte.1,data->n.lte.3)"}, "d4,d6");
        row("nested trees",
            {"or", "(and(document_id.eq.d1,data->n.eq.1),and(document_id.eq.d2,not.or(data->n.eq.1,data->n.eq.5)))"}, "d1,d2");
        row("not-deleted group", {"or", "(and(or(data->>_deleted.is.null,data->>_deleted.neq.true)))"}, "d1,d2,d4,d5,d6,d7");
        row("not-deleted and caller group",
            {"or", "(and(or(data->>_deleted.is.null,data->>_deleted.neq.true),or(data->n.is.null,data->n.eq.2)))"}, "d2,d5,d7");
        row("tree quoted values",
            {"or", "(data->>s.eq.\"gamma, with comma\",data->>s.eq.\"quote\\\"paren)(\")"}, "d3,d4");
        row("tree in list", {"or", "(document_id.in.(d1,d2),document_id.eq.d6)"}, "d1,d2,d6");
        row("tree containment", {"or", "(data.cs.{\"grade\":5},data.cs.{\"tags\":[\"b\"],\"grade\":\"5\"})"}, "d1,d2");
        row("tree not filter", {"or", "(data->n.not.is.null)"}, "d1,d2,d3,d4,d6");
        row("tree SQL text", {"or", "(data->>s.eq.\"o'Reilly; DROP TABLE sefta_documents; --\")"}, "d5");
        row("tree empty value", {"or", "(data->>s.eq.,document_id.eq.d1)"}, "d1");
        row("tree on top-level column", {"or", "(document_id.eq.d3,path.like.*/d4)"}, "d3,d4");
        row("ignores apikey", {"apikey", "whatever", "document_id", "eq.d1"}, "d1");
    }

    void filters()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QStringList, ids);
        const HttpReply r = get(pairs);
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(idsOf(r), ids);
    }

    void order_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("ids");
        // jsonb orders null below numbers; a missing key is SQL NULL, last when ascending by default.
        QTest::newRow("json asc") << "data->n.asc,document_id" << "d4,d1,d2,d3,d6,d5,d7";
        QTest::newRow("json asc nullsfirst") << "data->n.asc.nullsfirst,document_id" << "d5,d7,d4,d1,d2,d3,d6";
        QTest::newRow("json desc") << "data->n.desc,document_id" << "d5,d7,d6,d3,d2,d1,d4";
        QTest::newRow("json desc nullslast") << "data->n.desc.nullslast,document_id" << "d6,d3,d2,d1,d4,d5,d7";
        QTest::newRow("text path nullsfirst") << "data->>n.asc.nullsfirst,document_id.asc" << "d4,d5,d7,d1,d6,d2,d3";
        QTest::newRow("column desc") << "document_id.desc" << "d7,d6,d5,d4,d3,d2,d1";
        QTest::newRow("nullsfirst without direction") << "data->n.nullsfirst,document_id" << "d5,d7,d4,d1,d2,d3,d6";
        QTest::newRow("created_at then id") << "created_at,document_id.asc.nullslast,path.asc.nullslast" << "d1,d2,d3,d4,d5,d6,d7";
    }

    void order()
    {
        QFETCH(QString, order);
        QFETCH(QString, ids);
        const HttpReply r = get({QStringLiteral("order"), order});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(idsOf(r).join(QLatin1Char(',')), ids);
    }

    void ranges_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("count");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::addColumn<QString>("ids");
        QTest::newRow("limit") << QStringList{"limit", "2"} << QByteArray() << false << 200 << QByteArray("0-1/*") << "d1,d2";
        QTest::newRow("limit offset") << QStringList{"limit", "2", "offset", "2"} << QByteArray() << false << 200 << QByteArray("2-3/*") << "d3,d4";
        QTest::newRow("limit counted") << QStringList{"limit", "2"} << QByteArray() << true << 206 << QByteArray("0-1/7") << "d1,d2";
        QTest::newRow("all counted") << QStringList{} << QByteArray() << true << 200 << QByteArray("0-6/7") << "d1,d2,d3,d4,d5,d6,d7";
        QTest::newRow("range header") << QStringList{} << QByteArray("0-2") << false << 200 << QByteArray("0-2/*") << "d1,d2,d3";
        QTest::newRow("range header counted") << QStringList{} << QByteArray("0-2") << true << 206 << QByteArray("0-2/7") << "d1,d2,d3";
        QTest::newRow("open range") << QStringList{} << QByteArray("5-") << true << 206 << QByteArray("5-6/7") << "d6,d7";
        QTest::newRow("range and limit intersect") << QStringList{"offset", "2", "limit", "3"} << QByteArray("0-24") << false << 200
                                                   << QByteArray("2-4/*") << "d3,d4,d5";
        QTest::newRow("offset past end") << QStringList{"offset", "10"} << QByteArray() << false << 200 << QByteArray("*/*") << "";
        QTest::newRow("offset at end counted") << QStringList{"offset", "7"} << QByteArray() << true << 206 << QByteArray("*/7") << "";
        QTest::newRow("limit zero") << QStringList{"limit", "0"} << QByteArray() << false << 200 << QByteArray("*/*") << "";
        QTest::newRow("empty counted") << QStringList{"document_id", "eq.none"} << QByteArray() << true << 200 << QByteArray("*/0") << "";
        QTest::newRow("empty uncounted") << QStringList{"document_id", "eq.none"} << QByteArray() << false << 200 << QByteArray("*/*") << "";
        QTest::newRow("planned counts exactly") << QStringList{"limit", "1"} << QByteArray() << true << 206 << QByteArray("0-0/7") << "d1";
    }

    void ranges()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, range);
        QFETCH(bool, count);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        QFETCH(QString, ids);
        Headers h;
        if (!range.isEmpty())
            h << qMakePair(QByteArray("Range"), range) << qMakePair(QByteArray("Range-Unit"), QByteArray("items"));
        if (count)
            h << qMakePair(QByteArray("Prefer"), QByteArray(QTest::currentDataTag() == QByteArray("planned counts exactly") ? "count=planned" : "count=exact"));
        const HttpReply r = get(pairs, h);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(r.header("Content-Range"), contentRange);
        QCOMPARE(idsOf(r).join(QLatin1Char(',')), ids);
    }

    void unsatisfiableRanges_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("count");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("reversed range header") << QStringList{} << QByteArray("3-1") << false << QByteArray();
        QTest::newRow("offset beyond count") << QStringList{"offset", "10"} << QByteArray() << true << QByteArray("*/7");
        QTest::newRow("range outside limit") << QStringList{"offset", "5", "limit", "1"} << QByteArray("0-2") << false << QByteArray();
    }

    void unsatisfiableRanges()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, range);
        QFETCH(bool, count);
        QFETCH(QByteArray, contentRange);
        Headers h;
        if (!range.isEmpty())
            h << qMakePair(QByteArray("Range"), range);
        if (count)
            h << qMakePair(QByteArray("Prefer"), QByteArray("count=exact"));
        const HttpReply r = get(pairs, h);
        QCOMPARE(r.status, 416);
        QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST103"));
        QCOMPARE(r.object().value(QStringLiteral("message")).toString(), QStringLiteral("Requested range not satisfiable"));
        if (!contentRange.isEmpty())
            QCOMPARE(r.header("Content-Range"), contentRange);
    }

    void headCountsWithoutBody_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentRange");
        QTest::newRow("all") << QStringList{} << 200 << QByteArray("0-6/7");
        QTest::newRow("limited") << QStringList{"limit", "1"} << 206 << QByteArray("0-0/7");
        QTest::newRow("containment and group")
            << QStringList{"or", "(and(or(data->>_deleted.is.null,data->>_deleted.neq.true)))", "data", "cs.{\"tags\":[\"b\"]}"} << 200
            << QByteArray("0-1/2");
        QTest::newRow("none") << QStringList{"document_id", "eq.none"} << 200 << QByteArray("*/0");
    }

    void headCountsWithoutBody()
    {
        QFETCH(QStringList, pairs);
        QFETCH(int, status);
        QFETCH(QByteArray, contentRange);
        const HttpReply r = get(pairs, {{"Prefer", "count=exact"}}, "HEAD");
        QCOMPARE(r.status, status);
        QCOMPARE(r.header("Content-Range"), contentRange);
        QVERIFY(r.body.isEmpty());
    }

    void selectShapes_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("columns") << "document_id,data" << QByteArray(R"({"document_id":"d1","data":{"n":1,"s":"alpha","obj":{"k":"v"},"tags":["a","b"],"grade":5}})");
        QTest::newRow("json path names") << "data->obj->>k,data->tags" << QByteArray(R"({"k":"v","tags":["a","b"]})");
        QTest::newRow("aliases") << "id:document_id,first:data->tags->0,t:data->>s" << QByteArray(R"({"id":"d1","first":"a","t":"alpha"})");
        QTest::newRow("cast") << "n:data->>n::int" << QByteArray(R"({"n":1})");
        QTest::newRow("hostile alias") << "\"a'); DROP TABLE x; --\":document_id" << QByteArray("{\"a'); DROP TABLE x; --\":\"d1\"}");
        QTest::newRow("missing key is null") << "data->>nothing" << QByteArray(R"({"nothing":null})");
    }

    void selectShapes()
    {
        QFETCH(QString, select);
        QFETCH(QByteArray, expected);
        const HttpReply r = get({QStringLiteral("select"), select, QStringLiteral("document_id"), QStringLiteral("eq.d1")});
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.array().size(), 1);
        QCOMPARE(r.array().first().toObject(), QJsonDocument::fromJson(expected).object());
    }

    void allColumnsAndTimestamps()
    {
        const HttpReply r = get({QStringLiteral("select"), QStringLiteral("*"), QStringLiteral("document_id"), QStringLiteral("eq.d1")});
        QCOMPARE(r.status, 200);
        const QJsonObject row = r.array().first().toObject();
        QCOMPARE(row.keys(), (QStringList{"collection_path", "created_at", "data", "document_id", "path", "updated_at"}));
        QCOMPARE(row.value(QStringLiteral("path")).toString(), m_collection + QStringLiteral("/d1"));
        QVERIFY(row.value(QStringLiteral("updated_at")).isNull());
        // UTC with the microseconds PostgreSQL keeps.
        static const QRegularExpression iso(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,6})?\\+00:00$"));
        QVERIFY2(iso.match(row.value(QStringLiteral("created_at")).toString()).hasMatch(), qPrintable(row.value(QStringLiteral("created_at")).toString()));
    }

    void createdAtRoundTrip()
    {
        // created_at texts read back are passed into filters as they are: they must select exactly.
        const HttpReply all = get({QStringLiteral("select"), QStringLiteral("document_id,created_at")});
        QCOMPARE(all.status, 200);
        const QJsonArray rows = all.array();
        QCOMPARE(rows.size(), 7);
        const QString third = rows.at(2).toObject().value(QStringLiteral("created_at")).toString();
        QCOMPARE(idsOf(get({QStringLiteral("created_at"), QStringLiteral("eq.") + third})), QStringList{"d3"});
        QCOMPARE(idsOf(get({QStringLiteral("created_at"), QStringLiteral("lt.") + third})), (QStringList{"d1", "d2"}));
        QCOMPARE(idsOf(get({QStringLiteral("created_at"), QStringLiteral("gte.") + third})).size(), 5);
        QCOMPARE(idsOf(get({QStringLiteral("or"), QStringLiteral("(created_at.lt.%1,and(created_at.eq.%1,document_id.lt.d4))").arg(third)})),
                 (QStringList{"d1", "d2", "d3"}));
        // The same with the hosted service's Z form and a quoted value.
        QString z = third;
        z.replace(QStringLiteral("+00:00"), QStringLiteral("Z"));
        QCOMPARE(idsOf(get({QStringLiteral("or"), QStringLiteral("(created_at.eq.\"%1\")").arg(z)})), QStringList{"d3"});
    }

    void singleObject()
    {
        const Headers accept = {{"Accept", "application/vnd.pgrst.object+json"}};
        HttpReply r = get({QStringLiteral("document_id"), QStringLiteral("eq.d2"), QStringLiteral("select"), QStringLiteral("document_id")}, accept);
        QCOMPARE(r.status, 200);
        QVERIFY(r.header("Content-Type").startsWith("application/vnd.pgrst.object+json"));
        QCOMPARE(r.object(), (QJsonObject{{"document_id", "d2"}}));
        for (const QString &filter : {QStringLiteral("eq.none"), QStringLiteral("in.(d1,d2)")}) {
            r = get({QStringLiteral("document_id"), filter}, accept);
            QCOMPARE(r.status, 406);
            QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST116"));
            QCOMPARE(r.object().value(QStringLiteral("details")).toString(),
                     QStringLiteral("The result contains %1 rows").arg(filter == QStringLiteral("eq.none") ? 0 : 2));
        }
    }

    void errors_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QByteArray>("accept");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown operator") << "sefta_documents" << QStringList{"document_id", "eqq.1"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("no operator") << "sefta_documents" << QStringList{"document_id", "d1"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("bad is value") << "sefta_documents" << QStringList{"document_id", "is.maybe"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("unclosed list") << "sefta_documents" << QStringList{"document_id", "in.(a,b"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("unclosed tree") << "sefta_documents" << QStringList{"or", "(document_id.eq.a"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("tree garbage") << "sefta_documents" << QStringList{"or", "(document_id.eq.a))"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("bad order") << "sefta_documents" << QStringList{"order", "document_id.sideways"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("bad limit") << "sefta_documents" << QStringList{"limit", "ten"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("negative offset") << "sefta_documents" << QStringList{"offset", "-1"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("unknown column") << "sefta_documents" << QStringList{"nope", "eq.1"} << QByteArray() << 400 << "42703";
        QTest::newRow("unknown select column") << "sefta_documents" << QStringList{"select", "nope"} << QByteArray() << 400 << "42703";
        QTest::newRow("embedding") << "sefta_documents" << QStringList{"select", "path,users(*)"} << QByteArray() << 400 << "PGRST200";
        QTest::newRow("unsupported cast") << "sefta_documents" << QStringList{"select", "path::regclass"} << QByteArray() << 400 << "PGRST100";
        QTest::newRow("bad timestamp") << "sefta_documents" << QStringList{"created_at", "lt.yesterday-ish"} << QByteArray() << 400 << "22007";
        QTest::newRow("bad json literal") << "sefta_documents" << QStringList{"data->n", "eq.not json"} << QByteArray() << 400 << "22P02";
        QTest::newRow("is true on json") << "sefta_documents" << QStringList{"data->n", "is.true"} << QByteArray() << 400 << "42804";
        QTest::newRow("NUL in value") << "sefta_documents" << QStringList{"document_id", QStringLiteral("eq.a") + QChar(0) + "b"} << QByteArray()
                                      << 400 << "22021";
        QTest::newRow("unknown table") << "sefta_documentz" << QStringList{} << QByteArray() << 404 << "PGRST205";
        QTest::newRow("catalog table") << "pg_authid" << QStringList{} << QByteArray() << 404 << "PGRST205";
        QTest::newRow("deeper path") << "sefta_documents/x" << QStringList{} << QByteArray() << 404 << "PGRST125";
        QTest::newRow("csv") << "sefta_documents" << QStringList{} << QByteArray("text/csv") << 406 << "PGRST107";
    }

    void errors()
    {
        QFETCH(QString, table);
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, accept);
        QFETCH(int, status);
        QFETCH(QString, code);
        Headers h;
        if (!accept.isEmpty())
            h << qMakePair(QByteArray("Accept"), accept);
        const HttpReply r = request("GET", restUrl(table, pairs), serviceCaller().headers(h));
        QVERIFY2(r.status == status, r.body.constData());
        const QJsonObject o = r.object();
        QCOMPARE(o.value(QStringLiteral("code")).toString(), code);
        QVERIFY(!o.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(o.contains(QStringLiteral("details")));
        QVERIFY(o.contains(QStringLiteral("hint")));
    }

    // The server's row cap: a read whose answer would pass it is refused with an error of PostgREST's
    // shape; reads within it (by limit, offset, range or filters) answer as usual, and HEAD counts.
    void rowCap_data()
    {
        QTest::addColumn<QStringList>("pairs");
        QTest::addColumn<QByteArray>("range");    // Range header, "" for none
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("rows");            // rows of a 2xx answer
        const int cap = int(sefta::ApiContext::kDefaultMaxRows);
        QTest::newRow("everything: one more than the cap") << QStringList() << QByteArray() << QByteArray("GET") << 400 << 0;
        QTest::newRow("limit at the cap") << QStringList{"limit", QString::number(cap)} << QByteArray() << QByteArray("GET") << 200 << cap;
        QTest::newRow("limit past the cap, fewer rows") << QStringList{"limit", QString::number(cap * 2), "document_id", "neq.00001"}
                                                         << QByteArray() << QByteArray("GET") << 200 << cap;
        QTest::newRow("offset leaves the cap") << QStringList{"offset", "1"} << QByteArray() << QByteArray("GET") << 200 << cap;
        QTest::newRow("range of cap + 1") << QStringList() << QByteArray("0-") + QByteArray::number(cap) << QByteArray("GET") << 400 << 0;
        QTest::newRow("range of the cap") << QStringList() << QByteArray("1-") + QByteArray::number(cap) << QByteArray("GET") << 200 << cap;
        QTest::newRow("HEAD counts past the cap") << QStringList() << QByteArray() << QByteArray("HEAD") << 200 << 0;
    }
    void rowCap()
    {
        QFETCH(QStringList, pairs);
        QFETCH(QByteArray, range);
        QFETCH(QByteArray, method);
        QFETCH(int, status);
        QFETCH(int, rows);
        const qint64 cap = sefta::ApiContext::kDefaultMaxRows;
        static const QString coll = QStringLiteral("rest_cap_") + uniqueSuffix();
        static bool seeded = false;
        if (!seeded) {
            Backend::shared().superuser()->exec(
                "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                "SELECT $1 || '/' || lpad(i::text, 5, '0'), $1, lpad(i::text, 5, '0'), jsonb_build_object('i', i) "
                "FROM generate_series(1, $2::int) i",
                {coll.toUtf8(), QByteArray::number(cap + 1)});
            seeded = true;
        }
        pairs.prepend(QStringLiteral("eq.") + coll);
        pairs.prepend(QStringLiteral("collection_path"));
        pairs << QStringLiteral("select") << QStringLiteral("document_id") << QStringLiteral("order") << QStringLiteral("document_id");
        Headers extra;
        if (!range.isEmpty())
            extra << qMakePair(QByteArray("Range"), range);
        if (method == "HEAD")
            extra << qMakePair(QByteArray("Prefer"), QByteArray("count=exact"));
        const HttpReply r = request(method, restUrl(QStringLiteral("sefta_documents"), pairs), serviceCaller().headers(extra));
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status == 400) {
            const QJsonObject e = r.object();
            QCOMPARE(e.value(QStringLiteral("code")).toString(), QStringLiteral("SEFTA_MAX_ROWS"));
            QVERIFY(e.value(QStringLiteral("message")).toString().contains(QString::number(cap)));
            QVERIFY(e.contains(QStringLiteral("details")));
            QVERIFY(!e.value(QStringLiteral("hint")).toString().isEmpty());
        } else if (method == "HEAD") {
            QVERIFY(r.body.isEmpty());
            QVERIFY2(r.header("Content-Range").endsWith("/" + QByteArray::number(cap + 1)), r.header("Content-Range").constData());
        } else {
            QCOMPARE(r.array().size(), rows);
        }
    }

    void otherSchemaRefused()
    {
        const HttpReply r = request("GET", restUrl(QStringLiteral("sefta_documents")), serviceCaller().headers({{"Accept-Profile", "auth"}}));
        QCOMPARE(r.status, 406);
        QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST106"));
    }

    void limitsOnAbsurdRequests_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        auto nested = [](int depth) {
            QString v = QStringLiteral("document_id.eq.d1");
            for (int i = 1; i < depth; ++i)
                v = QStringLiteral("and(") + v + QLatin1Char(')');
            return QLatin1Char('(') + v + QLatin1Char(')');
        };
        auto many = [](int n) {
            QStringList terms;
            for (int i = 0; i < n; ++i)
                terms << QStringLiteral("path.eq.%1").arg(i % 10);
            return QLatin1Char('(') + terms.join(QLatin1Char(',')) + QLatin1Char(')');
        };
        QTest::newRow("depth 32 allowed") << "or" << nested(32) << 200;
        QTest::newRow("depth 33 refused") << "or" << nested(33) << 400;
        QTest::newRow("deep nesting refused") << "or" << nested(2000) << 400;
        QTest::newRow("1000 terms allowed") << "or" << many(1000) << 200;
        QTest::newRow("4001 terms refused") << "or" << many(4001) << 400;
    }

    void limitsOnAbsurdRequests()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(int, status);
        const HttpReply r = get({key, value});
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status == 400)
            QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST100"));
    }

    void tableSurvivesHostileRequests()
    {
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM public.sefta_documents WHERE collection_path = $1", {m_collection.toUtf8()}).text(0, 0),
                 QStringLiteral("7"));
    }

    void anonHasNoAccess()
    {
        const HttpReply r = request("GET", restUrl(QStringLiteral("sefta_documents"), {QStringLiteral("select"), QStringLiteral("path")}),
                                    anonCaller().headers());
        QCOMPARE(r.status, 401);
        QCOMPARE(r.object().value(QStringLiteral("code")).toString(), QStringLiteral("42501"));
    }

    void rowRulesApplyToRequests()
    {
        // A system administrator passes the document rules; a signed-in user with no role sees nothing of a
        // collection without rules. Both run as the authenticated role.
        const DbUser admin = makeDbUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}});
        const DbUser plain = makeDbUser({{QStringLiteral("role"), QStringLiteral("")}});
        const QStringList pairs = {QStringLiteral("collection_path"), QStringLiteral("eq.") + m_collection, QStringLiteral("select"),
                                   QStringLiteral("document_id")};
        HttpReply r = request("GET", restUrl(QStringLiteral("sefta_documents"), pairs), admin.caller().headers({{"Prefer", "count=exact"}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Range"), QByteArray("0-6/7"));
        r = request("GET", restUrl(QStringLiteral("sefta_documents"), pairs), plain.caller().headers({{"Prefer", "count=exact"}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(r.header("Content-Range"), QByteArray("*/0"));
        QCOMPARE(r.array().size(), 0);
    }

    void rolesHoldBeyondTheStatementCache()
    {
        // A session keeps at most 256 prepared statements and then drops them all, the statement that puts the
        // caller's role and claims in place included. Well over that many different statements, by two callers
        // in turn: every answer is still the one of its own caller. (The pool hands out the connection returned
        // last, so one after the other these requests mostly meet the same session.)
        const DbUser admin = makeDbUser({{QStringLiteral("role"), QStringLiteral("superAdmin")}});
        const DbUser plain = makeDbUser({{QStringLiteral("role"), QStringLiteral("")}});
        QStringList pairs = {QStringLiteral("collection_path"), QStringLiteral("eq.") + m_collection, QStringLiteral("select"),
                             QStringLiteral("document_id")};
        for (int n = 1; n <= 300; ++n) {
            pairs << QStringLiteral("document_id") << QStringLiteral("neq.none");   // one more condition: another statement
            for (const DbUser *who : {&admin, &plain}) {
                const HttpReply r = request("GET", restUrl(QStringLiteral("sefta_documents"), pairs), who->caller().headers());
                QVERIFY2(r.status == 200, qPrintable(QStringLiteral("%1 conditions: %2 %3").arg(n).arg(r.status).arg(QString::fromUtf8(r.body))));
                QCOMPARE(r.array().size(), who == &admin ? 7 : 0);
            }
        }
    }
};

QTEST_GUILESS_MAIN(RestReadTest)
#include "test_rest_read.moc"
