#pragma once

// Small pieces both exam-timetable panels share.

#include "style/sefta_text_sizes.h"
#include "style/sefta_icons.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>

#include <utility>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace ExamScheduleParts {

// A wrapped plain-text label in the theme's font.
QLabel *label(const QString &text, int size = SeftaTextSize::text, QFont::Weight weight = QFont::Normal);
// A choice field that takes the row's width and shows at least 12 characters.
QComboBox *combo(const QString &name);
// A themed button ("filled", "outlined" or "text") with an icon in the given colour.
QPushButton *button(const QString &text, const QString &name, const QString &variant, SeftaIcon icon, const QColor &iconColour);
// Takes every item out of the layout; its widgets are deleted once control returns to the event loop.
void clearLayout(QVBoxLayout *layout);
// The page a panel stands on (the navigator's page holding it), whose message bar shows the panel's messages; the
// panel itself when it stands on none.
QWidget *hostPage(QWidget *panel);

// A bold caption over a field, and an optional widget under it (a progress line, a note).
QWidget *fieldBlock(const QString &title, QWidget *field, QWidget *below = nullptr);
// Fills a choice field with (value, text) items, showing the current value when it is among them (else none), without
// telling the field's listeners.
void fillChoices(QComboBox *field, const QList<std::pair<QString, QString>> &items, const QString &current, bool enabled);

} // namespace ExamScheduleParts
