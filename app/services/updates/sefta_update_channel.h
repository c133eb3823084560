#pragma once

#include "core/sefta_export.h"

#include <QString>
#include <QStringList>

// Where one platform's releases live and what its installer files look like. The Windows set is kept exactly as the
// Windows program uses it, so a Windows release and a Linux release never meet: each platform reads and publishes its
// own record and objects on a shared backend, and a Linux copy is never offered an installer it cannot run.
struct SEFTA_APP_EXPORT SeftaUpdateChannel
{
    QString platform;        // "windows" or "linux": the argument of the release procedure
    QString recordId;        // document id in system_settings
    QString objectPrefix;    // object name = prefix + version + suffix, in the bucket below
    QString objectSuffix;
    QString contentType;     // of the uploaded object
    QString pickerFilter;    // the publishing page's file-name filter (extension without the dot)
    QString pickerLabel;     // the file the publishing page asks for
    QString localPrefix;     // local file = prefix + cleaned version + suffix
    QString localSuffix;

    static inline const QString bucket = QStringLiteral("sefta-updates");
    // The installer's switches, in this order: no wizard, no message boxes, no restart of the machine, close what
    // runs of the program, start it again when done.
    static QStringList installerArguments();

    static SeftaUpdateChannel forWindows();
    static SeftaUpdateChannel forLinux();
    // The channel of the platform this program was built for.
    static SeftaUpdateChannel current();
    // The platform's name as the pages show it: "Windows" for the Windows set, "Linux" otherwise.
    QString platformName() const;

    QString objectName(const QString &version) const { return objectPrefix + version + objectSuffix; }
    // Every character but 0-9, A-Z, a-z, ".", "_" and "-" becomes "_".
    static QString cleanVersion(const QString &version);
    QString localFileName(const QString &version) const { return localPrefix + cleanVersion(version) + localSuffix; }
};
