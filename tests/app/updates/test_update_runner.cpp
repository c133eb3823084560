// The download runner end to end: a release published by the administrator on the local backend is downloaded from
// its public address, checked against the test key pair and started (a small script that writes its arguments down),
// and the program is ended 800 ms later. The edge cases come from a small HTTP server of the test: the progress with
// and without a length, refusals, a stalled transfer, tampered and foreign files.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "core/sefta_error.h"
#include "services/updates/sefta_update_channel.h"
#include "services/updates/sefta_update_service.h"
#include "services/updates/sefta_update_signature.h"
#include "services/updates/sefta_windows_update_runner.h"
#include "update_test_keys.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/stat.h>

using namespace sefta::test;

namespace {

// Answers every request for one path with a scripted answer: a status, a body sent in chunks a little apart, with or
// without a length; or a head and a few bytes and then silence.
class ScriptedServer : public QObject
{
public:
    // One scripted reply. With withLength off, the head has no Content-Length and the client
    // learns the end of the body from the closed connection; stallAfterHead sends a few bytes and
    // keeps the connection open.
    struct Answer
    {
        int status = 200;
        QByteArray body;
        bool withLength = true;
        bool stallAfterHead = false;
    };

    // The server works in the test's own thread, so it answers while the event loop turns, as it
    // does during apptest::await. One newConnection signal can stand for several waiting
    // connections, hence the loop.
    ScriptedServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        });
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    void set(const QString &path, Answer answer) { m_answers.insert(path, std::move(answer)); }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path); }

private:
    void serve(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        // readyRead can come more than once for a socket; the served property keeps a second
        // answer from being written into the first.
        if (!request.contains("\r\n\r\n") || socket->property("served").toBool())
            return;
        socket->setProperty("served", true);
        // "GET /refused HTTP/1.1" split at its blanks has the path at index 1; a path with no
        // entry gets the 404 answer.
        const QString path = QString::fromLatin1(request.split(' ').value(1));
        const Answer a = m_answers.value(path, Answer{404, "missing", true, false});
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + " X\r\nContent-Type: application/octet-stream\r\n";
        head += a.withLength ? "Content-Length: " + QByteArray::number(a.body.size()) + "\r\n" : QByteArray();
        head += "Connection: close\r\n\r\n";
        socket->write(head);
        if (a.stallAfterHead) {
            // The head has announced the whole body, so after these 10 bytes the client keeps
            // waiting until its inactivity limit ends the transfer.
            socket->write(a.body.left(10));
            return;
        }
        // Four pieces, 40 ms apart, then the connection closes (which ends a body without a length).
        const qsizetype piece = std::max<qsizetype>(1, (a.body.size() + 3) / 4);
        // The piece size is rounded up: 10 bytes give 3, 3, 3 and 1. mid() gives an empty part
        // past the end, so very short bodies work too. Each timer holds its own copy of its part,
        // because a is gone when it fires, and has the socket as its context, so it is dropped if
        // the socket is deleted first.
        for (int i = 0; i < 4; ++i)
            QTimer::singleShot(40 * (i + 1), socket, [socket, part = a.body.mid(i * piece, piece), last = i == 3] {
                socket->write(part);
                if (last)
                    socket->disconnectFromHost();
            });
    }

    QTcpServer m_server;
    QHash<QString, Answer> m_answers;
};

struct Started
{
    QString program;
    QStringList arguments;
};

} // namespace

// The download tests go through runOnce against m_server and look at the recorded start, exit code
// and progress. theFolderIsMadePrivate asks the runner for its folder directly, and
// publishedReleaseEndToEnd uses the local backend and a real process. Downloads land under
// m_cache, since initTestCase points XDG_CACHE_HOME at it.
class TestUpdateRunner : public QObject
{
    Q_OBJECT

    updatetest::KeyPair m_publisher;
    QTemporaryDir m_cache;
    ScriptedServer m_server;
    QByteArray m_installer;

