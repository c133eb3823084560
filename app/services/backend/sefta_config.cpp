#include "services/backend/sefta_config.h"

#include "core/sefta_error.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#ifndef SEFTA_DEFAULT_ENDPOINT
#define SEFTA_DEFAULT_ENDPOINT ""
#endif
#ifndef SEFTA_DEFAULT_ANON_KEY
#define SEFTA_DEFAULT_ANON_KEY ""
#endif
#ifndef SEFTA_DEFAULT_CA_FILE
#define SEFTA_DEFAULT_CA_FILE ""
#endif
#ifndef SEFTA_DEFAULT_PUSH_APP_ID
#define SEFTA_DEFAULT_PUSH_APP_ID ""
#endif
#ifndef SEFTA_DEFAULT_SCHOOL_FILES_ENDPOINT
#define SEFTA_DEFAULT_SCHOOL_FILES_ENDPOINT ""
#endif
#ifndef SEFTA_DEFAULT_MEDIA_ENDPOINT
#define SEFTA_DEFAULT_MEDIA_ENDPOINT ""
#endif
#ifndef SEFTA_DEFAULT_ACCOUNT_EMAIL_DOMAIN
#define SEFTA_DEFAULT_ACCOUNT_EMAIL_DOMAIN "accounts.sefta.local"
#endif
#ifndef SEFTA_DEFAULT_MAP_TILE_URL
#define SEFTA_DEFAULT_MAP_TILE_URL ""
#endif

