#pragma once

#include "core/sefta_export.h"
#include "services/documents/live_stream.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>

class QPushButton;
class QToolButton;
class QVBoxLayout;
class SeftaStateView;

// The mark change log of the given schools, followed live, newest first: the newest `kPageRecords` changes, and while
// there may be older ones, the next as many on request under the list. Once a list is on screen the changes
// shown are marked read for the viewer (on the server, and as the viewer's last-seen time on this computer), so
// every unread badge of that viewer clears. An empty viewer only reads. The bar's action opens the committee's
// marks editor (view only unless `canEditMarks`).
class SEFTA_APP_EXPORT MonitorGradeChangesPage : public QWidget
{
    Q_OBJECT
public:
    static inline const QString title = QStringLiteral("سجل تغييرات الدرجات");
    static inline const QString emptyText = QStringLiteral("لا توجد تغييرات درجات مسجلة بعد");
    static inline const QString errorPrefix = QStringLiteral("تعذر تحميل سجل الدرجات: ");
    static constexpr int kPageRecords = 100;
    // The newest `limit` change records of the given schools, live.
    using RecordsSource = std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds, int limit)>;

    MonitorGradeChangesPage(QStringList schoolIds, QString viewerId, bool canEditMarks, RecordsSource records = {},
                            QWidget *parent = nullptr);

    SeftaStateView *stateView() const { return m_state; }
    QToolButton *editAction() const { return m_edit; }
    const QList<QJsonObject> &rows() const { return m_rows; }
    bool marking() const { return m_marking; }
    // How many records the page reads, and the button that reads more (null while the list holds them all).
    int limit() const { return m_limit; }
    QPushButton *moreButton() const { return m_more; }
    void showMore();

signals:
    // A marking run ended (after its last write, or its first failure).
    void markingDone();

private:
    void show(const QList<QJsonObject> &records);
    void markVisibleAsRead(const QList<QJsonObject> &rows);

    QStringList m_schoolIds;
    QString m_viewerId;
    bool m_canEditMarks = false;
    RecordsSource m_records;
    int m_limit = kPageRecords;
    QPushButton *m_more = nullptr;
    QList<QJsonObject> m_rows;
    bool m_marking = false;
    QSet<QString> m_markedIds;
    SeftaStateView *m_state = nullptr;
    QVBoxLayout *m_column = nullptr;
    QToolButton *m_edit = nullptr;
    StreamSubscription m_subscription;
};

// An invisible element a home keeps: it follows the mark change log of the schools and reports how many changes
// the viewer has not seen (newer than the viewer's last-seen time and not read by the viewer), again whenever the
// number may have changed. 0 before the first list and while the log cannot be read.
class SEFTA_APP_EXPORT MonitorGradeChangesBadge : public QWidget
{
    Q_OBJECT
public:
    // The change records of the given schools, live.
    using RecordsSource = std::function<LiveStream<QList<QJsonObject>>(QStringList schoolIds)>;

    MonitorGradeChangesBadge(QStringList schoolIds, QString viewerId, std::function<void(int)> onCount,
                             RecordsSource records = {}, QWidget *parent = nullptr);

    int count() const { return m_count; }

private:
    void reloadSeen();
    void report();

    QStringList m_schoolIds;
    QString m_viewerId;
    std::function<void(int)> m_onCount;
    QList<QJsonObject> m_rows;
    QDateTime m_lastSeen;
    int m_count = -1;
    StreamSubscription m_subscription;
};
