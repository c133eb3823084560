#include "services/transport/driver_student_photos.h"

#include "core/sefta_error.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

std::optional<QString> &root()
{
    static std::optional<QString> value;
    return value;
}

} // namespace

void DriverStudentPhotos::setRootForTests(std::optional<QString> path) { root() = std::move(path); }

QString DriverStudentPhotos::folder()
{
    const QString base = root() ? *root() : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    const QString path = QDir(base).filePath(folderName);
    if (!QDir().mkpath(path))
        throw SeftaError::state(QStringLiteral("تعذر إنشاء مجلد صور الطلاب على هذا الجهاز."));
    return path;
}

QString DriverStudentPhotos::safeId(const QString &studentId)
{
    QString out = studentId;
    for (QChar &c : out) {
        const char16_t u = c.unicode();
        const bool kept = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
        if (!kept)
            c = QLatin1Char('_');
    }
    return out;
}

QStringList DriverStudentPhotos::filesOf(const QString &studentId)
{
    QDir dir(folder());
    const QString prefix = safeId(studentId) + QLatin1Char('_');
    QStringList out;
    for (const QString &name : dir.entryList(QDir::Files, QDir::Name))
        if (name.startsWith(prefix))
            out << name;
    return out;
}

void DriverStudentPhotos::removeAll(const QString &studentId)
{
    QDir dir(folder());
    for (const QString &name : filesOf(studentId))
        if (QFile::exists(dir.filePath(name)) && !QFile::remove(dir.filePath(name)))
            throw SeftaError::state(QStringLiteral("تعذر حذف صورة قديمة للطالب."));
}

QString DriverStudentPhotos::save(const QString &studentId, const QByteArray &jpeg, qint64 nowMs)
{
    if (studentId.trimmed().isEmpty())
        throw SeftaError::argument(QStringLiteral("لا يوجد معرف للطالب."));
    removeAll(studentId);
    const QString path = QDir(folder()).filePath(safeId(studentId) + QLatin1Char('_') + QString::number(nowMs) + QStringLiteral(".jpg"));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(jpeg) != jpeg.size() || !file.commit())
        throw SeftaError::state(QStringLiteral("تعذر كتابة الصورة على هذا الجهاز."));
    return path;
}
