// The document store against the real local backend, signed in as real users of the self-test
// collection: merge semantics (also under concurrent writers), soft delete, the read form, ids,
// delete fallbacks and their messages, paging at 800, ordering, containment and the other filters,
// requests that must not be sent, counts, and the collection's own access rules.

#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "rest/rest_query.h"
#include "core/api_context.h"
#include "services/backend/backend_client.h"
#include "services/backend/rest_query.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "test_backend.h"
#include "core/clock.h"
#include "core/sefta_error.h"

#include <QJsonDocument>
#include <QUrlQuery>
#include <QtTest>

using namespace apptest;
using Store = SeftaDocumentStore;

namespace {

QJsonObject obj(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

// Rows written around the client, by the database superuser.
void seed(const QString &collection, const QString &id, const QJsonObject &data, const char *createdAt = nullptr)
{
    auto db = sefta::test::Backend::shared().superuser();
    if (createdAt) {
        // created_at is the server's: a fixed value needs the trigger out of the way for this session.
        db->exec("SET session_replication_role = replica");
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) VALUES ($1, $2, $3, $4::jsonb, $5::timestamptz)",
                 {(collection + "/" + id).toUtf8(), collection.toUtf8(), id.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact),
                  QByteArray(createdAt)});
        return;
    }
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, $2, $3, $4::jsonb) "
             "ON CONFLICT (path) DO UPDATE SET data = EXCLUDED.data",
             {(collection + "/" + id).toUtf8(), collection.toUtf8(), id.toUtf8(), QJsonDocument(data).toJson(QJsonDocument::Compact)});
}

std::optional<QJsonObject> stored(const QString &collection, const QString &id)
{
    auto db = sefta::test::Backend::shared().superuser();
    const auto r = db->exec("SELECT data::text FROM public.sefta_documents WHERE path = $1", {(collection + "/" + id).toUtf8()});
    if (r.rows() == 0)
        return std::nullopt;
    return QJsonDocument::fromJson(r.value(0, 0)).object();
}

QStringList ids(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value(QStringLiteral("_documentId")).toString();
    return out;
}

QString messageOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SeftaError &e) {
        return e.message();
    }
    return {};
}

QString param(const QUrl &url, const QString &key)
{
    return QUrlQuery(url).queryItemValue(key, QUrl::FullyDecoded);
}


// A collection of `count` rows whose creation times come in runs of seven equal values, whose ids do
// not follow the creation order, and of which some are soft-deleted (true, "true") or carry
// _deleted false (live). Written by the superuser with fixed creation times.
void seedTies(const QString &collection, int count, int firstSecond = 0)
{
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("SET session_replication_role = replica");
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data, created_at) "
             "SELECT $1 || '/' || id, $1, id, "
             "  CASE i % 11 WHEN 3 THEN '{\"_deleted\":true}'::jsonb WHEN 5 THEN '{\"_deleted\":\"true\"}'::jsonb "
             "  WHEN 7 THEN '{\"_deleted\":false}'::jsonb ELSE jsonb_build_object('i', i) END, "
             "  timestamptz '2024-03-01 08:00:00+00' + make_interval(secs => $3::int + i / 7) + interval '0.000123 second' "
             "FROM generate_series(1, $2::int) i, LATERAL (SELECT lpad(((i * 7919) % 100003)::text, 6, '0') AS id) k "
             "ON CONFLICT (path) DO NOTHING",
             {collection.toUtf8(), QByteArray::number(count), QByteArray::number(firstSecond)});
}

// What offset paging in pages of 800 returned before: the former order (creation time NULLS FIRST,
// then id and path) and OFFSET, live rows only, read page after page by the superuser.
QStringList offsetPaged(const QStringList &collections, bool descending, int limit = 0)
{
    auto db = sefta::test::Backend::shared().superuser();
    QStringList out;
    for (qint64 offset = 0;; offset += 800) {
        const int pageSize = limit > 0 ? int(qMin<qint64>(800, limit - out.size())) : 800;
        const auto r = db->exec(QByteArray("SELECT path FROM public.sefta_documents WHERE collection_path = ANY ($1::text[]) "
                                           "AND (data->>'_deleted' IS NULL OR data->>'_deleted' <> 'true') ORDER BY created_at ")
                                    + (descending ? "DESC NULLS LAST" : "ASC NULLS FIRST")
                                    + ", document_id ASC NULLS LAST, path ASC NULLS LAST LIMIT $2::bigint OFFSET $3::bigint",
                                {sefta::rest::arrayLiteral(collections), QByteArray::number(pageSize), QByteArray::number(offset)});
        for (int i = 0; i < r.rows(); ++i)
            out << QString::fromUtf8(r.value(i, 0));
        if (r.rows() < pageSize || (limit > 0 && out.size() >= limit))
            break;
    }
    return out;
}

