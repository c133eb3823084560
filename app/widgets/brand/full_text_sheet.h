#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>

class QWidget;
class SeftaModal;

// A bottom sheet (82 % of the area's height, with a drag handle) that shows a long text in full: the title and a close
// button ("إغلاق") at the top, then the text, selectable, 17 px with a line height of 1.8, in a scrolling area whose
// scroll bar is always visible.
class SEFTA_APP_EXPORT FullTextSheet
{
public:
    static inline const QString closeTooltip = QStringLiteral("إغلاق");
    static constexpr double heightFraction = 0.82;

    // Completes when the sheet has been closed.
    static QCoro::Task<void> show(QWidget *context, const QString &text, const QString &title);
    static SeftaModal *open(QWidget *context, const QString &text, const QString &title);
};
