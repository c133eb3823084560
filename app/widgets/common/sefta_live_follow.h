#pragma once

#include "core/sefta_error.h"
#include "services/documents/live_stream.h"
#include "widgets/common/sefta_state_view.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <utility>

// Follows a live list in a state view: loading until the first answer, each answer to `onValue` (which draws the
// content or shows the empty state), and a failure, also one raised while opening the stream, as the view's error
// after the prefix, so a list that cannot be read never stays on "loading". `open` makes the stream (called once,
// inside the guard); the subscription is handed back for the page to keep.
template <typename Open, typename OnValue>
StreamSubscription seftaFollowLive(SeftaStateView *view, QObject *context, Open &&open, OnValue &&onValue,
                                   const QString &errorPrefix)
{
    view->showLoading();
    try {
        return std::forward<Open>(open)().listen(context, std::forward<OnValue>(onValue),
                                                 [view = QPointer<SeftaStateView>(view), errorPrefix](const std::exception_ptr &e) {
                                                     if (view)
                                                         view->showError(errorPrefix + seftaErrorMessage(e));
                                                 });
    } catch (...) {
        view->showError(errorPrefix + seftaErrorMessage(std::current_exception()));
        return {};
    }
}
