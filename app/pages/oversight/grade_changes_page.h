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

// An invisible element a home keeps: it asks the server how many changes of the schools the viewer has not seen
// (newer than the viewer's last-seen time on this computer and not read by the signed-in viewer:
// sefta_grade_changes_unseen_v1), again after every change of the log that reaches the viewer and whenever the
// last-seen time moves, and reports the number whenever it changed. A marker moved past the newest unseen change
// reports 0 at once. 0 before the first answer and while the server cannot be asked.
class SEFTA_APP_EXPORT MonitorGradeChangesBadge : public QWidget
{
    Q_OBJECT
public:
    // The server's answer for the given schools and last-seen time ({"count": n, "newest": ISO time or null}), live.
    using CountSource = std::function<LiveStream<QJsonValue>(QStringList schoolIds, QDateTime since)>;

    MonitorGradeChangesBadge(QStringList schoolIds, QString viewerId, std::function<void(int)> onCount,
                             CountSource source = {}, QWidget *parent = nullptr);

    int count() const { return m_count; }

private:
    void reloadSeen();
    void follow();
    void report(int count);

    QStringList m_schoolIds;
    QString m_viewerId;
    std::function<void(int)> m_onCount;
    CountSource m_source;
    QDateTime m_lastSeen;
    QDateTime m_newestUnseen;
    int m_count = -1;
    StreamSubscription m_subscription;
};
