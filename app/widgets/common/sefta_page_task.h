#pragma once

#include "core/sefta_export.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>

class QWidget;

// The one way a page starts work it does not await itself (a button's save, an export, an action from a menu): while
// the work runs the busy widget (the button that started it, or none) is disabled; when it fails, the page shows the
// error's Arabic message in its message bar (after the prefix, when one is given) and the busy widget comes back. So no
// failure of a page's work is ever silent, and no button stays disabled after one.
//
// The work runs to its end even when the page closes meanwhile; the page and the busy widget are only touched while
// they still exist.
class SEFTA_APP_EXPORT SeftaPageTask
{
public:
    using Work = std::function<QCoro::Task<>()>;

    // Starts the work now (it runs up to its first suspension before this returns).
    static void run(QWidget *page, QWidget *busy, Work work, QString errorPrefix = {});
    // The same, awaited: true when the work succeeded.
    static QCoro::Task<bool> runAndWait(QWidget *page, QWidget *busy, Work work, QString errorPrefix = {});
};