    // A run with the test's key and folder and recording seams; answers the error text (empty on success).
    QString runOnce(const QString &url, const QString &version, QList<double> *progress, std::optional<Started> *started,
                    std::optional<int> *exitCode, int inactivityMs = 60000)
    {
        SeftaWindowsUpdateRunner::Options options;
        options.publicKey = m_publisher.publicKey();
        options.inactivityTimeoutMs = inactivityMs;
        // Returning true tells the runner that the start worked, so it goes on to the exit step.
        // Nothing is really started, and exitProgram likewise just notes the code, so the test
        // process lives on.
        options.startInstaller = [started](const QString &program, const QStringList &arguments) {
            *started = Started{program, arguments};
            return true;
        };
        options.exitProgram = [exitCode](int code) { *exitCode = code; };
        std::function<void(double)> onProgress = [progress](double f) { progress->append(f); };
        try {
            apptest::await(SeftaWindowsUpdateRunner::downloadAndInstall(onProgress, url, version, options));
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
        return {};
    }

    // Has to match the path the runner builds for itself: the cache home, the organisation and
    // application names set in initTestCase, then updates.
    QString folder() const { return m_cache.filePath(QStringLiteral("SeftaUpdateTest/Sefta/updates")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_cache.isValid());
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("SeftaUpdateTest"));
        QCoreApplication::setApplicationName(QStringLiteral("Sefta"));
        // Signed with the key whose public half runOnce hands over; 300000 bytes of content come
        // in four pieces of about 75000.
        m_installer = m_publisher.sign(QByteArray(300000, 'x'));
        m_server.set(QStringLiteral("/with-length"), {200, m_installer, true, false});
        m_server.set(QStringLiteral("/without-length"), {200, m_installer, false, false});
        m_server.set(QStringLiteral("/refused"), {404, "not here", true, false});
        m_server.set(QStringLiteral("/broken"), {500, "broken", true, false});
        m_server.set(QStringLiteral("/stalled"), {200, m_installer, true, true});
        QByteArray flipped = m_installer;
        // Changes one bit and keeps the length, so the download itself succeeds and it is left to
        // the signature check to refuse the file.
        flipped[1000] = char(flipped[1000] ^ 0x20);
        m_server.set(QStringLiteral("/flipped"), {200, flipped, true, false});
        m_server.set(QStringLiteral("/foreign"), {200, updatetest::KeyPair().sign(QByteArray(5000, 'y')), true, false});
        m_server.set(QStringLiteral("/unsigned"), {200, QByteArray(5000, 'z'), true, false});
    }

