/*
 * Hands out callbacks at start-up that run later, when a page asks for them; installing them
 * builds no scanner page and no account actions. The three hooks for a single student go through
 * actionsFor, which finds or makes the actions object of the calling page, while the export hook
 * ignores its page and needs only the school ids.
 */
#include "sefta_feature_hooks.h"

#include "pages/auth/student_qr_scanner_hook.h"
#include "pages/student_accounts/student_platform_actions.h"
#include "pages/student_accounts/student_qr_login_scanner_page.h"
#include "pages/students/manager_all_students_page.h"
#include "services/pdf/sefta_pdf_app_navigator.h"
#include "services/student_accounts/student_accounts_pdf.h"
#include "services/students/student_record.h"

namespace {

// One set of account actions per register page, made on first use so that its in-progress set lives as long as the
// page and keeps the page's menu entry disabled while a creation runs.
StudentPlatformActions *actionsFor(QWidget *page)
{
    // The empty name matches any child of this type, and only direct children count, so an actions
    // object deeper in the widget tree is not taken for this page's own.
    if (auto *existing = page->findChild<StudentPlatformActions *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    // The page is the Qt parent and deletes the object with itself.
    auto *actions = new StudentPlatformActions(page);
    // For any other kind of widget the cast gives null: the actions still work, only without the
    // progress signal.
    if (auto *register_ = qobject_cast<ManagerAllStudentsPage *>(page))
        QObject::connect(actions, &StudentPlatformActions::inProgressChanged, register_,
                         &ManagerAllStudentsPage::setAccountBeingCreated);
    return actions;
}

} // namespace

void seftaInstallFeatureHooks(SeftaAppNavigator *navigator)
{
    seftaInstallPdfNavigator(navigator);

    StudentQrScannerHook::setFactory([]() -> QWidget * { return createStudentQrScannerPage(); });

    ManagerAllStudentsPage::Hooks hooks;
    // The hooks are coroutines, so they capture nothing and take the student by value: parameters
    // are copied into the coroutine frame, whereas captures would stay in the lambda object.
    hooks.createAccount = [](QWidget *page, QJsonObject student) -> QCoro::Task<> {
        co_await actionsFor(page)->_addStudentToPlatform(StudentRecord(student).id(), student);
    };
    hooks.changeUsername = [](QWidget *page, QJsonObject student) -> QCoro::Task<> {
        co_await actionsFor(page)->_changeStudentUsername(StudentRecord(student).id(), student);
    };
    hooks.showLogin = [](QWidget *page, QJsonObject student) -> QCoro::Task<> {
        const StudentRecord record(student);
        co_await actionsFor(page)->_showStudentLogin(record.id(), student, record.fullName());
    };
    hooks.exportAccounts = [](QWidget *, QStringList schoolIds) -> QCoro::Task<> {
        co_await StudentAccountsPdf::exportStudentAccountsPdf(schoolIds);
    };
    ManagerAllStudentsPage::setHooks(std::move(hooks));
}
