#include "rest_api.h"

#include "auth/rate_limiter.h"
#include "rest_rpc.h"
#include "rest_table.h"

namespace sefta {

namespace {

using http::Request;
using http::Response;
using rest::RestError;

class RestService {
public:
    RestService(const ApiContext &ctx, const RestSettings &settings)
        : m_ctx(ctx), m_settings(settings), m_table(ctx), m_rpc(ctx), m_lookups(std::chrono::seconds(settings.rateWindowSeconds))
    {
    }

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
            if ((name == QLatin1String("sefta_find_login_v1") || name == QLatin1String("sefta_claim_legacy_account_v1"))
                && !m_lookups.tryAcquire(req.remote, m_settings.maxSignInLookupsPerAddress)) {
                http::Response r = postgrestError(429, QStringLiteral("PT429"), QStringLiteral("Request rate limit reached"),
                                                  QStringLiteral("too many sign-in lookups from this address"));
                r.setHeader("Retry-After", QByteArray::number(qMax(1, m_lookups.secondsUntilFree(req.remote, m_settings.maxSignInLookupsPerAddress))));
                return r;
            }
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
    RestSettings m_settings;
    rest::TableHandler m_table;
    rest::RpcHandler m_rpc;
    SlidingWindowLimiter m_lookups;
};

} // namespace

RestSettings RestSettings::fromEnvironment()
{
    RestSettings s;
    bool ok = false;
    const int max = qEnvironmentVariable("SEFTA_AUTH_MAX_LOOKUP_PER_ADDRESS").trimmed().toInt(&ok);
    if (ok)
        s.maxSignInLookupsPerAddress = max;
    const int window = qEnvironmentVariable("SEFTA_AUTH_RATE_WINDOW").trimmed().toInt(&ok);
    if (ok && window > 0)
        s.rateWindowSeconds = window;
    return s;
}

void registerRestApi(http::Server &server, const ApiContext &ctx)
{
    registerRestApi(server, ctx, RestSettings::fromEnvironment());
}

void registerRestApi(http::Server &server, const ApiContext &ctx, const RestSettings &settings)
{
    auto service = std::make_shared<RestService>(ctx, settings);
    // Documents are small; a batch of a few thousand fits well within this.
    http::RouteOptions options;
    options.maxBodyBytes = 16 * 1024 * 1024;
    options.admit = [ctx](const http::Request &req) { return hasProjectKey(ctx, req); };
    // The anonymous role has no right on the table; its procedures (the sign-in lookups, the release check)
    // take small arguments. A larger anonymous body is refused before it is read.
    options.anonymousMaxBodyBytes = 64 * 1024;
    options.anonymousRefusal = postgrestError(401, QStringLiteral("42501"), QStringLiteral("Sign in first: an anonymous request carries at most 64 KiB"));
    server.addRoute(QStringLiteral("/rest/v1"), [service](const http::Request &req) { return service->handle(req); }, options);
}

} // namespace sefta
