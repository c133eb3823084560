#include "pages/auth/student_qr_scanner_hook.h"

#include <QVariantMap>

namespace {
StudentQrScannerHook::Factory &factory()
{
    static StudentQrScannerHook::Factory f;
    return f;
}
} // namespace

void StudentQrScannerHook::setFactory(Factory f)
{
    factory() = std::move(f);
}

bool StudentQrScannerHook::isAvailable()
{
    return static_cast<bool>(factory());
}

QWidget *StudentQrScannerHook::create()
{
    return factory() ? factory()() : nullptr;
}

QVariant StudentQrScannerHook::resultFor(const StudentQrCredentials &credentials)
{
    return QVariantMap{{QStringLiteral("studentQrUsername"), credentials.username()},
                       {QStringLiteral("studentQrPassword"), credentials.password()}};
}

std::optional<StudentQrCredentials> StudentQrScannerHook::credentialsFrom(const QVariant &result)
{
    const QVariantMap map = result.toMap();
    const QString username = map.value(QStringLiteral("studentQrUsername")).toString();
    const QString password = map.value(QStringLiteral("studentQrPassword")).toString();
    if (username.trimmed().isEmpty() || password.isEmpty())
        return std::nullopt;
    return StudentQrCredentials(username, password);
}
