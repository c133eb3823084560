#pragma once

#include "../http/http_server.h"
#include "../pg/pg_pool.h"
#include "jwt.h"

#include <QString>
#include <memory>
#include <optional>
#include <variant>

namespace sefta {

struct BackendSettings;

// What every handler shares: the connection pool, the token signer and the public address.
struct ApiContext {
    std::shared_ptr<pg::PgPool> pool;
    std::shared_ptr<Jwt> jwt;
    QString publicUrl;           // e.g. https://127.0.0.1:54321
    // At most this many rows in one REST answer (SEFTA_REST_MAX_ROWS); a read that would send more
    // is refused with maxRowsError. The database stops after one row more than this.
    qint64 maxRows = kDefaultMaxRows;
    static constexpr qint64 kDefaultMaxRows = 10000;
    static qint64 maxRowsFromEnvironment();
    QString jwtIssuer() const { return publicUrl + QStringLiteral("/auth/v1"); }
};

// Resolves who a request runs as, the way the hosted gateway and PostgREST do: the apikey header (or
// query parameter) must be one of the project's keys; a bearer token, when sent, must be a valid
// token of this project and decides the role. Returns the identity or the error answer.
std::variant<pg::RequestIdentity, http::Response> identify(const ApiContext &ctx, const http::Request &req);

// Whether the request carries one of the project's keys (apikey header or query parameter), or, without
// one, a bearer token of this project: what identify() accepts, judged from the headers alone. The
// HTTP layer reads a request's body only when this holds (the handler refuses the others itself).
bool hasProjectKey(const ApiContext &ctx, const http::Request &req);
// Only the apikey (header or query parameter), as the auth service demands.
bool hasApiKey(const ApiContext &ctx, const http::Request &req);
// A bearer token of this project for a signed-in user (role authenticated, with a subject).
bool hasUserToken(const ApiContext &ctx, const http::Request &req);

// Who sends the request, for the HTTP layer's shares and limits: a signed-in user (by the token's subject), the
// service key, or anonymous (the public key alone, or no valid token). Judged from the headers alone.
http::CallerInfo callerOf(const ApiContext &ctx, const http::Request &req);

// PostgREST's error body {code, message, details, hint} with its HTTP status for a PostgreSQL error.
http::Response postgrestError(const pg::PgError &e, bool anonymous);
http::Response postgrestError(int status, const QString &code, const QString &message, const QString &details = {},
                              const QString &hint = {});
int httpStatusForSqlState(const QByteArray &state, bool anonymous);

} // namespace sefta
