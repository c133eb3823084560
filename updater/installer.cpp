/*
 * Packs a program tree into one release file and installs such a file for the current user on a
 * POSIX system. When packing, readTree gathers the files, encodeArchive serialises them and
 * buildUnsigned appends the result to the installer's bytes with a trailer at the very end. When
 * installing, run parses the switches, checks the signature, lets archiveOf find the archive from
 * that trailer and decodeArchive rebuild the package, optionally waits for a process to end, then
 * calls install. The functions share no state in memory, but encodeArchive and decodeArchive must
 * agree on the byte layout, as must buildUnsigned, archiveOf and programPartSize on the trailer.
 */
#include "installer.h"

#include "services/updates/sefta_update_signature.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SeftaInstaller {

namespace {

// Counted in encoded UTF-8 bytes, not characters; decodeArchive gives up on an entry whose path
// length is larger.
constexpr quint32 maxPathBytes = 4096;

// Reads errno, so call it before any cleanup that could overwrite the value.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// write() may take fewer bytes than offered, so this loops until nothing is left. Empty input
// succeeds without a call.
bool writeAll(int fd, const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        // A signal that interrupts the call before anything was written is no failure; the same
        // bytes are offered again.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

bool removeTree(const QString &path)
{
    // The link test comes first because the other QFileInfo queries follow links: a link is
    // removed itself and its target stays, and a dangling link, for which exists() is false, is
    // still removed. A path that isn't there counts as success.
    QFileInfo info(path);
    if (info.isSymLink() || info.isFile())
        return QFile::remove(path);
    return !info.exists() || QDir(path).removeRecursively();
}

} // namespace

// install uses the version as a folder name, so a slash must not pass. Three numbers of one to
// nine digits are required: 1.0.10 matches, 1.0 does not.
bool isReleaseVersion(const QString &version)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}\\.[0-9]{1,9}\\.[0-9]{1,9}$"));
    return pattern.match(version).hasMatch();
}

