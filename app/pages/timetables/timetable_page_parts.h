#pragma once

#include "style/sefta_text_sizes.h"

#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;

// Small pieces the timetable pages share.
namespace TimetableParts {

// A word-wrapped plain-text label in the theme's font.
QLabel *wrapped(const QString &text, int size = SeftaTextSize::text, QFont::Weight weight = QFont::Normal);
// Paints a button filled or outlined again (its style sheet variant changed while it is shown).
void restyle(QPushButton *button, bool filled);
// Empties a layout the page fills again: its widgets are deleted on the next turn of the event loop, nested layouts
// emptied and deleted.
void clearLayout(QLayout *layout);

} // namespace TimetableParts
