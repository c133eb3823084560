#pragma once

#include "core/sefta_export.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class PreferencesStore;

// What supervisors (monitors, founders, the exam committee, managers) see of the mark change log
// (grade_change_logs, written by the server when a mark is changed or deleted): the changes of their schools,
// newest first; which of them a viewer has not seen yet; and the viewer's reading, kept on the server (the
// viewer's id in readByMonitorIds) and on this computer (the newest change time seen, in the preferences).
namespace GradeChangeAudit {

// A change's time: a date-time as it is, anything else read as ISO-8601 text; missing or unreadable gives
// 1 January 1970, 00:00 local time (listed last, never counted as new).
SEFTA_APP_EXPORT QDateTime auditDate(const QJsonValue &value);
SEFTA_APP_EXPORT QDateTime epoch();

// The changes whose schoolId is one of the schools, newest first (equal times keep the order read).
SEFTA_APP_EXPORT QList<QJsonObject> changesOf(const QList<QJsonObject> &rows, const QStringList &schoolIds);

// The elements of readByMonitorIds as texts (none when it is missing or not a list).
SEFTA_APP_EXPORT QStringList readers(const QJsonObject &row);

// How many changes of the schools are newer than lastSeen and not read by the viewer (an empty viewer counts
// every newer change).
SEFTA_APP_EXPORT int unseenCount(const QList<QJsonObject> &rows, const QStringList &schoolIds, const QDateTime &lastSeen,
                                 const QString &viewerId);

// The rows to mark read for the viewer: not marked by this page before and not read by the viewer yet.
SEFTA_APP_EXPORT QList<QJsonObject> rowsToMark(const QList<QJsonObject> &rows, const QString &viewerId,
                                               const QSet<QString> &alreadyMarked);

// The texts of one change's card.
struct CardText
{
    bool deletion = false;
    QString title;
    QStringList lines;   // school; grade, section • subject; teacher; mark: old ← new; operation • time
};
SEFTA_APP_EXPORT CardText cardText(const QJsonObject &row);

// The viewer's last-seen marker in the preferences ("monitor_grade_last_seen_" + the viewer id, untrimmed).
SEFTA_APP_EXPORT QString seenKey(const QString &viewerId);
// The marker, in UTC; 1 January 1970 local when there is none, it cannot be read, or the viewer is empty.
SEFTA_APP_EXPORT QDateTime loadLastSeen(const PreferencesStore &store, const QString &viewerId);
// Stores the newest change time of the rows as the viewer's marker (replacing the old one) and tells every
// badge; nothing when the viewer is empty, there are no rows or none has a readable time. A store that
// cannot write is ignored (no badge is told then). Returns whether the marker was stored.
SEFTA_APP_EXPORT bool saveLastSeen(PreferencesStore &store, const QString &viewerId, const QList<QJsonObject> &rows);

// Records on the server that the signed-in viewer read these changes (the server adds the viewer's id once to
// each change it may read). Answers how many changes gained the id.
SEFTA_APP_EXPORT QCoro::Task<int> markRead(QStringList ids, QString viewerId);

} // namespace GradeChangeAudit

// Told each time a viewer's last-seen marker is stored on this computer, so that every badge reads it again.
class SEFTA_APP_EXPORT GradeChangeSeenRevision : public QObject
{
    Q_OBJECT
public:
    static GradeChangeSeenRevision &instance();
    int value() const { return m_value; }
    void bump();

signals:
    void changed(int value);

private:
    int m_value = 0;
};