// A collection of `count` rows whose field "r" takes every form a JSON value can: missing, null, few small
// numbers (many ties), decimals and integers a double cannot hold, texts with the filter syntax's own characters,
// booleans, lists and maps; ids do not follow the creation order; some rows are soft-deleted. With `longAt`,
// the 901 rows from that one on hold texts too long to be sent as a filter (one of them ends a page).
void seedFieldTies(const QString &collection, int count, int longAt = 0)
{
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT $1 || '/' || id, $1, id, "
             "  CASE WHEN i % 11 = 3 THEN jsonb_build_object('_deleted', true, 'r', i % 4) "
             "       WHEN i % 11 = 5 THEN jsonb_build_object('_deleted', 'true', 'r', 'k1') "
             "       WHEN $3::int > 0 AND i BETWEEN $3::int AND $3::int + 900 THEN jsonb_build_object('r', repeat('z', 3000) || i) "
             "       ELSE jsonb_build_object('i', i) || CASE i % 9 "
             "         WHEN 0 THEN '{}'::jsonb "
             "         WHEN 1 THEN '{\"r\": null}'::jsonb "
             "         WHEN 2 THEN jsonb_build_object('r', i % 4) "
             "         WHEN 3 THEN jsonb_build_object('r', (i % 4)::numeric + 0.1000000000000000000001) "
             "         WHEN 4 THEN jsonb_build_object('r', 'k' || (i % 6) || ',\"()\\.') "
             "         WHEN 5 THEN jsonb_build_object('r', i % 2 = 0) "
             "         WHEN 6 THEN jsonb_build_object('r', jsonb_build_array(i % 3, 'a')) "
             "         WHEN 7 THEN jsonb_build_object('r', jsonb_build_object('x', i % 3)) "
             "         ELSE jsonb_build_object('r', 12345678901234567890123 + (i % 3)) END END "
             "FROM generate_series(1, $2::int) i, LATERAL (SELECT lpad(((i * 7919) % 100003)::text, 6, '0') AS id) k "
             "ON CONFLICT (path) DO NOTHING",
             {collection.toUtf8(), QByteArray::number(count), QByteArray::number(longAt)});
}

// What offset paging in a data field's order returned before: the field ascending with missing values first
// (descending: last), then id and path, by OFFSET in pages of 800, live rows only, read by the superuser.
QStringList offsetPagedByField(const QStringList &collections, const QString &field, bool descending, int limit = 0)
{
    auto db = sefta::test::Backend::shared().superuser();
    QStringList out;
    for (qint64 offset = 0;; offset += 800) {
        const int pageSize = limit > 0 ? int(qMin<qint64>(800, limit - out.size())) : 800;
        const auto r = db->exec(QByteArray("SELECT path FROM public.sefta_documents WHERE collection_path = ANY ($1::text[]) "
                                           "AND (data->>'_deleted' IS NULL OR data->>'_deleted' <> 'true') ORDER BY data -> $4::text ")
                                    + (descending ? "DESC NULLS LAST" : "ASC NULLS FIRST")
                                    + ", document_id ASC NULLS LAST, path ASC NULLS LAST LIMIT $2::bigint OFFSET $3::bigint",
                                {sefta::rest::arrayLiteral(collections), QByteArray::number(pageSize), QByteArray::number(offset),
                                 field.toUtf8()});
        for (int i = 0; i < r.rows(); ++i)
            out << QString::fromUtf8(r.value(i, 0));
        if (r.rows() < pageSize || (limit > 0 && out.size() >= limit))
            break;
    }
    return out;
}

QStringList paths(const QList<QJsonObject> &rows)
{
    QStringList out;
    for (const QJsonObject &r : rows)
        out << r.value(QStringLiteral("_path")).toString();
    return out;
}

// The plan for the list query of one logged request. The question is whether the index can give the order, not what
// the planner picks from the moment's statistics: in the shared test database a small page may be planned as a bitmap
// scan and a sort. With sorting priced out, the plan sorts only when no index yields the order.
QByteArray planOf(const QUrl &url, const char *orderOverride = nullptr)
{
    return apptest::listPlan(url, {"enable_sort = off"}, orderOverride);
}

} // namespace

class DocumentStoreTest : public QObject
{
    Q_OBJECT
    DbUser m_user;
    DbUser m_other;
    QString m_base;

private slots:
    void initTestCase()
    {
        initSharedClient();
        m_user = insertUser(QStringLiteral("store"));
        m_other = insertUser(QStringLiteral("store.other"));
        signIn(m_user);
        m_base = selftest(m_user);
    }

    void init() { signIn(m_user); }

