#pragma once

#include "pg/pg_pool.h"

#include <functional>

namespace sefta::rest {

// Runs one statement as the caller, as pg::runAs does (one transaction, the role set for that
// transaction only, the request.jwt.claims settings), but sends the settings and the statement together
// in one round trip (libpq pipeline mode; the pipeline's sync commits). When `check` is given it sees the result
// before the commit, and a throw from it rolls the transaction back. readOnly makes the transaction
// READ ONLY. Throws pg::PgError.
pg::PgResult execAs(pg::PgConnection &conn, const pg::RequestIdentity &who, const QByteArray &sql, const pg::Params &params,
                    const std::function<void(const pg::PgResult &)> &check = {}, bool readOnly = false);

} // namespace sefta::rest
