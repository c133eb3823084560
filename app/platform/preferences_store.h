#pragma once

#include "core/sefta_export.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <optional>

// The local preferences store: small texts kept per user of this computer (the backend session,
// last-seen markers). The real one is a JSON file readable by its owner only; tests and the
// isolated auth client use the in-memory one.
class SEFTA_APP_EXPORT PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    virtual std::optional<QString> value(const QString &key) const = 0;
    // Raises SeftaError (state) when the value cannot be stored.
    virtual void setValue(const QString &key, const QString &value) = 0;
    virtual void remove(const QString &key) = 0;
};

class SEFTA_APP_EXPORT MemoryPreferencesStore final : public PreferencesStore
{
public:
    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;

private:
    QHash<QString, QString> m_values;
};

// One JSON object in a file. The folder is made owner-only (0700) and the file is written whole
// through a temporary file and left owner-only (0600): the session's refresh token is in it.
class SEFTA_APP_EXPORT FilePreferencesStore final : public PreferencesStore
{
public:
    explicit FilePreferencesStore(QString filePath);
    // <per-user application data folder>/preferences.json
    static QString defaultFilePath();

    std::optional<QString> value(const QString &key) const override;
    void setValue(const QString &key, const QString &value) override;
    void remove(const QString &key) override;
    const QString &filePath() const { return m_path; }

private:
    void load() const;
    void save() const;

    QString m_path;
    mutable bool m_loaded = false;
    mutable QJsonObject m_values;
};