    void mergeSemantics_data()
    {
        QTest::addColumn<QString>("before");  // "" : no document
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("merge");
        QTest::addColumn<QString>("after");
        QTest::newRow("new field joins") << "{\"a\":1}" << "{\"b\":2}" << true << "{\"a\":1,\"b\":2}";
        QTest::newRow("nested map replaced whole") << "{\"m\":{\"x\":1}}" << "{\"m\":{\"y\":2}}" << true << "{\"m\":{\"y\":2}}";
        QTest::newRow("soft-deleted: written keys only")
            << "{\"a\":1,\"_deleted\":true,\"_deletedAt\":\"2024-01-01T00:00:00.000Z\",\"_deletedBy\":\"u\"}" << "{\"b\":2}" << true
            << "{\"b\":2}";
        QTest::newRow("_deleted false is live") << "{\"a\":1,\"_deleted\":false}" << "{\"b\":2}" << true << "{\"a\":1,\"_deleted\":false,\"b\":2}";
        QTest::newRow("missing document") << "" << "{\"b\":2}" << true << "{\"b\":2}";
        QTest::newRow("stored meta keys are not carried") << "{\"a\":1,\"_documentId\":\"old\",\"_createdAt\":\"x\"}" << "{\"b\":2}" << true
                                                          << "{\"a\":1,\"b\":2}";
        QTest::newRow("written meta keys are kept") << "{\"a\":1}" << "{\"_path\":\"p\"}" << true << "{\"a\":1,\"_path\":\"p\"}";
        QTest::newRow("without merge: replaced") << "{\"a\":1}" << "{\"b\":2}" << false << "{\"b\":2}";
        QTest::newRow("without merge: revives") << "{\"a\":1,\"_deleted\":true}" << "{\"b\":2}" << false << "{\"b\":2}";
    }
    void mergeSemantics()
    {
        QFETCH(QString, before);
        QFETCH(QString, written);
        QFETCH(bool, merge);
        QFETCH(QString, after);
        const QString coll = m_base + QStringLiteral("/merge");
        const QString id = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        if (!before.isEmpty())
            seed(coll, id, obj(before.toUtf8()));
        await(Store::set(coll, id, obj(written.toUtf8()), merge));
        QCOMPARE(stored(coll, id), std::optional<QJsonObject>(obj(after.toUtf8())));
        const auto read = await(Store::get(coll, id));
        QVERIFY(read.has_value());
    }

    void concurrentMergesLoseNothing()
    {
        // Twenty writers merge one field each into one document at the same time.
        const QString coll = m_base + QStringLiteral("/concurrent");
        seed(coll, QStringLiteral("doc"), obj("{\"base\":true}"));
        std::vector<QCoro::Task<>> tasks;
        for (int i = 0; i < 20; ++i)
            tasks.push_back(Store::set(coll, QStringLiteral("doc"), QJsonObject{{QStringLiteral("f%1").arg(i), i}}, true));
        for (auto &t : tasks)
            await(std::move(t));
        const QJsonObject data = *stored(coll, QStringLiteral("doc"));
        QCOMPARE(data.size(), 21);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(data.value(QStringLiteral("f%1").arg(i)).toInt(), i);
    }

    void softDeleteHidesDocument_data()
    {
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("visible");
        QTest::newRow("_deleted true") << "{\"_deleted\":true}" << false;
        QTest::newRow("_deleted false") << "{\"_deleted\":false}" << true;
        QTest::newRow("no mark") << "{\"x\":1}" << true;
    }
    void softDeleteHidesDocument()
    {
        QFETCH(QString, data);
        QFETCH(bool, visible);
        const QString coll = m_base + QStringLiteral("/soft_") + QString::number(QTest::currentDataTag()[1]);
        seed(coll, QStringLiteral("d"), obj(data.toUtf8()));
        QCOMPARE(await(Store::get(coll, QStringLiteral("d"))).has_value(), visible);
        QCOMPARE(await(Store::all(coll)).size(), visible ? 1 : 0);
        QCOMPARE(await(Store::countWhere(coll, {})), visible ? 1 : 0);
    }

