/*
 * Declares the handler for table requests: handle() sends each one to the private method for its
 * HTTP method, and all of them work from the shared context, with insert() also using the column
 * defaults in m_defaults.
 */
#pragma once

#include "rest_common.h"

namespace sefta::rest {

// GET, HEAD, POST, PATCH and DELETE on /rest/v1/sefta_documents.
class TableHandler {
public:
    explicit TableHandler(ApiContext ctx) : m_ctx(std::move(ctx)) {}
    http::Response handle(const http::Request &req, const pg::RequestIdentity &who);

private:
    http::Response read(const http::Request &req, const pg::RequestIdentity &who, bool head);
    http::Response insert(const http::Request &req, const pg::RequestIdentity &who);
    http::Response update(const http::Request &req, const pg::RequestIdentity &who);
    http::Response remove(const http::Request &req, const pg::RequestIdentity &who);

    ApiContext m_ctx;
    TableDefaults m_defaults;
};

} // namespace sefta::rest
