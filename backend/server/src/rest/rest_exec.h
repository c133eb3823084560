#pragma once

#include "pg/pg_pool.h"

#include <functional>

namespace sefta::rest {

// Runs one statement as the caller, exactly as pg::runAs does (one transaction, SET LOCAL ROLE, the
// request.jwt.claims settings), but sends the transaction's start, the settings, the statement and the
// commit together in one round trip (libpq pipeline mode). When `check` is given it sees the result
// before the commit, and a throw from it rolls the transaction back. readOnly makes the transaction
// READ ONLY. Throws pg::PgError.
pg::PgResult execAs(pg::PgConnection &conn, const pg::RequestIdentity &who, const QByteArray &sql, const pg::Params &params,
                    const std::function<void(const pg::PgResult &)> &check = {}, bool readOnly = false);

} // namespace sefta::rest