    void readForm()
    {
        const QString coll = m_base + QStringLiteral("/readform");
        seed(coll, QStringLiteral("r1"), obj("{\"_documentId\":\"forged\",\"name\":\"س\"}"));
        const QJsonObject row = *await(Store::get(coll, QStringLiteral("r1")));
        QCOMPARE(row.value(QStringLiteral("_documentId")).toString(), QStringLiteral("r1"));
        QCOMPARE(row.value(QStringLiteral("_collectionPath")).toString(), coll);
        QCOMPARE(row.value(QStringLiteral("_path")).toString(), coll + QStringLiteral("/r1"));
        QVERIFY(!row.value(QStringLiteral("_createdAt")).toString().isEmpty());
        QCOMPARE(row.value(QStringLiteral("_updatedAt")), QJsonValue(QString()));  // a null column reads as ""
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("س"));
        // A write through the store fills updated_at with the writer's clock in the stored text form.
        await(Store::set(coll, QStringLiteral("r1"), obj("{\"name\":\"x\"}"), true));
        const QString updated = (*await(Store::get(coll, QStringLiteral("r1")))).value(QStringLiteral("_updatedAt")).toString();
        QVERIFY2(!updated.isEmpty(), qPrintable(updated));
    }

    void idsInOneMicrosecond()
    {
        ManualClock clock(1710000000123456);
        ScopedClock scoped(&clock);
        const QString coll = m_base + QStringLiteral("/ids");
        const QString a = await(Store::add(coll, obj("{\"n\":1}")));
        const QString b = await(Store::add(coll, obj("{\"n\":2}")));
        QCOMPARE(a, QStringLiteral("1710000000123456_0_") + m_user.uid);
        QCOMPARE(b, QStringLiteral("1710000000123456_1_") + m_user.uid);
        QCOMPARE(stored(coll, b), std::optional<QJsonObject>(obj("{\"n\":2}")));
    }

    void deleteFallbacks_data()
    {
        QTest::addColumn<QString>("sub");      // the sub-collection decides what the owner may do
        QTest::addColumn<QString>("outcome");  // gone / soft / error
        QTest::newRow("row delete allowed") << "" << "gone";
        QTest::newRow("row delete refused, update allowed") << "keep" << "soft";
        QTest::newRow("both refused") << "readonly" << "error";
    }
    void deleteFallbacks()
    {
        QFETCH(QString, sub);
        QFETCH(QString, outcome);
        const QString coll = sub.isEmpty() ? m_base + QStringLiteral("/del") : m_base + QLatin1Char('/') + sub;
        seed(coll, QStringLiteral("d1"), obj("{\"a\":1}"));
        const QString message = messageOf([&] { await(Store::delete_(coll, QStringLiteral("  d1  "))); });
        const auto after = stored(coll, QStringLiteral("d1"));
        if (outcome == QLatin1String("gone")) {
            QCOMPARE(message, QString());
            QVERIFY(!after);
        } else if (outcome == QLatin1String("soft")) {
            QCOMPARE(message, QString());
            QVERIFY(after);
            QCOMPARE(after->value(QStringLiteral("_deleted")), QJsonValue(true));
            QCOMPARE(after->value(QStringLiteral("_deletedBy")).toString(), m_user.uid);
            QVERIFY(after->value(QStringLiteral("_deletedAt")).toString().endsWith(QLatin1Char('Z')));
            QCOMPARE(after->value(QStringLiteral("a")).toInt(), 1);
            QVERIFY(!await(Store::get(coll, QStringLiteral("d1"))));
            // Deleting it again is quiet: it reads as absent.
            await(Store::delete_(coll, QStringLiteral("d1")));
        } else {
            QCOMPARE(message, QStringLiteral("تعذر حذف المستند. تحقق من صلاحيات قاعدة البيانات."));
            QCOMPARE(after, std::optional<QJsonObject>(obj("{\"a\":1}")));
        }
    }

    void deleteWithoutRequest()
    {
        RequestLog log;
        QCOMPARE(messageOf([&] { await(Store::delete_(m_base, QStringLiteral("   "))); }), QStringLiteral("معرف المستند غير صالح."));
        QCOMPARE(messageOf([&] { await(Store::deleteBehaviorNote(QStringLiteral(" "))); }), QStringLiteral("معرف ملاحظة السلوك غير صالح."));
        QCOMPARE(log.count(), 0);
        // An id that does not exist is deleted already.
        QCOMPARE(messageOf([&] { await(Store::delete_(m_base + QStringLiteral("/del"), QStringLiteral("never-there"))); }), QString());
    }

    void emptyListsSendNoRequest_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("limit 0") << 0;
        QTest::newRow("documentIds empty") << 1;
        QTest::newRow("anyIn with an empty list") << 2;
        QTest::newRow("setMany empty") << 3;
        QTest::newRow("writeBatch empty") << 4;
    }
    void emptyListsSendNoRequest()
    {
        QFETCH(int, kind);
        RequestLog log;
        SeftaDocumentQuery q;
        switch (kind) {
        case 0:
            q.limit = 0;
            QVERIFY(await(Store::queryDocuments(m_base, q)).isEmpty());
            break;
        case 1:
            q.documentIds = QStringList();
            QVERIFY(await(Store::queryDocuments(m_base, q)).isEmpty());
            break;
        case 2:
            q.anyIn = {{QStringLiteral("grade"), QJsonArray{1}}, {QStringLiteral("schoolId"), QJsonArray()}};
            QVERIFY(await(Store::queryDocuments(m_base, q)).isEmpty());
            break;
        case 3:
            await(Store::setMany(m_base, {}));
            break;
        case 4:
            await(Store::writeBatch({}));
            break;
        }
        QCOMPARE(log.count(), 0);
    }

    void pagingAt800_data()
    {
        QTest::addColumn<int>("documents");
        QTest::addColumn<int>("limit");  // 0: none
        QTest::addColumn<QList<int>>("pageSizesAsked");
        QTest::addColumn<int>("returned");
        QTest::newRow("exactly 800") << 800 << 0 << QList<int>{800, 800} << 800;
        QTest::newRow("801") << 801 << 0 << QList<int>{800, 800} << 801;
        QTest::newRow("limit 1000 of 1001") << 1001 << 1000 << QList<int>{800, 200} << 1000;
        QTest::newRow("limit 10") << 801 << 10 << QList<int>{10} << 10;
    }
    void pagingAt800()
    {
        QFETCH(int, documents);
        QFETCH(int, limit);
        QFETCH(QList<int>, pageSizesAsked);
        QFETCH(int, returned);
        const QString coll = m_base + QStringLiteral("/paging") + QString::number(documents);
        auto db = sefta::test::Backend::shared().superuser();
        db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
                 "SELECT $1 || '/' || lpad(i::text, 5, '0'), $1, lpad(i::text, 5, '0'), jsonb_build_object('i', i) "
                 "FROM generate_series(1, $2::int) i ON CONFLICT DO NOTHING",
                 {coll.toUtf8(), QByteArray::number(documents)});
        RequestLog log;
        SeftaDocumentQuery q;
        if (limit > 0)
            q.limit = limit;
        const QList<QJsonObject> rows = await(Store::queryDocuments(coll, q));
        QCOMPARE(rows.size(), returned);
        QList<int> asked;
        for (const QUrl &u : log.urls)
            asked << param(u, QStringLiteral("limit")).toInt();
        QCOMPARE(asked, pageSizesAsked);
        // Creation order, then id: the rows come back whole and in order across pages.
        QCOMPARE(rows.first().value(QStringLiteral("i")).toInt(), 1);
        QCOMPARE(rows.last().value(QStringLiteral("i")).toInt(), returned);
    }

    void ordering_data()
    {
        QTest::addColumn<QString>("orderField");  // "" : creation time
        QTest::addColumn<bool>("descending");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("creation time, ties by id") << "" << false << QStringList{"b", "c", "a", "e", "d"};
        QTest::newRow("creation time descending") << "" << true << QStringList{"d", "e", "a", "b", "c"};
        QTest::newRow("field ascending: missing first") << "n" << false << QStringList{"c", "d", "b", "e", "a"};
        // JSON null is the lowest JSON value; a missing field has no value at all and goes last.
        QTest::newRow("field descending: missing last") << "n" << true << QStringList{"a", "e", "b", "d", "c"};
    }
    void ordering()
    {
        QFETCH(QString, orderField);
        QFETCH(bool, descending);
        QFETCH(QStringList, expected);
        const QString coll = m_base + QStringLiteral("/order");
        if (!await(Store::get(coll, QStringLiteral("a")))) {
            seed(coll, QStringLiteral("a"), obj("{\"n\":30}"), "2024-01-02T00:00:00Z");
            seed(coll, QStringLiteral("c"), obj("{}"), "2024-01-01T00:00:00Z");
            seed(coll, QStringLiteral("b"), obj("{\"n\":10}"), "2024-01-01T00:00:00Z");
            seed(coll, QStringLiteral("e"), obj("{\"n\":20}"), "2024-01-03T00:00:00Z");
            seed(coll, QStringLiteral("d"), obj("{\"n\":null}"), "2024-01-04T00:00:00Z");
        }
        SeftaDocumentQuery q;
        if (!orderField.isEmpty())
            q.orderField = orderField;
        q.descending = descending;
        // ties among the missing values (c and d) fall back to the id
        QCOMPARE(ids(await(Store::queryDocuments(coll, q))), expected);
    }

    void filters_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("equals number does not match its text") << 0 << QStringList{"num"};
        QTest::newRow("equals text does not match the number") << 1 << QStringList{"txt"};
        QTest::newRow("equals null matches only stored null") << 2 << QStringList{"nul"};
        QTest::newRow("equals false needs the field") << 3 << QStringList{"fls"};
        QTest::newRow("equals list contained") << 4 << QStringList{"lst"};
        QTest::newRow("equals object contained") << 5 << QStringList{"map"};
        QTest::newRow("anyIn with awkward texts") << 6 << QStringList{"txt", "odd"};
        QTest::newRow("documentIds") << 7 << QStringList{"num", "odd"};
        QTest::newRow("two or groups") << 8 << QStringList{"nul", "fls", "lst", "map"};
        QTest::newRow("or group with a date key") << 9 << QStringList{"num", "txt"};
    }
    void filters()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const QString coll = m_base + QStringLiteral("/filters");
        if (!await(Store::get(coll, QStringLiteral("num")))) {
            seed(coll, QStringLiteral("num"), obj("{\"grade\":5,\"day\":\"2024-01-01\"}"), "2024-01-01T00:00:00Z");
            seed(coll, QStringLiteral("txt"), obj("{\"grade\":\"5\",\"day\":\"2024-01-02\"}"), "2024-01-02T00:00:00Z");
            seed(coll, QStringLiteral("nul"), obj("{\"note\":null}"), "2024-01-03T00:00:00Z");
            seed(coll, QStringLiteral("fls"), obj("{\"flag\":false}"), "2024-01-04T00:00:00Z");
            seed(coll, QStringLiteral("lst"), obj("{\"tags\":[\"a\",\"b\",\"c\"],\"planType\":\"annual\"}"), "2024-01-05T00:00:00Z");
            seed(coll, QStringLiteral("map"), obj("{\"m\":{\"x\":1,\"y\":2}}"), "2024-01-06T00:00:00Z");
            seed(coll, QStringLiteral("odd"), obj("{\"grade\":\"a,b) \\\"c\\\"\",\"planType\":\"monthly\"}"), "2024-01-07T00:00:00Z");
        }
        SeftaDocumentQuery q;
        switch (kind) {
        case 0: q.equals = obj("{\"grade\":5}"); break;
        case 1: q.equals = obj("{\"grade\":\"5\"}"); break;
        case 2: q.equals = obj("{\"note\":null}"); break;
        case 3: q.equals = obj("{\"flag\":false}"); break;
        case 4: q.equals = obj("{\"tags\":[\"c\",\"a\"]}"); break;
        case 5: q.equals = obj("{\"m\":{\"y\":2}}"); break;
        case 6: q.anyIn = {{QStringLiteral("grade"), QJsonArray{QStringLiteral("5"), QStringLiteral("a,b) \"c\"")}}}; break;
        case 7: q.documentIds = QStringList{QStringLiteral("odd"), QStringLiteral("num"), QStringLiteral("x,y")}; break;
        case 8: q.orFilters = QStringList{QStringLiteral("data->>planType.is.null,data->>planType.eq.annual"), QStringLiteral("data->>grade.is.null")}; break;
        case 9: q.orFilters = QStringList{QStringLiteral("data->>day.lte.2024-01-02")}; break;
        }
        QCOMPARE(ids(await(Store::queryDocuments(coll, q))), expected);
    }

    // Pages follow on by key; what comes back is exactly what offset paging returned, ties across
    // page boundaries and soft-deleted rows included, and no request asks for an offset.
    void keyedPagingMatchesOffsetPaging_data()
    {
        QTest::addColumn<int>("collections");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("limit");  // 0: none
        QTest::newRow("one collection") << 1 << false << 0;
        QTest::newRow("one collection, descending") << 1 << true << 0;
        QTest::newRow("one collection, limit across pages") << 1 << false << 1700;
        // The same ids at the same times in two collections: the path breaks those ties.
        QTest::newRow("two collections") << 2 << false << 0;
        QTest::newRow("two collections, descending") << 2 << true << 0;
    }
    void keyedPagingMatchesOffsetPaging()
    {
        QFETCH(int, collections);
        QFETCH(bool, descending);
        QFETCH(int, limit);
        QStringList colls;
        for (int c = 0; c < collections; ++c) {
            colls << m_base + QStringLiteral("/ties") + QString::number(c);
            seedTies(colls.last(), 2500);
        }
        SeftaDocumentQuery q;
        q.descending = descending;
        if (limit > 0)
            q.limit = limit;
        if (collections > 1)
            q.collectionPaths = colls;
        RequestLog log;
        const QStringList got = paths(await(Store::queryDocuments(colls.first(), q)));
        const QStringList expected = offsetPaged(colls, descending, limit);
        QVERIFY(expected.size() > 800);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
        QVERIFY(log.count() >= 2);
        for (const QUrl &u : log.urls)
            QVERIFY2(!QUrlQuery(u).hasQueryItem(QStringLiteral("offset")), qPrintable(u.toString()));
    }

    // In a data field's order too: the same rows in the same order as offset paging gave, over ties of every
    // JSON type, missing fields, values a double cannot hold and soft-deleted rows, and no request asks for an
    // offset, unless a value too long to be a page's key was met (the rest then follows on by offset).
    void fieldOrderKeyedPagingMatchesOffsetPaging_data()
    {
        QTest::addColumn<int>("collections");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<int>("limit");    // 0: none
        QTest::addColumn<int>("longAt");   // the row with a value too long to be a key; 0: none
        QTest::newRow("ascending") << 1 << false << 0 << 0;
        QTest::newRow("descending") << 1 << true << 0 << 0;
        QTest::newRow("limit across pages") << 1 << false << 1700 << 0;
        QTest::newRow("two collections") << 2 << false << 0 << 0;
        QTest::newRow("two collections, descending") << 2 << true << 0 << 0;
        QTest::newRow("a value too long to be a key") << 1 << false << 0 << 1000;
    }
    void fieldOrderKeyedPagingMatchesOffsetPaging()
    {
        QFETCH(int, collections);
        QFETCH(bool, descending);
        QFETCH(int, limit);
        QFETCH(int, longAt);
        QStringList colls;
        for (int c = 0; c < collections; ++c) {
            colls << m_base + QStringLiteral("/fieldties") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))
                    + QString::number(c);
            seedFieldTies(colls.last(), 2600, longAt);
        }
        SeftaDocumentQuery q;
        q.orderField = QStringLiteral("r");
        q.descending = descending;
        if (limit > 0)
            q.limit = limit;
        if (collections > 1)
            q.collectionPaths = colls;
        RequestLog log;
        const QStringList got = paths(await(Store::queryDocuments(colls.first(), q)));
        const QStringList expected = offsetPagedByField(colls, QStringLiteral("r"), descending, limit);
        QVERIFY(expected.size() > 1600);
        QCOMPARE(got.size(), expected.size());
        QCOMPARE(got, expected);
        QVERIFY(log.count() >= 3);
        int offsets = 0;
        for (const QUrl &u : log.urls)
            offsets += QUrlQuery(u).hasQueryItem(QStringLiteral("offset")) ? 1 : 0;
        if (longAt == 0)
            QCOMPARE(offsets, 0);
        else
            QVERIFY2(offsets > 0 && offsets < log.count(), qPrintable(QString::number(offsets)));
    }

    // The list query in creation order, first page and a follow-on page, is read through the
    // (collection_path, created_at, document_id) index in its order: an index scan and no sort.
    // The former NULLS FIRST order on the same request cannot be, which shows what the check sees.
    void listQueryUsesTheCreationIndex()
    {
        const QString coll = m_base + QStringLiteral("/indexed");
        seedTies(coll, 3000);
        sefta::test::Backend::shared().superuser()->exec("ANALYZE public.sefta_documents");
        RequestLog log;
        QCOMPARE(await(Store::queryDocuments(coll)).size(), offsetPaged({coll}, false).size());
        QVERIFY(log.count() >= 2);
        for (const QUrl &u : log.urls) {
            const QByteArray plan = planOf(u);
            QVERIFY2(plan.contains("\"Index Name\": \"sefta_documents_collection_created_idx\""), plan.constData());
            QVERIFY2(!plan.contains("Sort\""), plan.constData());
        }
        const QByteArray former = planOf(log.urls.first(), "created_at.asc.nullsfirst,document_id.asc.nullslast,path.asc.nullslast");
        QVERIFY2(former.contains("\"Node Type\": \"Sort\""), former.constData());
    }

    // A read past the server's row cap reaches the caller as an error with the Arabic message the page
    // shows and the server's code; nothing is silently cut short.
    void rowCapErrorInArabic()
    {
        const QString coll = m_base + QStringLiteral("/capped");
        sefta::test::Backend::shared().superuser()->exec(
            "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
            "SELECT $1 || '/' || i, $1, i::text, '{}'::jsonb FROM generate_series(1, $2::int) i ON CONFLICT DO NOTHING",
            {coll.toUtf8(), QByteArray::number(sefta::ApiContext::kDefaultMaxRows + 1)});
        RestQuery q(QStringLiteral("sefta_documents"));
        q.select(QStringLiteral("path")).eq(QStringLiteral("collection_path"), coll);
        try {
            await(SeftaBackend::client().select(q));
            QFAIL("a read past the cap was answered");
        } catch (const BackendError &e) {
            QCOMPARE(e.code(), QStringLiteral("SEFTA_MAX_ROWS"));
            QCOMPARE(e.message(), QStringLiteral("عدد الصفوف المطلوبة أكبر من الحد الذي يرسله الخادم في إجابة واحدة. اطلب صفوفًا أقل أو ضيّق البحث."));
        }
        // The store's own reads page below the cap and get every row.
        QCOMPARE(await(Store::all(coll)).size(), int(sefta::ApiContext::kDefaultMaxRows + 1));
    }

    void collectionPaths()
    {
        const QString a = m_base + QStringLiteral("/cpA"), b = m_base + QStringLiteral("/cpB");
        seed(a, QStringLiteral("1"), obj("{}"), "2024-01-01T00:00:00Z");
        seed(b, QStringLiteral("2"), obj("{}"), "2024-01-02T00:00:00Z");
        seed(a, QStringLiteral("3"), obj("{}"), "2024-01-03T00:00:00Z");
        SeftaDocumentQuery q;
        q.collectionPaths = QStringList{a, b};
        QCOMPARE(ids(await(Store::queryDocuments(QString(), q))), (QStringList{"1", "2", "3"}));
        // An empty list is sent and matches nothing.
        RequestLog log;
        q.collectionPaths = QStringList();
        QVERIFY(await(Store::queryDocuments(a, q)).isEmpty());
        QCOMPARE(log.count(), 1);
    }

    void countsAndBulkWrites()
    {
        const QString coll = m_base + QStringLiteral("/bulk");
        {
            RequestLog log;
            await(Store::setMany(coll, {{QStringLiteral("x"), obj("{\"k\":1,\"s\":\"a\"}")}, {QStringLiteral("y"), obj("{\"k\":1}")},
                                        {QStringLiteral("z"), obj("{\"k\":2}")}}));
            QCOMPARE(log.count(), 1);
        }
        await(Store::writeBatch({{coll, QStringLiteral("x"), obj("{\"k\":1}")}, {coll + QStringLiteral("2"), QStringLiteral("w"), obj("{}")}}));
        QCOMPARE(stored(coll, QStringLiteral("x")), std::optional<QJsonObject>(obj("{\"k\":1}")));  // replaced whole
        QCOMPARE(await(Store::countWhere(coll, obj("{\"k\":1}"))), 2);
        QCOMPARE(await(Store::countWhere(coll, {})), 3);
        RequestLog log;
        QCOMPARE(await(Store::updateWhere(coll, obj("{\"k\":1}"), obj("{\"seen\":true}"))), 2);
        QCOMPARE(stored(coll, QStringLiteral("y")), std::optional<QJsonObject>(obj("{\"k\":1,\"seen\":true}")));
        await(Store::updateRow(coll, obj("{\"k\":9}"), obj("{\"ignored\":true}")));  // no id: nothing
        QCOMPARE(await(Store::deleteWhere(coll, obj("{\"seen\":true}"))), 2);
        QCOMPARE(await(Store::countWhere(coll, {})), 1);
    }

    void procedureErrorsCarryTheirCode()
    {
        QString code;
        try {
            QJsonObject params{{QStringLiteral("p_path"), m_base + QStringLiteral("/x")}, {QStringLiteral("p_collection_path"), m_base},
                               {QStringLiteral("p_document_id"), QStringLiteral("y")}, {QStringLiteral("p_data"), QJsonObject()},
                               {QStringLiteral("p_updated_at"), QStringLiteral("2024-01-01T00:00:00Z")}};
            await(SeftaBackend::client().rpc(QStringLiteral("sefta_merge_document_v1"), params));
        } catch (const BackendError &e) {
            code = e.code();
        }
        QCOMPARE(code, QStringLiteral("22023"));
    }

    void accessRules_data()
    {
        QTest::addColumn<int>("who");  // 0 another user, 1 signed out
        QTest::newRow("another user") << 0;
        QTest::newRow("signed out") << 1;
    }
    void accessRules()
    {
        QFETCH(int, who);
        const QString coll = m_base + QStringLiteral("/private");
        seed(coll, QStringLiteral("p"), obj("{\"secret\":1}"));
        if (who == 0)
            signIn(m_other);
        else
            signOutLocally();
        // Another user reads nothing; a signed-out caller may not read at all. Writes into the owner's
        // tree are refused either way, and a delete changes nothing.
        if (who == 0) {
            QVERIFY(!await(Store::get(coll, QStringLiteral("p"))));
        } else {
            QVERIFY_THROWS_EXCEPTION(BackendError, await(Store::get(coll, QStringLiteral("p"))));
        }
        bool refused = false;
        try {
            await(Store::set(coll, QStringLiteral("p"), obj("{\"secret\":2}"), false));
        } catch (const BackendError &) {
            refused = true;
        }
        QVERIFY(refused);
        refused = false;
        try {
            await(Store::set(coll, QStringLiteral("p"), obj("{\"secret\":3}"), true));
        } catch (const BackendError &) {
            refused = true;
        }
        QVERIFY(refused);
        if (who == 0)
            await(Store::delete_(coll, QStringLiteral("p")));
        else
            QVERIFY_THROWS_EXCEPTION(BackendError, await(Store::delete_(coll, QStringLiteral("p"))));
        QCOMPARE(stored(coll, QStringLiteral("p")), std::optional<QJsonObject>(obj("{\"secret\":1}")));
    }
};

QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "test_document_store.moc"
