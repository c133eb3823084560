#pragma once

// Object bytes on disk, each under a key the store generates itself (128 random bits in hex). Names
// that come with requests never reach a file path: callers keep the mapping from their names to keys
// in the database, and the store accepts only keys of its own form.

#include <QByteArray>
#include <QString>

#include <optional>

namespace sefta::storage {

class BlobStore {
public:
    // root: the folder that holds this store's files (created when missing, owner-only).
    explicit BlobStore(QString root);

    static QString newKey();
    static bool isKey(const QString &key);

    // Writes the bytes under a new key and answers it; nothing when the write failed.
    std::optional<QString> put(const QByteArray &bytes) const;
    std::optional<QByteArray> get(const QString &key) const;
    void remove(const QString &key) const;

private:
    QString pathFor(const QString &key) const;
    QString m_root;
};

} // namespace sefta::storage