    void progressWithALength()
    {
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        QCOMPARE(runOnce(m_server.url(QStringLiteral("/with-length")), QStringLiteral("1.0.37"), &progress, &started, &exitCode), QString());
        // The body comes in four pieces, but the network may join some of them, so the test asks
        // for at least 3 calls that do not go backwards, start below 1.0 and end at 1.0.
        QVERIFY2(progress.size() >= 3, qPrintable(QString::number(progress.size())));
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.first() > 0.0 && progress.first() < 1.0);
        QCOMPARE(progress.last(), 1.0);
        QVERIFY(started);
        QCOMPARE(started->program, folder() + QStringLiteral("/Sefta_Update_1.0.37.run"));
        QCOMPARE(started->arguments, SeftaUpdateChannel::installerArguments());
        QCOMPARE(exitCode, std::optional<int>(0));
        // The private folder and the verified file: this user's only, the file executable now.
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(folder()).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
        QCOMPARE(::lstat(QFile::encodeName(started->program).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
    }

    void noProgressWithoutALength()
    {
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        QCOMPARE(runOnce(m_server.url(QStringLiteral("/without-length")), QStringLiteral("1.0.38"), &progress, &started, &exitCode), QString());
        // Without a length no fraction can be worked out, so the single call is the 1.0 at the
        // end.
        QCOMPARE(progress, QList<double>({1.0}));
        QVERIFY(started);
    }

    // fileLeft tells whether the download is still in the folder afterwards. A refused status or
    // signature leaves nothing behind; a stalled transfer leaves its partial file, which is not
    // started.
    void refusalsAndBadFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("fileLeft");
        QTest::newRow("404") << "/refused" << SeftaWindowsUpdateRunner::downloadFailedMessage(404) << false;
        QTest::newRow("500") << "/broken" << SeftaWindowsUpdateRunner::downloadFailedMessage(500) << false;
        QTest::newRow("a flipped byte") << "/flipped" << SeftaWindowsUpdateRunner::signatureRefusedMessage() << false;
        QTest::newRow("another key") << "/foreign" << SeftaWindowsUpdateRunner::signatureRefusedMessage() << false;
        QTest::newRow("unsigned") << "/unsigned" << SeftaWindowsUpdateRunner::signatureRefusedMessage() << false;
        QTest::newRow("stalled") << "/stalled" << SeftaWindowsUpdateRunner::stalledMessage(600) << true;
    }
    void refusalsAndBadFiles()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        QFETCH(bool, fileLeft);
        // The version comes from the path's hash, between 2.0.0 and 2.0.999, so the rows normally
        // have separate files and the partial one of the stalled row is not taken for another
        // row's.
        const QString version = QStringLiteral("2.0.") + QString::number(qHash(path) % 1000);
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        // 600 ms is the limit that stalledMessage(600) expects in the table. It is far above the
        // server's 40 ms between pieces, so the other rows do not run into it.
        QCOMPARE(runOnce(m_server.url(path), version, &progress, &started, &exitCode, 600), error);
        QVERIFY(!started);
        QVERIFY(!exitCode);
        QCOMPARE(QFileInfo::exists(folder() + QStringLiteral("/Sefta_Update_") + version + QStringLiteral(".run")), fileLeft);
    }

    void malformedAddress()
    {
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        QCOMPARE(runOnce(QStringLiteral("not an address"), QStringLiteral("1.0.37"), &progress, &started, &exitCode),
                 QStringLiteral("عنوان ملف التحديث غير صالح"));
        QVERIFY(progress.isEmpty());
    }

    void theFileNameIsCleaned()
    {
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        QCOMPARE(runOnce(m_server.url(QStringLiteral("/with-length")), QStringLiteral("../1 .0/x"), &progress, &started, &exitCode), QString());
        QVERIFY(started);
        QCOMPARE(started->program, folder() + QStringLiteral("/Sefta_Update_.._1_.0_x.run"));
    }

    void aPlantedLinkIsNeverFollowed()
    {
        QTemporaryDir elsewhere;
        const QString target = elsewhere.filePath(QStringLiteral("victim"));
        QFile victim(target);
        QVERIFY(victim.open(QIODevice::WriteOnly));
        victim.write("keep");
        victim.close();
        QVERIFY(QDir().mkpath(folder()));
        const QString planted = folder() + QStringLiteral("/Sefta_Update_3.0.0.run");
        QFile::remove(planted);
        QVERIFY(QFile::link(target, planted));
        QList<double> progress;
        std::optional<Started> started;
        std::optional<int> exitCode;
        QVERIFY(!runOnce(m_server.url(QStringLiteral("/with-length")), QStringLiteral("3.0.0"), &progress, &started, &exitCode).isEmpty());
        QVERIFY(!started);
        QVERIFY(victim.open(QIODevice::ReadOnly));
        // Had the runner written through the link, the victim would now hold the installer in
        // place of "keep".
        QCOMPARE(victim.readAll(), QByteArray("keep"));
        QFile::remove(planted);
    }

    void theFolderIsMadePrivate()
    {
        QTemporaryDir other;
        // This test gets a cache of its own. The last line points the variable back at m_cache,
        // because other is deleted at the end and publishedReleaseEndToEnd still needs a cache
        // folder.
        qputenv("XDG_CACHE_HOME", other.path().toUtf8());
        const QString base = other.filePath(QStringLiteral("SeftaUpdateTest/Sefta"));
        QVERIFY(QDir().mkpath(base + QStringLiteral("/updates")));
        // In Qt's hex flags 0x7755 is mode 0755, which lets group and others read.
        // privateDownloadFolder has to tighten a folder that already exists to 0700, not just
        // create new ones that way.
        QVERIFY(QFile::setPermissions(base + QStringLiteral("/updates"), QFileDevice::Permissions(0x7755)));
        QCOMPARE(SeftaWindowsUpdateRunner::privateDownloadFolder(), base + QStringLiteral("/updates"));
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(base + QStringLiteral("/updates")).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0700);
        // A link in the folder's place is refused.
        QVERIFY(QDir(base + QStringLiteral("/updates")).removeRecursively());
        QVERIFY(QFile::link(other.path(), base + QStringLiteral("/updates")));
        QVERIFY_THROWS_EXCEPTION(SeftaError, SeftaWindowsUpdateRunner::privateDownloadFolder());
        qputenv("XDG_CACHE_HOME", m_cache.path().toUtf8());
    }

    // Published by the administrator, fetched from the bucket's public address, checked, started for real (the
    // installer is a script that writes its arguments down), and the program ended 800 ms after the start.
    void publishedReleaseEndToEnd()
    {
        apptest::initSharedClient();
        // Pinned for both halves of the path: publishRelease checks the file before the upload,
        // and the options below name no key of their own for the check after the download.
        SeftaUpdateSignature::setPinnedPublicKeyForTesting(m_publisher.publicKey());
        const Account admin = makeAccount(QStringLiteral("upd.runner.admin"), {{"role", "superAdmin"}});
        apptest::signIn(apptest::DbUser{admin.uid, admin.email, admin.token});
        const QString marker = m_cache.filePath(QStringLiteral("arguments.txt"));
        // The script writes one argument per line; the doubled backslash leaves \n for printf in
        // the shell.
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + marker.toUtf8() + "'\nexit 0\n";
        // A low version, so that no other test's program (which runs as 1.0.36) is ever offered it.
        const QString version = QStringLiteral("0.0.") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000);
        const SeftaRelease release = apptest::await(SeftaUpdateService::publishRelease(m_publisher.sign(script), false, QString(), version));
        QVERIFY(release.downloadUrl.contains(QStringLiteral("/storage/v1/object/public/sefta-updates/linux/Sefta_Setup_") + version + QStringLiteral(".run")));

        SeftaWindowsUpdateRunner::Options options;
        std::optional<int> exitCode;
        QElapsedTimer sinceStart;
        qint64 exitAfter = -1;
        // The clock starts just before the process does, so exitAfter covers the whole wait.
        // startDetached lets the script outlive the local QProcess, which is destroyed on return.
        options.startInstaller = [&sinceStart](const QString &program, const QStringList &arguments) {
            sinceStart.start();
            QProcess process;
            process.setProgram(program);
            process.setArguments(arguments);
            return process.startDetached();
        };
        options.exitProgram = [&](int code) {
            exitCode = code;
            exitAfter = sinceStart.elapsed();
        };
        QList<double> progress;
        std::function<void(double)> onProgress = [&progress](double f) { progress.append(f); };
        // install() is given no options, so the seams go in through the process wide defaults(),
        // which are reset right after.
        SeftaWindowsUpdateRunner::defaults() = options;
        apptest::await(SeftaUpdateService::install(release, onProgress));
        SeftaWindowsUpdateRunner::defaults() = {};
        QCOMPARE(progress.last(), 1.0);
        QCOMPARE(exitCode, std::optional<int>(0));
        // The wait is 800 ms; 790 leaves 10 ms for timer rounding.
        QVERIFY2(exitAfter >= 790, qPrintable(QString::number(exitAfter)));
        // The detached script finishes at its own pace, so its file is polled for up to 10
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(marker).size() > 0, 10000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), SeftaUpdateChannel::installerArguments());
        putDoc(QStringLiteral("system_settings/linux_release"), {{"_deleted", true}});
    }
};

QTEST_GUILESS_MAIN(TestUpdateRunner)
#include "test_update_runner.moc"
