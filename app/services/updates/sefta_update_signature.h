#pragma once

#include "core/sefta_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The signature an installer file carries: the file is its content, then the 64-byte Ed25519 signature of that
// content, then a fixed 16-byte trailer. The publisher signs with a private key that never leaves the publisher's
// machine; every copy checks with the public key the program was built with (CMake setting
// SEFTA_UPDATE_PUBLIC_KEY, 64 hexadecimal digits).
class SEFTA_APP_EXPORT SeftaUpdateSignature
{
public:
    static constexpr int signatureSize = 64;
    static constexpr int publicKeySize = 32;
    static QByteArray trailer();  // "SEFTA-ED25519-1\n"

    // The raw 32-byte key of 64 hexadecimal digits (blanks around them allowed); empty when the text is not one.
    static QByteArray parsePublicKey(const QString &hex);
    // The key this build trusts (empty when the build pins none: then no installer is ever accepted).
    static QByteArray pinnedPublicKey();
    // Replaces the trusted key for this process (the update tests make their own key pair at run time).
    static void setPinnedPublicKeyForTesting(const QByteArray &rawKey);

    // Whether the bytes end in the trailer and a valid signature of everything before it by `publicKey`.
    static bool verify(QByteArrayView signedBytes, const QByteArray &publicKey);
    // The same for a file (mapped, not copied); false when it cannot be read.
    static bool verifyFile(const QString &path, const QByteArray &publicKey);
    // The content of signed bytes without signature and trailer (empty when they carry none).
    static QByteArrayView payload(QByteArrayView signedBytes);
};
