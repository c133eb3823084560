#pragma once

// The backend a benchmark runs against: the one SEFTA_TEST_BACKEND names (its ready file), else a
// throw-away one started by scripts/test-backend for this run and stopped when the object goes.
// The target defines SEFTA_SOURCE_DIR and SEFTA_BACKEND_BINARY.

#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class BenchBackend
{
public:
    BenchBackend() = default;
    BenchBackend(const BenchBackend &) = delete;
    BenchBackend &operator=(const BenchBackend &) = delete;
    ~BenchBackend()
    {
        if (m_own)
            QProcess::execute(script(), {QStringLiteral("stop"), m_state.path()});
    }

    // False when no backend is named and none could be started.
    bool start()
    {
        if (!qEnvironmentVariableIsEmpty("SEFTA_TEST_BACKEND"))
            return true;
        if (QProcess::execute(script(), {QStringLiteral("start"), m_state.path(), QStringLiteral(SEFTA_BACKEND_BINARY)}) != 0)
            return false;
        qputenv("SEFTA_TEST_BACKEND", QDir(m_state.path()).filePath(QStringLiteral("ready.json")).toUtf8());
        m_own = true;
        return true;
    }

    // The ready file of the backend in use.
    static QString readyFile() { return qEnvironmentVariable("SEFTA_TEST_BACKEND"); }

private:
    static QString script() { return QStringLiteral(SEFTA_SOURCE_DIR "/scripts/test-backend"); }

    QTemporaryDir m_state;
    bool m_own = false;
};
