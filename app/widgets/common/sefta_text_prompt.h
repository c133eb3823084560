#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;
class SeftaModal;

// One line of text asked in a dialog card on the navigator: a title, an optional message, a labelled field and two
// buttons ("cancel", "confirm" by object name). The answer is checked before the dialog closes: an empty answer (when
// one is required) or one the check refuses shows its Arabic message under the field ("error") and keeps the dialog
// open, so nothing typed is lost. The modal closes with the trimmed text; cancel, Esc or a tap outside give no value.
struct SEFTA_APP_EXPORT SeftaTextPromptSpec
{
    QString title;
    QString message;
    QString label;
    QString placeholder;
    QString initialText;
    QString cancelText = QStringLiteral("إلغاء");
    QString confirmText = QStringLiteral("حفظ");
    // Shown when the trimmed answer is empty; an empty text lets an empty answer through.
    QString requiredMessage = QStringLiteral("هذا الحقل مطلوب");
    int maxLength = 0;  // 0: no limit
    // The Arabic reason an answer is refused, or an empty string to accept it (the trimmed text is passed).
    std::function<QString(const QString &)> check;
    QString objectName;
};

class SEFTA_APP_EXPORT SeftaTextPrompt
{
public:
    static SeftaModal *open(QWidget *context, const SeftaTextPromptSpec &spec);
    // The trimmed answer, or none when the user cancelled.
    static QCoro::Task<std::optional<QString>> ask(QWidget *context, SeftaTextPromptSpec spec);
};
