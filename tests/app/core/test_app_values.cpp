// Value rules of the backend layer that need no server: the stored date-time text, JSON equality and
// containment, settings, REST address encoding, document ids and the coercion of procedure results.

#include "app_test_support.h"
#include "services/backend/backend_client.h"
#include "platform/preferences_store.h"
#include "services/backend/rest_query.h"
#include "services/backend/sefta_config.h"
#include "services/documents/sefta_document_store.h"
#include "core/clock.h"
#include "core/iso_time.h"
#include "core/json_values.h"
#include "core/school_time.h"
#include "core/sefta_error.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QJsonValue js(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

class AppValuesTest : public QObject
{
    Q_OBJECT
private slots:
    void schoolDay()
    {
        // The schools' day is the one of the server's zone, whatever the computer's own: 22:30 UTC is the next day in
        // Baghdad (the default) and the same day in a zone behind UTC; an unknown zone name changes nothing.
        const QDateTime lateEvening(QDate(2026, 3, 2), QTime(22, 30), Qt::UTC);
        const QString before = SchoolTime::zoneName();
        QCOMPARE(before, SchoolTime::defaultZoneName());
        QCOMPARE(SchoolTime::dayOf(lateEvening), QDate(2026, 3, 3));
        SchoolTime::setZoneName(QStringLiteral(" America/New_York "));
        QCOMPARE(SchoolTime::zoneName(), QStringLiteral("America/New_York"));
        QCOMPARE(SchoolTime::dayOf(lateEvening), QDate(2026, 3, 2));
        SchoolTime::setZoneName(QStringLiteral("Mars/Olympus"));
        SchoolTime::setZoneName(QString());
        QCOMPARE(SchoolTime::zoneName(), QStringLiteral("America/New_York"));
        ManualClock clock(lateEvening.toMSecsSinceEpoch() * 1000);
        ScopedClock installed(&clock);
        QCOMPARE(SchoolTime::today(), QDate(2026, 3, 2));
        SchoolTime::setZoneName(before);
        QCOMPARE(SchoolTime::today(), QDate(2026, 3, 3));
    }

    void isoText_data()
    {
        QTest::addColumn<qint64>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("epoch") << qint64(0) << QStringLiteral("1970-01-01T00:00:00.000Z");
        QTest::newRow("milliseconds only") << qint64(1234000) << QStringLiteral("1970-01-01T00:00:01.234Z");
        QTest::newRow("microseconds") << qint64(1234567) << QStringLiteral("1970-01-01T00:00:01.234567Z");
        QTest::newRow("before the epoch") << qint64(-1500) << QStringLiteral("1969-12-31T23:59:59.998500Z");
        QTest::newRow("leap day") << qint64(1709209845006000) << QStringLiteral("2024-02-29T12:30:45.006Z");
    }
    void isoText()
    {
        QFETCH(qint64, micros);
        QFETCH(QString, text);
        QCOMPARE(iso::fromMicros(micros), text);
        QCOMPARE(iso::parseMicros(text), std::optional<qint64>(micros));
    }

