#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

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

    // Asks, and on yes runs the sign-out. Returns whether it ran. A failure is shown as a message bar on the context.
    static QCoro::Task<bool> confirmAndRun(QWidget *context, std::function<QCoro::Task<>()> signOut);
};
