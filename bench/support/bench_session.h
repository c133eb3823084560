#pragma once

// The opening the document-layer benchmarks share: the backend of the run (bench_backend.h), the shared client
// pointed at it and signed in as a fresh user; and numbered documents written straight into a collection.

#include "bench_backend.h"

#include "app_test_support.h"
#include "pg/pg_connection.h"
#include "test_backend.h"

#include <QByteArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace bench {

struct SignedInSession
{
    BenchBackend backend;
    apptest::DbUser user;

    // False when no backend could be had.
    bool start()
    {
        if (!backend.start())
            return false;
        apptest::initSharedClient();
        user = apptest::insertUser(QStringLiteral("bench"));
        apptest::signIn(user);
        return true;
    }
};

// The number the command line gives (argv[1]), at least 1; the fallback without one.
inline int countArgument(int argc, char **argv, int fallback)
{
    return argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : fallback;
}

// The backend of the run started and the shared client pointed at it; false when no backend could be had.
inline bool startClient(BenchBackend &backend)
{
    if (!backend.start())
        return false;
    apptest::initSharedClient();
    return true;
}

// A fresh user with its users record (the profile, its uid added), written by the database owner; not signed in.
inline apptest::DbUser staffUser(const QString &prefix, QJsonObject profile)
{
    const apptest::DbUser u = apptest::insertUser(prefix);
    profile.insert(QStringLiteral("uid"), u.uid);
    sefta::test::Backend::shared().superuser()->exec(
        "INSERT INTO public.sefta_documents (path, collection_path, document_id, data) VALUES ($1, 'users', $2, $3::jsonb)",
        {("users/" + u.uid).toUtf8(), u.uid.toUtf8(), QJsonDocument(profile).toJson(QJsonDocument::Compact)});
    return u;
}

// Documents 1..count of the collection, each {"i": n, "name": "طالب n"}, written by the database owner.
inline void seedNumberedDocuments(const QString &collection, int count)
{
    auto db = sefta::test::Backend::shared().superuser();
    db->exec("INSERT INTO public.sefta_documents (path, collection_path, document_id, data) "
             "SELECT $1 || '/' || i, $1, i::text, jsonb_build_object('i', i, 'name', 'طالب ' || i) FROM generate_series(1, $2::int) i",
             {collection.toUtf8(), QByteArray::number(count)});
}

} // namespace bench
