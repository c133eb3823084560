/*
 * Decides whether an installer was signed by the holder of the expected key. verifyFile() maps the
 * file and passes the bytes to verify(), which uses payload() to separate the content from the
 * signature and lets OpenSSL check one against the other. Each failure along the way, from an
 * unreadable file to a key of the wrong size, ends in false.
 */
#include "services/updates/sefta_update_signature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <optional>

#ifndef SEFTA_UPDATE_PUBLIC_KEY
#define SEFTA_UPDATE_PUBLIC_KEY ""
#endif

namespace {

std::optional<QByteArray> &testKey()
{
    static std::optional<QByteArray> key;
    return key;
}

} // namespace

QByteArray SeftaUpdateSignature::trailer()
{
    return QByteArrayLiteral("SEFTA-ED25519-1\n");
}

QByteArray SeftaUpdateSignature::parsePublicKey(const QString &hex)
{
    const QString text = hex.trimmed();
    if (text.size() != publicKeySize * 2)
        return {};
    for (const QChar c : text)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return {};
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray SeftaUpdateSignature::pinnedPublicKey()
{
    // A key set for testing wins over the built-in one, even when it is empty, because the
    // optional then holds a value.
    if (testKey())
        return *testKey();
    return parsePublicKey(QStringLiteral(SEFTA_UPDATE_PUBLIC_KEY));
}

void SeftaUpdateSignature::setPinnedPublicKeyForTesting(const QByteArray &rawKey)
{
    testKey() = rawKey;
}

QByteArrayView SeftaUpdateSignature::payload(QByteArrayView signedBytes)
{
    const QByteArray end = trailer();
    // The tail is 64 + 16 = 80 bytes. A file of 1080 bytes has 1000 bytes of content, while one of
    // exactly 80 has none and gives an empty view.
    const qsizetype tail = signatureSize + end.size();
    if (signedBytes.size() <= tail || !signedBytes.endsWith(end))
        return {};
    return signedBytes.first(signedBytes.size() - tail);
}

bool SeftaUpdateSignature::verify(QByteArrayView signedBytes, const QByteArray &publicKey)
{
    if (publicKey.size() != publicKeySize)
        return false;
    const QByteArrayView content = payload(signedBytes);
    if (content.isEmpty())
        return false;
    // The signature starts right where the content ends: bytes 1000 to 1063 in a file of 1080.
    const QByteArrayView signature = signedBytes.sliced(content.size(), signatureSize);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char *>(publicKey.constData()),
                                    size_t(publicKey.size())),
        &EVP_PKEY_free);
    if (!key)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 does its own hashing, and OpenSSL takes the
    // message whole in one call.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a valid signature. Errors can be negative, which would pass as true in a plain
    // boolean test.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.data()), size_t(signature.size()),
                            reinterpret_cast<const unsigned char *>(content.data()), size_t(content.size())) == 1;
}

bool SeftaUpdateSignature::verifyFile(const QString &path, const QByteArray &publicKey)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return false;
    uchar *mapped = file.map(0, file.size());
    if (!mapped)
        return verify(file.readAll(), publicKey);
    // The view points into the mapping, so verification has to finish before the unmap.
    const bool ok = verify(QByteArrayView(reinterpret_cast<const char *>(mapped), file.size()), publicKey);
    file.unmap(mapped);
    return ok;
}
