#pragma once

// A throw-away local backend for the screen tools that draw pages from real data: started the way the test fixture
// starts its own (scripts/test-backend), the shared client pointed at it and every route registered; stopped, and
// the session dropped, when it goes.

#include <QTemporaryDir>

namespace sefta::test {
struct HarnessUser;
}

namespace screens {

class LocalBackend
{
public:
    LocalBackend();
    ~LocalBackend();
    LocalBackend(const LocalBackend &) = delete;
    LocalBackend &operator=(const LocalBackend &) = delete;

    // False (and said on standard error) when the backend did not start; the tool then stops.
    bool started() const { return m_started; }

private:
    QTemporaryDir m_state;
    bool m_started = false;
};

// Signs the shared client in as this user of the access harness.
void signIn(const sefta::test::HarnessUser &user);

} // namespace screens
