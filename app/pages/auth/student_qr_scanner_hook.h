#pragma once

#include "sefta_app.h"

#include "utils/student_qr_credentials.h"

#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

// The sign-in page's way to the student QR scanner page, which belongs to the student accounts. That page registers its
// factory here; it is pushed on the navigator and closes with resultFor(credentials) once a student login code was read
// (or without a value when the student gives up). Without a registered page the QR sign-in says it is not available.
class SEFTA_APP_EXPORT StudentQrScannerHook
{
public:
    using Factory = std::function<QWidget *()>;

    static void setFactory(Factory factory);
    static bool isAvailable();
    // A new scanner page, or none.
    static QWidget *create();

    // The closing value of the scanner page for the credentials it read, and back.
    static QVariant resultFor(const StudentQrCredentials &credentials);
    static std::optional<StudentQrCredentials> credentialsFrom(const QVariant &result);
};
