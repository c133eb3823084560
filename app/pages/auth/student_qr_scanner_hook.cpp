#include "pages/auth/student_qr_scanner_hook.h"

#include "shell/routes/student_routes.h"

#include <QVariantMap>

bool StudentQrScannerHook::isAvailable()
{
    return SeftaRoutes::isRegistered(SeftaStudentRoutes::qrLoginScanner.name());
}

QWidget *StudentQrScannerHook::create()
{
    return isAvailable() ? SeftaRoutes::create(SeftaStudentRoutes::qrLoginScanner) : nullptr;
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
