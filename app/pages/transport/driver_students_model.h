#pragma once

#include "core/sefta_export.h"
#include "services/transport/driver_trip_day.h"
#include "services/transport/transport_services.h"

#include <QAbstractListModel>
#include <QJsonObject>
#include <QSet>
#include <QString>

// The students the driver's home lists: the roster whose names contain the search and whose outbound status is the
// filter, in the roster's order and numbered from 1, each with its state on the day. A change of the day, of a
// student's busy flag or of which homes are near says which rows changed (dataChanged); a change of the rows shown
// (the roster, the search, the filter, or a mark that moves a student in or out of the filter) resets the model.
class SEFTA_APP_EXPORT DriverStudentsModel : public QAbstractListModel
{
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        SubtitleRole,      // "school • grade • section"
        NumberRole,        // the place in the list, from 1
        OutboundRole,      // "waiting", "arrived", "boarded", "absent"
        ReturnRole,        // "", "not_boarded", "delivered"
        BusyRole,          // a mark of the student is on its way to the server
        NearRole,          // the student's home is near the bus
        RowRole,           // the roster row
    };

    // What a student's card draws; two equal states draw the same card.
    struct CardState
    {
        QString outbound;
        QString ret;
        bool busy = false;
        bool near = false;
        bool outboundRunning = false;
        bool returnRunning = false;
        bool operator==(const CardState &) const = default;
    };

    explicit DriverStudentsModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRoster(const TransportRows &rows);
    void setDay(const DriverTripDay &day);
    void setSearch(const QString &text);
    void setFilter(const QString &key);
    void setBusy(const QSet<QString> &studentIds);
    void setNear(const QSet<QString> &studentIds);

    const TransportRows &roster() const { return m_roster; }
    const DriverTripDay &day() const { return m_day; }
    const TransportRows &shown() const { return m_shown; }
    QJsonObject rowAt(int row) const { return m_shown.value(row); }
    // The row of a student among those shown; -1 when not shown.
    int rowOf(const QString &studentId) const;
    CardState cardState(int row) const;
    // The card's title: the student's name, "طالب" without one.
    static QString titleOf(const QJsonObject &row);
    static QString subtitleOf(const QJsonObject &row);

private:
    // Works out the rows shown again: a reset when they are other rows, else a dataChanged for every row whose card
    // state differs from `before` (the states of the rows before the change).
    void settle(const QList<CardState> &before);
    QList<CardState> states() const;

    TransportRows m_roster;
    TransportRows m_shown;
    QStringList m_shownIds;
    DriverTripDay m_day;
    QString m_search;
    QString m_filter = QStringLiteral("all");
    QSet<QString> m_busy;
    QSet<QString> m_near;
};
