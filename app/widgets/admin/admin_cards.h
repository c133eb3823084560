#pragma once

#include "core/sefta_export.h"

#include <QFont>
#include <QString>

class QLabel;
class QWidget;

// The pieces the console's list cards are made of.
namespace AdminCards {

// A word-wrapped plain-text label in the theme's font at the given size and weight, in the given colour.
SEFTA_APP_EXPORT QLabel *text(const QString &text, int size, QFont::Weight weight, const QString &color, QWidget *parent);
// A white rounded card with a faint border, named (object name and style rule) for tests and style.
SEFTA_APP_EXPORT QWidget *whiteCard(QWidget *parent, const QString &name);

} // namespace AdminCards
