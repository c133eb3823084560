#include "services/backend/file_service_address.h"

#include "services/backend/backend_client.h"

#include <QHostAddress>

SeftaFileServiceAddress SeftaFileServiceAddress::fromBackend(QString SeftaConfig::*endpoint)
{
    SeftaFileServiceAddress a;
    if (SeftaBackend::isInitialized()) {
        SeftaBackendClient &client = SeftaBackend::client();
        a.baseAddress = (client.config().*endpoint).trimmed();
        a.transport = &client.transport();
        a.session = &client;
    }
    return a;
}

bool SeftaFileServiceAddress::isLoopbackHttp(const QUrl &url)
{
    if (url.scheme() != QLatin1String("http"))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress host(url.host());
    return !host.isNull() && host.isLoopback();
}

bool SeftaFileServiceAddress::usable(const QString &baseAddress, const BackendTransport *transport, bool allowLoopbackHttp)
{
    if (!transport)
        return false;
    const QUrl base(baseAddress);
    if (base.scheme() == QLatin1String("https"))
        return base.isValid() && !base.host().isEmpty();
    return allowLoopbackHttp && isLoopbackHttp(base);
}
