// The update rules that need no backend: version comparison and the suggested version, the release record's reading,
// the two platforms' artefact names, and the installer signature.

#include "services/updates/sefta_release.h"
#include "services/updates/sefta_update_channel.h"
#include "services/updates/sefta_update_service.h"
#include "services/updates/sefta_update_signature.h"
#include "update_test_keys.h"

#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Mostly tables for rule functions that keep no state between rows, so the tests can run alone or
// in another order. theSigningCommandMatchesTheCheck is the one that leaves the test program: it
// starts the release script as a process.
class TestUpdateRules : public QObject
{
    Q_OBJECT
private slots:
    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("expected");
        QTest::newRow("short equals long") << "1.0" << "1.0.0" << 0;
        QTest::newRow("numbers, not text") << "1.0.10" << "1.0.9" << 1;
        QTest::newRow("build suffix ignored") << "1.0.36+70" << "1.0.36" << 0;
        QTest::newRow("no digits is zero") << "abc" << "0" << 0;
        QTest::newRow("lower") << "1.0.35" << "1.0.36" << -1;
        QTest::newRow("empty piece is zero") << "1..2" << "1.0.2" << 0;
        QTest::newRow("first difference decides") << "2.0.0" << "1.99.99" << 1;
        QTest::newRow("extra piece") << "1.0.0.1" << "1.0" << 1;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, expected);
        QCOMPARE(SeftaUpdateService::compareVersions(a, b), expected);
        // The swapped call must give the opposite sign, so a rule that favours its first argument
        // would fail here.
        QCOMPARE(SeftaUpdateService::compareVersions(b, a), -expected);
    }

    void suggestedNextVersion_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("suggested");
        QTest::newRow("third number up") << "1.0.36" << "1.0.37";
        QTest::newRow("one piece") << "2" << "2.0.1";
        QTest::newRow("four pieces") << "1.2.3.4" << "1.2.4";
        QTest::newRow("unknown") << "" << "0.0.1";
        QTest::newRow("not a number") << "x.y.z" << "0.0.1";
    }
    void suggestedNextVersion()
    {
        QFETCH(QString, running);
        QFETCH(QString, suggested);
        QCOMPARE(SeftaUpdateService::suggestedNextVersion(running), suggested);
    }

    // A version to publish needs exactly three groups of the digits 0 to 9, once the blanks around
    // it are gone. This is stricter than compareVersions, which also reads "1.0" or "abc".
    void releaseVersions_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("blanks around") << "  1.0.37 " << true;
        QTest::newRow("two groups") << "1.0" << false;
        QTest::newRow("four groups") << "1.0.37.1" << false;
        QTest::newRow("letter before") << "v1.0.37" << false;
        QTest::newRow("arabic digits") << "١.٠.٣٧" << false;
    }
    void releaseVersions()
    {
        QFETCH(QString, version);
        QFETCH(bool, accepted);
        QCOMPARE(SeftaUpdateService::isReleaseVersion(version), accepted);
    }

    void releaseFromRecord()
    {
        // Wrongly typed fields do not make the reading fail: the version is trimmed, the number 5
        // becomes the notes text "5", and mandatory stays false.
        const SeftaRelease r = SeftaRelease::fromMap({{"version", " 1.0.40 "}, {"downloadUrl", ""}, {"mandatory", "true"}, {"notes", 5}});
        QCOMPARE(r.version, QStringLiteral("1.0.40"));
        QCOMPARE(r.notes, QStringLiteral("5"));
        QVERIFY(!r.mandatory);      // the text "true" is not the boolean
        QVERIFY(!r.isComplete());   // no address: no release
        QVERIFY(!SeftaRelease::fromMap({{"version", "1.0.40"}, {"downloadUrl", "https://x/y"}, {"mandatory", 1}}).mandatory);
        QVERIFY(SeftaRelease::fromMap({{"version", "1.0.40"}, {"downloadUrl", "https://x/y"}, {"mandatory", true}}).mandatory);
    }

    // The record, the folder in the bucket and the file ending differ by platform, so one
    // platform's release does not overwrite the other's. The stored object is named Sefta_Setup,
    // the local download Sefta_Update.
    void platformsKeepApart()
    {
        const SeftaUpdateChannel windows = SeftaUpdateChannel::forWindows();
        QCOMPARE(windows.recordId, QStringLiteral("windows_release"));
        QCOMPARE(windows.objectName(QStringLiteral("1.0.37")), QStringLiteral("windows/Sefta_Setup_1.0.37.exe"));
        QCOMPARE(windows.contentType, QStringLiteral("application/vnd.microsoft.portable-executable"));
        QCOMPARE(windows.localFileName(QStringLiteral("1.0.37")), QStringLiteral("Sefta_Update_1.0.37.exe"));
        QCOMPARE(windows.pickerFilter, QStringLiteral("exe"));
        const SeftaUpdateChannel forLinux = SeftaUpdateChannel::forLinux();
        QCOMPARE(forLinux.recordId, QStringLiteral("linux_release"));
        QCOMPARE(forLinux.objectName(QStringLiteral("1.0.37")), QStringLiteral("linux/Sefta_Setup_1.0.37.run"));
        QCOMPARE(SeftaUpdateChannel::current().platform, QStringLiteral("linux"));
        QCOMPARE(SeftaUpdateChannel::installerArguments(),
                 QStringList({"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/CLOSEAPPLICATIONS", "/RESTARTAPPLICATIONS"}));
    }

    void fileNamesAreCleaned_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "1.0.37" << "Sefta_Update_1.0.37.run";
        // The blank and both slashes turn into underscores while the dots stay, so "1.0 /../37"
        // gives 1.0__.._37. With no slash left, ".." is just part of a name and cannot lead out of
        // the download folder.
        QTest::newRow("blank and slash") << "1.0 /../37" << "Sefta_Update_1.0__.._37.run";
        QTest::newRow("letters, dash, underscore kept") << "1.0-rc_A" << "Sefta_Update_1.0-rc_A.run";
        QTest::newRow("arabic letters") << "١.٠" << "Sefta_Update__._.run";
    }
    void fileNamesAreCleaned()
    {
        QFETCH(QString, version);
        QFETCH(QString, name);
        QCOMPARE(SeftaUpdateChannel::forLinux().localFileName(version), name);
    }

    void signatures()
    {
        const updatetest::KeyPair publisher;
        const updatetest::KeyPair stranger;
        const QByteArray content = QByteArrayLiteral("#!/bin/sh\necho installer\n");
        const QByteArray signedFile = publisher.sign(content);
        QVERIFY(SeftaUpdateSignature::verify(signedFile, publisher.publicKey()));
        QCOMPARE(SeftaUpdateSignature::payload(signedFile).toByteArray(), content);
        QVERIFY(!SeftaUpdateSignature::verify(signedFile, stranger.publicKey()));
        QVERIFY(!SeftaUpdateSignature::verify(content, publisher.publicKey()));
        QVERIFY(!SeftaUpdateSignature::verify(signedFile, QByteArray()));
        // The content is 25 bytes long, so the indexes are 0, 24 and 28: its first byte, its last
        // byte, and one in the part that sign added. One changed bit at any of them must break the
        // check.
        for (const qsizetype at : {qsizetype(0), content.size() - 1, content.size() + 3}) {
            QByteArray flipped = signedFile;
            flipped[at] = char(flipped[at] ^ 0x01);
            QVERIFY2(!SeftaUpdateSignature::verify(flipped, publisher.publicKey()), qPrintable(QString::number(at)));
        }
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f.run")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(signedFile);
        // Closing writes out the buffered bytes; verifyFile opens the file by its name and could
        // otherwise read a short one.
        file.close();
        QVERIFY(SeftaUpdateSignature::verifyFile(file.fileName(), publisher.publicKey()));
        QVERIFY(!SeftaUpdateSignature::verifyFile(dir.filePath(QStringLiteral("missing")), publisher.publicKey()));
    }

    // The publisher's signing command and the program's check agree on the file format.
    void theSigningCommandMatchesTheCheck()
    {
        QTemporaryDir dir;
        const QString script = qEnvironmentVariable("SEFTA_SOURCE_DIR") + QStringLiteral("/scripts/sign-release");
        // Runs the script to its end, waiting up to 30 seconds, and gives its exit code; a crash
        // gives -1, so it cannot pass for the success code 0.
        auto run = [&](const QStringList &arguments, QByteArray *output = nullptr) {
            QProcess p;
            p.start(script, arguments);
            p.waitForFinished(30000);
            if (output)
                *output = p.readAllStandardOutput();
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        const QString key = dir.filePath(QStringLiteral("publisher.pem"));
        QCOMPARE(run({"--new-key", key}), 0);
        // The private key must not be readable by group or others: the mask leaves just those two
        // bits, and both have to be clear.
        QCOMPARE(QFileInfo(key).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        QVERIFY(run({"--new-key", key}) != 0);   // an existing key is never overwritten
        QByteArray hex;
        QCOMPARE(run({"--public-key", key}, &hex), 0);
        const QByteArray publicKey = SeftaUpdateSignature::parsePublicKey(QString::fromLatin1(hex));
        QCOMPARE(publicKey.size(), 32);
        QFile content(dir.filePath(QStringLiteral("unsigned")));
        QVERIFY(content.open(QIODevice::WriteOnly));
        // 70000 bytes are more than 64 KiB (65536), so script and check are also tried on content
        // that does not fit into one block of that size.
        content.write(QByteArray(70000, 'p'));
        content.close();
        const QString signedFile = dir.filePath(QStringLiteral("Sefta_Setup_1.0.37.run"));
        QCOMPARE(run({"--sign-file", content.fileName(), "--key", key, "--out", signedFile}), 0);
        QVERIFY(SeftaUpdateSignature::verifyFile(signedFile, publicKey));
        QVERIFY(!SeftaUpdateSignature::verifyFile(signedFile, updatetest::KeyPair().publicKey()));
    }

    void publicKeyText()
    {
        const updatetest::KeyPair publisher;
        const QByteArray key = publisher.publicKey();
        QCOMPARE(SeftaUpdateSignature::parsePublicKey(QString::fromLatin1(key.toHex()) + QStringLiteral("\n")), key);
        // 62 digits would make 31 bytes, one short of a key. The next line has the right length of
        // 64 but characters that are not hex.
        QVERIFY(SeftaUpdateSignature::parsePublicKey(QString::fromLatin1(key.toHex()).left(62)).isEmpty());
        QVERIFY(SeftaUpdateSignature::parsePublicKey(QString(64, QLatin1Char('g'))).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestUpdateRules)
#include "test_update_rules.moc"
