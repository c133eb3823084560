// The installer program as the update runner starts it: it waits for the running program to end, installs the tree it
// carries for one user (a new version folder, then the "current" link moved onto it), starts the new version and
// never runs as root. Run as the unprivileged account "nobody" when the tests themselves run as root.

#include "update_test_keys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const uid_t nobody = 65534;

bool asRoot()
{
    return ::geteuid() == 0;
}

struct Run
{
    int code = -1;
    QString output;
};

// Runs the installer file with the arguments; as "nobody" when we are root (unless asIs).
Run runInstaller(const QString &file, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                 bool asIs = false)
{
    QProcess p;
    p.setProcessEnvironment(env);
    if (asRoot() && !asIs) {
        p.setProgram(QStringLiteral("setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), file} + arguments);
    } else {
        p.setProgram(file);
        p.setArguments(arguments);
    }
    p.start();
    p.waitForFinished(90000);
    return Run{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromLocal8Bit(p.readAllStandardError())};
}

void giveAway(const QString &path)
{
    if (asRoot())
        QVERIFY(::chown(QFile::encodeName(path).constData(), nobody, nobody) == 0);
}

void writeFile(const QString &path, const QByteArray &bytes, bool executable = false)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QVERIFY(f.setPermissions(executable ? QFileDevice::Permissions(0x7755) : QFileDevice::Permissions(0x6644)));
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestInstaller : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    updatetest::KeyPair m_publisher;

    // A signed release file of a tree holding bin/Sefta (a script that writes its start into <prefix>/started) and two
    // plain files.
    QString makeRelease(const QString &version)
    {
        const QString tree = m_dir.filePath(QStringLiteral("tree-") + version);
        writeFile(tree + QStringLiteral("/bin/Sefta"), "#!/bin/sh\necho " + version.toUtf8() + " > \"$(dirname \"$0\")/../../../started\"\n", true);
        writeFile(tree + QStringLiteral("/lib/libsefta_app.so"), "library " + version.toUtf8());
        writeFile(tree + QStringLiteral("/share/notes.txt"), "notes");
        const QString unsignedFile = m_dir.filePath(QStringLiteral("unsigned-") + version);
        QProcess pack;
        pack.start(QStringLiteral(SEFTA_INSTALLER_EXE), {"--pack", tree, "--version", version, "--out", unsignedFile});
        pack.waitForFinished(30000);
        if (pack.exitCode() != 0)
            return {};
        const QString release = m_dir.filePath(QStringLiteral("Sefta_Setup_") + version + QStringLiteral(".run"));
        writeFile(release, m_publisher.sign(readFile(unsignedFile)), true);
        return release;
    }

    QString prefix()
    {
        const QString p = m_dir.filePath(QStringLiteral("home/program"));
        QDir().mkpath(p);
        giveAway(m_dir.filePath(QStringLiteral("home")));
        giveAway(p);
        return p;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // "nobody" must reach the files of the test folder.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7755)));
    }

    void installsWaitsAndRestarts()
    {
        const QString release = makeRelease(QStringLiteral("1.0.37"));
        QVERIFY(!release.isEmpty());
        const QString program = prefix();
        // The running program: the installer waits for it to end.
        QProcess running;
        running.start(QStringLiteral("sleep"), {QStringLiteral("1")});
        QVERIFY(running.waitForStarted());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SEFTA_UPDATE_WAIT_PID"), QString::number(running.processId()));
        QElapsedTimer clock;
        clock.start();
        const Run run = runInstaller(release, {"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS",
                                               "--prefix", program}, env);
        QCOMPARE(run.code, 0);
        QVERIFY2(run.output.isEmpty(), qPrintable(run.output));   // very silent
        // It waited for the running program (a second) before it installed anything.
        QVERIFY2(clock.elapsed() >= 900, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(running.waitForFinished(5000));
        QCOMPARE(QFileInfo(program + QStringLiteral("/current")).symLinkTarget(), program + QStringLiteral("/versions/1.0.37"));
        QCOMPARE(readFile(program + QStringLiteral("/current/lib/libsefta_app.so")), QByteArray("library 1.0.37"));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(program + QStringLiteral("/current/bin/Sefta")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0755);
        if (asRoot())
            QCOMPARE(info.st_uid, nobody);   // installed as the user, not as root
        QTRY_COMPARE_WITH_TIMEOUT(readFile(program + QStringLiteral("/started")).trimmed(), QByteArray("1.0.37"), 10000);

        // The next version moves the link; the older folder stays until it is cleaned up by hand.
        const QString next = makeRelease(QStringLiteral("1.0.38"));
        QCOMPARE(runInstaller(next, {"/VERYSILENT", "--prefix", program}).code, 0);
        QCOMPARE(QFileInfo(program + QStringLiteral("/current")).symLinkTarget(), program + QStringLiteral("/versions/1.0.38"));
        QVERIFY(QFileInfo::exists(program + QStringLiteral("/versions/1.0.37/bin/Sefta")));
    }

    void refusesWhatItShouldNotInstall_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("says");
        QTest::newRow("unknown switch") << QStringList{"/SILENT"} << 2 << "unknown switch: /SILENT";
        QTest::newRow("unsafe path") << QStringList{"--package", "@unsafe"} << 1 << "unsafe path: ../escaped";
        QTest::newRow("no package") << QStringList{"--package", "@plain"} << 1 << "no program archive";
    }
    void refusesWhatItShouldNotInstall()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, says);
        const QString program = prefix();
        // A package whose archive names a path outside the install folder (made by hand: the packer never makes one).
        const QByteArray magic = "SEFTA-ARCHIVE-1\n";
        QByteArray archive = magic;
        auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); archive.append(b, 4); };
        auto u64 = [&](quint64 v) { char b[8]; qToLittleEndian(v, b); archive.append(b, 8); };
        u32(6); archive += "1.0.39";
        u32(10); archive += "../escaped";
        u32(0644); u64(4); archive += "evil";
        u32(0);
        QByteArray unsafe = "#!/bin/sh\nexit 0\n" + archive;
        char len[8];
        qToLittleEndian<quint64>(quint64(archive.size()), len);
        unsafe.append(len, 8);
        unsafe += "SEFTAPKG";
        writeFile(m_dir.filePath(QStringLiteral("unsafe.run")), m_publisher.sign(unsafe));
        writeFile(m_dir.filePath(QStringLiteral("plain.run")), m_publisher.sign("#!/bin/sh\nexit 0\n"));
        for (QString &a : arguments)
            if (a.startsWith(QLatin1Char('@')))
                a = m_dir.filePath(a.mid(1) + QStringLiteral(".run"));
        arguments << QStringLiteral("--prefix") << program;
        const Run run = runInstaller(QStringLiteral(SEFTA_INSTALLER_EXE), arguments);
        QCOMPARE(run.code, code);
        QVERIFY2(run.output.contains(says), qPrintable(run.output));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("home/escaped"))));
        QVERIFY(!QFileInfo::exists(program + QStringLiteral("/versions/1.0.39")));
    }

    void neverRunsAsRoot()
    {
        if (!asRoot())
            QSKIP("the tests do not run as root here");
        const Run run = runInstaller(QStringLiteral(SEFTA_INSTALLER_EXE), {"/VERYSILENT", "--prefix", m_dir.filePath(QStringLiteral("root"))},
                                     QProcessEnvironment::systemEnvironment(), true);
        QCOMPARE(run.code, 2);
        QVERIFY(run.output.contains(QStringLiteral("refusing to run as root")));
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("root"))));
    }
};

QTEST_GUILESS_MAIN(TestInstaller)
#include "test_installer.moc"
