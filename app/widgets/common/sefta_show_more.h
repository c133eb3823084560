#pragma once

#include "core/sefta_error.h"
#include "core/sefta_export.h"
#include "services/documents/live_stream.h"
#include "widgets/common/sefta_state_view.h"

#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

class QWidget;

// The button under a log that shows only its newest records ("عرض المزيد", object name "showMore"): a tap asks for
// the next ones.
inline const QString seftaShowMoreText = QStringLiteral("عرض المزيد");
SEFTA_APP_EXPORT QPushButton *seftaShowMoreButton(QWidget *parent, std::function<void()> onTap);

// Follows a log's longer read in place of the one on screen: `more` is disabled, the list shown stays until the
// longer one answers (then `onValue` draws it), and a failure, also one raised while opening the stream, shows in
// the view after the prefix. The subscription is replaced by the longer one's.
template <typename Open, typename OnValue>
void seftaReadLonger(StreamSubscription &subscription, QPushButton *more, SeftaStateView *view, QObject *context, Open &&open,
                     OnValue &&onValue, const QString &errorPrefix)
{
    if (more)
        more->setEnabled(false);
    StreamSubscription longer;
    try {
        longer = std::forward<Open>(open)().listen(context, std::forward<OnValue>(onValue),
                                                   [view = QPointer<SeftaStateView>(view), errorPrefix](const std::exception_ptr &e) {
                                                       if (view)
                                                           view->showError(errorPrefix + seftaErrorMessage(e));
                                                   });
    } catch (...) {
        view->showError(errorPrefix + seftaErrorMessage(std::current_exception()));
    }
    subscription.cancel();
    subscription = longer;
}
