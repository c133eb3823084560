#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>

class QWidget;
class SeftaModal;

// The confirmation before something is sent to a school's people: a dialog titled "تأكيد الإرسال" with the message and
// the buttons "إلغاء" and "إرسال".
class SEFTA_APP_EXPORT ConfirmSchoolSend
{
public:
    static inline const QString title = QStringLiteral("تأكيد الإرسال");
    static inline const QString cancelText = QStringLiteral("إلغاء");
    static inline const QString sendText = QStringLiteral("إرسال");

    // True only when the user chose "إرسال"; "إلغاء", a tap outside, Esc or the navigator going away give false.
    static QCoro::Task<bool> show(QWidget *context, const QString &message);
    // Opens the dialog without waiting (show() is built on it); the modal's result is true for "إرسال".
    static SeftaModal *open(QWidget *context, const QString &message);
};
