#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The installer's parts, kept apart from its entry point so the tests can drive them.
namespace SeftaInstaller {

// The package a release file carries after the installer's own bytes: the version and the files of the program tree.
struct Entry
{
    QString path;    // relative, "/"-separated
    quint32 mode = 0644;
    QByteArray bytes;
};
struct Package
{
    QString version;
    QList<Entry> entries;
};

inline const QByteArray packageMagic = QByteArrayLiteral("SEFTAPKG");
inline const QByteArray archiveMagic = QByteArrayLiteral("SEFTA-ARCHIVE-1\n");

// The archive of a package (what follows the installer's bytes, without the length and magic).
QByteArray encodeArchive(const Package &package);
// Reads an archive; an error text when it is malformed or names an unsafe path.
std::optional<Package> decodeArchive(const QByteArray &archive, QString *error);
// A release file's content without signature: installer bytes ‖ archive ‖ 8-byte archive length ‖ packageMagic.
QByteArray buildUnsigned(const QByteArray &installer, const Package &package);
// The archive inside a release file (signed or not); empty when there is none.
QByteArray archiveOf(const QByteArray &releaseFile);
// The size of the installer's own bytes at the start of a release file (the whole size when it carries no package).
qsizetype programPartSize(const QByteArray &releaseFile);

// Whether a path from an archive may be written under the install folder: relative, no empty, "." or ".." part, no
// backslash or control character.
bool isSafePath(const QString &path);
bool isReleaseVersion(const QString &version);

// The program tree as a package (regular files only; links and other files are refused).
std::optional<Package> readTree(const QString &root, const QString &version, QString *error);

struct Switches
{
    bool verySilent = false;
    bool suppressMessageBoxes = false;
    bool noRestart = false;
    bool closeApplications = false;
    bool restartApplications = false;
    QString prefix;        // --prefix DIR; empty: the user's data folder
    QString packageFile;   // --package FILE; empty: this program's own file
};
// The switches, case-insensitive; an error text for anything else.
std::optional<Switches> parseSwitches(const QStringList &arguments, QString *error);

// The install folder when none is given: <user data>/sefta-program.
QString defaultPrefix();

// Installs the package under prefix: unpacked into a new folder beside the others, then versions/<version>, then the
// link "current" moved onto it in one step (a running program keeps the files it has open). Returns an error text.
QString install(const Package &package, const QString &prefix);

// Waits until the process ends (true) or the time is up (false).
bool waitForExit(qint64 pid, int timeoutMs);

// The whole run with its switches; the process exit code (0 installed; 1 failed; 2 refused before anything).
int run(const QStringList &arguments, const std::function<void(const QString &)> &say);

} // namespace SeftaInstaller
