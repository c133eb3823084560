// Publishing and reading releases as real users of the local backend: only the system administrator publishes (the
// bucket and the record refuse everyone else), every copy reads the record, signed in or not, and the Linux record is
// kept apart from the Windows one. The release is offered only when it is newer than the running version.

#include "account_fixtures.h"
#include "app_test_support.h"
#include "task_failure.h"
#include "core/sefta_error.h"
#include "services/backend/backend_errors.h"
#include "services/documents/sefta_document_store.h"
#include "services/updates/sefta_update_service.h"
#include "services/updates/sefta_update_signature.h"
#include "update_test_keys.h"

#include <QtTest>

using namespace sefta::test;

namespace {

// Counts through the superuser connection, which row level policies do not filter, so 0 means that
// the object is not there, not that the asking user may not see it.
qint64 storedObjects(const QString &name)
{
    auto db = Backend::shared().superuser();
    return db->exec("SELECT count(*) FROM storage.objects WHERE bucket_id = 'sefta-updates' AND name = $1", {name.toUtf8()})
        .text(0, 0)
        .toLongLong();
}

void signInAs(const Account &a)
{
    apptest::signIn(apptest::DbUser{a.uid, a.email, a.token});
}

} // namespace

// The tests share one Linux record and depend on their order, which Qt Test takes from the
// declarations. publishedReleaseIsReadByEveryone writes m_version to the record; the offer,
// platform and shape tests after it read that version back, so they fail when run alone or moved
// in front of it.
class TestUpdatePublishing : public QObject
{
    Q_OBJECT

    updatetest::KeyPair m_publisher;
    Account m_admin;
    Account m_manager;
    Account m_teacher;
    QString m_version;  // a low version: no other test's program (running 1.0.36) is ever offered it

private slots:
    void initTestCase()
    {
        apptest::initSharedClient();
        // publishRelease checks the installer's signature, so the test key has to be pinned before
        // the first publication; with another key pinned, the files signed by m_publisher would be
        // refused like the "another key" row.
        SeftaUpdateSignature::setPinnedPublicKeyForTesting(m_publisher.publicKey());
        m_admin = makeAccount(QStringLiteral("upd.admin"), {{"role", "superAdmin"}});
        m_manager = makeAccount(QStringLiteral("upd.manager"), {{"role", "manager"}, {"schoolId", "s1"}, {"schoolIds", QJsonArray{"s1"}}});
        m_teacher = makeAccount(QStringLiteral("upd.teacher"), {{"role", "teacher"}});
        // The third number runs from 10 to 100009: a clock ending in 12345 gives 0.0.12355. The 10
        // added keeps it above 0.0.1, the older running version, and 0.0.9, the version of the
        // refused installers. It also changes between runs, so the checks for 0 stored objects do
        // not normally meet an object of an earlier run.
        m_version = QStringLiteral("0.0.") + QString::number(QDateTime::currentMSecsSinceEpoch() % 100000 + 10);
    }

    // Writes a deletion mark to both platforms' records, so that the releases of this test do not
    // stay behind on the shared local backend. Qt calls it after the last test, even when some
    // have failed.
    void cleanupTestCase()
    {
        putDoc(QStringLiteral("system_settings/linux_release"), {{"_deleted", true}});
        putDoc(QStringLiteral("system_settings/windows_release"), {{"_deleted", true}});
    }

