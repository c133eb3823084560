#pragma once

#include <QString>

namespace sefta {

// The local certificate authority and the loopback server certificate, made once per data folder
// with the openssl tool. The application trusts caFile.
struct TlsFiles {
    QString caFile;
    QString certFile;
    QString keyFile;
};

TlsFiles ensureTlsFiles(const QString &dir);

} // namespace sefta
