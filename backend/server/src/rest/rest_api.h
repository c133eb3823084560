#pragma once

#include "core/api_context.h"

namespace sefta {

struct RestSettings {
    // The procedures the sign-in page calls before anybody is signed in (the login lookup and the legacy
    // claim) answer at most this many calls per client address in the window, as the password grant
    // does; 0 switches it off. SEFTA_AUTH_MAX_LOOKUP_PER_ADDRESS, window SEFTA_AUTH_RATE_WINDOW.
    int maxSignInLookupsPerAddress = 300;
    int rateWindowSeconds = 300;

    static RestSettings fromEnvironment();
};

// PostgREST's interface at /rest/v1: the document table and the sefta_/ostrel_ procedures.
void registerRestApi(http::Server &server, const ApiContext &ctx);
void registerRestApi(http::Server &server, const ApiContext &ctx, const RestSettings &settings);

} // namespace sefta
