#pragma once

#include "core/sefta_export.h"

class QFrame;
class QLayout;
class QWidget;

// The white rounded card of the attendance pages (object name "attendanceCard"): around a layout, or around one
// widget with the register's margins, as the register's rows, the summary, the absent list, the monitor's day view
// and the student's records show them.
SEFTA_APP_EXPORT QFrame *attendanceCard(QLayout *inner);
SEFTA_APP_EXPORT QFrame *attendanceCard(QWidget *child);
