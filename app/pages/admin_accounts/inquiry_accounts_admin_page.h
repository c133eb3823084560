#pragma once

#include "pages/admin_accounts/founder_accounts_admin_page.h"

// The reception (inquiry) accounts: follow-up accounts marked as reception and tied straight to their schools. The
// page first has the server convert the records of the earlier form (role "inquiry"), then lists the accounts live.
class SEFTA_APP_EXPORT InquiryAccountsAdminPage : public OversightAccountsAdminPage
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("حسابات الاستعلامات");
    explicit InquiryAccountsAdminPage(QWidget *parent = nullptr);
};
