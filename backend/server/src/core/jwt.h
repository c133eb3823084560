#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <optional>

namespace sefta {

// HS256 JSON Web Tokens, as the hosted service signs its API keys and access tokens.
class Jwt {
public:
    explicit Jwt(QByteArray secret) : m_secret(std::move(secret)) {}
    QByteArray sign(const QJsonObject &claims) const;
    // The claims of a token whose signature is right and which has not expired; nothing otherwise.
    enum class Failure { None, Malformed, BadSignature, Expired };
    std::optional<QJsonObject> verify(const QByteArray &token, Failure *why = nullptr) const;

private:
    QByteArray m_secret;
};

qint64 nowSeconds();

} // namespace sefta
