/*
 * Stores a PDF under the user's documents folder and opens it in the default viewer. The name is
 * cleaned and stamped first, then claimed by creating the file, and only after that are the bytes
 * written, synced and closed. A failure before the file is complete removes it, while a failure to
 * open the viewer leaves it in place.
 */
#include "services/pdf/sefta_pdf_archive.h"

#include "core/sefta_error.h"
#include "platform/sefta_pdf_platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

// flush() must come first: it moves the bytes from QFile's own buffer to the system, and the sync
// call can only commit what the system already has.
bool syncToDisk(QFile &file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

} // namespace

// The order matters: dots go before the extension is looked at, so "a/b.PDF." becomes "a_b.PDF"
// and then "a_b". A bare ".pdf" ends up empty and takes the default name.
QString SeftaPdfArchive::cleanName(const QString &name)
{
    QString clean = name;
    for (QChar &c : clean) {
        switch (c.unicode()) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    while (clean.endsWith(QLatin1Char('.')))
        clean.chop(1);
    clean = clean.trimmed();
    if (clean.toLower().endsWith(QLatin1String(".pdf")))
        clean.chop(4);
    if (clean.isEmpty())
        clean = QStringLiteral("Sefta_Report");
    return clean;
}

QCoro::Task<QString> SeftaPdfArchive::save(QByteArray bytes, QString name)
{
    const QString documents = SeftaPdfPlatform::documentsFolder().documentsPath();
    if (documents.isEmpty())
        throw SeftaError::state(QStringLiteral("تعذر تحديد مجلد المستندات"));
    const QString folder = QDir(documents).filePath(folderName);
    if (!QDir().mkpath(folder))
        throw SeftaError::state(QStringLiteral("تعذر إنشاء المجلد %1").arg(QDir::toNativeSeparators(folder)));

    // The C locale keeps the digits and the format the same whatever language the user has set.
    const QString stamp = QLocale::c().toString(SeftaPdfPlatform::localNow(), QStringLiteral("yyyyMMdd_HHmmss"));
    const QString base = cleanName(name) + QLatin1Char('_') + stamp;

    // A name is claimed by creating the file (never by testing first), so two saves cannot pick the same one.
    QFile file;
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = QDir(folder).filePath(n == 1 ? base + QStringLiteral(".pdf")
                                                               : QStringLiteral("%1_%2.pdf").arg(base).arg(n));
        file.setFileName(candidate);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            break;
        // If the open failed and no such file exists, the name was not the problem, so trying
        // further numbers would not help.
        if (!QFileInfo::exists(candidate))
            throw SeftaError::state(QStringLiteral("تعذر حفظ ملف PDF في %1").arg(QDir::toNativeSeparators(folder)));
    }
    if (!file.isOpen())
        throw SeftaError::state(QStringLiteral("تعذر حفظ ملف PDF في %1").arg(QDir::toNativeSeparators(folder)));
    const QString path = QDir::toNativeSeparators(file.fileName());
    // A short write or a failed sync removes the file, so that no partial PDF is left under a
    // valid name.
    if (file.write(bytes) != bytes.size() || !syncToDisk(file)) {
        file.close();
        file.remove();
        throw SeftaError::state(QStringLiteral("تعذر حفظ ملف PDF في %1").arg(QDir::toNativeSeparators(folder)));
    }
    file.close();

    if (!SeftaPdfPlatform::fileOpener().openWithDefaultApplication(file.fileName()))
        throw SeftaError::state(QStringLiteral("حُفظ الملف في %1 لكن تعذر فتحه في عارض PDF").arg(path));
    co_return path;
}
