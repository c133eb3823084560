// Procedure calls through /rest/v1/rpc/<name>: named arguments, result shapes, the caller's role and
// grants, errors, and the names that may not be called.

#include "rest_test_util.h"
#include "rpc_fixtures.h"

#include "core/api_context.h"
#include "core/jwt.h"
#include "http/http_server.h"
#include "pg/pg_pool.h"
#include "rest/rest_api.h"

#include <QElapsedTimer>
#include <QFile>
#include <QtTest>

using namespace sefta::test;
using namespace sefta::test::rest;

// Drives the procedure endpoint over real HTTP and checks status, body and error code, reading the
// database directly where a call should or should not have written. Qt Test runs the private
// slots: initTestCase first, to load the SQL fixtures the calls depend on, then the tests, with a
// slot whose name ends in _data filling the table its namesake is run over row by row. Requests
// mostly go through call() to the shared backend, while the tests for lookup limits and statement
// timeouts start a server of their own over the same database, so that they can use small limits.
// Rows written to the shared database carry a unique path, which keeps the counts of one test
// apart from those of another.
class RestRpcTest : public QObject {
    Q_OBJECT

    static HttpReply call(const QString &name, const QByteArray &body, const Caller &caller = anonCaller(), const Headers &extra = Headers())
    {
        // The name goes into the URL as given, so a caller whose name holds reserved characters
        // must percent-encode it first, as wrongCalls does.
        return request("POST", restUrl(QStringLiteral("rpc/") + name), caller.headers(extra), body);
    }
    // A reply without a string under "code" gives an empty string, so a comparison with an
    // expected code fails plainly.
    static QString code(const HttpReply &r) { return r.object().value(QStringLiteral("code")).toString(); }

private slots:
    void initTestCase()
    {
        // The fixtures create functions and grants, so they are run as superuser and not through
        // the API's roles.
        auto db = Backend::shared().superuser();
        db->execScript(kRpcFixtures);
    }

    void echoBindsEachType_data()
    {
        // The column types must be the very types the test names in QFETCH, or the fetch fails at
        // run time.
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all") << QByteArray(R"({"p_text":"x","p_int":5,"p_json":{"a":[1,"b"],"n":null}})")
                             << QByteArray(R"({"text":"x","int":5,"json":{"a":[1,"b"],"n":null},"role":"anon","uid":null})");
        // p_json may be absent because the function has a default for it, which comes back as
        // null. p_int has none, as the "missing parameter" row of wrongCalls shows.
        QTest::newRow("default left out") << QByteArray(R"({"p_text":"x","p_int":5})")
                                          << QByteArray(R"({"text":"x","int":5,"json":null,"role":"anon","uid":null})");
        QTest::newRow("nulls") << QByteArray(R"({"p_text":null,"p_int":null,"p_json":null})")
                               << QByteArray(R"({"text":null,"int":null,"json":null,"role":"anon","uid":null})");
        // A JSON string is accepted for an integer parameter when its text is a number: "7" comes
        // back as the number 7.
        QTest::newRow("number as text") << QByteArray(R"({"p_text":"y","p_int":"7"})")
                                        << QByteArray(R"({"text":"y","int":7,"json":null,"role":"anon","uid":null})");
        // Digits given to a text parameter stay text, and a bare JSON string given to the JSON
        // parameter stays a JSON string.
        QTest::newRow("json string and number") << QByteArray(R"({"p_text":"1","p_int":1,"p_json":"s"})")
                                                << QByteArray(R"({"text":"1","int":1,"json":"s","role":"anon","uid":null})");
        // The quote and closing bracket would end the literal and start a new statement if the
        // value were pasted into the SQL. Bound as data, it comes back character for character.
        QTest::newRow("SQL text is data") << QByteArray("{\"p_text\":\"x'); DROP TABLE sefta_documents; --\",\"p_int\":0}")
                                          << QByteArray("{\"text\":\"x'); DROP TABLE sefta_documents; --\",\"int\":0,\"json\":null,\"role\":\"anon\",\"uid\":null}");
    }

    void echoBindsEachType()
    {
        QFETCH(QByteArray, args);
        QFETCH(QByteArray, expected);
        const HttpReply r = call(QStringLiteral("sefta_test_echo_v1"), args);
        QVERIFY2(r.status == 200, r.body.constData());
        // Parsed objects are compared, so key order and white space in the reply do not matter.
        QCOMPARE(r.object(), QJsonDocument::fromJson(expected).object());
    }

