#pragma once

#include "core/sefta_export.h"

#include "services/student_accounts/student_qr_credentials.h"

#include <QVariant>
#include <QWidget>

#include <optional>

// The sign-in page's way to the student QR scanner page (route "studentAccounts.qrScanner" of the student accounts).
// The page is pushed on the navigator and closes with resultFor(credentials) once a student login code was read (or
// without a value when the student gives up). Without a registered page the QR sign-in says it is not available.
class SEFTA_APP_EXPORT StudentQrScannerHook
{
public:
    static bool isAvailable();
    // A new scanner page, or none when the route has no page.
    static QWidget *create();

    // The closing value of the scanner page for the credentials it read, and back.
    static QVariant resultFor(const StudentQrCredentials &credentials);
    static std::optional<StudentQrCredentials> credentialsFrom(const QVariant &result);
};
