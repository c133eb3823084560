#pragma once

#include "core/sefta_export.h"

#include <QString>

class QComboBox;
class QObject;
class QWidget;

// What a screen reader and the keyboard find on the program's own controls: tappable cards (rows of grades, sections,
// students, the homes' tiles) read as buttons named by their text, and are pressed by the reader's action or by
// Return and Space; buttons that show only a symbol ("⋮") or an icon are named by their tooltip; a field (one line
// or more) without a name takes the caption just before it, else its placeholder; a spin box or drop-down without a
// name takes its label (a label whose buddy it is, its form row's label, its tooltip, the caption just before it, a
// drop-down's placeholder). A drop-down reads that name as its name and its current entry as its value.
namespace SeftaAccessibility {

// Installs the names and roles on the running application (once): an accessibility factory for the cards and a
// hook that names controls as they are first shown.
SEFTA_APP_EXPORT void install();
// The name a control gets from the hook, or an empty text when it keeps its own.
SEFTA_APP_EXPORT QString nameFor(const QWidget *widget);
// What a spin box or drop-down without an accessible name is named by: the label whose buddy it is, the label of its
// form row, its tooltip, the caption just before it, a drop-down's placeholder (an empty text when none is there).
SEFTA_APP_EXPORT QString controlLabel(const QWidget *control);
// The name a reader gives the drop-down: its accessible name, else controlLabel() (never its current entry).
SEFTA_APP_EXPORT QString dropDownName(const QComboBox *box);
// Marks a control drawn by hand that runs its action on a click and on Return or Space: readers see a button named by
// its accessible name (else its labels) and press it with their action. Call it before the control is named.
SEFTA_APP_EXPORT void markTappable(QWidget *control);
// The same for a control that can be tapped only at times: a button while tappable, a plain part otherwise.
SEFTA_APP_EXPORT void setTappable(QWidget *control, bool tappable);
// The texts of the labels inside a card, in reading order, joined by " - " (a card's accessible name).
SEFTA_APP_EXPORT QString cardText(const QWidget *card);

} // namespace SeftaAccessibility
