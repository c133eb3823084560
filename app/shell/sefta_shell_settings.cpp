#include "shell/sefta_shell_settings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

SeftaShellSettings &currentSettings()
{
    static SeftaShellSettings settings;
    return settings;
}

// The privacy contact of the settings file, when the file names one (a file that cannot be read has already been
// reported by the program's settings).
QString privacyContactFromFile()
{
    const QString path = qEnvironmentVariable("SEFTA_CONFIG_FILE");
    if (path.isEmpty())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return doc.isObject() ? doc.object().value(QStringLiteral("privacyContact")).toString() : QString();
}

} // namespace

SeftaShellSettings SeftaShellSettings::fromConfig(const SeftaConfig &config)
{
    SeftaShellSettings s;
    s.telegramUrl = config.telegramUrl.trimmed();
    if (!config.whatsappUrl.trimmed().isEmpty())
        s.whatsappUrl = config.whatsappUrl.trimmed();
    s.privacyContact = qEnvironmentVariableIsSet("SEFTA_PRIVACY_CONTACT") ? qEnvironmentVariable("SEFTA_PRIVACY_CONTACT")
                                                                          : privacyContactFromFile();
    return s;
}

const SeftaShellSettings &SeftaShellSettings::current()
{
    return currentSettings();
}

void SeftaShellSettings::setCurrent(const SeftaShellSettings &settings)
{
    currentSettings() = settings;
}
