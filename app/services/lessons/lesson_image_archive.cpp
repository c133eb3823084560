/*
 * Picks a folder, makes a usable file name, writes the photo's bytes and hands the file to the
 * desktop to open. save() runs the other steps in order and gives up at the first one that fails;
 * extensionFor stands apart, for callers that build a file name.
 */
#include "services/lessons/lesson_image_archive.h"

#include "core/clock.h"
#include "platform/sefta_pdf_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString LessonImageArchive::folder()
{
    const QString profile = qEnvironmentVariable("USERPROFILE").trimmed();
    if (!profile.isEmpty()) {
        const QString downloads = QDir(profile).filePath(QStringLiteral("Downloads"));
        if (QFileInfo(downloads).isDir())
            return downloads;
    }
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty())
        return downloads;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString LessonImageArchive::cleanName(const QString &name)
{
    QString out = name;
    for (const QChar c : {QChar('<'), QChar('>'), QChar(':'), QChar('"'), QChar('/'), QChar('\\'), QChar('|'), QChar('?'), QChar('*')})
        out.replace(c, QLatin1Char('_'));
    out = out.trimmed();
    return out.isEmpty() ? QStringLiteral("Sefta_lesson.jpg") : out;
}

QString LessonImageArchive::targetPath(const QString &folder, const QString &clean)
{
    const QString first = QDir(folder).filePath(clean);
    if (!QFileInfo::exists(first))
        return first;
    const qsizetype dot = clean.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 is not taken as the start of an extension, so ".jpg" or a name without a
    // dot is kept whole and gets ".jpg" appended.
    const QString stem = dot <= 0 ? clean : clean.left(dot);
    const QString extension = dot <= 0 ? QStringLiteral(".jpg") : clean.mid(dot);
    // With "photo.png" taken and a clock at 1700000000123456 microseconds, the name becomes
    // "photo_1700000000123.png".
    return QDir(folder).filePath(stem + QLatin1Char('_') + QString::number(Clock::currentMicros() / 1000) + extension);
}

QString LessonImageArchive::extensionFor(const QString &keyOrUrl)
{
    // Only the end of the text counts, in either case: "A.PNG" gives "png", and whatever ends
    // otherwise gives "jpg".
    const QString s = keyOrUrl.toLower();
    if (s.endsWith(QLatin1String(".png")))
        return QStringLiteral("png");
    if (s.endsWith(QLatin1String(".webp")))
        return QStringLiteral("webp");
    return QStringLiteral("jpg");
}

QCoro::Task<std::optional<QString>> LessonImageArchive::save(QByteArray bytes, QString fileName)
{
    const QString dir = folder();
    if (dir.isEmpty() || !QDir().mkpath(dir))
        co_return std::nullopt;
    const QString path = targetPath(dir, cleanName(fileName));
    QFile file(path);
    // The checks run left to right and stop at the first failure. The flush matters because
    // write() may only fill a buffer, so a full disk can show up there first.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        co_return std::nullopt;
    // Closed before the file is handed over, so that the other program finds it complete and not
    // held open here.
    file.close();
    // Opened with the desktop's own handler, never through a shell.
    if (!SeftaPdfPlatform::fileOpener().openWithDefaultApplication(path))
        co_return std::nullopt;
    co_return path;
}
