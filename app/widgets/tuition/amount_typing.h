#pragma once

#include "core/sefta_export.h"

#include <QString>

class QLineEdit;

// Amount fields group their digits in thousands as the user types ("100000" reads "100,000"), as every amount the
// program shows is grouped. The readers of these fields already skip the commas.
namespace SeftaAmountTyping {

struct Regrouped
{
    QString text;
    int cursor = 0;
};

// The typed text with its digits grouped in thousands by ",", and the cursor kept before the same digit. A text with
// anything but digits (ASCII, Arabic-Indic or Persian) and commas, or without a digit, is left as it is, so a wrong
// entry keeps what was typed for its message.
SEFTA_APP_EXPORT Regrouped regroup(const QString &typed, int cursor);

// Regroups the field's text on every edit by the user (a text set by the program stays as set).
SEFTA_APP_EXPORT void groupWhileTyping(QLineEdit *field);

} // namespace SeftaAmountTyping
