#pragma once

#include "core/sefta_export.h"
#include "services/backend/sefta_config.h"

#include <QString>
#include <QUrl>

class BackendTransport;
class SeftaBackendClient;

// Where the program's two file services (school files, lesson media) are reached: the endpoint setting of the
// backend client with its transport and session, and the one rule that decides whether an address may be used
// (encrypted only; plain HTTP only to the loopback address, and only when a test allows it).
struct SEFTA_APP_EXPORT SeftaFileServiceAddress
{
    QString baseAddress;
    BackendTransport *transport = nullptr;
    SeftaBackendClient *session = nullptr;

    // The backend client's setting named by `endpoint` (trimmed), its transport and session; empty before the
    // backend client exists.
    static SeftaFileServiceAddress fromBackend(QString SeftaConfig::*endpoint);
    static bool isLoopbackHttp(const QUrl &url);
    // An https address with a host, or plain http to the loopback address when allowLoopbackHttp; always with a
    // transport.
    static bool usable(const QString &baseAddress, const BackendTransport *transport, bool allowLoopbackHttp);
};
