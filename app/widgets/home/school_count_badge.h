#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QLabel>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// The count of the signed-in user's unread chat messages over one or more schools, drawn over the corner of the
// chat entry's icon button (shown only while above 0, in plain digits with no cap). It refreshes after the first
// frame, every 45 seconds, when the program comes back to the foreground and when the school list changes, and
// asks nothing while its page is covered or the program is in the background. A refresh with any failure keeps the
// count it had.
class SEFTA_APP_EXPORT SchoolCountBadge : public QLabel
{
    Q_OBJECT
public:
    static constexpr int kRefreshMs = 45000;
    static constexpr int kCallLimitMs = 10000;
    static inline const QString procedure = QStringLiteral("sefta_chat_unread_v1");

    using Rpc = std::function<QCoro::Task<QJsonValue>(QString procedure, QJsonObject params)>;

    // Becomes a child of the host button, over its top-left corner. No rpc: the backend's, with the 10 s limit.
    SchoolCountBadge(QStringList schoolIds, QWidget *host, Rpc rpc = {});

    int count() const { return m_count; }
    bool isLoading() const { return m_loading; }
    // A list that differs from the current one (joined with "|") refreshes at once.
    void setSchoolIds(const QStringList &schoolIds);
    // One refresh, skipped while one runs, while hidden or covered, or in the background.
    QCoro::Task<> refresh();

signals:
    void countChanged(int count);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onTop() const;
    void place();

    QStringList m_schoolIds;
    Rpc m_rpc;
    int m_count = 0;
    bool m_loading = false;
    QTimer m_timer;
    QPointer<QWidget> m_host;
};
