#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>

// Turns a published release into an installed one: downloads the installer into the user's private update folder
// with its progress, makes sure the file carries the publisher's signature (the key this build pins), starts it with
// the installer switches and ends the program. A file that fails the check is deleted and never started.
class SEFTA_APP_EXPORT SeftaWindowsUpdateRunner
{
public:
    struct Options
    {
        QByteArray publicKey;          // empty: the key pinned at build time
        QString downloadFolder;        // empty: the user's private update folder (privateDownloadFolder)
        // A download that receives nothing for this long ends with an error (the install can be pressed again).
        int inactivityTimeoutMs = 60000;
        int exitDelayMs = 800;
        QList<QSslCertificate> extraCa;  // certificate authorities to trust besides the system's
        // Starts the installer with its arguments without a shell and without waiting; false when it cannot.
        // Empty: a detached process with this program's environment, working folder and its process id in
        // SEFTA_UPDATE_WAIT_PID (the installer waits for this program to end before it replaces anything).
        std::function<bool(const QString &program, const QStringList &arguments)> startInstaller;
        // Ends the program with the code at once. Empty: the process ends without any further clean-up.
        std::function<void(int code)> exitProgram;
    };

    // What SeftaUpdateService::install runs with (the update tests set their key pair, folder and seams here).
    static Options &defaults();

    // "<cache>/updates", made if missing: a real folder (not a link) of this user with mode 0700. Raises a SeftaError
    // when it cannot be made so.
    static QString privateDownloadFolder();

    // progress receives fractions 0.0 … 1.0 (between them only when the answer gives its length). Completes only
    // when the program's end was asked for and the exit function returned (tests); raises on every failure:
    // "فشل تنزيل التحديث (<status>)" for an answer outside 200-299, the inactivity message, network and file errors,
    // and the signature refusal (the file is then deleted).
    static QCoro::Task<> downloadAndInstall(std::function<void(double)> progress, QString downloadUrl, QString version,
                                            Options options);
    static QCoro::Task<> downloadAndInstall(std::function<void(double)> progress, QString downloadUrl, QString version);

    static QString downloadFailedMessage(int status);
    static QString signatureRefusedMessage();
    static QString stalledMessage(int timeoutMs);
};