bool isSafePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')) || path.contains(QLatin1Char('\\')))
        return false;
    for (const QChar c : path)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return false;
    // Splitting keeps empty parts, so "a//b" and "a/" are refused as well as "a/../b". Just the
    // exact names "." and ".." are refused; "..a" passes.
    for (const QString &part : path.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

// Layout, little-endian throughout: magic, version length (4 bytes), version, then per file the
// path length (4), path, mode (4), size (8) and content, and at the end a zero path length. A
// 100-byte file named bin/Sefta takes 4 + 9 + 4 + 8 + 100 = 125 bytes.
QByteArray encodeArchive(const Package &package)
{
    QByteArray out = archiveMagic;
    // Append makes the stream write behind the magic that is already in the array.
    QDataStream s(&out, QIODevice::Append);
    s.setByteOrder(QDataStream::LittleEndian);
    const QByteArray version = package.version.toUtf8();
    s << quint32(version.size());
    // Raw writes, because streaming a QByteArray with << would add a length field of its own.
    s.writeRawData(version.constData(), int(version.size()));
    for (const Entry &e : package.entries) {
        const QByteArray path = e.path.toUtf8();
        s << quint32(path.size());
        s.writeRawData(path.constData(), int(path.size()));
        s << e.mode << quint64(e.bytes.size());
        s.writeRawData(e.bytes.constData(), int(e.bytes.size()));
    }
    // Ends the list. Zero can't be mistaken for a file, since an empty path is not a valid entry
    // name.
    s << quint32(0);
    return out;
}

std::optional<Package> decodeArchive(const QByteArray &archive, QString *error)
{
    auto fail = [error](const QString &why) -> std::optional<Package> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (!archive.startsWith(archiveMagic))
        return fail(QStringLiteral("the package holds no program archive"));
    // Read position. Each read first checks that enough bytes remain, so it never passes the end
    // and the remaining size is never negative.
    qsizetype at = archiveMagic.size();
    auto readU32 = [&](quint32 &v) {
        if (archive.size() - at < 4)
            return false;
        v = qFromLittleEndian<quint32>(archive.constData() + at);
        at += 4;
        return true;
    };
    auto readU64 = [&](quint64 &v) {
        if (archive.size() - at < 8)
            return false;
        v = qFromLittleEndian<quint64>(archive.constData() + at);
        at += 8;
        return true;
    };
    Package package;
    quint32 length = 0;
    // The bound is tested before the bytes are touched. 64 is ample: the longest version
    // isReleaseVersion accepts has 3 × 9 digits and 2 dots, 29 characters.
    if (!readU32(length) || length > 64 || archive.size() - at < qsizetype(length))
        return fail(QStringLiteral("the package's version is unreadable"));
    package.version = QString::fromUtf8(archive.constData() + at, qsizetype(length));
    at += length;
    if (!isReleaseVersion(package.version))
        return fail(QStringLiteral("the package's version is not of the form 1.0.1"));
    while (true) {
        if (!readU32(length))
            return fail(QStringLiteral("the package ends early"));
        if (length == 0)
            break;
        if (length > maxPathBytes || archive.size() - at < qsizetype(length))
            return fail(QStringLiteral("the package ends early"));
        Entry e;
        e.path = QString::fromUtf8(archive.constData() + at, qsizetype(length));
        at += length;
        // Checked here, before the entry joins the package, because install appends the path to
        // its folder without testing it again.
        if (!isSafePath(e.path))
            return fail(QStringLiteral("the package names an unsafe path: ") + e.path);
        quint64 size = 0;
        // Compared as unsigned 64-bit values: a huge size converted to qsizetype first could turn
        // negative and slip under the limit. The conversions below rely on this check.
        if (!readU32(e.mode) || !readU64(size) || quint64(archive.size() - at) < size)
            return fail(QStringLiteral("the package ends early"));
        // For example 04777 becomes 0755 and 0666 becomes 0644.
        e.mode &= 0755;  // never set-id bits, never writable by others
        e.bytes = archive.mid(at, qsizetype(size));
        at += qsizetype(size);
        package.entries << e;
    }
    // The zero length must be the last thing in the archive, so leftover bytes make the whole
    // package invalid.
    if (at != archive.size())
        return fail(QStringLiteral("the package carries bytes after its archive"));
    return package;
}

// The length and magic go last so that a reader can work backwards from the end without knowing
// how long the installer is.
QByteArray buildUnsigned(const QByteArray &installer, const Package &package)
{
    const QByteArray archive = encodeArchive(package);
    QByteArray out = installer + archive;
    char length[8];
    qToLittleEndian<quint64>(quint64(archive.size()), length);
    out.append(length, 8);
    out.append(packageMagic);
    return out;
}

QByteArray archiveOf(const QByteArray &releaseFile)
{
    QByteArrayView content(releaseFile);
    // An empty payload is taken to mean that the file has no signature, and the whole file is
    // searched instead. Either way the trailer must be the last 16 bytes of content.
    const QByteArrayView unsignedPart = SeftaUpdateSignature::payload(content);
    if (!unsignedPart.isEmpty())
        content = unsignedPart;
    if (content.size() < 16 || !content.endsWith(packageMagic))
        return {};
    // The trailer is 16 bytes: an 8-byte length, then the 8-byte magic.
    const quint64 length = qFromLittleEndian<quint64>(content.constData() + content.size() - 16);
    // Rejects a length reaching before the start of the content, which would give sliced() a
    // negative position.
    if (length > quint64(content.size() - 16))
        return {};
    return content.sliced(content.size() - 16 - qsizetype(length), qsizetype(length)).toByteArray();
}

qsizetype programPartSize(const QByteArray &releaseFile)
{
    const QByteArray archive = archiveOf(releaseFile);
    if (archive.isEmpty())
        return releaseFile.size();
    QByteArrayView content(releaseFile);
    const QByteArrayView unsignedPart = SeftaUpdateSignature::payload(content);
    if (!unsignedPart.isEmpty())
        content = unsignedPart;
    // Undoes buildUnsigned: with a 1000-byte installer and a 200-byte archive the content is 1216
    // bytes, and 1216 - 16 - 200 gives 1000.
    return content.size() - 16 - archive.size();
}

// Unlike in decodeArchive, error must not be null here.
std::optional<Package> readTree(const QString &root, const QString &version, QString *error)
{
    if (!isReleaseVersion(version)) {
        *error = QStringLiteral("the version must be of the form 1.0.1");
        return std::nullopt;
    }
    const QDir base(root);
    if (!base.exists()) {
        *error = QStringLiteral("no such folder: ") + root;
        return std::nullopt;
    }
    Package package;
    package.version = version;
    // Hidden and System entries are listed too, so that dot files are packed and dangling links or
    // sockets reach the refusal below instead of being silently left out.
    QDirIterator it(root, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.isSymLink() || (!info.isFile() && !info.isDir())) {
            *error = QStringLiteral("only plain files can be packed: ") + info.filePath();
            return std::nullopt;
        }
        // Folders get no entry of their own; install recreates them from the file paths, so an
        // empty folder is not carried over.
        if (info.isDir())
            continue;
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.errorString() + QStringLiteral(": ") + info.filePath();
            return std::nullopt;
        }
        Entry e;
        e.path = base.relativeFilePath(info.filePath());
        // Just the owner's execute bit survives: 0700 is stored as 0755 and 0600 as 0644.
        e.mode = (info.permissions() & QFileDevice::ExeOwner) ? 0755 : 0644;
        e.bytes = file.readAll();
        package.entries << e;
    }
    // Directory order depends on the file system; sorting gives the same archive for the same
    // tree.
    std::sort(package.entries.begin(), package.entries.end(), [](const Entry &a, const Entry &b) { return a.path < b.path; });
    return package;
}