    void callerIdentityReachesTheFunction()
    {
        const DbUser user = makeDbUser({});
        const HttpReply r = call(QStringLiteral("sefta_test_echo_v1"), R"({"p_text":"a","p_int":1})", user.caller());
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object().value(QStringLiteral("role")).toString(), QStringLiteral("authenticated"));
        // The uid seen inside the SQL function must be that of the token's user; for an anonymous
        // caller the same field is null, as in the echo rows.
        QCOMPARE(r.object().value(QStringLiteral("uid")).toString(), user.uid);
    }

    void resultShapes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected");
        // A function returning a table answers with an array of objects keyed by column name, in
        // row order.
        QTest::newRow("table rows") << "sefta_test_rows_v1" << QByteArray(R"({"p_count":2})") << 200
                                    << QByteArray(R"([{"n":1,"label":"row 1"},{"n":2,"label":"row 2"}])");
        // No rows give an empty array, not null and not 204, so clients can always iterate over
        // the answer.
        QTest::newRow("no rows") << "sefta_test_rows_v1" << QByteArray(R"({"p_count":0})") << 200 << QByteArray("[]");
        // A set of plain values becomes an array without column names. The comma and the quote
        // inside the values show that they are not split or left unescaped.
        QTest::newRow("setof scalar") << "sefta_test_texts_v1" << QByteArray("{}") << 200 << QByteArray("[\"a\",\"b,c\",\"d\\\"e\"]");
        // The empty body stands for a call without arguments and is accepted just like "{}".
        QTest::newRow("scalar") << "sefta_test_scalar_v1" << QByteArray() << 200 << QByteArray("42");
        QTest::newRow("null scalar") << "sefta_test_null_v1" << QByteArray("{}") << 200 << QByteArray("null");
        // The JSON array is bound to one array parameter; three ids give 3.
        QTest::newRow("array parameter") << "sefta_test_array_v1" << QByteArray(R"({"p_ids":["a","b","c"]})") << 200 << QByteArray("3");
    }

    void resultShapes()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, args);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);
        const HttpReply r = call(name, args);
        QVERIFY2(r.status == status, r.body.constData());
        // QJsonDocument holds only an array or object at the top, so both sides are wrapped: the
        // scalar 42 is compared as [42] and null as [null].
        QCOMPARE(QJsonDocument::fromJson("[" + r.body + "]"), QJsonDocument::fromJson("[" + expected + "]"));
    }

    // Procedure answers are capped like table reads: a set of rows or a JSON list one past the cap is
    // refused in the table reads' error shape, and what the call wrote is undone with it.
    void answersCapped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("writes");
        QTest::addColumn<int>("status");
        // Taken from the constant, so the rows keep testing the exact boundary when the cap
        // changes.
        const qint64 cap = sefta::ApiContext::kDefaultMaxRows;
        // Each kind of function is called with exactly the cap, which must pass, and with one
        // more, which must fail. An off-by-one in either direction breaks one row of the pair.
        QTest::newRow("rows at the cap") << "sefta_test_rows_v1" << cap << false << 200;
        QTest::newRow("rows past the cap") << "sefta_test_rows_v1" << cap + 1 << false << 400;
        QTest::newRow("JSON list at the cap") << "sefta_test_list_v1" << cap << false << 200;
        QTest::newRow("JSON list past the cap") << "sefta_test_list_v1" << cap + 1 << false << 400;
        QTest::newRow("writing call at the cap") << "sefta_test_write_rows_v1" << cap << true << 200;
        QTest::newRow("writing call past the cap") << "sefta_test_write_rows_v1" << cap + 1 << true << 400;
    }

    void answersCapped()
    {
        QFETCH(QString, name);
        QFETCH(qint64, count);
        QFETCH(bool, writes);
        QFETCH(int, status);
        // The unique part makes the count at the end see only the marker of this very call.
        const QString path = QStringLiteral("rest_rpc_cap_") + uniqueSuffix() + QStringLiteral("/marker");
        // p_path is added just for the writing function, because a parameter name the function
        // does not have would end in 404 and never reach the cap.
        QJsonObject args{{"p_count", count}};
        if (writes)
            args.insert(QStringLiteral("p_path"), path);
        const HttpReply r = call(name, compact(args));
        // An answer at the cap can be long, so only its first 300 bytes go into the failure text.
        QVERIFY2(r.status == status, r.body.left(300).constData());
        if (status == 400) {
            QCOMPARE(code(r), QStringLiteral("SEFTA_MAX_ROWS"));
            // The message must name the cap, so that a client can tell how far to narrow its call.
            QVERIFY(r.object().value(QStringLiteral("message")).toString().contains(QString::number(sefta::ApiContext::kDefaultMaxRows)));
        } else {
            QCOMPARE(r.array().size(), qsizetype(count));
        }
        if (writes) {
            auto db = Backend::shared().superuser();
            // Read over a separate superuser connection, which sees only committed rows: 1 after
            // an accepted call, 0 when the refusal has rolled the write back.
            QCOMPARE(db->exec("SELECT count(*) FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}).text(0, 0),
                     status == 200 ? QStringLiteral("1") : QStringLiteral("0"));
        }
    }

    void voidAnswersNoContent()
    {
        const QString path = QStringLiteral("rest_rpc_") + uniqueSuffix() + QStringLiteral("/marker");
        const HttpReply r = call(QStringLiteral("sefta_test_void_v1"), compact(QJsonObject{{"p_path", path}}));
        QCOMPARE(r.status, 204);
        QVERIFY(r.body.isEmpty());
        // An empty 204 says nothing about whether the function ran, so its inserted row is looked
        // up.
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}).text(0, 0), QStringLiteral("1"));
    }

    void getCallsAreReadOnly()
    {
        // Names and values alternate in the list. The value holds & and =, so it comes back whole
        // only if it is encoded in the URL; otherwise it would split into p_text=q and a=1.
        HttpReply r = request("GET", restUrl(QStringLiteral("rpc/sefta_test_echo_v1"), {QStringLiteral("p_text"), QStringLiteral("q&a=1"),
                                                                                       QStringLiteral("p_int"), QStringLiteral("3")}),
                              anonCaller().headers());
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.object().value(QStringLiteral("text")).toString(), QStringLiteral("q&a=1"));
        QCOMPARE(r.object().value(QStringLiteral("int")).toInt(), 3);
        const QString path = QStringLiteral("rest_rpc_") + uniqueSuffix() + QStringLiteral("/get");
        // The same function writes its row when called by POST in voidAnswersNoContent, so the
        // method alone makes the difference here.
        r = request("GET", restUrl(QStringLiteral("rpc/sefta_test_void_v1"), {QStringLiteral("p_path"), path}), anonCaller().headers());
        QCOMPARE(r.status, 405);
        // 25006 is PostgreSQL's code for a write in a read-only transaction: the database stops
        // the insert, and the API turns the error into 405.
        QCOMPARE(code(r), QStringLiteral("25006"));
        auto db = Backend::shared().superuser();
        QCOMPARE(db->exec("SELECT count(*) FROM public.sefta_documents WHERE path = $1", {path.toUtf8()}).text(0, 0), QStringLiteral("0"));
    }

    void grantsDecide_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<int>("status");
        // The same refused grant gives 401 to an anonymous caller, who could still sign in, and
        // 403 to one already identified. Both carry 42501, PostgreSQL's code for insufficient
        // privilege.
        QTest::newRow("anon") << "anon" << 401;
        QTest::newRow("authenticated") << "authenticated" << 403;
        QTest::newRow("service") << "service" << 200;
    }

    void grantsDecide()
    {
        QFETCH(QString, who);
        QFETCH(int, status);
        // Any name other than "anon" and "service" falls through to a new database user, so one is
        // made only for the authenticated row.
        const Caller caller = who == QLatin1String("anon") ? anonCaller()
            : who == QLatin1String("service")             ? serviceCaller()
                                                          : makeDbUser({}).caller();
        const HttpReply r = call(QStringLiteral("sefta_test_private_v1"), "{}", caller);
        QVERIFY2(r.status == status, r.body.constData());
        if (status == 200)
            QCOMPARE(r.body, QByteArray("\"secret\""));
        else
            QCOMPARE(code(r), QStringLiteral("42501"));
    }

    void raisedErrorsPassThrough()
    {
        const HttpReply r = call(QStringLiteral("sefta_test_raise_v1"), "{}");
        QCOMPARE(r.status, 400);
        // The whole object is compared, so a lost detail or hint fails the test, and so does an
        // extra field. P0001 is the code PL/pgSQL gives to a raised exception that names none.
        QCOMPARE(r.object(), (QJsonObject{{"code", "P0001"}, {"message", "boom"}, {"details", "the detail"}, {"hint", "the hint"}}));
    }

    void wrongCalls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown parameter") << "sefta_test_echo_v1" << QByteArray(R"({"p_text":"x","p_int":1,"p_other":2})") << 404 << "PGRST202";
        QTest::newRow("missing parameter") << "sefta_test_echo_v1" << QByteArray(R"({"p_text":"x"})") << 404 << "PGRST202";
        // The name carries a quote and a bracket that would break out of a quoted identifier. It
        // must be treated as just another unknown parameter.
        QTest::newRow("hostile parameter name") << "sefta_test_echo_v1" << QByteArray("{\"p_text\":\"x\",\"p_int\":1,\"p_json\\\" text) --\":1}") << 404
                                                << "PGRST202";
        // The names match, so the function is found and the failure comes from converting "many"
        // to an integer: hence 400 with PostgreSQL's own code and not 404.
        QTest::newRow("wrong type") << "sefta_test_echo_v1" << QByteArray(R"({"p_text":"x","p_int":"many"})") << 400 << "22P02";
        // Valid JSON, but an array has no names to match with parameters, so it is refused with
        // the same code as a body that does not parse.
        QTest::newRow("body not an object") << "sefta_test_echo_v1" << QByteArray("[1]") << 400 << "PGRST102";
        QTest::newRow("malformed body") << "sefta_test_echo_v1" << QByteArray("{\"p_text\":") << 400 << "PGRST102";
        // p_a alone fits more than one overload, and the call is refused instead of one being
        // picked. overloadsChosenByArgumentNames shows the arguments that settle it.
        QTest::newRow("ambiguous overload") << "sefta_test_over_v1" << QByteArray(R"({"p_a":"1"})") << 300 << "PGRST203";
        QTest::newRow("unknown function") << "sefta_test_missing_v1" << QByteArray("{}") << 404 << "PGRST202";
        // The argument asks for 3 seconds, longer than the 2500 ms the test allows, so a call that
        // did run would show in the elapsed time as well.
        QTest::newRow("system function") << "pg_sleep" << QByteArray(R"({"seconds":3})") << 404 << "PGRST202";
        QTest::newRow("outside the prefix") << "test_outside_prefix" << QByteArray("{}") << 404 << "PGRST202";
        // A dot in the name does not select a schema, and the next row shows that the right prefix
        // alone does not reach a function outside the exposed schema.
        QTest::newRow("other schema") << "sefta_private.sefta_test_hidden_v1" << QByteArray("{}") << 404 << "PGRST202";
        QTest::newRow("prefixed in other schema") << "sefta_test_hidden_v1" << QByteArray("{}") << 404 << "PGRST202";
        // Names are matched by case: the lower-case form is callable, as the "scalar" row of
        // resultShapes shows.
        QTest::newRow("upper case") << "SEFTA_TEST_SCALAR_V1" << QByteArray("{}") << 404 << "PGRST202";
        QTest::newRow("quoted name") << "sefta_test_scalar_v1\"()--" << QByteArray("{}") << 404 << "PGRST202";
    }

    void wrongCalls()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, args);
        QFETCH(int, status);
        // This local hides the static code() helper, which is why the check below calls it with
        // the class name.
        QFETCH(QString, code);
        QElapsedTimer t;
        t.start();
        // call() puts the name into the URL unchanged, so the quote and brackets of the "quoted
        // name" row are encoded here to arrive as part of the name.
        const HttpReply r = call(QString::fromLatin1(QUrl::toPercentEncoding(name)), args);
        QVERIFY2(r.status == status, r.body.constData());
        QCOMPARE(RestRpcTest::code(r), code);
        QVERIFY(t.elapsed() < 2500);   // pg_sleep never ran
    }

    void overloadsChosenByArgumentNames()
    {
        // With both names given only the two-parameter overload fits, though p_a alone was
        // ambiguous.
        const HttpReply r = call(QStringLiteral("sefta_test_over_v1"), R"({"p_a":"1","p_b":"2"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("\"two\""));
    }

    void catalogChangesAreSeen()
    {
        // A miss reads the catalog again: a function made after the first call, or replaced with other
        // parameters, is found.
        HttpReply r = call(QStringLiteral("sefta_test_late_v1"), R"({"p_x":"a"})");
        // This miss has to come before the function exists, to show that a negative answer is not
        // remembered.
        QCOMPARE(r.status, 404);
        auto db = Backend::shared().superuser();
        db->execScript("CREATE FUNCTION public.sefta_test_late_v1(p_x text) RETURNS text LANGUAGE sql AS $$ SELECT 'v1:' || p_x $$;"
                       "GRANT EXECUTE ON FUNCTION public.sefta_test_late_v1(text) TO anon;");
        r = call(QStringLiteral("sefta_test_late_v1"), R"({"p_x":"a"})");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.body, QByteArray("\"v1:a\""));
        // The old function is dropped first, since one with another parameter type would otherwise
        // be added beside it as an overload. Its grants go with it, so anon is granted again.
        db->execScript("DROP FUNCTION public.sefta_test_late_v1(text);"
                       "CREATE FUNCTION public.sefta_test_late_v1(p_y integer) RETURNS text LANGUAGE sql AS $$ SELECT 'v2:' || p_y $$;"
                       "GRANT EXECUTE ON FUNCTION public.sefta_test_late_v1(integer) TO anon;");
        // p_y does not fit the definition found earlier, so this call succeeds only if the new one
        // is read; 4 gives "v2:4".
        r = call(QStringLiteral("sefta_test_late_v1"), R"({"p_y":4})");
        QVERIFY2(r.status == 200, r.body.constData());
        QCOMPARE(r.body, QByteArray("\"v2:4\""));
        // The former parameter name must now fail, which shows that the dropped definition is no
        // longer matched.
        r = call(QStringLiteral("sefta_test_late_v1"), R"({"p_x":"a"})");
        QCOMPARE(r.status, 404);
    }

    void queryParametersRefusedOnPost()
    {
        // The body is a valid call by itself, so the refusal comes from the query parameter. It is
        // reported, not silently ignored, so a client does not take three rows for a limited
        // answer.
        const HttpReply r = request("POST", restUrl(QStringLiteral("rpc/sefta_test_rows_v1"), {QStringLiteral("limit"), QStringLiteral("1")}),
                                    anonCaller().headers(), R"({"p_count":3})");
        QCOMPARE(r.status, 400);
        QCOMPARE(code(r), QStringLiteral("PGRST100"));
    }

    void signInLookupsLimitedPerAddress_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QByteArray>("args");
        QTest::newRow("login lookup") << QStringLiteral("sefta_find_login_v1") << QByteArray(R"({"p_identifier":"nobody-here"})");
        QTest::newRow("legacy claim") << QStringLiteral("sefta_claim_legacy_account_v1")
                                      << QByteArray(R"({"p_identifier":"nobody-here","p_password":"whatever1"})");
    }

    void signInLookupsLimitedPerAddress()
    {
        // A REST service of its own (three sign-in lookups per address) over the shared database: the
        // anonymous lookups cannot be run by the thousand to walk the accounts.
        QFETCH(QString, procedure);
        QFETCH(QByteArray, args);
        const Backend &b = Backend::shared();
        sefta::ApiContext ctx;
        ctx.pool = std::make_shared<sefta::pg::PgPool>(("host='" + b.pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8(), 2);
        // The shared backend's own signing secret is used, so that tokens issued for that backend
        // verify here too. It is trimmed because a line break at the end of the file would change
        // the key.
        QFile secret(b.dataDir + QStringLiteral("/secrets/jwt-secret"));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        ctx.jwt = std::make_shared<sefta::Jwt>(secret.readAll().trimmed());
        sefta::http::Server server(2);
        // Port 0 lets the system choose a free port, so this server cannot collide with the shared
        // one.
        const quint16 port = server.listen(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(port != 0);
        sefta::RestSettings settings;
        // A limit of 3 in a window of 60 seconds lets four quick requests reach it within one
        // window.
        settings.maxSignInLookupsPerAddress = 3;
        settings.rateWindowSeconds = 60;
        sefta::registerRestApi(server, ctx, settings);
        const QString url = QStringLiteral("http://127.0.0.1:%1/rest/v1/rpc/%2").arg(port).arg(procedure);
        // The lookups may answer in whatever way they like for an unknown account; only being
        // limited too early counts as a failure.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(request("POST", url, anonCaller().headers(), args).status == 429, false);
        const HttpReply r = request("POST", url, anonCaller().headers(), args);
        QCOMPARE(r.status, 429);
        QCOMPARE(code(r), QStringLiteral("PT429"));
        // At least one whole second, since 0 would invite the client to retry at once while still
        // limited.
        QVERIFY(r.header("Retry-After").toInt() >= 1);
        // Other procedures are not counted.
        QCOMPARE(request("POST", QStringLiteral("http://127.0.0.1:%1/rest/v1/rpc/sefta_login_settings_v1").arg(port), anonCaller().headers(), "{}").status, 200);
    }

    void statementsHaveATimeLimit_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("anonymous") << false;
        QTest::newRow("signed in") << true;
    }

    void statementsHaveATimeLimit()
    {
        // A REST service of its own with short statement limits: no request holds a worker and a
        // database connection for long, whatever it asks for.
        QFETCH(bool, signedIn);
        const Backend &b = Backend::shared();
        sefta::ApiContext ctx;
        ctx.pool = std::make_shared<sefta::pg::PgPool>(("host='" + b.pgSocketDir + "' port=5432 user=postgres dbname=sefta").toUtf8(), 2);
        QFile secret(b.dataDir + QStringLiteral("/secrets/jwt-secret"));
        QVERIFY(secret.open(QIODevice::ReadOnly));
        ctx.jwt = std::make_shared<sefta::Jwt>(secret.readAll().trimmed());
        // The limits are set by a free function and not through ctx or the settings, so the values
        // in force are kept here to be put back at the end.
        const sefta::pg::StatementTimeouts before = sefta::pg::statementTimeouts();
        // Both values lie between the two sleeps used below: the call for 5000 ms must be cut off
        // under either, and the one for 10 ms must finish.
        sefta::pg::setStatementTimeouts({300, 500});
        sefta::http::Server server(2);
        const quint16 port = server.listen(QStringLiteral("127.0.0.1"), 0);
        QVERIFY(port != 0);
        sefta::registerRestApi(server, ctx, sefta::RestSettings{});
        // Both kinds of caller are tried because a limit that held for only one of them would
        // leave the other able to occupy workers.
        const Caller caller = signedIn ? Caller{b.accessTokenFor(QStringLiteral("00000000-0000-4000-8000-0000000057a1")), {}} : anonCaller();
        const QString url = QStringLiteral("http://127.0.0.1:%1/rest/v1/rpc/sefta_test_sleep_v1").arg(port);
        QElapsedTimer t;
        t.start();
        const HttpReply slow = request("POST", url, caller.headers(), R"({"p_ms":5000})");
        // The bound is well above the limits, to allow for a slow machine, and well below the 5000
        // ms asked for, so passing it means the statement was cut short.
        QVERIFY2(t.elapsed() < 3000, qPrintable(QString::number(t.elapsed())));
        // 57014 is PostgreSQL's code for a cancelled query, so the database itself ended the
        // statement and the client did not merely stop waiting.
        QCOMPARE(code(slow), QStringLiteral("57014"));
        // A short call right after the cancelled one shows that the service still answers
        // normally.
        QCOMPARE(request("POST", url, caller.headers(), R"({"p_ms":10})").status, 200);
        sefta::pg::setStatementTimeouts(before);
    }

    void singleObjectFromRows()
    {
        // This media type asks for one bare object in place of the usual array of rows.
        const Headers accept{{"Accept", "application/vnd.pgrst.object+json"}};
        HttpReply r = call(QStringLiteral("sefta_test_rows_v1"), R"({"p_count":1})", anonCaller(), accept);
        QCOMPARE(r.status, 200);
        QCOMPARE(r.object(), (QJsonObject{{"n", 1}, {"label", "row 1"}}));
        r = call(QStringLiteral("sefta_test_rows_v1"), R"({"p_count":2})", anonCaller(), accept);
        // Two rows cannot be given as one object, so the call is refused and the first row is not
        // quietly picked.
        QCOMPARE(r.status, 406);
        QCOMPARE(code(r), QStringLiteral("PGRST116"));
    }
};

// The tests need an application object but no window system, so the GUI-less main is enough. The
// moc output is included after it because the Q_OBJECT class is defined in a .cpp file, and its
// meta-object code needs that definition in view.
QTEST_GUILESS_MAIN(RestRpcTest)
#include "test_rest_rpc.moc"
