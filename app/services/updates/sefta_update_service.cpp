/*
 * Carries a release from publishing to installation. Publishing checks the installer, uploads it
 * and then writes the record that names it. On the reading side, latestRelease() fetches a usable
 * release, availableUpdate() compares it with the running version, and install() hands its address
 * and version to the runner. The service holds no state of its own: the version comes from the
 * application object and the channel from the build.
 */
#include "services/updates/sefta_update_service.h"

#include "core/iso_time.h"
#include "core/sefta_error.h"
#include "services/backend/backend_client.h"
#include "services/documents/sefta_document_store.h"
#include "services/updates/sefta_update_signature.h"
#include "services/updates/sefta_windows_update_runner.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace {

// Turns a version into numbers so that pieces compare by value and not as text. "1.0.36+61" gives
// 1, 0, 36, and "1.x.2" gives 1, 0, 2.
QList<qint64> versionNumbers(const QString &version)
{
    const QString main = version.section(QLatin1Char('+'), 0, 0);
    QList<qint64> out;
    for (const QString &piece : main.split(QLatin1Char('.'))) {
        bool ok = false;
        const qint64 n = piece.toLongLong(&ok);
        out << (ok ? n : 0);
    }
    return out;
}

} // namespace

QCoro::Task<std::optional<SeftaRelease>> SeftaUpdateService::latestRelease()
{
    const QJsonObject params{{QStringLiteral("p_platform"), SeftaUpdateChannel::current().platform}};
    QCoro::Task<QJsonValue> call = SeftaBackend::client().rpc(QStringLiteral("sefta_latest_release_v1"), params);
    const QJsonValue answer = co_await std::move(call);
    // An answer that is not a JSON object means no release, not an error.
    if (!answer.isObject())
        co_return std::nullopt;
    const SeftaRelease release = SeftaRelease::fromMap(answer.toObject());
    if (!release.isComplete())
        co_return std::nullopt;
    co_return release;
}

QString SeftaUpdateService::currentVersion()
{
    return QCoreApplication::applicationVersion().section(QLatin1Char('+'), 0, 0);
}

QCoro::Task<std::optional<SeftaRelease>> SeftaUpdateService::availableUpdate()
{
    // A program that does not know its own version cannot tell whether a release is newer: it offers none.
    if (currentVersion().isEmpty())
        throw SeftaError::state(QStringLiteral("رقم إصدار البرنامج غير معروف."));
    QCoro::Task<std::optional<SeftaRelease>> read = latestRelease();
    std::optional<SeftaRelease> release = co_await std::move(read);
    if (!release)
        co_return std::nullopt;
    // Equal versions count as no update, so a copy running 1.0.36 is offered 1.0.37 but neither
    // 1.0.36 nor 1.0.35.
    if (compareVersions(release->version, currentVersion()) <= 0)
        co_return std::nullopt;
    co_return release;
}

int SeftaUpdateService::compareVersions(const QString &a, const QString &b)
{
    const QList<qint64> left = versionNumbers(a);
    const QList<qint64> right = versionNumbers(b);
    // Walks to the end of the longer list and reads missing pieces as 0. So "1.0" equals "1.0.0",
    // and "1.0.10" is above "1.0.9" because 10 is compared with 9.
    const qsizetype n = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qint64 x = i < left.size() ? left.at(i) : 0;
        const qint64 y = i < right.size() ? right.at(i) : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

QString SeftaUpdateService::suggestedNextVersion(const QString &current)
{
    QList<qint64> pieces;
    if (!current.isEmpty())
        for (const QString &piece : current.split(QLatin1Char('.'))) {
            bool ok = false;
            const qint64 n = piece.toLongLong(&ok);
            pieces << (ok ? n : 0);
        }
    // Padding to three pieces makes the index below valid for short or empty input: an empty text
    // gives 0.0.1 and "1.2" gives 1.2.1. Pieces after the third are dropped.
    while (pieces.size() < 3)
        pieces << 0;
    pieces[2] += 1;
    return QStringLiteral("%1.%2.%3").arg(pieces[0]).arg(pieces[1]).arg(pieces[2]);
}

bool SeftaUpdateService::isReleaseVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    return pattern.match(version.trimmed()).hasMatch();
}

// The arguments are taken by value because the coroutine suspends during the upload and the record
// write. Its frame then owns them, whatever the caller does with its own copies meanwhile.
QCoro::Task<SeftaRelease> SeftaUpdateService::publishRelease(QByteArray installer, bool mandatory, QString notes,
                                                             QString version)
{
    // The trimmed text is what gets checked, put into the object name and recorded, so the three
    // cannot differ by a blank.
    const QString trimmed = version.trimmed();
    if (!isReleaseVersion(trimmed))
        throw SeftaError::argument(versionMessage);
    if (installer.isEmpty())
        throw SeftaError::argument(emptyInstallerMessage);
    // A file every copy would refuse is never published: with a mandatory release it would hold every copy behind a
    // dialog whose install can never succeed.
    if (!SeftaUpdateSignature::verify(installer, SeftaUpdateSignature::pinnedPublicKey()))
        throw SeftaError::argument(unsignedInstallerMessage);

    const SeftaUpdateChannel channel = SeftaUpdateChannel::current();
    const QString object = channel.objectName(trimmed);
    SeftaBackendClient &client = SeftaBackend::client();
    SeftaBackendClient::StorageUploadOptions upload;
    upload.contentType = channel.contentType;
    upload.cacheControl = QStringLiteral("3600");
    upload.upsert = true;
    QCoro::Task<QJsonObject> stored = client.storageUpload(SeftaUpdateChannel::bucket, object, installer, upload);
    // The upload must be awaited before the record is written, since copies may follow the
    // recorded address as soon as they read it. A failure throws here and skips the rest.
    co_await std::move(stored);

    SeftaRelease release;
    release.version = trimmed;
    release.downloadUrl = client.storageObjectUrl(QStringLiteral("public/"), SeftaUpdateChannel::bucket, object).toString();
    release.notes = notes.trimmed();
    release.mandatory = mandatory;
    const QJsonObject record{{QStringLiteral("version"), release.version},
                             {QStringLiteral("downloadUrl"), release.downloadUrl},
                             {QStringLiteral("notes"), release.notes},
                             {QStringLiteral("mandatory"), release.mandatory},
                             {QStringLiteral("publishedAt"), iso::nowUtc()}};
    // The last argument asks for a merge into the existing record. If this write fails, the
    // uploaded object stays in the bucket.
    QCoro::Task<> written = SeftaDocumentStore::set(QStringLiteral("system_settings"), channel.recordId, record, true);
    co_await std::move(written);
    co_return release;
}

QCoro::Task<> SeftaUpdateService::install(SeftaRelease release, std::function<void(double)> progress)
{
    QCoro::Task<> run = SeftaWindowsUpdateRunner::downloadAndInstall(std::move(progress), release.downloadUrl, release.version);
    co_await std::move(run);
}
