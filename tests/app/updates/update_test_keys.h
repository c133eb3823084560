#pragma once

// Key pairs of the update tests: made at run time, never stored. sign() gives a file as the publisher's signing
// command makes it (content ‖ Ed25519 signature ‖ trailer).

#include "services/updates/sefta_update_signature.h"

#include <QByteArray>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace updatetest {

class KeyPair
{
public:
    KeyPair()
    {
        EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
        if (!key)
            throw std::runtime_error("no Ed25519 key");
        m_key.reset(key);
    }

    QByteArray publicKey() const
    {
        QByteArray out(32, '\0');
        size_t length = size_t(out.size());
        EVP_PKEY_get_raw_public_key(m_key.get(), reinterpret_cast<unsigned char *>(out.data()), &length);
        return out;
    }

    QByteArray sign(const QByteArray &content) const
    {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
        QByteArray signature(64, '\0');
        size_t length = size_t(signature.size());
        if (EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, m_key.get()) != 1 ||
            EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length,
                           reinterpret_cast<const unsigned char *>(content.constData()), size_t(content.size())) != 1)
            throw std::runtime_error("signing failed");
        return content + signature + SeftaUpdateSignature::trailer();
    }

private:
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, &EVP_PKEY_free};
};

} // namespace updatetest
