/*
 * Supplies the fixed names of each platform's release channel and picks one at compile time. The
 * release service takes its record id and object names from current(), and the download takes its
 * local file name from it, so publishing and installing agree on the platform.
 */
#include "services/updates/sefta_update_channel.h"

QStringList SeftaUpdateChannel::installerArguments()
{
    return {QStringLiteral("/VERYSILENT"), QStringLiteral("/SUPPRESSMSGBOXES"), QStringLiteral("/NORESTART"),
            QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")};
}

SeftaUpdateChannel SeftaUpdateChannel::forWindows()
{
    // The values fill the struct by position, so they must follow the order of its fields. All are
    // strings, and a swapped pair would still compile.
    return {QStringLiteral("windows"),
            QStringLiteral("windows_release"),
            QStringLiteral("windows/Sefta_Setup_"),
            QStringLiteral(".exe"),
            QStringLiteral("application/vnd.microsoft.portable-executable"),
            QStringLiteral("exe"),
            QStringLiteral("Sefta_Setup.exe"),
            QStringLiteral("Sefta_Update_"),
            QStringLiteral(".exe")};
}

SeftaUpdateChannel SeftaUpdateChannel::forLinux()
{
    return {QStringLiteral("linux"),
            QStringLiteral("linux_release"),
            QStringLiteral("linux/Sefta_Setup_"),
            QStringLiteral(".run"),
            QStringLiteral("application/octet-stream"),
            QStringLiteral("run"),
            QStringLiteral("Sefta_Setup.run"),
            QStringLiteral("Sefta_Update_"),
            QStringLiteral(".run")};
}

SeftaUpdateChannel SeftaUpdateChannel::current()
{
#if defined(Q_OS_WIN)
    return forWindows();
#else
    return forLinux();
#endif
}

// Keeps the length, replacing one character by one: "1.0.36+61" becomes "1.0.36_61". A slash
// cannot survive, so a version adds no folder to the local path.
QString SeftaUpdateChannel::cleanVersion(const QString &version)
{
    QString out = version;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool kept = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'.' ||
                          u == u'_' || u == u'-';
        if (!kept)
            c = QLatin1Char('_');
    }
    return out;
}

QString SeftaUpdateChannel::platformName() const
{
    return platform == QLatin1String("windows") ? QStringLiteral("Windows") : QStringLiteral("Linux");
}
