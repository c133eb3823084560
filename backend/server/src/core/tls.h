#pragma once

#include <QByteArray>
#include <QSslKey>
#include <QString>

namespace sefta {

// The local certificate authority and the loopback server certificate, made once per data folder
// with the openssl tool (P-256 keys; folders made earlier keep their RSA keys). The application trusts caFile.
struct TlsFiles {
    QString caFile;
    QString certFile;
    QString keyFile;
};

TlsFiles ensureTlsFiles(const QString &dir);
// The server's private key from its PEM text, an elliptic-curve or an RSA key (null when neither reads).
QSslKey loadPrivateKey(const QByteArray &pem);

} // namespace sefta
