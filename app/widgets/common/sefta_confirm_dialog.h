#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

class QWidget;
class SeftaModal;

// A yes/no question as a dialog card on the navigator: a title, the message and two buttons ("cancel" and "confirm" by
// object name), the answer button filled (in the danger colour for a destructive answer). The modal closes with true
// for the answer button and false for the other; a tap outside (when allowed), Esc or the navigator going away close
// it without a value.
struct SEFTA_APP_EXPORT SeftaConfirmDialogSpec
{
    QString title;
    QString message;
    QString cancelText;
    QString confirmText;
    bool dismissOnOutsideTap = true;
    QString objectName;
    std::optional<SeftaIcon> confirmIcon;
    bool destructive = false;
    // Seconds before the answer button can be pressed: until then it is disabled and reads the confirm text followed
    // by the seconds left in brackets ("… (3)", "… (2)", "… (1)"); 0 enables it at once.
    int confirmDelaySeconds = 0;
};

class SEFTA_APP_EXPORT SeftaConfirmDialog
{
public:
    static SeftaModal *open(QWidget *context, const SeftaConfirmDialogSpec &spec);
    // True only when the answer button was chosen.
    static QCoro::Task<bool> ask(QWidget *context, SeftaConfirmDialogSpec spec);
};
