/*
 * Keeps each blob in its own file, named by a random key and placed in a subfolder named after the
 * key's first two characters. Writing, reading and removing all check the key with isKey() before
 * pathFor() builds a path from it, so a string with slashes or dots never becomes one.
 */
#include "blob_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>

namespace sefta::storage {

BlobStore::BlobStore(QString root) : m_root(std::move(root))
{
    QDir().mkpath(m_root);
    QFile::setPermissions(m_root, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString BlobStore::newKey()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QByteArray raw(reinterpret_cast<const char *>(words), sizeof words);
    return QString::fromLatin1(raw.toHex());
}

bool BlobStore::isKey(const QString &key)
{
    if (key.size() != 32)
        return false;
    // Lowercase only, matching what toHex() produces in newKey().
    for (QChar c : key)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

QString BlobStore::pathFor(const QString &key) const
{
    return m_root + QLatin1Char('/') + key.left(2) + QLatin1Char('/') + key;
}

std::optional<QString> BlobStore::put(const QByteArray &bytes) const
{
    const QString key = newKey();
    if (!put(key, bytes))
        return std::nullopt;
    return key;
}

bool BlobStore::put(const QString &key, const QByteArray &bytes) const
{
    if (!isKey(key))
        return false;
    const QString path = pathFor(key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file and renames it on commit(), so a failed write leaves no
    // partial blob under the key. The owner-only permissions are set before any bytes are written.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.write(bytes) == bytes.size() && f.commit();
}

std::optional<QByteArray> BlobStore::get(const QString &key) const
{
    if (!isKey(key))
        return std::nullopt;
    QFile f(pathFor(key));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

void BlobStore::remove(const QString &key) const
{
    if (isKey(key))
        QFile::remove(pathFor(key));
}

} // namespace sefta::storage
