/*
 * Ties the QR login scanner route to the function that creates its page; it takes no arguments.
 */
#include "pages/student_accounts/student_accounts_routes.h"

#include "pages/student_accounts/student_qr_login_scanner_page.h"
#include "shell/routes/student_routes.h"

void seftaRegisterStudentAccountsRoutes()
{
    SeftaRoutes::add(SeftaStudentRoutes::qrLoginScanner, [](const SeftaNoArgs &) -> QWidget * {
        return createStudentQrScannerPage();
    });
}