    // Each row breaks one rule and keeps the rest valid, so the expected message can come from
    // that rule alone. The version rows carry a well signed file; the file rows carry the valid
    // version 0.0.9.
    void invalidReleasesSendNothing_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("installer");
        QTest::addColumn<QString>("error");
        const QByteArray good = m_publisher.sign("content");
        QTest::newRow("two groups") << "0.1" << good << SeftaUpdateService::versionMessage;
        QTest::newRow("four groups") << "0.0.1.1" << good << SeftaUpdateService::versionMessage;
        QTest::newRow("letter") << "v0.0.1" << good << SeftaUpdateService::versionMessage;
        QTest::newRow("empty file") << "0.0.9" << QByteArray() << SeftaUpdateService::emptyInstallerMessage;
        QTest::newRow("unsigned file") << "0.0.9" << QByteArray("content") << SeftaUpdateService::unsignedInstallerMessage;
        QTest::newRow("another key") << "0.0.9" << updatetest::KeyPair().sign("content") << SeftaUpdateService::unsignedInstallerMessage;
    }
    void invalidReleasesSendNothing()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, installer);
        QFETCH(QString, error);
        signInAs(m_admin);
        QCOMPARE(failureOf(SeftaUpdateService::publishRelease(installer, false, QString(), version)), error);
        // Looks for the name the upload would have used, for example
        // linux/Sefta_Setup_0.0.1.1.run; 0 objects shows that the release is refused before
        // anything is stored.
        QCOMPARE(storedObjects(QStringLiteral("linux/Sefta_Setup_") + version.trimmed() + QStringLiteral(".run")), 0);
    }

    void onlyTheAdministratorPublishes()
    {
        for (const Account *who : {&m_manager, &m_teacher}) {
            signInAs(*who);
            QVERIFY(!failureOf(SeftaUpdateService::publishRelease(m_publisher.sign("x"), true, QString(), m_version)).isEmpty());
            QCOMPARE(storedObjects(QStringLiteral("linux/Sefta_Setup_") + m_version + QStringLiteral(".run")), 0);
            // Nor can the record be written directly.
            QVERIFY_THROWS_EXCEPTION(BackendError, apptest::await(SeftaDocumentStore::set(
                QStringLiteral("system_settings"), QStringLiteral("linux_release"),
                {{"version", "9.9.9"}, {"downloadUrl", "https://evil.example/x.run"}, {"mandatory", true}}, true)));
        }
        // A record that does not exist yet passes too: value_or gives an empty object, whose
        // version is undefined and so differs from 9.9.9.
        QVERIFY(readDoc(QStringLiteral("system_settings/linux_release")).value_or(QJsonObject()).value("version") != QJsonValue("9.9.9"));
    }

    void publishedReleaseIsReadByEveryone()
    {
        signInAs(m_admin);
        // Notes and version go in with blanks around them. The returned release must hold both
        // trimmed, and the object's name and the record must use the trimmed version.
        const SeftaRelease published =
            apptest::await(SeftaUpdateService::publishRelease(m_publisher.sign("first"), true, QStringLiteral("  إصلاحات  "), QStringLiteral(" ") + m_version + QStringLiteral(" ")));
        QCOMPARE(published.version, m_version);
        QCOMPARE(published.notes, QStringLiteral("إصلاحات"));
        QCOMPARE(storedObjects(QStringLiteral("linux/Sefta_Setup_") + m_version + QStringLiteral(".run")), 1);
        const QJsonObject record = readDoc(QStringLiteral("system_settings/linux_release")).value();
        QCOMPARE(record.value("version").toString(), m_version);
        QCOMPARE(record.value("mandatory"), QJsonValue(true));
        const QString firstPublishedAt = record.value("publishedAt").toString();
        QVERIFY(!firstPublishedAt.isEmpty());

        // The public address serves the installer to anyone.
        const HttpReply download = request("GET", published.downloadUrl);
        QCOMPARE(download.status, 200);
        // The bucket serves the whole signed file, signature included. Signing the same text again
        // must give the same bytes for this comparison to hold.
        QCOMPARE(download.body, m_publisher.sign("first"));

        // A teacher, and a copy nobody signed in to, read the same release.
        signInAs(m_teacher);
        std::optional<SeftaRelease> read = apptest::await(SeftaUpdateService::latestRelease());
        QVERIFY(read);
        QCOMPARE(read->downloadUrl, published.downloadUrl);
        QVERIFY(read->mandatory);
        apptest::signOutLocally();
        read = apptest::await(SeftaUpdateService::latestRelease());
        QVERIFY(read);
        QCOMPARE(read->version, m_version);

        // Publishing the same version again replaces the object and the record's fields.
        signInAs(m_admin);
        // Keeps the two publishedAt times apart, since the last check needs them to differ.
        QTest::qWait(5);
        // Content and mandatory flag both change, from "first" and true to "second" and false, so
        // an object or record left from the first publication would show.
        apptest::await(SeftaUpdateService::publishRelease(m_publisher.sign("second"), false, QString(), m_version));
        QCOMPARE(storedObjects(QStringLiteral("linux/Sefta_Setup_") + m_version + QStringLiteral(".run")), 1);
        QCOMPARE(request("GET", published.downloadUrl).body, m_publisher.sign("second"));
        const QJsonObject again = readDoc(QStringLiteral("system_settings/linux_release")).value();
        QCOMPARE(again.value("mandatory"), QJsonValue(false));
        QVERIFY(again.value("publishedAt").toString() != firstPublishedAt);
    }

    void offeredOnlyWhenNewer_data()
    {
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("offered");
        QTest::newRow("older running") << "0.0.1+5" << true;
        QTest::newRow("same") << "same" << false;
        QTest::newRow("newer running") << "1.0.36+61" << false;
    }
    void offeredOnlyWhenNewer()
    {
        QFETCH(QString, running);
        QFETCH(bool, offered);
        signInAs(m_teacher);
        // The running version is set for the whole process. "same" becomes m_version with a build
        // suffix: 0.0.12355+2 still equals the published 0.0.12355, because the comparison drops
        // the suffix, and nothing is offered.
        QCoreApplication::setApplicationVersion(running == QLatin1String("same") ? m_version + QStringLiteral("+2") : running);
        QCOMPARE(apptest::await(SeftaUpdateService::availableUpdate()).has_value(), offered);
        QCoreApplication::setApplicationVersion(QString());
        // A program that does not know its version offers nothing.
        QVERIFY_THROWS_EXCEPTION(SeftaError, apptest::await(SeftaUpdateService::availableUpdate()));
    }

    void windowsAndLinuxRecordsKeepApart()
    {
        // A mandatory Windows release on the same backend never reaches this program.
        putDoc(QStringLiteral("system_settings/windows_release"),
               {{"version", "99.0.0"}, {"downloadUrl", "https://example.invalid/Sefta_Setup_99.0.0.exe"}, {"mandatory", true}});
        // 99.0.0 is higher than the Linux version, so reading the wrong record would show at once;
        // the expected m_version is still the one from publishedReleaseIsReadByEveryone.
        signInAs(m_teacher);
        const std::optional<SeftaRelease> read = apptest::await(SeftaUpdateService::latestRelease());
        QVERIFY(read);
        QCOMPARE(read->version, m_version);
        // The release procedure answers each platform's own record and refuses anything else.
        const Outcome windows = runAs(nullptr, "SELECT public.sefta_latest_release_v1('windows')::text");
        QVERIFY(windows.ok);
        QCOMPARE(windows.object().value("version").toString(), QStringLiteral("99.0.0"));
        // 22023 is PostgreSQL's code for an invalid parameter value: an unknown platform is an
        // error, not an empty answer.
        QCOMPARE(runAs(nullptr, "SELECT public.sefta_latest_release_v1('macos')").state, QByteArray("22023"));
    }

    void theRecordKeepsItsShape_data()
    {
        QTest::addColumn<QJsonObject>("record");
        QTest::newRow("short version") << QJsonObject{{"version", "1.0"}, {"downloadUrl", "https://x.example/a"}, {"mandatory", false}};
        QTest::newRow("no address") << QJsonObject{{"version", "1.0.1"}, {"downloadUrl", ""}, {"mandatory", false}};
        QTest::newRow("mandatory as text") << QJsonObject{{"version", "1.0.1"}, {"downloadUrl", "https://x.example/a"}, {"mandatory", "true"}};
    }
    void theRecordKeepsItsShape()
    {
        QFETCH(QJsonObject, record);
        signInAs(m_admin);
        // The writer is the administrator, who may change this record, so it is the record's shape
        // that the backend refuses and not the user.
        QVERIFY_THROWS_EXCEPTION(BackendError, apptest::await(SeftaDocumentStore::set(QStringLiteral("system_settings"),
                                                                                       QStringLiteral("linux_release"), record, false)));
        QCOMPARE(readDoc(QStringLiteral("system_settings/linux_release")).value().value("version").toString(), m_version);
    }
};

QTEST_GUILESS_MAIN(TestUpdatePublishing)
#include "test_update_publishing.moc"
