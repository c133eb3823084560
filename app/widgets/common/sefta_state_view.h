#pragma once

#include "core/sefta_export.h"

#include "style/sefta_icons.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;

// A page's content area with the states around it: the content itself, loading, empty (an icon and a line saying
// there is nothing to show) and error (the Arabic message and a "إعادة المحاولة" button that runs the load again).
// load() runs a page's load through these states, so a failed load is never silent and can always be retried.
class SEFTA_APP_EXPORT SeftaStateView : public QWidget
{
    Q_OBJECT
public:
    enum class State { Content, Loading, Empty, Error };
    using Work = std::function<QCoro::Task<>()>;
    static inline const QString loadingText = QStringLiteral("جاري التحميل...");
    static inline const QString retryText = QStringLiteral("إعادة المحاولة");

    explicit SeftaStateView(QWidget *content = nullptr, QWidget *parent = nullptr);

    // Takes ownership of the content (the one shown in the Content state).
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    void showContent();
    void showLoading(const QString &text = loadingText);
    void showEmpty(const QString &text, std::optional<SeftaIcon> icon = SeftaIcon::Info);
    // The retry button shows when there is something to retry (a load, or a handler set with setRetry()).
    void showError(const QString &text);
    // What the retry button does when the error did not come from load().
    void setRetry(std::function<void()> retry);

    // Shows loading, runs the work, then the content; the work may show the empty state itself, which then stays.
    // On failure: the error state with the error's message after the prefix, whose retry runs the work again.
    // True when the work succeeded. A load that ends after a newer one started leaves the view to the newer one.
    QCoro::Task<bool> load(Work work, QString errorPrefix = {});

    State state() const { return m_state; }
    // The text of the loading, empty or error state shown (empty for the content).
    QString message() const;
    QPushButton *retryButton() const { return m_retry; }

signals:
    void stateChanged(SeftaStateView::State state);

private:
    void showMessage(State state, const QString &text, std::optional<SeftaIcon> icon);
    void retry();

    QStackedLayout *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QWidget *m_placeholder = nullptr;
    QWidget *m_notice = nullptr;
    QLabel *m_icon = nullptr;
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
    State m_state = State::Content;
    int m_loads = 0;  // loads started so far: only the latest one shows its outcome
    Work m_work;
    QString m_errorPrefix;
    std::function<void()> m_retryHandler;
};
