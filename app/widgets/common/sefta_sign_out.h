#pragma once

#include "core/sefta_export.h"

#include "widgets/common/sefta_confirm_dialog.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// Signing out of the program: the question every home page asks first, and the sign-out itself.
class SEFTA_APP_EXPORT SeftaSignOut
{
public:
    static inline const QString confirmTitle = QStringLiteral("تسجيل الخروج");
    static inline const QString confirmMessage = QStringLiteral("هل تريد تسجيل الخروج من هذا الحساب؟");
    static inline const QString cancelText = QStringLiteral("إلغاء");
    static inline const QString confirmText = QStringLiteral("تسجيل الخروج");
    static inline const QString failedText = QStringLiteral("تعذر تسجيل الخروج: ");
    // Said when the sign-out takes longer than waitNoticeMs: the desktop's keyring may be asking its own question.
    static inline const QString waitingText =
        QStringLiteral("جارٍ تسجيل الخروج… إذا سألك النظام عن حافظة كلمات المرور فأجبه ليكتمل الخروج");
    static constexpr int waitNoticeMs = 2000;

    // Asks, and on yes runs the sign-out. Returns whether it ran. A failure is shown as a message bar on the context.
    static QCoro::Task<bool> confirmAndRun(QWidget *context, std::function<QCoro::Task<>()> signOut);

    // The question of confirmAndRun, for a home that words it its own way.
    static SeftaConfirmDialogSpec question(const QString &message = confirmMessage, const QString &confirm = confirmText,
                                           const QString &objectName = QStringLiteral("SignOutConfirm"));

    // Runs the sign-out, after the question when one is given; one at a time per context: a tap while a sign-out of
    // the same page is asking or running does nothing. Returns whether it ran; a failure ("تعذر تسجيل الخروج: " and
    // the reason) is shown as a message bar on the context.
    static QCoro::Task<bool> run(QWidget *context, std::function<QCoro::Task<>()> signOut,
                                 std::optional<SeftaConfirmDialogSpec> question = std::nullopt);
};
