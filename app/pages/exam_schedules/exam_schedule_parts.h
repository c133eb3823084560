#pragma once

// Small pieces both exam-timetable panels share.

#include <QFont>
#include <QString>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace ExamScheduleParts {

// A wrapped plain-text label in the theme's font.
QLabel *label(const QString &text, int size = 14, QFont::Weight weight = QFont::Normal);
// Takes every item out of the layout; its widgets are deleted once control returns to the event loop.
void clearLayout(QVBoxLayout *layout);
// The page a panel stands on (the navigator's page holding it), whose message bar shows the panel's messages; the
// panel itself when it stands on none.
QWidget *hostPage(QWidget *panel);

} // namespace ExamScheduleParts