    void isoParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<qint64>("utcMicros");  // -1: local time, compared below
        QTest::newRow("full") << QStringLiteral("2024-03-05T07:08:09.123Z") << true << qint64(1709622489123000);
        QTest::newRow("space and no fraction") << QStringLiteral("2024-03-05 07:08:09Z") << true << qint64(1709622489000000);
        QTest::newRow("basic form") << QStringLiteral("20240305T070809Z") << true << qint64(1709622489000000);
        QTest::newRow("offset with colon") << QStringLiteral("2024-03-05T10:08:09+03:00") << true << qint64(1709622489000000);
        QTest::newRow("offset without colon") << QStringLiteral("2024-03-05T10:08:09+0300") << true << qint64(1709622489000000);
        QTest::newRow("offset hours only") << QStringLiteral("2024-03-05T04:08:09-03") << true << qint64(1709622489000000);
        QTest::newRow("nanoseconds cut to micros") << QStringLiteral("2024-03-05T07:08:09.1234567Z") << true << qint64(1709622489123456);
        QTest::newRow("server form") << QStringLiteral("2024-03-05 07:08:09.5+00") << true << qint64(1709622489500000);
        QTest::newRow("date alone is local") << QStringLiteral("2024-03-05") << true << qint64(-1);
        QTest::newRow("minutes only is local") << QStringLiteral("2024-03-05T07:08") << true << qint64(-1);
        QTest::newRow("no such day") << QStringLiteral("2024-02-30") << false << qint64(0);
        QTest::newRow("no such month") << QStringLiteral("2024-13-01") << false << qint64(0);
        QTest::newRow("hour 25") << QStringLiteral("2024-03-05T25:00") << false << qint64(0);
        QTest::newRow("mixed separators") << QStringLiteral("2024-0305") << false << qint64(0);
        QTest::newRow("words") << QStringLiteral("tomorrow") << false << qint64(0);
        QTest::newRow("empty") << QString() << false << qint64(0);
    }
    void isoParse()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(qint64, utcMicros);
        const auto parsed = iso::parseMicros(text);
        QCOMPARE(parsed.has_value(), valid);
        if (!valid)
            return;
        if (utcMicros >= 0) {
            QCOMPARE(*parsed, utcMicros);
        } else {
            const QDateTime local = QDateTime::fromString(text.size() == 10 ? text + QStringLiteral("T00:00:00") : text + QStringLiteral(":00"),
                                                          Qt::ISODate);
            QCOMPARE(*parsed, local.toMSecsSinceEpoch() * 1000);
        }
    }

    void jsonEquality_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("given");
        QTest::addColumn<bool>("equal");
        QTest::addColumn<bool>("contains");
        QTest::newRow("same number") << "5" << "5" << true << true;
        QTest::newRow("whole and fraction form") << "5" << "5.0" << true << true;
        QTest::newRow("number and its text") << "5" << "\"5\"" << false << false;
        QTest::newRow("null and null") << "null" << "null" << true << true;
        QTest::newRow("empty text and null") << "\"\"" << "null" << false << false;
        QTest::newRow("false and null") << "false" << "null" << false << false;
        QTest::newRow("list contains element list") << "[1,2,3]" << "[3,1]" << false << true;
        QTest::newRow("list does not contain other") << "[1,2]" << "[4]" << false << false;
        QTest::newRow("list does not contain scalar") << "[1,2]" << "1" << false << false;
        QTest::newRow("object contains part") << "{\"a\":1,\"b\":{\"c\":2,\"d\":3}}" << "{\"b\":{\"c\":2}}" << false << true;
        QTest::newRow("object with other value") << "{\"a\":1}" << "{\"a\":2}" << false << false;
        QTest::newRow("nested scalar inside list") << "[[1,2]]" << "[1]" << false << false;
        QTest::newRow("objects in list") << "[{\"a\":1,\"b\":2}]" << "[{\"a\":1}]" << false << true;
    }
    void jsonEquality()
    {
        QFETCH(QString, stored);
        QFETCH(QString, given);
        QFETCH(bool, equal);
        QFETCH(bool, contains);
        QCOMPARE(json::equals(js(stored.toUtf8()), js(given.toUtf8())), equal);
        QCOMPARE(json::contains(js(stored.toUtf8()), js(given.toUtf8())), contains);
    }

    void missingEqualsNothing()
    {
        QVERIFY(!json::equals(QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Undefined)));
        QVERIFY(!json::contains(QJsonValue(QJsonValue::Undefined), QJsonValue(QJsonValue::Null)));
    }

    void jsonText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << "5" << "5";
        QTest::newRow("whole as fraction") << "5.0" << "5";
        QTest::newRow("fraction") << "2.5" << "2.5";
        QTest::newRow("text") << "\"x\"" << "x";
        QTest::newRow("null") << "null" << "";
        QTest::newRow("bool") << "true" << "true";
        QTest::newRow("list") << "[1,\"a\"]" << "[1,\"a\"]";
    }
    void jsonText()
    {
        QFETCH(QString, value);
        QFETCH(QString, text);
        QCOMPARE(json::text(js(value.toUtf8())), text);
    }

    void sessionKeyAndAddresses_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("realtime");
        QTest::newRow("hosted project") << "https://abcdefgh.supabase.co" << "sb-abcdefgh-auth-token" << "wss://abcdefgh.supabase.co/realtime/v1";
        QTest::newRow("several labels") << "https://proj.eu.example.org/" << "sb-proj-auth-token" << "wss://proj.eu.example.org/realtime/v1";
        QTest::newRow("local backend") << "http://127.0.0.1:54321" << "sb-127-auth-token" << "ws://127.0.0.1:54321/realtime/v1";
        QTest::newRow("http inside the host name") << "https://myhttphost.example.com" << "sb-myhttphost-auth-token"
                                                   << "wss://myhttphost.example.com/realtime/v1";
    }
    void sessionKeyAndAddresses()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, key);
        QFETCH(QString, realtime);
        SeftaConfig c;
        c.endpoint = endpoint;
        QCOMPARE(c.sessionStorageKey(), key);
        QCOMPARE(c.realtimeUrl(), realtime);
        QVERIFY(c.restUrl().endsWith(QLatin1String("/rest/v1")));
        QVERIFY(!c.restUrl().contains(QLatin1String("//rest")));
    }

    void configValidation_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("anonKey");
        QTest::addColumn<QString>("error");  // empty: accepted
        QTest::newRow("hosted") << "https://abc.supabase.co" << "k" << "";
        QTest::newRow("loopback over http") << "http://127.0.0.1:9" << "k" << "";
        QTest::newRow("localhost over http") << "http://localhost:9" << "k" << "";
        QTest::newRow("remote over http") << "http://school.example.com" << "k" << "عنوان الخادم يجب أن يكون اتصالاً آمناً (https): http://school.example.com";
        QTest::newRow("no endpoint") << "" << "k" << "عنوان الخادم غير مضبوط في إعدادات البرنامج.";
        QTest::newRow("not an address") << "ftp://x" << "k" << "عنوان الخادم غير صالح: ftp://x";
        QTest::newRow("no key") << "https://abc.supabase.co" << "" << "مفتاح الخادم العام غير مضبوط في إعدادات البرنامج.";
    }
    void configValidation()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, anonKey);
        QFETCH(QString, error);
        SeftaConfig c;
        c.endpoint = endpoint;
        c.anonKey = anonKey;
        QString got;
        try {
            c.validateForBackend();
        } catch (const SeftaError &e) {
            QCOMPARE(e.kind(), SeftaError::Kind::State);
            got = e.message();
        }
        QCOMPARE(got, error);
    }

    void configFileAndEnvironment()
    {
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("client.json")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QJsonObject file{{QStringLiteral("endpoint"), QStringLiteral("https://from-file.example.com")},
                              {QStringLiteral("anonKey"), QStringLiteral("file-key")},
                              {QStringLiteral("caFile"), QStringLiteral("tls/ca.pem")},
                              {QStringLiteral("mediaEndpoint"), QStringLiteral("https://media.example.com")}};
        f.write(QJsonDocument(file).toJson());
        f.close();
        qputenv("SEFTA_CONFIG_FILE", f.fileName().toUtf8());
        qputenv("SEFTA_ANON_KEY", "env-key");
        const SeftaConfig c = SeftaConfig::load();
        qunsetenv("SEFTA_CONFIG_FILE");
        qunsetenv("SEFTA_ANON_KEY");
        QCOMPARE(c.endpoint, QStringLiteral("https://from-file.example.com"));
        QCOMPARE(c.anonKey, QStringLiteral("env-key"));
        QCOMPARE(c.caFile, dir.filePath(QStringLiteral("tls/ca.pem")));
        QCOMPARE(c.mediaEndpoint, QStringLiteral("https://media.example.com"));

        qputenv("SEFTA_CONFIG_FILE", dir.filePath(QStringLiteral("missing.json")).toUtf8());
        QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaConfig::load());
        qunsetenv("SEFTA_CONFIG_FILE");
    }

    void restEncoding()
    {
        RestQuery q(QStringLiteral("sefta_documents"));
        q.select(QStringLiteral("path,data"))
            .eq(QStringLiteral("collection_path"), QStringLiteral("a&b=c+d#e%"))
            .in(QStringLiteral("document_id"), {QStringLiteral("x,y"), QStringLiteral("q\"uo\\te"), QStringLiteral("(p)")})
            .in(RestQuery::jsonField(QStringLiteral("data"), QStringLiteral("school id")), {QStringLiteral("\"s1\"")})
            .order(QStringLiteral("created_at"), true, true)
            .range(800, 1599);
        const auto params = q.parameters();
        QCOMPARE(params.at(1).second, QStringLiteral("eq.a&b=c+d#e%"));
        QCOMPARE(params.at(2).second, QStringLiteral("in.(\"x,y\",\"q\\\"uo\\\\te\",\"(p)\")"));
        QCOMPARE(params.at(3).first, QStringLiteral("data->\"school id\""));
        QCOMPARE(params.at(3).second, QStringLiteral("in.(\"\\\"s1\\\"\")"));
        // The encoded address decodes back to exactly these parameters.
        const QByteArray qs = q.queryString();
        QVERIFY(!qs.contains('&' + QByteArray("b=")));
        QVERIFY(!qs.contains('+'));
        QVERIFY(!qs.contains('#'));
        QList<QPair<QString, QString>> decoded;
        for (const QByteArray &part : qs.split('&')) {
            const qsizetype eq = part.indexOf('=');
            decoded.append({QUrl::fromPercentEncoding(part.left(eq)), QUrl::fromPercentEncoding(part.mid(eq + 1))});
        }
        QCOMPARE(decoded, params);
        QCOMPARE(params.last(), qMakePair(QStringLiteral("limit"), QStringLiteral("800")));
        QCOMPARE(params.at(params.size() - 2), qMakePair(QStringLiteral("offset"), QStringLiteral("800")));
    }

    void documentIds()
    {
        ManualClock clock(1700000000000000);
        ScopedClock scoped(&clock);
        QVERIFY(SeftaDocumentStore::currentUserId().isEmpty());
        const QString a = SeftaDocumentStore::newDocumentId();
        const QString b = SeftaDocumentStore::newDocumentId();
        QCOMPARE(a, QStringLiteral("1700000000000000_0_local"));
        QCOMPARE(b, QStringLiteral("1700000000000000_1_local"));
        clock.advance(1);
        QCOMPARE(SeftaDocumentStore::newDocumentId(), QStringLiteral("1700000000000001_0_local"));
        clock.set(1600000000000000);  // the clock went back: the last value stays, the counter grows
        QCOMPARE(SeftaDocumentStore::newDocumentId(), QStringLiteral("1700000000000001_1_local"));
    }

    void procedureResultShapes_data()
    {
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("listSize");
        QTest::addColumn<int>("objectSize");
        QTest::addColumn<double>("number");
        QTest::newRow("object where a list is expected") << "{\"a\":1}" << 0 << 1 << 0.0;
        QTest::newRow("list with a non-object element") << "[{\"a\":1},2,\"x\",{\"b\":2}]" << 2 << 0 << 0.0;
        QTest::newRow("nothing") << "null" << 0 << 0 << 0.0;
        QTest::newRow("number") << "12.5" << 0 << 0 << 12.5;
        QTest::newRow("number as text") << "\" 42 \"" << 0 << 0 << 42.0;
        QTest::newRow("text that is no number") << "\"abc\"" << 0 << 0 << 0.0;
        QTest::newRow("boolean") << "true" << 0 << 0 << 0.0;
    }
    void procedureResultShapes()
    {
        QFETCH(QString, result);
        QFETCH(int, listSize);
        QFETCH(int, objectSize);
        QFETCH(double, number);
        const QJsonValue v = js(result.toUtf8());
        QCOMPARE(SeftaBackendClient::asObjectList(v).size(), listSize);
        QCOMPARE(SeftaBackendClient::asObject(v).size(), objectSize);
        QCOMPARE(SeftaBackendClient::asNumber(v), number);
    }

    void preferencesFileIsOwnerOnly()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Sefta/preferences.json"));
        {
            FilePreferencesStore store(path);
            store.setValue(QStringLiteral("sb-x-auth-token"), QStringLiteral("{\"access_token\":\"t\"}"));
        }
        QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(QFile::permissions(dir.filePath(QStringLiteral("Sefta"))) & (QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::Permissions());
        FilePreferencesStore again(path);
        QCOMPARE(again.value(QStringLiteral("sb-x-auth-token")), std::optional<QString>(QStringLiteral("{\"access_token\":\"t\"}")));
        again.remove(QStringLiteral("sb-x-auth-token"));
        QCOMPARE(FilePreferencesStore(path).value(QStringLiteral("sb-x-auth-token")), std::nullopt);
    }

    void safeValues()
    {
        const QDateTime dt = QDateTime::fromMSecsSinceEpoch(1709622489123, Qt::UTC).toOffsetFromUtc(3 * 3600);
        QVariantMap m{{QStringLiteral("when"), dt},
                      {QStringLiteral("list"), QVariantList{1, QStringLiteral("a"), QVariant()}},
                      {QStringLiteral("size"), QSize(2, 3)}};
        const QJsonObject o = SeftaDocumentStore::jsonSafe(m);
        QCOMPARE(o.value(QStringLiteral("when")).toString(), QStringLiteral("2024-03-05T07:08:09.123Z"));
        QCOMPARE(o.value(QStringLiteral("list")).toArray(), (QJsonArray{1, QStringLiteral("a"), QJsonValue()}));
        QVERIFY(o.value(QStringLiteral("size")).isString());
    }
};

QTEST_GUILESS_MAIN(AppValuesTest)
#include "test_app_values.moc"
