#pragma once

#include "rest_common.h"

#include <QHash>

namespace sefta::rest {

// One callable function of schema public, as the catalog describes it.
struct Procedure {
    struct Arg {
        QByteArray name;
        QByteArray type;      // format_type() text, e.g. "integer", "text[]", "jsonb"
        bool variadic = false;
        bool hasDefault = false;
    };
    QByteArray name;
    QList<Arg> inputs;
    bool returnsSet = false;
    bool returnsVoid = false;
};

// The functions of schema public whose names the REST interface may call, looked up in pg_proc by
// name and kept until a call misses.
class ProcedureCatalog {
public:
    static bool allowedName(const QString &name);   // ^(sefta|ostrel)_[a-z0-9_]+$, at most 63 characters
    QList<Procedure> lookup(pg::PgConnection &conn, const QByteArray &name, bool refresh);
    void forget(const QByteArray &name);

private:
    std::mutex m_mutex;
    QHash<QByteArray, QList<Procedure>> m_cache;
};

// POST (and GET) /rest/v1/rpc/<name>.
class RpcHandler {
public:
    explicit RpcHandler(ApiContext ctx) : m_ctx(std::move(ctx)) {}
    http::Response handle(const http::Request &req, const pg::RequestIdentity &who, const QString &name);

private:
    ApiContext m_ctx;
    ProcedureCatalog m_catalog;
};

} // namespace sefta::rest