std::optional<Switches> parseSwitches(const QStringList &arguments, QString *error)
{
    Switches s;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        // Used for the slash switches alone; --prefix and --package are compared as typed. As the
        // last argument, without a value, either of them ends up as an unknown switch. If one is
        // repeated, the last value wins.
        const QString upper = a.toUpper();
        if (upper == QLatin1String("/VERYSILENT"))
            s.verySilent = true;
        else if (upper == QLatin1String("/SUPPRESSMSGBOXES"))
            s.suppressMessageBoxes = true;
        else if (upper == QLatin1String("/NORESTART"))
            s.noRestart = true;
        else if (upper == QLatin1String("/CLOSEAPPLICATIONS"))
            s.closeApplications = true;
        else if (upper == QLatin1String("/RESTARTAPPLICATIONS"))
            s.restartApplications = true;
        else if ((a == QLatin1String("--prefix") || a == QLatin1String("--package")) && i + 1 < arguments.size())
            (a == QLatin1String("--prefix") ? s.prefix : s.packageFile) = arguments.at(++i);
        else {
            *error = QStringLiteral("unknown switch: ") + a;
            return std::nullopt;
        }
    }
    return s;
}

QString defaultPrefix()
{
    // On Linux this is normally ~/.local/share/sefta-program.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/sefta-program");
}

QString install(const Package &package, const QString &prefix)
{
    const QString versions = prefix + QStringLiteral("/versions");
    if (!QDir().mkpath(versions))
        return QStringLiteral("cannot make the install folder ") + versions;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    // Unpacked inside the versions folder, so the later renames stay on one file system and need
    // no copying. The process id keeps concurrent runs apart.
    const QString partial = versions + QStringLiteral("/.") + package.version + QStringLiteral(".partial-") + pid;
    removeTree(partial);
    // Plain mkdir fails if the name still exists, whereas mkpath would accept an existing folder
    // and mix its files with the new ones.
    if (::mkdir(QFile::encodeName(partial).constData(), 0755) != 0)
        return QStringLiteral("cannot make ") + partial + QStringLiteral(": ") + systemError();
    for (const Entry &e : package.entries) {
        const QString target = partial + QLatin1Char('/') + e.path;
        const QString folder = QFileInfo(target).path();
        if (!QDir().mkpath(folder)) {
            removeTree(partial);
            return QStringLiteral("cannot make ") + folder;
        }
        // A fresh file in a folder this run made: never an existing file, never through a link.
        const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(e.mode));
        // A path that occurs twice in the package ends here too: O_EXCL refuses the second one and
        // the install is abandoned.
        if (fd < 0) {
            const QString why = systemError();
            removeTree(partial);
            return QStringLiteral("cannot write ") + target + QStringLiteral(": ") + why;
        }
        // The mode given to open() is reduced by the umask (077 would turn 0755 into 0700), so
        // fchmod sets it exactly. fsync gets the content to disk before the folder takes its final
        // name.
        const bool ok = writeAll(fd, e.bytes) && ::fchmod(fd, mode_t(e.mode)) == 0 && ::fsync(fd) == 0;
        // Taken before close() and removeTree(), which may change errno; it has meaning only when
        // ok is false.
        const QString why = systemError();
        ::close(fd);
        if (!ok) {
            removeTree(partial);
            return QStringLiteral("cannot write ") + target + QStringLiteral(": ") + why;
        }
    }
    const QString final = versions + QLatin1Char('/') + package.version;
    const QString old = versions + QStringLiteral("/.") + package.version + QStringLiteral(".old-") + pid;
    // A folder can't be renamed onto a non-empty one, so reinstalling the same version first moves
    // the existing copy aside.
    if (QFileInfo::exists(final) && ::rename(QFile::encodeName(final).constData(), QFile::encodeName(old).constData()) != 0) {
        const QString why = systemError();
        removeTree(partial);
        return QStringLiteral("cannot move the installed ") + package.version + QStringLiteral(" aside: ") + why;
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(final).constData()) != 0) {
        const QString why = systemError();
        removeTree(partial);
        return QStringLiteral("cannot put the new version in place: ") + why;
    }
    const QString link = prefix + QStringLiteral("/current");
    const QString newLink = prefix + QStringLiteral("/.current-") + pid;
    QFile::remove(newLink);
    // A relative target, resolved from the prefix, so the link still works if the whole prefix is
    // moved.
    const QByteArray linkTarget = QFile::encodeName(QStringLiteral("versions/") + package.version);
    // symlink() can't replace an existing name, but rename() can, in one step. The link is
    // therefore made under a temporary name and moved over "current".
    if (::symlink(linkTarget.constData(), QFile::encodeName(newLink).constData()) != 0 ||
        ::rename(QFile::encodeName(newLink).constData(), QFile::encodeName(link).constData()) != 0) {
        const QString why = systemError();
        QFile::remove(newLink);
        return QStringLiteral("cannot switch to the new version: ") + why;
    }
    // Left until the switch has succeeded. Folders of other versions are not touched.
    removeTree(old);
    return {};
}

