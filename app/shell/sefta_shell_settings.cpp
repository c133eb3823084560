#include "shell/sefta_shell_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

namespace {

struct Entry
{
    const char *fileKey;
    const char *envName;
    QString SeftaShellSettings::*field;
};

const Entry kEntries[] = {
    {"endpoint", "SEFTA_ENDPOINT", &SeftaShellSettings::endpoint},
    {"anonKey", "SEFTA_ANON_KEY", &SeftaShellSettings::anonKey},
    {"caFile", "SEFTA_CA_FILE", &SeftaShellSettings::caFile},
    {"telegramUrl", "SEFTA_TELEGRAM_URL", &SeftaShellSettings::telegramUrl},
    {"whatsappUrl", "SEFTA_WHATSAPP_URL", &SeftaShellSettings::whatsappUrl},
    {"privacyContact", "SEFTA_PRIVACY_CONTACT", &SeftaShellSettings::privacyContact},
};

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

SeftaShellSettings &currentSettings()
{
    static SeftaShellSettings settings;
    return settings;
}

} // namespace

SeftaShellSettings SeftaShellSettings::load(QString *error)
{
    SeftaShellSettings s;
    const QString path = qEnvironmentVariable("SEFTA_CONFIG_FILE");
    if (!path.isEmpty()) {
        QFile file(path);
        QJsonParseError parse{};
        QJsonDocument doc;
        if (file.open(QIODevice::ReadOnly))
            doc = QJsonDocument::fromJson(file.readAll(), &parse);
        if (!file.isOpen()) {
            if (error)
                *error = QStringLiteral("تعذر قراءة ملف الإعدادات: %1").arg(path);
        } else if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
            if (error)
                *error = QStringLiteral("ملف الإعدادات ليس كائن JSON صالحاً: %1").arg(path);
        } else {
            const QJsonObject o = doc.object();
            for (const Entry &e : kEntries) {
                const QJsonValue v = o.value(QLatin1String(e.fileKey));
                if (v.isString())
                    s.*(e.field) = v.toString();
            }
            if (o.value(QStringLiteral("caFile")).isString() && !s.caFile.isEmpty() && QFileInfo(s.caFile).isRelative())
                s.caFile = QFileInfo(path).absoluteDir().filePath(s.caFile);
        }
    }
    for (const Entry &e : kEntries) {
        if (qEnvironmentVariableIsSet(e.envName))
            s.*(e.field) = qEnvironmentVariable(e.envName);
    }
    return s;
}

QString SeftaShellSettings::backendProblem() const
{
    const QString address = endpoint.trimmed();
    if (address.isEmpty())
        return QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج.");
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        return QStringLiteral("عنوان الخادم غير صالح: %1").arg(address);
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        return QStringLiteral("عنوان الخادم يجب أن يكون اتصالاً آمناً (https): %1").arg(address);
    if (anonKey.trimmed().isEmpty())
        return QStringLiteral("مفتاح الخادم العام غير مضبوط في إعدادات البرنامج.");
    if (!caFile.isEmpty() && caCertificates().isEmpty())
        return QStringLiteral("تعذر قراءة ملف شهادة الخادم: %1").arg(caFile);
    return {};
}

QList<QSslCertificate> SeftaShellSettings::caCertificates() const
{
    if (caFile.isEmpty())
        return {};
    return QSslCertificate::fromPath(caFile, QSsl::Pem);
}

const SeftaShellSettings &SeftaShellSettings::current()
{
    return currentSettings();
}

void SeftaShellSettings::setCurrent(const SeftaShellSettings &settings)
{
    currentSettings() = settings;
}
