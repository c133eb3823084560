/*
 * Downloads an installer into a folder of the user's own, checks its signature, starts it and ends
 * the program. The first downloadAndInstall() fills in the default options and certificates, then
 * calls the second, which does the work. There the network handlers write chunks to disk and note
 * failures in a shared Download, and the coroutine turns those notes into exceptions once the
 * transfer has finished. The order after that is fixed: close the file, verify it, make it
 * executable, start it, pause, exit.
 */
#include "services/updates/sefta_windows_update_runner.h"

#include "core/sefta_error.h"
#include "services/backend/sefta_config.h"
#include "services/updates/sefta_update_channel.h"
#include "services/updates/sefta_update_signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The state shared by the network handlers and the coroutine. A handler records a failure here and
// aborts the reply instead of throwing, as an exception must not leave a slot called by Qt.
struct Download
{
    QFile file;
    QString path;
    std::optional<int> badStatus;
    QString fileError;
    qint64 received = 0;
    // Stays -1 when the server gives no length, and then no partial progress is reported.
    qint64 total = -1;
};

int statusOf(const QNetworkReply *reply)
{
    // Gives 0 when there is no HTTP status, as when the connection failed before a response came.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Opens the download file for writing without following a link planted under its name, emptied, readable by this
// user only (an earlier file of the same name is overwritten).
bool openTarget(Download &d)
{
    const QByteArray native = QFile::encodeName(d.path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        d.fileError = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The mode given to open() applies only to a file it creates, so fchmod() also narrows one
    // left by an earlier download.
    if (::fchmod(fd, 0600) != 0 || !d.file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        d.fileError = QString::fromLocal8Bit(std::strerror(errno));
        ::close(fd);
        return false;
    }
    return true;
}

// Runs the program so that it outlives this one, with the current environment plus this process's
// id in SEFTA_UPDATE_WAIT_PID.
bool startDetached(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("SEFTA_UPDATE_WAIT_PID"), QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    return process.startDetached();
}

// Ends the process at once, without running destructors of static objects or exit handlers. C
// streams are flushed first because _Exit() need not do it.
[[noreturn]] void endProcess(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace

// One set of options shared by the whole process. A change made through the reference applies to
// later downloads that use the defaults.
SeftaWindowsUpdateRunner::Options &SeftaWindowsUpdateRunner::defaults()
{
    static Options options;
    return options;
}

QString SeftaWindowsUpdateRunner::downloadFailedMessage(int status)
{
    return QStringLiteral("فشل تنزيل التحديث (") + QString::number(status) + QLatin1Char(')');
}

QString SeftaWindowsUpdateRunner::signatureRefusedMessage()
{
    return QStringLiteral("تعذر التحقق من توقيع ملف التحديث، فحُذف الملف ولم يُشغَّل.");
}

QString SeftaWindowsUpdateRunner::stalledMessage(int timeoutMs)
{
    // Rounds up to whole seconds: 1500 ms gives (1500 + 999) / 1000 = 2, and 30000 ms gives 30.
    return QStringLiteral("توقف تنزيل التحديث: لم تصل أي بيانات منذ ") + QString::number((timeoutMs + 999) / 1000) +
           QStringLiteral(" ثانية. حاول مرة ثانية.");
}

QString SeftaWindowsUpdateRunner::privateDownloadFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تجهيز مجلد التحديث: لا يوجد مجلد مؤقت للمستخدم."));
    if (!QDir().mkpath(base))
        throw SeftaError::state(QStringLiteral("تعذر تجهيز مجلد التحديث: ") + base);
    const QString folder = base + QStringLiteral("/updates");
    const QByteArray native = QFile::encodeName(folder);
    // An entry already there is no error at this point, because the lstat() check below judges
    // whatever holds the name.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw SeftaError::state(QStringLiteral("تعذر تجهيز مجلد التحديث: ") + QString::fromLocal8Bit(std::strerror(errno)));
    struct stat info {};
    // A link, another user's folder or a file in its place is refused, never followed.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        throw SeftaError::state(QStringLiteral("تعذر تجهيز مجلد التحديث: المجلد ليس مجلداً خاصاً بهذا المستخدم."));
    // Narrows a folder that existed with wider rights. The mask covers the special bits too, so
    // the mode must be exactly 0700.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw SeftaError::state(QStringLiteral("تعذر تجهيز مجلد التحديث: ") + QString::fromLocal8Bit(std::strerror(errno)));
    return folder;
}

QCoro::Task<> SeftaWindowsUpdateRunner::downloadAndInstall(std::function<void(double)> progress, QString downloadUrl,
                                                           QString version)
{
    // A copy, so certificates loaded for this download do not end up in the shared defaults.
    Options options = defaults();
    // The certificate authority the program's backend settings name, so a download from a backend with its own
    // authority is trusted as its other calls are.
    if (options.extraCa.isEmpty()) {
        try {
            const SeftaConfig config = SeftaConfig::load();
            if (!config.caFile.isEmpty())
                options.extraCa = QSslCertificate::fromPath(config.caFile, QSsl::Pem);
        } catch (const std::exception &error) {
            // Unreadable settings do not stop the update: the download goes on without extra
            // certificates.
            qWarning("[updates] the backend settings could not be read for the download: %s", error.what());
        }
    }
    QCoro::Task<> run = downloadAndInstall(std::move(progress), std::move(downloadUrl), std::move(version), std::move(options));
    co_await std::move(run);
}

QCoro::Task<> SeftaWindowsUpdateRunner::downloadAndInstall(std::function<void(double)> progress, QString downloadUrl,
                                                           QString version, Options options)
{
    // Strict parsing refuses a malformed address instead of repairing it, and a host is required
    // as well as a web scheme.
    const QUrl url(downloadUrl.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw SeftaError::argument(QStringLiteral("عنوان ملف التحديث غير صالح"));
    const QString folder = options.downloadFolder.isEmpty() ? privateDownloadFolder() : options.downloadFolder;
    const QByteArray publicKey = options.publicKey.isEmpty() ? SeftaUpdateSignature::pinnedPublicKey() : options.publicKey;

    // Shared ownership keeps this state alive for as long as a handler captures it.
    auto download = std::make_shared<Download>();
    download->path = folder + QLatin1Char('/') + SeftaUpdateChannel::current().localFileName(version);

    QNetworkAccessManager network;
    QNetworkRequest request(url);
    // The received bytes are the file's own: no compressed transfer, so they add up to the length the head gives.
    request.setRawHeader("Accept-Encoding", "identity");
    // Limits the silence between bytes and not the whole transfer, so a slow download that keeps
    // moving is not cut off.
    request.setTransferTimeout(options.inactivityTimeoutMs);
    if (!options.extraCa.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Adds to the default authorities for this request only and replaces none of them.
        tls.addCaCertificates(options.extraCa);
        request.setSslConfiguration(tls);
    }
    // Declared after the manager, so it is destroyed first. The manager is the reply's parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *r = reply.get();
    // A refusal is known from the head: the transfer is cancelled before any body is taken.
    QObject::connect(r, &QNetworkReply::metaDataChanged, r, [r, download]() {
        const int status = statusOf(r);
        // Status 0 and the 3xx range pass here, since neither is a final refusal yet. The handler
        // below takes a body only with 200 to 299.
        if (status >= 400 || (status > 0 && status < 200)) {
            download->badStatus = status;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::readyRead, r, [r, download, progress]() {
        // Data may still be signalled after a failure was noted; it must not be written or replace
        // the first cause.
        if (download->badStatus || !download->fileError.isEmpty())
            return;
        const int status = statusOf(r);
        if (status < 200 || status >= 300) {
            download->badStatus = status;
            r->abort();
            return;
        }
        // The file is opened with the first accepted chunk, so a refused response never empties an
        // earlier download.
        if (!download->file.isOpen()) {
            if (!openTarget(*download)) {
                r->abort();
                return;
            }
            const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
            download->total = length.isValid() ? length.toLongLong() : -1;
        }
        const QByteArray chunk = r->readAll();
        if (download->file.write(chunk) != chunk.size()) {
            download->fileError = download->file.errorString();
            r->abort();
            return;
        }
        download->received += chunk.size();
        // With 200 bytes expected, 50 received reports 0.25.
        if (download->total > 0 && progress)
            progress(double(download->received) / double(download->total));
    });
    // A reply that has already finished will not emit the signal again, and awaiting it would
    // hang.
    if (!r->isFinished())
        co_await qCoro(r, &QNetworkReply::finished);

    const int status = statusOf(r);
    // The handlers' own failures are tested first because their abort() also leaves
    // OperationCanceledError on the reply. Past these two checks, that error is the inactivity
    // timeout.
    if (download->badStatus)
        throw SeftaError::state(downloadFailedMessage(*download->badStatus));
    if (!download->fileError.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر حفظ ملف التحديث: ") + download->fileError);
    if (r->error() == QNetworkReply::OperationCanceledError)
        throw SeftaError::state(stalledMessage(options.inactivityTimeoutMs));
    if (r->error() != QNetworkReply::NoError) {
        if (status != 0 && (status < 200 || status >= 300))
            throw SeftaError::state(downloadFailedMessage(status));
        throw SeftaError::state(QStringLiteral("تعذر تنزيل التحديث: ") + r->errorString());
    }
    if (status < 200 || status >= 300)
        throw SeftaError::state(downloadFailedMessage(status));
    // An empty body never triggers the data handler, so the file is opened and emptied here.
    // Without this, an installer left from before under the same name would be verified in its
    // place.
    if (!download->file.isOpen() && !openTarget(*download))
        throw SeftaError::state(QStringLiteral("تعذر حفظ ملف التحديث: ") + download->fileError);
    // Writes are buffered, so a full disk may show up only at this point.
    if (!download->file.flush()) {
        download->file.close();
        throw SeftaError::state(QStringLiteral("تعذر حفظ ملف التحديث: ") + download->file.errorString());
    }
    // Closed before the start below, as Linux refuses to execute a file that is still open for
    // writing.
    download->file.close();
    reply.reset();
    if (progress)
        progress(1.0);

    // Checks the file as it lies on disk, after the last write, and deletes it on failure so that
    // no refused installer remains.
    if (!SeftaUpdateSignature::verifyFile(download->path, publicKey)) {
        QFile::remove(download->path);
        throw SeftaError::state(signatureRefusedMessage());
    }
    // Executable for this user only, and only now that it is known to be the publisher's.
    if (!QFile::setPermissions(download->path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw SeftaError::state(QStringLiteral("تعذر تجهيز ملف التحديث للتشغيل."));
    const auto start = options.startInstaller ? options.startInstaller : startDetached;
    // A failed start throws before the pause, so the program keeps running.
    if (!start(download->path, SeftaUpdateChannel::installerArguments()))
        throw SeftaError::state(QStringLiteral("تعذر تشغيل ملف التحديث."));
    // A precise timer: a coarse one may end up to 5% early, and the installer is given the whole pause.
    QTimer pause;
    pause.setTimerType(Qt::PreciseTimer);
    pause.setSingleShot(true);
    pause.start(std::chrono::milliseconds(options.exitDelayMs));
    QCoro::Task<> paused = qCoro(pause).waitForTimeout();
    co_await std::move(paused);
    // A supplied exit function may return, and the coroutine then completes normally; endProcess()
    // does not return.
    if (options.exitProgram)
        options.exitProgram(0);
    else
        endProcess(0);
}
