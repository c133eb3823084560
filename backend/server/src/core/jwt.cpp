#include "jwt.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace sefta {

static constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

QByteArray Jwt::sign(const QJsonObject &claims) const
{
    const QByteArray header = QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kB64);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kB64);
    const QByteArray input = header + '.' + payload;
    const QByteArray sig = QMessageAuthenticationCode::hash(input, m_secret, QCryptographicHash::Sha256).toBase64(kB64);
    return input + '.' + sig;
}

static bool constantTimeEqual(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QJsonObject> Jwt::verify(const QByteArray &token, Failure *why) const
{
    auto fail = [&](Failure f) -> std::optional<QJsonObject> {
        if (why)
            *why = f;
        return std::nullopt;
    };
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3 || token.size() > 16384)
        return fail(Failure::Malformed);
    const auto header = QJsonDocument::fromJson(QByteArray::fromBase64(parts[0], QByteArray::Base64UrlEncoding));
    if (!header.isObject() || header.object().value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return fail(Failure::Malformed);
    const QByteArray expected = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_secret, QCryptographicHash::Sha256);
    const QByteArray given = QByteArray::fromBase64(parts[2], QByteArray::Base64UrlEncoding);
    if (!constantTimeEqual(expected, given))
        return fail(Failure::BadSignature);
    const auto payload = QJsonDocument::fromJson(QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding));
    if (!payload.isObject())
        return fail(Failure::Malformed);
    const QJsonObject claims = payload.object();
    if (claims.contains(QStringLiteral("exp")) && claims.value(QStringLiteral("exp")).toDouble() < double(nowSeconds()))
        return fail(Failure::Expired);
    if (why)
        *why = Failure::None;
    return claims;
}

} // namespace sefta
