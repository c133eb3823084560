#pragma once

#include "core/api_context.h"

#include <QString>
#include <memory>
#include <optional>

namespace sefta {

// How the auth service behaves. fromEnvironment() reads the SEFTA_AUTH_* variables once, when the
// service is registered; a value that is missing or not a number keeps its default.
struct AuthSettings {
    // Public sign-up (POST /auth/v1/signup). SEFTA_AUTH_DISABLE_SIGNUP=1 switches it off.
    bool signupEnabled = true;
    int jwtExpirySeconds = 3600;              // SEFTA_AUTH_JWT_EXPIRY
    int minPasswordLength = 6;                // counted in characters
    // A refresh token that was already rotated may be presented again this long after its rotation
    // (a client that lost the answer retries); later it counts as reuse and ends the session.
    int refreshReuseIntervalSeconds = 10;     // SEFTA_AUTH_REFRESH_REUSE_INTERVAL
    // Rate limits, all over one sliding window; 0 switches a limit off.
    int rateWindowSeconds = 300;              // SEFTA_AUTH_RATE_WINDOW
    int maxFailedLoginsPerEmail = 5;          // SEFTA_AUTH_MAX_FAILED_PER_EMAIL: per e-mail from one address
    int maxFailedLoginsPerAddress = 30;       // SEFTA_AUTH_MAX_FAILED_PER_ADDRESS
    int maxTokenRequestsPerAddress = 300;     // SEFTA_AUTH_MAX_TOKEN_PER_ADDRESS (password and refresh grants)
    int maxSignupsPerAddress = 30;            // SEFTA_AUTH_MAX_SIGNUP_PER_ADDRESS

    static AuthSettings fromEnvironment();
};

// The hosted auth service's interface at /auth/v1. Returns the state it keeps (rate limiter), which the
// server holds as long as it serves.
std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx);
std::shared_ptr<void> registerAuthApi(http::Server &server, const ApiContext &ctx, const AuthSettings &settings);

// A duration in the notation the admin API takes for ban_duration ("876000h", "1h30m", "1.5s", "-2m"),
// in seconds; nothing when the text is not such a duration (error describes why).
std::optional<double> parseDuration(const QString &text, QString *error = nullptr);

// Whether an e-mail address has the form the auth service accepts.
bool isValidEmailAddress(const QString &email);

} // namespace sefta
