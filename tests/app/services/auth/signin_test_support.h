#pragma once

// What the sign-in tests share.

#include "services/auth/firebase_auth.h"
#include "core/sefta_error.h"

#include <QPair>
#include <QString>

#include <functional>

namespace signintest {

// Runs the call; gives the code and message of the FirebaseAuthException it raised, or "SeftaError"
// and the message of another of our errors, or "none".
inline QPair<QString, QString> failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const FirebaseAuthException &e) {
        return {e.code(), e.message()};
    } catch (const SeftaError &e) {
        return {QStringLiteral("SeftaError"), e.message()};
    }
    return {QStringLiteral("none"), QString()};
}

} // namespace signintest
