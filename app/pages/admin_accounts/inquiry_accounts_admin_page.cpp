#include "pages/admin_accounts/inquiry_accounts_admin_page.h"

namespace {

OversightAccountsTexts inquiryTexts()
{
    OversightAccountsTexts t;
    t.title = InquiryAccountsAdminPage::title;
    t.addLabel = QStringLiteral("إضافة حساب");
    t.emptyList = QStringLiteral("لا توجد حسابات استعلامات بعد");
    t.accountFallback = QStringLiteral("الاستعلامات");
    t.createTitle = QStringLiteral("إضافة حساب استعلامات");
    t.nameLabel = QStringLiteral("اسم الحساب");
    t.missingNameOrUsername = QStringLiteral("اكتب اسم الحساب واسم المستخدم");
    t.created = QStringLiteral("تم إنشاء حساب الاستعلامات وربطه بـ ");
    t.createdUnit = QStringLiteral(" مدرسة");
    t.createFailed = QStringLiteral("تعذر إنشاء حساب الاستعلامات: ");
    t.pickTitle = QStringLiteral("ربط حساب الاستعلامات بالمدارس");
    t.schoolsUpdated = QStringLiteral("تم تحديث المدارس المرتبطة بالحساب");
    t.passFailed = QStringLiteral("تعذر تهيئة حسابات الاستعلامات القديمة: ");
    return t;
}

} // namespace

InquiryAccountsAdminPage::InquiryAccountsAdminPage(QWidget *parent)
    : OversightAccountsAdminPage(OversightAccountKind::Inquiry, inquiryTexts(), parent)
{
    setObjectName(QStringLiteral("InquiryAccountsAdminPage"));
}

#include "moc_inquiry_accounts_admin_page.cpp"