namespace {

struct Entry {
    const char *fileKey;
    const char *envName;
    QString SeftaConfig::*field;
};

const Entry kTextEntries[] = {
    {"endpoint", "SEFTA_ENDPOINT", &SeftaConfig::endpoint},
    {"anonKey", "SEFTA_ANON_KEY", &SeftaConfig::anonKey},
    {"caFile", "SEFTA_CA_FILE", &SeftaConfig::caFile},
    {"pushAppId", "SEFTA_PUSH_APP_ID", &SeftaConfig::pushAppId},
    {"schoolFilesEndpoint", "SEFTA_SCHOOL_FILES_ENDPOINT", &SeftaConfig::schoolFilesEndpoint},
    {"mediaEndpoint", "SEFTA_MEDIA_ENDPOINT", &SeftaConfig::mediaEndpoint},
    {"mapTileUrl", "SEFTA_MAP_TILE_URL", &SeftaConfig::mapTileUrl},
    {"mapTileKey", "SEFTA_MAP_TILE_KEY", &SeftaConfig::mapTileKey},
    {"telegramUrl", "SEFTA_TELEGRAM_URL", &SeftaConfig::telegramUrl},
    {"whatsappUrl", "SEFTA_WHATSAPP_URL", &SeftaConfig::whatsappUrl},
    {"aiChatUrl", "SEFTA_AI_CHAT_URL", &SeftaConfig::aiChatUrl},
    {"accountEmailDomain", "SEFTA_ACCOUNT_EMAIL_DOMAIN", &SeftaConfig::accountEmailDomain},
    {"windowTitle", "SEFTA_WINDOW_TITLE", &SeftaConfig::windowTitle},
};

QString stripSlash(QString s)
{
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

SeftaConfig SeftaConfig::buildDefaults()
{
    SeftaConfig c;
    c.endpoint = QStringLiteral(SEFTA_DEFAULT_ENDPOINT);
    c.anonKey = QStringLiteral(SEFTA_DEFAULT_ANON_KEY);
    c.caFile = QStringLiteral(SEFTA_DEFAULT_CA_FILE);
    c.pushAppId = QStringLiteral(SEFTA_DEFAULT_PUSH_APP_ID);
    c.schoolFilesEndpoint = QStringLiteral(SEFTA_DEFAULT_SCHOOL_FILES_ENDPOINT);
    c.mediaEndpoint = QStringLiteral(SEFTA_DEFAULT_MEDIA_ENDPOINT);
    c.mapTileUrl = QStringLiteral(SEFTA_DEFAULT_MAP_TILE_URL);
    c.accountEmailDomain = QStringLiteral(SEFTA_DEFAULT_ACCOUNT_EMAIL_DOMAIN);
    c.windowTitle = QStringLiteral("سفتة");
    c.windowWidth = 1280;
    c.windowHeight = 800;
    return c;
}

SeftaConfig SeftaConfig::load()
{
    SeftaConfig c = buildDefaults();
    const QString file = qEnvironmentVariable("SEFTA_CONFIG_FILE");
    if (!file.isEmpty())
        c.applyFile(file);
    c.applyEnvironment();
    return c;
}

void SeftaConfig::applyFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw SeftaError::state(QStringLiteral("تعذر قراءة ملف الإعدادات: %1").arg(path));
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw SeftaError::state(QStringLiteral("ملف الإعدادات ليس كائن JSON صالحاً: %1").arg(path));
    const QJsonObject o = doc.object();
    for (const Entry &e : kTextEntries) {
        const QJsonValue v = o.value(QLatin1String(e.fileKey));
        if (v.isString())
            this->*(e.field) = v.toString();
    }
    if (o.value(QStringLiteral("windowWidth")).isDouble())
        windowWidth = o.value(QStringLiteral("windowWidth")).toInt();
    if (o.value(QStringLiteral("windowHeight")).isDouble())
        windowHeight = o.value(QStringLiteral("windowHeight")).toInt();
    if (!caFile.isEmpty() && QFileInfo(caFile).isRelative() && o.value(QStringLiteral("caFile")).isString())
        caFile = QFileInfo(path).absoluteDir().filePath(caFile);
}

void SeftaConfig::applyEnvironment()
{
    for (const Entry &e : kTextEntries) {
        if (qEnvironmentVariableIsSet(e.envName))
            this->*(e.field) = qEnvironmentVariable(e.envName);
    }
    bool ok = false;
    const int w = qEnvironmentVariableIntValue("SEFTA_WINDOW_WIDTH", &ok);
    if (ok)
        windowWidth = w;
    const int h = qEnvironmentVariableIntValue("SEFTA_WINDOW_HEIGHT", &ok);
    if (ok)
        windowHeight = h;
}

void SeftaConfig::validateForBackend() const
{
    const QUrl url(endpoint.trimmed(), QUrl::StrictMode);
    if (endpoint.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("عنوان الخادم غير مضبوط في إعدادات البرنامج."));
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw SeftaError::state(QStringLiteral("عنوان الخادم غير صالح: %1").arg(endpoint));
    // Tokens and passwords travel with every request: plain http only to this machine.
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        throw SeftaError::state(QStringLiteral("عنوان الخادم يجب أن يكون اتصالاً آمناً (https): %1").arg(endpoint));
    if (anonKey.trimmed().isEmpty())
        throw SeftaError::state(QStringLiteral("مفتاح الخادم العام غير مضبوط في إعدادات البرنامج."));
    if (!caFile.isEmpty() && !QFileInfo(caFile).isReadable())
        throw SeftaError::state(QStringLiteral("تعذر قراءة ملف شهادة الخادم: %1").arg(caFile));
}

QString SeftaConfig::restUrl() const { return stripSlash(endpoint.trimmed()) + QStringLiteral("/rest/v1"); }
QString SeftaConfig::authUrl() const { return stripSlash(endpoint.trimmed()) + QStringLiteral("/auth/v1"); }
QString SeftaConfig::storageUrl() const { return stripSlash(endpoint.trimmed()) + QStringLiteral("/storage/v1"); }
QString SeftaConfig::functionsUrl() const { return stripSlash(endpoint.trimmed()) + QStringLiteral("/functions/v1"); }

QString SeftaConfig::realtimeUrl() const
{
    // Only the scheme changes: a host name that happens to contain "http" stays as it is.
    QString base = stripSlash(endpoint.trimmed());
    if (base.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        base = QStringLiteral("wss://") + base.mid(8);
    else if (base.startsWith(QLatin1String("http://"), Qt::CaseInsensitive))
        base = QStringLiteral("ws://") + base.mid(7);
    return base + QStringLiteral("/realtime/v1");
}

QString SeftaConfig::sessionStorageKey() const
{
    const QString host = QUrl(endpoint.trimmed()).host();
    return QStringLiteral("sb-") + host.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-auth-token");
}
