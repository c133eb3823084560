#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <optional>

class QWidget;
class SeftaModal;

// One of several answers chosen in a dialog card on the navigator: a title, an optional message, one button per
// choice ("choice0", "choice1", … by object name, in the order given, the first at the top) and a cancel button. The
// modal closes with the index of the choice; cancel, Esc or a tap outside give no value. A disabled choice is shown
// but cannot be chosen.
struct SEFTA_APP_EXPORT SeftaChoice
{
    QString text;
    std::optional<SeftaIcon> icon;
    bool enabled = true;
    bool destructive = false;  // shown in the danger colour
};

struct SEFTA_APP_EXPORT SeftaChoiceDialogSpec
{
    QString title;
    QString message;
    QList<SeftaChoice> choices;
    QString cancelText = QStringLiteral("إلغاء");
    QString objectName;
};

class SEFTA_APP_EXPORT SeftaChoiceDialog
{
public:
    static SeftaModal *open(QWidget *context, const SeftaChoiceDialogSpec &spec);
    // The index of the chosen answer, or none.
    static QCoro::Task<std::optional<int>> ask(QWidget *context, SeftaChoiceDialogSpec spec);
};
