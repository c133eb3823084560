/*
 * Runs the local backend's start and stop scripts around the life of one object and signs users in
 * to it. The rest follows only from a successful start: a failed one leaves the client and routes
 * untouched.
 */
#include "screen_backend.h"

#include "access_harness.h"
#include "app_test_support.h"
#include "sefta_app_routes.h"

#include <QDir>
#include <QProcess>

#include <cstdio>

namespace {

bool runBackend(const QString &command, const QString &state)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(SEFTA_SCREENS_SOURCE_DIR "/scripts/test-backend"), {command, state, QStringLiteral(SEFTA_SCREENS_BACKEND_EXE)});
    // A script that could not be launched also ends here as false, as does one still running after
    // two minutes.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

screens::LocalBackend::LocalBackend()
{
    if (!m_state.isValid() || !runBackend(QStringLiteral("start"), m_state.path())) {
        std::fprintf(stderr, "the local backend did not start\n");
        return;
    }
    m_started = true;
    // Set before the first call of Backend::shared(), which reads the variable once and keeps the
    // result.
    qputenv("SEFTA_TEST_BACKEND", QDir(m_state.path()).filePath(QStringLiteral("ready.json")).toLocal8Bit());
    apptest::initSharedClient();
    seftaRegisterAllRoutes();
}

screens::LocalBackend::~LocalBackend()
{
    // The members outlive this body, so the state folder still exists while the stop script runs.
    if (!m_started)
        return;
    apptest::signOutLocally();
    runBackend(QStringLiteral("stop"), m_state.path());
}

void screens::signIn(const sefta::test::HarnessUser &user)
{
    apptest::signIn(apptest::DbUser{user.uid, QString(), user.token});
}