namespace {

// Whether the process still runs: it exists and has not ended (an ended process whose parent has not collected it yet
// is a zombie: it holds no files any more).
bool stillRuns(qint64 pid)
{
    // Signal 0 delivers nothing and just tests for the process. EPERM means it exists but belongs
    // to another user.
    if (::kill(pid_t(pid), 0) != 0 && errno != EPERM)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    // The line reads "pid (name) state ...". The name may itself contain spaces and parentheses,
    // so the last ")" is the reliable mark; the state letter is two characters after it. A line
    // without ")" counts as running.
    const qsizetype end = line.lastIndexOf(')');
    return end < 0 || line.mid(end + 2, 1) != "Z";
}

} // namespace

bool waitForExit(qint64 pid, int timeoutMs)
{
    // No process to wait for. This also keeps zero and negative ids from kill(), which treats them
    // as process groups.
    if (pid <= 0)
        return true;
    QElapsedTimer clock;
    clock.start();
    while (stillRuns(pid)) {
        // Polled every 100 ms, so the wait may overrun a little: with a limit of 250 it gives up
        // at about 300.
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(100);
    }
    return true;
}

int run(const QStringList &arguments, const std::function<void(const QString &)> &say)
{
    if (::geteuid() == 0) {
        say(QStringLiteral("sefta-installer: refusing to run as root; the program is installed for one user, in that user's folder"));
        return 2;
    }
    QString error;
    const std::optional<Switches> switches = parseSwitches(arguments, &error);
    if (!switches) {
        say(QStringLiteral("sefta-installer: ") + error);
        return 2;
    }
    // Progress lines go through tell and are muted by /VERYSILENT; failures go through say and are
    // reported regardless.
    auto tell = [&](const QString &line) {
        if (!switches->verySilent)
            say(line);
    };
    const QString source = switches->packageFile.isEmpty() ? QCoreApplication::applicationFilePath() : switches->packageFile;
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        say(QStringLiteral("sefta-installer: cannot read ") + source + QStringLiteral(": ") + file.errorString());
        return 1;
    }
    // Read once: the signature check and the unpacking work on the same bytes, even if the file on
    // disk changes meanwhile.
    const QByteArray bytes = file.readAll();
    // The publisher's signature is checked again here, so an installer file that was changed after signing never
    // installs, however it was started.
    const QByteArray key = SeftaUpdateSignature::pinnedPublicKey();
    if (!key.isEmpty() && !SeftaUpdateSignature::verify(bytes, key)) {
        say(QStringLiteral("sefta-installer: the file does not carry the publisher's signature; nothing was installed"));
        return 1;
    }
    // Empty when there is no package; decodeArchive then fails on the missing magic and supplies
    // the message.
    const QByteArray archive = archiveOf(bytes);
    const std::optional<Package> package = decodeArchive(archive, &error);
    if (!package) {
        say(QStringLiteral("sefta-installer: ") + error);
        return 1;
    }
    if (switches->closeApplications) {
        // Gives 0 when the variable is unset or not a number, and waitForExit then returns at
        // once. The wait comes after decoding, so a bad package is reported without delay.
        const qint64 pid = qEnvironmentVariableIntValue("SEFTA_UPDATE_WAIT_PID");
        tell(QStringLiteral("waiting for the running program to end"));
        if (!waitForExit(pid, 60000)) {
            say(QStringLiteral("sefta-installer: the running program did not end; nothing was installed"));
            return 1;
        }
    }
    const QString prefix = switches->prefix.isEmpty() ? defaultPrefix() : switches->prefix;
    tell(QStringLiteral("installing Sefta ") + package->version + QStringLiteral(" into ") + prefix);
    error = install(*package, prefix);
    if (!error.isEmpty()) {
        say(QStringLiteral("sefta-installer: ") + error);
        return 1;
    }
    tell(QStringLiteral("installed Sefta ") + package->version);
    if (switches->restartApplications) {
        // Started through the "current" link, so it is the version just put in place. A failed
        // start returns 1 although the installation stays.
        const QString program = prefix + QStringLiteral("/current/bin/Sefta");
        if (!QProcess::startDetached(program, {})) {
            say(QStringLiteral("sefta-installer: installed, but the program could not be started: ") + program);
            return 1;
        }
    }
    return 0;
}

} // namespace SeftaInstaller
