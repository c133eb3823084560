#include "rest_api.h"

#include "rest_rpc.h"
#include "rest_table.h"

namespace sefta {

namespace {

using http::Request;
using http::Response;
using rest::RestError;

class RestService {
public:
    explicit RestService(const ApiContext &ctx) : m_ctx(ctx), m_table(ctx), m_rpc(ctx) {}

    Response handle(const Request &req)
    {
        auto identity = identify(m_ctx, req);
        if (auto *answer = std::get_if<Response>(&identity))
            return *answer;
        const pg::RequestIdentity &who = std::get<pg::RequestIdentity>(identity);
        try {
            return route(req, who);
        } catch (const RestError &e) {
            return rest::errorResponse(e);
        } catch (const pg::PgError &e) {
            return postgrestError(e, who.role == "anon");
        }
    }

private:
    Response route(const Request &req, const pg::RequestIdentity &who)
    {
        static const QString prefix = QStringLiteral("/rest/v1");
        QStringView rest = QStringView(req.path).sliced(prefix.size());
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')))
            throw invalidPath();
        if (rest.endsWith(QLatin1Char('/')))
            rest.chop(1);
        if (rest.isEmpty())
            throw invalidPath();
        rest = rest.sliced(1);
        if (rest.startsWith(QLatin1String("rpc/"))) {
            const QStringView name = rest.sliced(4);
            if (name.isEmpty() || name.contains(QLatin1Char('/')))
                throw invalidPath();
            return m_rpc.handle(req, who, name.toString());
        }
        if (rest.contains(QLatin1Char('/')))
            throw invalidPath();
        if (rest == QLatin1StringView(rest::kTableName))
            return m_table.handle(req, who);
        throw RestError(404, QStringLiteral("PGRST205"),
                        QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(rest), {},
                        QStringLiteral("Perhaps you meant the table 'public.%1'").arg(QLatin1StringView(rest::kTableName)));
    }

    static RestError invalidPath()
    {
        return RestError(404, QStringLiteral("PGRST125"), QStringLiteral("Invalid path specified in request URL"));
    }

    ApiContext m_ctx;
    rest::TableHandler m_table;
    rest::RpcHandler m_rpc;
};

} // namespace

void registerRestApi(http::Server &server, const ApiContext &ctx)
{
    auto service = std::make_shared<RestService>(ctx);
    // Documents are small; a batch of a few thousand fits well within this.
    http::RouteOptions options;
    options.maxBodyBytes = 16 * 1024 * 1024;
    options.admit = [ctx](const http::Request &req) { return hasProjectKey(ctx, req); };
    server.addRoute(QStringLiteral("/rest/v1"), [service](const http::Request &req) { return service->handle(req); }, options);
}

} // namespace sefta
