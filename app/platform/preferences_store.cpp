#include "platform/preferences_store.h"

#include "core/sefta_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

std::optional<QString> MemoryPreferencesStore::value(const QString &key) const
{
    const auto it = m_values.constFind(key);
    if (it == m_values.constEnd())
        return std::nullopt;
    return it.value();
}

void MemoryPreferencesStore::setValue(const QString &key, const QString &value)
{
    m_values.insert(key, value);
}

void MemoryPreferencesStore::remove(const QString &key)
{
    m_values.remove(key);
}

FilePreferencesStore::FilePreferencesStore(QString filePath) : m_path(std::move(filePath)) {}

QString FilePreferencesStore::defaultFilePath()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("preferences.json"));
}

void FilePreferencesStore::load() const
{
    if (m_loaded)
        return;
    m_loaded = true;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    m_values = doc.isObject() ? doc.object() : QJsonObject();
}

void FilePreferencesStore::save() const
{
    constexpr auto ownerDir = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr auto ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const QString dir = QFileInfo(m_path).absolutePath();
    if (!QDir().mkpath(dir))
        throw SeftaError::state(QStringLiteral("تعذر إنشاء مجلد إعدادات البرنامج: %1").arg(dir));
    QFile::setPermissions(dir, ownerDir);
    QSaveFile f(m_path);
    if (!f.open(QIODevice::WriteOnly))
        throw SeftaError::state(QStringLiteral("تعذر حفظ إعدادات البرنامج: %1").arg(m_path));
    f.write(QJsonDocument(m_values).toJson(QJsonDocument::Compact));
    if (!f.commit())
        throw SeftaError::state(QStringLiteral("تعذر حفظ إعدادات البرنامج: %1").arg(m_path));
    QFile::setPermissions(m_path, ownerFile);
}

std::optional<QString> FilePreferencesStore::value(const QString &key) const
{
    load();
    const QJsonValue v = m_values.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

void FilePreferencesStore::setValue(const QString &key, const QString &value)
{
    load();
    m_values.insert(key, value);
    save();
}

void FilePreferencesStore::remove(const QString &key)
{
    load();
    if (!m_values.contains(key))
        return;
    m_values.remove(key);
    save();
}
