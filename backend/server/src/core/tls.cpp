#include "tls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <stdexcept>

namespace sefta {

static void openssl(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);   // fixed arguments; no shell
    if (!p.waitForStarted(10000))
        throw std::runtime_error("the openssl tool is missing (install openssl)");
    p.waitForFinished(60000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("openssl failed: " + QString::fromLocal8Bit(p.readAll())).toStdString());
}

static void ownerOnly(const QString &file)
{
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QSslKey loadPrivateKey(const QByteArray &pem)
{
    QSslKey key(pem, QSsl::Ec, QSsl::Pem);
    if (key.isNull())
        key = QSslKey(pem, QSsl::Rsa, QSsl::Pem);
    return key;
}

TlsFiles ensureTlsFiles(const QString &dirPath)
{
    QDir dir(dirPath);
    dir.mkpath(QStringLiteral("."));
    TlsFiles files{dir.filePath(QStringLiteral("ca.crt")), dir.filePath(QStringLiteral("server.crt")), dir.filePath(QStringLiteral("server.key"))};
    if (QFileInfo::exists(files.caFile) && QFileInfo::exists(files.certFile) && QFileInfo::exists(files.keyFile))
        return files;
    const QString caKey = dir.filePath(QStringLiteral("ca.key"));
    const QString csr = dir.filePath(QStringLiteral("server.csr"));
    const QString ext = dir.filePath(QStringLiteral("server.ext"));
    // Elliptic-curve keys (P-256): as strong as 3072-bit RSA, and made in a moment where an RSA key costs a first start
    // a good part of a second. Folders made earlier keep their RSA files.
    openssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
             QStringLiteral("-keyout"), caKey, QStringLiteral("-out"), files.caFile, QStringLiteral("-days"), QStringLiteral("3650"),
             QStringLiteral("-subj"), QStringLiteral("/CN=Sefta Local Backend CA"), QStringLiteral("-addext"),
             QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    ownerOnly(caKey);
    openssl({QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
             QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
             files.keyFile, QStringLiteral("-out"), csr, QStringLiteral("-subj"), QStringLiteral("/CN=localhost")});
    ownerOnly(files.keyFile);
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the certificate extension file");
    extFile.write("subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\n"
                  "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
    extFile.close();
    openssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"), files.caFile,
             QStringLiteral("-CAkey"), caKey, QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), files.certFile,
             QStringLiteral("-days"), QStringLiteral("825"), QStringLiteral("-extfile"), ext});
    QFile::remove(csr);
    QFile::remove(ext);
    return files;
}

} // namespace sefta
